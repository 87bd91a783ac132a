// The data-set scan of the calibration: what counts as a pose, a camera and a frame, the failures of a data set, and
// the condensing of a camera's frames into one board observation.
#include <gtest/gtest.h>

#include <sstream>

#include "CalibFixtures.h"
#include "calib/DetectParams.h"

namespace {

using namespace calibtest;
using trivance::CalibOptions;
using trivance::CalibrationResult;
using namespace trivance::detail;

// options is taken by value, so pointing its progress at the local stream does not touch the
// caller's copy. The text is copied out before the stream goes away, and any progress stream set
// by the caller is replaced.
CalibrationResult run(const std::string &root, const std::string &params = "{}", CalibOptions options = {},
                      std::string *progress_text = nullptr, FinderLog *log = nullptr) {
    std::ostringstream progress;
    options.progress = &progress;
    CalibrationResult r = calibrateWith(root, params, options, markerFinderFactory(log));
    if (progress_text != nullptr) *progress_text = progress.str();
    return r;
}

// A failed run must not leak partial results: apart from the status, code and message, which the
// caller checks, everything keeps its empty value.
void expectOnlyFailureFields(const CalibrationResult &r) {
    EXPECT_EQ(r.status, "failed");
    EXPECT_TRUE(r.ref_camera.empty());
    EXPECT_EQ(r.pose_count, 0);
    EXPECT_TRUE(r.cameras.empty());
    EXPECT_TRUE(r.edges.empty());
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.pose_residuals.empty());
}

