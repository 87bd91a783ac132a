// The pose check and its pose_check.json.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CalibFixtures.h"

namespace {

using namespace calibtest;
using trivance::PoseCheckReport;

// Runs the pose check with the marker finder in place of a real detector, so the .pcd files of
// these tests carry prepared centres or failures. Pass a log to learn how many finders were made.
PoseCheckReport check(const std::string &pose_dir, const std::string &params = "{}", int workers = 2,
                      FinderLog *log = nullptr) {
    return trivance::detail::checkPoseWith(pose_dir, params, workers, markerFinderFactory(log));
}

// Moves all centres by the same amount along x. The triangle keeps its side lengths, so the
// deviation from nominal stays as it is and just the jitter between frames changes.
Centres shifted(Centres c, float dx) {
    for (auto &p : c) p.x() += dx;
    return c;
}

// A board whose triangle has sides 330, 440 and 550: 120 mm off the nominal 300/400/500.
Centres largeBoard() {
    // The deviation adds up over the three sides: 30 + 40 + 50 = 120.
    return {Eigen::Vector3f(0, 0, 900), Eigen::Vector3f(330, 0, 900), Eigen::Vector3f(0, 440, 900)};
}

TEST(PoseCheck, ReportAndFileMatchTheGoldenText) {
    TempDir dir;
    const std::string pose = dir / "pose_001";
    // The extension is compared with its case, so this file is no frame and the camera reports 114
    // with zero frames.
    writeTextFile(pose + "/empty/UPPER.PCD", "x");
    writeTextFile(pose + "/fails/f0.pcd", "unreadable");
    writeMarkerFrame(pose + "/fails/f1.pcd", MarkerFrame{{boardModel()[0]}});
    writeMarkerFrame(pose + "/fails/f2.pcd", largeBoard());
    // The last failing frame decides the code, so the camera reports 101 although f2 was detected
    // and then turned down for its triangle.
    writeTextFile(pose + "/fails/f3.pcd", "unreadable, and the last frame");
    // Jitter is the root mean square distance from the median position. Shifts of 0, 1 and 3 have
    // the median 1, which gives sqrt((1 + 0 + 4) / 3) = 1.29099; around the mean it would be
    // 1.247.
    for (int i = 0; i < 3; ++i)
        writeMarkerFrame(pose + "/good/f" + std::to_string(i) + ".pcd", shifted(boardModel(), i == 0   ? 0.0f
                                                                                              : i == 1 ? 1.0f
                                                                                                       : 3.0f));
    // A quote and a backslash in the folder name test the escaping. One frame gives no jitter,
    // which is written as -1.
    writeMarkerFrame(pose + "/s\"\\/f0.pcd", boardModel());
    writeMarkerFrame(pose + "/shaky/f0.pcd", boardModel());
    // The median of 0 and 12 is 6, so both frames lie 6 mm away. That is over the limit of 5 and
    // raises warning 115, but the frames stay usable and the error code stays 0.
    writeMarkerFrame(pose + "/shaky/f1.pcd", shifted(boardModel(), 12.0f));
    // The finder throws on this frame. The exception ends up as code 113 for this camera and does
    // not stop the check of the others.
    writeMarkerFrame(pose + "/相机/f0.pcd", MarkerFrame{{}, 5, true});
    // An earlier report has to be replaced, and neither it nor the notes may appear as a camera,
    // since they are files and not folders.
    writeTextFile(pose + "/pose_check.json", "old");
    writeTextFile(pose + "/notes.txt", "ignored");

    const PoseCheckReport r = check(pose);
    ASSERT_TRUE(r.ok);
    EXPECT_TRUE(r.file_written) << r.file_error;
    const std::string golden =
        R"({"ok":true,"error":"","pose_dir":")" + pose +
        R"(","cameras":[)"
        R"({"camera":"empty","total_frames":0,"detected":0,"usable":0,"error_code":114,)"
        R"("reason":"no .pcd file in camera directory","jitter_mm":-1,"warn_code":0,"warn_msg":""},)"
        R"({"camera":"fails","total_frames":4,"detected":1,"usable":0,"error_code":101,)"
        R"("reason":"failed to read pcd file","jitter_mm":-1,"warn_code":0,"warn_msg":""},)"
        R"({"camera":"good","total_frames":3,"detected":3,"usable":3,"error_code":0,"reason":"","jitter_mm":1.29099,)"
        R"("warn_code":0,"warn_msg":""},)"
        R"({"camera":"s\"\\","total_frames":1,"detected":1,"usable":1,"error_code":0,"reason":"","jitter_mm":-1,)"
        R"("warn_code":0,"warn_msg":""},)"
        R"({"camera":"shaky","total_frames":2,"detected":2,"usable":2,"error_code":0,"reason":"","jitter_mm":6,)"
        R"("warn_code":115,"warn_msg":"frame-to-frame jitter 6.0mm exceeds 5.0mm; suspect multi-camera TOF )"
        R"(interference or camera fault"},)"
        R"({"camera":"相机","total_frames":1,"detected":0,"usable":0,"error_code":113,)"
        R"("reason":"exception during detection: marker says boom","jitter_mm":-1,"warn_code":0,"warn_msg":""}]})";
    // The text is compared byte for byte, so key order, number format and the order of cameras are
    // fixed. Cameras are sorted by name as bytes: the quote in the fourth name puts it before
    // "shaky", and the non-ASCII name comes last.
    EXPECT_EQ(r.toJson(), golden);
    EXPECT_EQ(readFile(pose + "/pose_check.json"), golden + "\n");
    EXPECT_EQ(nlohmann::json::parse(golden)["cameras"][3]["camera"], "s\"\\");
}