// The cases also fix the order of the checks. Bad parameters are reported first: "apart" with "{"
// gives 208, although the same folder with good parameters gives 204. The folder, its poses, the
// number of cameras and finally the shared poses follow. In "apart" the two cameras exist but
// never meet in one pose, and a subset naming neither of them leaves 0 cameras.
TEST(DatasetScan, DataSetFailuresComeBackAsRecords) {
    TempDir dir;
    const Centres board = boardModel();
    writeTextFile(dir / "files_only/readme.txt", "x");
    writeMarkerFrame(dir / "one_camera/p1/cam0/f0.pcd", board);
    writeMarkerFrame(dir / "apart/p1/cam0/f0.pcd", board);
    writeMarkerFrame(dir / "apart/p2/cam1/f0.pcd", board);

    struct Case {
        std::string root, params;
        std::vector<std::string> subset;
        int code;
        std::string msg, progress_line;
    } cases[] = {
        {dir / "apart", "{", {}, 208, "failed to parse params_json", "[ERROR] 解析参数 json 失败。\n"},
        {dir / "apart", "[1]", {}, 208, "failed to parse params_json", "[ERROR] 解析参数 json 失败。\n"},
        {dir / "missing",
         "{}",
         {},
         201,
         "input directory not found: " + (dir / "missing"),
         "[ERROR] 目录不存在: " + (dir / "missing") + "\n"},
        {dir / "files_only",
         "{}",
         {},
         202,
         "no pose sub-directory under input directory",
         "[ERROR] root_dir 下没有 pose 子目录，应为 root_dir/<pose>/<相机名>/*.pcd\n"},
        {dir / "one_camera",
         "{}",
         {},
         203,
         "need >=2 cameras, found 1",
         "[ERROR] 至少需要 2 台相机，当前发现 1 台。\n"},
        {dir / "apart",
         "{}",
         {"nobody", "else"},
         203,
         "need >=2 cameras, found 0",
         "[ERROR] 至少需要 2 台相机，当前发现 0 台。\n"},
        {dir / "apart",
         "{}",
         {},
         204,
         "no covisible pose between any camera pair; collect covisible data",
         "[ERROR] 任意两相机都没有共同检出的 pose，无法标定。请补拍共视数据。\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.root + " " + c.params);
        CalibOptions options;
        options.cameras = c.subset;
        std::string progress;
        const CalibrationResult r = run(c.root, c.params, options, &progress);
        EXPECT_EQ(r.error_code, c.code);
        EXPECT_EQ(r.error_msg, c.msg);
        expectOnlyFailureFields(r);
        // Searched for and not compared in full, because the later failures come after other
        // progress text, such as the lines for each pose.
        EXPECT_NE(progress.find(c.progress_line), std::string::npos) << progress;
    }
}

// The files hold no real point cloud, so the choice rests on name and file type alone. b.pcd is
// written first but a.pcd must come first in the list, which is sorted and carries full paths.
TEST(DatasetScan, FramesAreLowerCasePcdRegularFilesDirectlyInTheCameraFolder) {
    TempDir dir;
    const std::string cam = dir / "p1/cam0";
    for (const char *name : {"b.pcd", "a.pcd", "C.PCD", "d.pcd.bak", "e.txt", "deeper/f.pcd"})
        writeTextFile(cam + "/" + name, "x");
    fs::create_symlink(cam + "/a.pcd", cam + "/link.pcd");
    writeTextFile(dir / "p1/loose.pcd", "x");
    EXPECT_EQ(listPcdFiles(cam), (std::vector<std::string>{cam + "/a.pcd", cam + "/b.pcd"}));
}

// The data set sits in its own sub-folder so that the target of the camera link lies outside it.
// Following the links would give a second pose p2 and a third camera C; p1 alone, with A and B, is
// enough for success.
TEST(DatasetScan, LinkedPoseAndCameraFoldersAreNotFollowed) {
    TempDir dir;
    const std::string root = dir / "data";
    writeMarkerFrame(root + "/p1/A/f0.pcd", boardModel());
    writeMarkerFrame(root + "/p1/B/f0.pcd", boardModel());
    // Links planted in the data set: another pose, another camera, and a camera pointing out of the data set.
    writeMarkerFrame(dir / "outside/C/f0.pcd", boardModel());
    fs::create_directory_symlink(root + "/p1", root + "/p2");
    fs::create_directory_symlink(dir / "outside/C", root + "/p1/C");

    const CalibrationResult r = run(root);
    ASSERT_EQ(r.status, "success") << r.error_msg;
    EXPECT_EQ(r.pose_count, 1);
    ASSERT_EQ(r.cameras.size(), 2u);
    EXPECT_EQ(r.cameras[0].camera, "A");
    EXPECT_EQ(r.cameras[1].camera, "B");
    ASSERT_EQ(r.pose_residuals.size(), 1u);
    EXPECT_EQ(r.pose_residuals[0].pose, "p1");
}

// The folder alone makes cam1 a camera, with 0 candidate frames. If it were ignored, the run would
// stop earlier with 203 for having one camera.
TEST(DatasetScan, EmptyCameraFolderIsStillACamera) {
    TempDir dir;
    writeMarkerFrame(dir / "p1/cam0/f0.pcd", boardModel());
    writeMarkerFrame(dir / "p2/cam0/f0.pcd", boardModel());
    fs::create_directories(dir / "p1/cam1");
    fs::create_directories(dir / "p2/cam1");
    std::string progress;
    const CalibrationResult r = run(dir.path(), "{}", {}, &progress);
    EXPECT_EQ(r.error_code, 204); // past the camera count, stopped only by the missing covisibility
    EXPECT_NE(progress.find("[pose] p1\n   相机 cam0：候选 1 帧, 检出 1, 采纳 1；平均三边=(300,400,500) "
                            "帧间抖动=(0,0,0)mm 代表帧 f0.pcd\n   相机 cam1：候选 0 帧, 均未检出 3 圆心(跳过该 pose)\n"
                            "[pose] p2\n"),
              std::string::npos)
        << progress;
}

// Camera B meets a different trouble in each frame: a detector that throws, a text that is no
// point cloud, a cloud without points and a file of zero bytes. None of them may end the scan or
// spoil A and C, which come before and after it.
TEST(DatasetScan, FrameFailuresStayInsideTheirFrame) {
    TempDir dir;
    writeMarkerFrame(dir / "p1/A/f0.pcd", boardModel());
    writeMarkerFrame(dir / "p1/B/f0.pcd", MarkerFrame{{}, 5, true});
    writeTextFile(dir / "p1/B/f1.pcd", "not a point cloud");
    writeMarkerFrame(dir / "p1/B/f2.pcd", MarkerFrame{{}, 0}); // no points at all
    writeTextFile(dir / "p1/B/f3.pcd", "");                    // an interrupted capture
    writeMarkerFrame(dir / "p1/C/f0.pcd", MarkerFrame{{boardModel()[0], boardModel()[1]}});
    writeMarkerFrame(dir / "p1/C/f1.pcd", boardModel());
    std::string progress;
    // Even a gate of 1 mm lets A and C through, since their markers hold the exact board.
    const CalibrationResult r = run(dir.path(), R"({"tri_gate": 1})", {}, &progress);
    EXPECT_EQ(r.status, "partial") << r.error_msg; // A and C calibrate; B took part but saw nothing

    EXPECT_NE(progress.find("[ERROR] 无法读取点云文件: " + (dir / "p1/B/f1.pcd") + "\n"), std::string::npos);
    EXPECT_NE(progress.find("[ERROR] 无法读取点云文件: " + (dir / "p1/B/f3.pcd") + "\n"), std::string::npos);
    // All four files count as candidates, even the unreadable ones. The reason shown under the
    // camera is that of f0, where the text of the exception ends up.
    EXPECT_NE(progress.find("   相机 B：候选 4 帧, 均未检出 3 圆心(跳过该 pose)\n"
                            "      [f0.pcd] exception during detection: marker says boom\n"),
              std::string::npos)
        << progress;
    // f0 of camera C carries two centres and f1 all three, so one of its two frames is detected
    // and accepted.
    EXPECT_NE(progress.find("   相机 C：候选 2 帧, 检出 1, 采纳 1"), std::string::npos);
}

// Moving one centre by 50 mm bends the triangle beyond the 20 mm gate. The frame still counts as
// detected, so the progress text tells this case apart from a board that was not found.
TEST(DatasetScan, FramesOverTheTriangleGateAreCountedButNotTaken) {
    TempDir dir;
    Centres wide = boardModel();
    wide[1].x() += 50.0f;
    writeMarkerFrame(dir / "p1/A/f0.pcd", boardModel());
    writeMarkerFrame(dir / "p1/B/f0.pcd", wide);
    std::string progress;
    // The result is left aside on purpose: only the progress text shows why B was skipped.
    run(dir.path(), R"({"tri_gate": 20})", {}, &progress);
    EXPECT_NE(progress.find("   相机 B：候选 1 帧, 检出 1 帧但均超三角形阈值 20mm(跳过该 pose)\n"), std::string::npos)
        << progress;
}

FrameDetection detected(const Centres &c) {
    FrameDetection d;
    d.loaded = d.detected = true;
    d.centers.assign(c.begin(), c.end());
    return d;
}

// The centres are all zero because just their number matters here: it decides which failed frame
// supplies the reason.
FrameDetection undetected(int centres, const std::string &reason) {
    FrameDetection d;
    d.loaded = true;
    d.centers.assign(centres, Eigen::Vector3f::Zero());
    d.reason = reason;
    return d;
}

// Works on ready-made detections, without files. Each frame is an unread one, a failed one or a
// detected one, and the record has to count all of them as candidates while building the centres
// only from accepted frames.
TEST(DatasetScan, DenoisingTakesMediansOverTheFramesThatPassTheGate) {
    const Centres board = boardModel();
    Centres shifted = board;
    for (auto &c : shifted) c += Eigen::Vector3f(2, 0, 0);
    Centres bent = board;
    bent[2].y() += 7.0f; // triangle error 7 (long leg) + about 5.6 (hypotenuse)
    // Taken from triangleError itself, so that the later gate equals the frame's error to the last
    // bit and the test really hits the boundary.
    const float bent_error = triangleError(bent[0], bent[1], bent[2], 300, 400).error;

    FrameDetection not_loaded;
    const std::vector<std::string> frames{"f0", "f1", "f2", "f3", "f4", "f5"};
    // Entries match frames by index. f2 and f3 both have two centres, so the earlier one must
    // supply the reason; f5 has none and f1 was never loaded.
    const std::vector<FrameDetection> detections{detected(shifted),          not_loaded,      undetected(2, "two"),
                                                 undetected(2, "later two"), detected(board), undetected(0, "none")};
    PoseCameraObservation o = denoisePoseCamera(frames, detections, 100.0f, 300.0f, 400.0f);
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(o.candidates, 6);
    EXPECT_EQ(o.detected, 2);
    EXPECT_EQ(o.accepted, 2);
    // Two frames: each coordinate's median is the mean of the two.
    for (int l = 0; l < 3; ++l) EXPECT_TRUE(o.centers[l].isApprox(board[l] + Eigen::Vector3f(1, 0, 0)));
    // The frames lie at 0 and 2 mm in x around a median of 1, so each is 1 mm away from it.
    for (float j : o.jitter) EXPECT_FLOAT_EQ(j, 1.0f);
    EXPECT_EQ(o.rep_frame, "f0"); // both exact: the first wins the tie
    EXPECT_EQ(o.reason, "two");   // first of the undetected frames with the most centres
    EXPECT_EQ(o.reason_frame, "f2");
    EXPECT_EQ(o.reason_centers, 2);

    // A frame whose error equals the gate is accepted; a tighter gate leaves only the failure record.
    o = denoisePoseCamera({"g0"}, {detected(bent)}, bent_error, 300.0f, 400.0f);
    EXPECT_EQ(o.accepted, 1);
    EXPECT_FLOAT_EQ(o.rep_tri_error, bent_error);
    // The gate now lies 0.01 below the error. The bent frame stays in the detected count but gives
    // no centres, so the observation is not ok.
    o = denoisePoseCamera({"g0", "g1"}, {detected(bent), undetected(0, "")}, bent_error - 0.01f, 300.0f, 400.0f);
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.centers.empty());
    EXPECT_EQ(o.detected, 1);
    EXPECT_EQ(o.reason_frame, "g1"); // a frame without any centre is still reported
    EXPECT_EQ(o.reason_centers, 0);
}