// Three frames fail in three ways: unreadable, two centres, wrong triangle. The frame with the
// wrong triangle is last and gives code 112; it still counts as detected, though not as usable.
TEST(PoseCheck, LastFailingFrameSpeaksForTheCamera) {
    TempDir dir;
    const std::string pose = dir / "p";
    writeTextFile(pose + "/A/f0.pcd", "unreadable");
    writeMarkerFrame(pose + "/A/f1.pcd", MarkerFrame{{boardModel()[0], boardModel()[1]}});
    writeMarkerFrame(pose + "/A/f2.pcd", largeBoard());
    const PoseCheckReport r = check(pose);
    ASSERT_EQ(r.cameras.size(), 1u);
    EXPECT_EQ(r.cameras[0].error_code, 112);
    EXPECT_EQ(r.cameras[0].reason, "detected but triangle deviates from nominal by 120mm (> tri_gate)");
    EXPECT_EQ(r.cameras[0].detected, 1);

    // Without the gate failure, the undetected frame's code and joined reasons.
    fs::remove(pose + "/A/f2.pcd");
    // Now the frame with two centres is the last one, and the reason is the text supplied by the
    // finder.
    const PoseCheckReport again = check(pose);
    EXPECT_EQ(again.cameras[0].error_code, 103);
    EXPECT_EQ(again.cameras[0].reason, "fake: 2 centres");
}

TEST(PoseCheck, ParametersSetTheGateAndTheJitterLimit) {
    TempDir dir;
    const std::string pose = dir / "p";
    writeMarkerFrame(pose + "/A/f0.pcd", largeBoard());
    writeMarkerFrame(pose + "/A/f1.pcd", shifted(largeBoard(), 10.0f));
    // Both frames deviate by 120 and lie 10 mm apart, so the jitter is 5. Legs of 330 and 440
    // imply a long side of 550, hence a deviation of 0 that passes even a gate of 0. A value of
    // the wrong type ends the reading: in the row with leg_short "x" the gate of 120 was already
    // taken, but the jitter limit of 1 was not, so there is no warning.
    struct Case {
        std::string params;
        int usable, warn_code;
    } cases[] = {
        {"{}", 0, 0},                     // deviation 120 over the default gate of 100
        {R"({"tri_gate": 120})", 2, 0},   // equal to the gate: usable; jitter 5 is not above 5
        {R"({"tri_gate": 119.9})", 0, 0}, //
        {R"({"tri_gate": 120, "jitter_warn_mm": 4.9})", 2, 115},
        {R"({"leg_short": 330, "leg_long": 440, "tri_gate": 0})", 2, 0},
        {R"({"tri_gate": "wide"})", 0, 0},                      // unreadable: every key keeps its default
        {R"({"tri_gate": true, "jitter_warn_mm": 1})", 0, 0},   // a boolean is no number either
        {R"({"tri_gate": 120, "jitter_warn_mm": 1e39})", 2, 0}, // beyond a float: the default limit of 5
        {R"({"jitter_warn_mm": 1, "leg_short": "x", "tri_gate": 120})", 2, 0}, // read in table order
        {"not json", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.params);
        const PoseCheckReport r = check(pose, c.params);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.cameras[0].usable, c.usable);
        EXPECT_EQ(r.cameras[0].warn_code, c.warn_code);
        // Frames outside the gate do not enter the jitter, so without usable frames it stays at
        // -1.
        EXPECT_EQ(r.cameras[0].jitter_mm, c.usable == 2 ? 5.0f : -1.0f);
        if (c.warn_code != 0) {
            EXPECT_EQ(r.cameras[0].warn_msg, "frame-to-frame jitter 5.0mm exceeds 4.9mm; suspect multi-camera TOF "
                                             "interference or camera fault");
        }
    }
}