// The corners are passed in a different order from the board's, yet the sides come back sorted
// from short to long.
TEST(DatasetScan, TriangleErrorIgnoresOrderAndOrientation) {
    const Centres b = boardModel();
    const TriangleSides t = triangleError(b[2], b[0], b[1], 300.0f, 400.0f);
    EXPECT_FLOAT_EQ(t.error, 0.0f);
    EXPECT_EQ(t.sides, (std::array<float, 3>{300.0f, 400.0f, 500.0f}));
    // The error is the sum over the three sides, the hypotenuse being derived from the two legs.
    // For legs of 290 and 410 it should be about 502.2, so the board's 500 adds about 2.2 to 10 +
    // 10.
    EXPECT_FLOAT_EQ(triangleError(b[0], b[1], b[2], 290.0f, 410.0f).error,
                    10.0f + 10.0f + std::abs(500.0f - std::sqrt(290.0f * 290.0f + 410.0f * 410.0f)));
}

// camera_to_ref runs parallel to cameras, and board_to_ref and seen_by run parallel to poses. cam0
// has the identity and is therefore the reference. Each pair of cameras shares two poses: p1 and
// one more of its own.
FakeRig threeCameraRig() {
    FakeRig rig;
    rig.cameras = {"cam0", "cam1", "cam2"};
    const Eigen::Vector3f centre(0, 0, 2500);
    rig.camera_to_ref = {Eigen::Isometry3f::Identity(), lookingFrom({1500, 0, 500}, centre),
                         lookingFrom({-1500, -200, 800}, centre)};
    for (int p = 0; p < 4; ++p) {
        rig.poses.push_back("p" + std::to_string(p + 1));
        rig.board_to_ref.push_back(
            boardFacing(centre + Eigen::Vector3f(100.0f * p, -50.0f * p, 0), {0, 0, 0}, 20.0f * p));
    }
    rig.seen_by = {{0, 1, 2}, {0, 1}, {1, 2}, {0, 2}};
    return rig;
}

// Floats are compared exactly, without tolerance, because the number of workers must not change a
// single bit. The sizes are asserted first so that the indexing below stays in range.
void expectSameObservations(const DataSet &a, const DataSet &b) {
    ASSERT_EQ(a.pose_names, b.pose_names);
    ASSERT_EQ(a.cameras, b.cameras);
    EXPECT_EQ(a.pose_count, b.pose_count);
    ASSERT_EQ(a.poses.size(), b.poses.size());
    for (std::size_t p = 0; p < a.poses.size(); ++p) {
        ASSERT_EQ(a.poses[p].size(), b.poses[p].size());
        for (const auto &[camera, oa] : a.poses[p]) {
            const PoseCameraObservation &ob = b.poses[p].at(camera);
            EXPECT_EQ(oa.ok, ob.ok);
            EXPECT_EQ(oa.centers, ob.centers);
            EXPECT_EQ(oa.jitter, ob.jitter);
            EXPECT_EQ(oa.rep_frame, ob.rep_frame);
            EXPECT_EQ(oa.rep_tri_error, ob.rep_tri_error);
            EXPECT_EQ(oa.accepted, ob.accepted);
            EXPECT_EQ(oa.detected, ob.detected);
            EXPECT_EQ(oa.candidates, ob.candidates);
            EXPECT_EQ(oa.reason, ob.reason);
        }
    }
}