TEST(PoseCheck, UnusablePoseFoldersAreReportedWithoutTouchingTheFile) {
    TempDir dir;
    // A report from an earlier run must survive when the folder holds no cameras, as there is
    // nothing to replace it with.
    writeTextFile(dir / "files/pose_check.json", "older");
    writeTextFile(dir / "files/readme.txt", "x");
    PoseCheckReport r = check(dir / "files");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "no camera sub-directory under pose directory");
    EXPECT_EQ(r.pose_dir, dir / "files");
    EXPECT_FALSE(r.file_written);
    EXPECT_EQ(readFile(dir / "files/pose_check.json"), "older");

    // A folder that does not exist must not be created on the way to writing a report.
    r = check(dir / "missing");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "pose directory not found or not readable: " + (dir / "missing"));
    EXPECT_TRUE(r.cameras.empty());
    EXPECT_FALSE(fs::exists(dir / "missing"));
    EXPECT_EQ(r.toJson(), R"({"ok":false,"error":"pose directory not found or not readable: )" + (dir / "missing") +
                              R"(","pose_dir":")" + (dir / "missing") + R"(","cameras":[]})");
}

TEST(PoseCheck, ThreadCountFollowsTheRequestAndTheFrames) {
    TempDir dir;
    const std::string pose = dir / "p";
    for (int i = 0; i < 5; ++i) writeMarkerFrame(pose + "/A/f" + std::to_string(i) + ".pcd", boardModel());
    // One finder is made per worker, and there are never more workers than frames: with 5 frames,
    // requests for 1, 3 and 100 give 1, 3 and 5 finders.
    for (int workers : {1, 3, 100}) {
        FinderLog log;
        const PoseCheckReport r = check(pose, "{}", workers, &log);
        EXPECT_EQ(r.cameras[0].usable, 5);
        EXPECT_EQ(log.made, std::min(workers, 5)) << workers;
    }
}

TEST(PoseCheck, LinksAreNeitherScannedNorWrittenThrough) {
    TempDir dir;
    const std::string pose = dir / "p";
    writeMarkerFrame(pose + "/A/f0.pcd", boardModel());
    writeMarkerFrame(dir / "elsewhere/f0.pcd", boardModel());
    // The linked folder holds a valid frame, so following the link would show up as a second
    // camera. The linked frame below would likewise raise total_frames to 2.
    fs::create_directory_symlink(dir / "elsewhere", pose + "/B");
    fs::create_symlink(pose + "/A/f0.pcd", pose + "/A/f1.pcd");
    writeTextFile(dir / "victim.txt", "keep me");
    // The report's name is taken by a link to another file. Opening it for writing would overwrite
    // the target, so the link itself has to be replaced by a regular file.
    fs::create_symlink(dir / "victim.txt", pose + "/pose_check.json");

    const PoseCheckReport r = check(pose);
    ASSERT_EQ(r.cameras.size(), 1u);
    EXPECT_EQ(r.cameras[0].total_frames, 1);
    EXPECT_TRUE(r.file_written);
    EXPECT_EQ(readFile(dir / "victim.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(pose + "/pose_check.json"));
    EXPECT_EQ(readFile(pose + "/pose_check.json"), r.toJson() + "\n");
}

TEST(PoseCheck, AFileThatCannotBeWrittenIsReportedInTheRecord) {
    TempDir dir;
    const std::string pose = dir / "p";
    writeMarkerFrame(pose + "/A/f0.pcd", boardModel());
    // A folder with content under the report's name cannot be replaced by a file, which makes the
    // write fail whatever the permissions are.
    writeTextFile(pose + "/pose_check.json/blocker", "a folder in the way");
    const PoseCheckReport r = check(pose);
    // The check itself succeeded, so ok stays true and the failed write is told through
    // file_written and file_error. The pose folder must then hold just its two entries, the camera
    // and the blocking folder.
    EXPECT_TRUE(r.ok);
    EXPECT_FALSE(r.file_written);
    EXPECT_NE(r.file_error.find(pose + "/pose_check.json"), std::string::npos) << r.file_error;
    // No temporary file is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(pose), fs::directory_iterator()), 2);
}

} // namespace