// The rig gives 3 frames for each of its 9 pose and camera pairs (3 + 2 + 2 + 2), which is 27. The
// extra frame for cam2 in p2, a pose that camera does not see in the rig, makes the 28 of the
// timing line.
TEST(DatasetScan, ParallelAndSequentialDetectionGiveTheSameObservations) {
    TempDir dir;
    writeFakeRig(dir.path(), threeCameraRig(), 3, 1.0f);
    writeMarkerFrame(dir / "p2/cam2/f000.pcd", MarkerFrame{{boardModel()[0]}}); // a failing frame for the reasons

    const nlohmann::json params = trivance::mergeDetectParams("{}");
    DataSet data[2];
    std::string text[2];
    // Index 0 is the run with four workers and index 1 the sequential one; the checks below depend
    // on that order.
    for (int i = 0; i < 2; ++i) {
        CalibOptions options;
        options.workers = i == 0 ? 4 : 1;
        std::ostringstream progress;
        CalibrationResult failure;
        ASSERT_TRUE(scanAndDetect(dir.path(), params, options, markerFinderFactory(), progress, &data[i], &failure));
        text[i] = progress.str();
    }
    expectSameObservations(data[0], data[1]);
    EXPECT_EQ(data[0].pose_count, 4);
    EXPECT_TRUE(data[0].poses[1].at("cam0").ok);
    EXPECT_FALSE(data[0].poses[1].at("cam2").ok);

    // The report reads the same, apart from the timing line of the parallel run.
    const std::string::size_type line = text[0].find("检测并行: 4 线程处理 28 帧，耗时 ");
    // The timing line must be the very first. Cutting the text after its line break leaves what
    // the sequential run prints, so the report order may not depend on which worker finishes
    // first.
    ASSERT_EQ(line, 0u) << text[0];
    EXPECT_EQ(text[0].substr(text[0].find('\n') + 1), text[1]);
}

// The debug folder overrides the 8 workers: a single finder is made and the parallel timing line
// is absent. Each frame's folder is named after its file without the extension, and the log lists
// them in scan order.
TEST(DatasetScan, DebugFolderRunsDetectionOnTheCallingThreadWithAFolderPerFrame) {
    TempDir dir;
    const std::string root = dir / "data";
    writeMarkerFrame(root + "/p1/cam0/f003.pcd", boardModel());
    writeMarkerFrame(root + "/p1/cam1/f000.pcd", boardModel());
    CalibOptions options;
    options.workers = 8;
    options.debug_dir = dir / "dbg";
    FinderLog log;
    std::string progress;
    const CalibrationResult r = run(root, "{}", options, &progress, &log);
    EXPECT_EQ(r.status, "success");
    EXPECT_EQ(log.made, 1);
    EXPECT_EQ(log.debug_dirs,
              (std::vector<std::string>{dir / "dbg/debug/p1/cam0/f003", dir / "dbg/debug/p1/cam1/f000"}));
    EXPECT_EQ(progress.find("检测并行"), std::string::npos);
}

} // namespace

namespace {

// Frames that once crashed the reader, hung it or made it allocate gigabytes, a few dozen bytes each.
const std::vector<std::pair<std::string, std::string>> &hostileFrames() {
    // The headers promise what the files do not hold. f010 claims a width times height far above
    // its one point, f011 a compressed block much longer than the file, and f012 30 million points
    // of 12 bytes, about 360 MB, with data for one. In f013 the 10 bytes do match 2 + 4 + 4, but a
    // float of 2 bytes is not valid. Strings with zero bytes are built with an explicit length,
    // because a plain literal would end at the first zero.
    static const std::string head = "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nCOUNT 1 1 1\n";
    static const std::vector<std::pair<std::string, std::string>> frames = {
        {"f010.pcd", head + "WIDTH 4294967295\nHEIGHT 4294967295\nPOINTS 1\nDATA binary\n"},
        {"f011.pcd", head + "WIDTH 2\nHEIGHT 1\nPOINTS 2\nDATA binary_compressed\n" +
                         std::string("\xff\xff\xff\xff", 4) + std::string("\x18\0\0\0", 4)},
        {"f012.pcd", head + "WIDTH 30000000\nHEIGHT 1\nPOINTS 30000000\nDATA binary\n" + std::string(12, '\0')},
        {"f013.pcd",
         "VERSION 0.7\nFIELDS x y z\nSIZE 2 4 4\nTYPE F F F\nWIDTH 1\nPOINTS 1\nDATA binary\n" + std::string(10, '\0')},
    };
    return frames;
}

} // namespace

TEST(DatasetScan, HostileFramesAreRefusedOneByOneAndTheDataSetStillCalibrates) {
    TempDir dir;
    writeFakeRig(dir.path(), arcRig({"cam0", "cam1", "cam2"}, {{0, 1, 2}, {0, 1}, {1, 2}, {0}}), 2, 0.0f);
    // The bad files go beside the good frames of cam0 in p1, a pose seen by all three cameras, so
    // a scan that gave up there would lose real data.
    for (const auto &[name, bytes] : hostileFrames()) writeTextFile(dir / ("p1/cam0/" + name), bytes);

    std::string progress;
    const CalibrationResult r = run(dir.path(), "{}", {}, &progress);
    EXPECT_EQ(r.status, "success") << r.error_msg;
    for (const auto &frame : hostileFrames())
        EXPECT_NE(progress.find("[ERROR] 无法读取点云文件: " + (dir / ("p1/cam0/" + frame.first)) + "\n"),
                  std::string::npos)
            << frame.first;
    // The 2 good frames and 4 bad ones make 6 candidates; the refused files are counted but do not
    // touch the accepted frames.
    EXPECT_NE(progress.find("   相机 cam0：候选 6 帧, 检出 2, 采纳 2；"), std::string::npos) << progress;
}
