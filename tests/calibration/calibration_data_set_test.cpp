// The data set on real directories: numbering, names, deletions that never leave the data set, the reset, the
// pose_check.json reader, the parameter text and the capture writer.
#include "calibration/CalibrationDataSet.h"

#include "outside/CheckedNumbers.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>
#include <stdexcept>
#include <utility>
#include <vector>
#include <sys/stat.h>

using namespace rq6ui;

namespace {

// This returns void because an ASSERT macro leaves the function without a value. mkpath() also
// creates missing parents, so "pose_001/cam" needs one call.
void mkdir(const QString &path) { ASSERT_TRUE(QDir().mkpath(path)) << path.toStdString(); }
// An existing file is overwritten. The default byte keeps the file from being empty.
void touch(const QString &path, const QByteArray &bytes = "x") {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
}
// QFileInfo::exists() follows links and is false for a dangling one, so the link itself is asked
// for as well.
bool exists(const QString &path) { return QFileInfo(path).exists() || QFileInfo(path).isSymLink(); }

// The data set lies one level below the temporary directory, so a test can place files outside the
// data set that are still cleaned up with it.
struct DataSetTest : ::testing::Test {
    void SetUp() override {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.filePath("data");
        mkdir(root);
    }
    QString at(const QString &rel) const { return QDir(root).filePath(rel); }
    QTemporaryDir tmp;
    QString root;
};

} // namespace

TEST_F(DataSetTest, PoseNumbersFillGapsAndIgnoreFilesAndLinks) {
    EXPECT_EQ(nextPoseNumber(root), 1);
    mkdir(at("pose_001"));
    mkdir(at("pose_003"));
    EXPECT_EQ(nextPoseNumber(root), 2);
    mkdir(at("pose_002"));
    // The prefix is matched without regard to case, so this folder takes number 4 even though a
    // capture would spell it pose_004.
    mkdir(at("POSE_004"));
    touch(at("pose_5"));
    ASSERT_TRUE(QFile::link(at("pose_001"), at("pose_6")));
    EXPECT_EQ(nextPoseNumber(root), 5) << "POSE_004 blocks 4; a file and a link named pose_N do not count";
    // But an entry that takes the very name the capture would create is passed over, a dangling link too.
    touch(at("pose_005"));
    // The target does not exist, so a lookup that follows links would call the name free. With 5
    // held by a file and 6 by this link, the next number is 7.
    ASSERT_TRUE(QFile::link(at("nowhere"), at("pose_006")));
    EXPECT_EQ(nextPoseNumber(root), 7);
    EXPECT_EQ(poseFolderName(7), "pose_007");
    // Three digits are a minimum width, not a limit: 7 is padded and 1000 is written out.
    EXPECT_EQ(poseFolderName(1000), "pose_1000");
    QTemporaryDir full;
    // With every three-digit number taken, the search has to run on to 1000 instead of stopping or
    // starting over.
    for (int i = 1; i <= 999; ++i) QDir().mkpath(QDir(full.path()).filePath(poseFolderName(i)));
    EXPECT_EQ(nextPoseNumber(full.path()), 1000);
    EXPECT_EQ(poseFolderNumber(QFileInfo(at("POSE_004"))), 4);
    // Numbering starts at 1, so a zero is no pose number and gives the same -1 as a name that does
    // not fit.
    mkdir(at("pose_0"));
    EXPECT_EQ(poseFolderNumber(QFileInfo(at("pose_0"))), -1);
}

TEST_F(DataSetTest, DirectChildrenAreCaseSensitive) {
    struct Case {
        QString root, path;
        bool child;
    };
    // The children named here are never created, so the answer depends on the path alone. "a/b" is
    // too deep, "../x" climbs out, "Data" is not "data", and an empty root has no children.
    for (const Case &c : {Case{root, at("pose_001"), true}, Case{root, root, false}, Case{root, at("a/b"), false},
                          Case{root, at("../x"), false}, Case{root, tmp.filePath("elsewhere"), false},
                          Case{tmp.filePath("Data"), at("pose_001"), false}, Case{"", at("x"), false}})
        EXPECT_EQ(isDirectChildOf(c.root, c.path), c.child) << c.root.toStdString() << " " << c.path.toStdString();
}

TEST_F(DataSetTest, DeletionStaysInsideTheDataSet) {
    mkdir(at("pose_001/camA"));
    touch(at("pose_001/camA/f.pcd"));
    mkdir(tmp.filePath("outside"));
    // The link sits directly in the data set, so its position alone would allow deleting it. It
    // must be refused for being a link.
    ASSERT_TRUE(QFile::link(tmp.filePath("outside"), at("linked")));
    struct Case {
        QString path;
        bool allowed;
    };
    // A camera folder is refused although it lies inside the data set, because entries go as a
    // whole from the top level.
    for (const Case &c : {Case{at("pose_001"), true}, Case{root, false}, Case{at("pose_001/camA"), false},
                          Case{tmp.filePath("outside"), false}, Case{at("linked"), false}, Case{at("missing"), false}})
        EXPECT_EQ(isDeletableDataSetEntry(root, c.path), c.allowed) << c.path.toStdString();
}

TEST_F(DataSetTest, ALinkGoesItselfAndItsTargetKeepsItsMode) {
    const QString target = tmp.filePath("precious.txt");
    touch(target, "keep me");
    // Read-only for the owner, so that a removal which loosens permissions along the way would
    // show up as a changed mode if it went through the link.
    ASSERT_EQ(::chmod(target.toLocal8Bit().constData(), 0400), 0);
    mkdir(at("pose_001/cam"));
    ASSERT_TRUE(QFile::link(target, at("pose_001/cam/link.pcd")));
    mkdir(tmp.filePath("outdir"));
    touch(tmp.filePath("outdir/inner.txt"));
    // A link to a directory needs its own case: a recursive removal that entered it would delete
    // inner.txt outside the data set.
    ASSERT_TRUE(QFile::link(tmp.filePath("outdir"), at("pose_001/dirlink")));
    QString failed;
    EXPECT_TRUE(forceRemovePath(at("pose_001"), &failed)) << failed.toStdString();
    EXPECT_FALSE(exists(at("pose_001")));
    ASSERT_TRUE(QFileInfo(target).exists());
    struct stat st {};
    ASSERT_EQ(::stat(target.toLocal8Bit().constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0400u) << "chmod never followed the link";
    EXPECT_TRUE(QFileInfo(tmp.filePath("outdir/inner.txt")).exists()) << "nothing descended through the link";
    // A path that is not there counts as removed, so callers need not check first.
    EXPECT_TRUE(removePathRecursively(at("nothing-here"), &failed));
}

TEST_F(DataSetTest, ResetRefusesDangerousFoldersAndDeletesOnlyDataSetEntries) {
    const QString home = tmp.filePath("home");
    const QString docs = tmp.filePath("home/Documents");
    mkdir(docs);
    ASSERT_TRUE(QFile::link(root, tmp.filePath("rootlink")));
    // An alias lets the same home folder be reached under a second path, so comparing path texts
    // would not be enough to recognise it.
    ASSERT_TRUE(QFile::link(home, tmp.filePath("homealias")));
    // Besides the plain folders this tries other spellings. "home/./" is home itself, and
    // "homealias/Documents" ends in a real folder and becomes the documents folder only once the
    // link before it is resolved.
    for (const QString &refused : {home, docs, QString("/"), tmp.filePath("rootlink"), tmp.filePath("missing"),
                                   tmp.filePath("homealias"), tmp.filePath("home/./"), tmp.filePath("homealias/Documents")})
        EXPECT_TRUE(planWorkspaceReset(refused, home, docs).refused) << refused.toStdString();

    // A folder joins the plan for one of three reasons: its pose name in any case, a PCD file in a
    // camera folder, or a pose_check.json.
    mkdir(at("POSE_007"));
    mkdir(at("pcd_only/cam"));
    touch(at("pcd_only/cam/a.pcd"));
    mkdir(at("checked"));
    touch(at("checked/pose_check.json"), "{}");
    touch(at("result.json"));
    touch(at("MERGED_CLOUD.pcd"));
    // pose_0 and pose_x have no valid number and nothing inside that marks a pose, so both must
    // stay.
    mkdir(at("pose_0"));
    mkdir(at("pose_x"));
    touch(at("notes.txt"));
    mkdir(tmp.filePath("realpose"));
    touch(tmp.filePath("realpose/pose_check.json"), "{}");
    // The name and the content behind it both fit, yet a link is not part of the plan.
    ASSERT_TRUE(QFile::link(tmp.filePath("realpose"), at("pose_008")));
    const WorkspaceResetPlan plan = planWorkspaceReset(root, home, docs);
    ASSERT_FALSE(plan.refused);
    QStringList names;
    for (const QString &e : plan.entries) names << QFileInfo(e).fileName();
    // Sorting frees the test from the order of the plan. Upper case sorts before lower case, which
    // is why MERGED_CLOUD.pcd and POSE_007 lead the expected list.
    names.sort();
    EXPECT_EQ(names, (QStringList{"MERGED_CLOUD.pcd", "POSE_007", "checked", "pcd_only", "result.json"}));
    // POSE_007, checked and pcd_only are the three folders. The two result files are entries of
    // the plan but are not counted as poses.
    EXPECT_EQ(plan.poseFolderCount, 3);
    touch(tmp.filePath("only.json"));
    QTemporaryDir resultOnly;
    touch(QDir(resultOnly.path()).filePath("result.json"));
    const auto single = planWorkspaceReset(resultOnly.path(), home, docs);
    EXPECT_EQ(single.entries.size(), 1);
    EXPECT_EQ(single.poseFolderCount, 0);
}

TEST_F(DataSetTest, PoseChecksAreRemovedOnlyInsideTheRoot) {
    mkdir(at("pose_001"));
    touch(at("pose_001/pose_check.json"), "{}");
    mkdir(tmp.filePath("other"));
    touch(tmp.filePath("other/pose_check.json"), "{}");
    // Here the file to be removed would be reached through a link inside the root, and removing it
    // would damage a folder that is not part of the data set.
    ASSERT_TRUE(QFile::link(tmp.filePath("other"), at("pose_002")));
    invalidatePoseChecks(root);
    EXPECT_FALSE(exists(at("pose_001/pose_check.json")));
    EXPECT_TRUE(exists(tmp.filePath("other/pose_check.json")));
}

TEST_F(DataSetTest, FolderNamesAvoidDotsAndCollisions) {
    std::vector<CalibrationCameraEntry> cams = {
        {0, "A", "", "Cam 1/A", "", ""}, {1, "中文相机", "", "", "", ""}, {2, "", "", "  ", "", ""},
        {3, "x", "", "..", "", ""},      {4, "y", "", ".hidden", "", ""}, {5, "z", "", "Cam_1_A", "", ""},
    };
    // "Cam 1/A" has its space and slash replaced, giving Cam_1_A, which camera 5 already has as
    // its key. An empty key falls back to the second field, and if that is empty too, to the
    // index. Keys starting with a dot go straight to the index.
    const auto names = cameraFolderNames(cams);
    EXPECT_EQ(names.at(0), "Cam_1_A");
    EXPECT_EQ(names.at(1), "中文相机");
    EXPECT_EQ(names.at(2), "camera_2");
    EXPECT_EQ(names.at(3), "camera_3");
    EXPECT_EQ(names.at(4), "camera_4");
    EXPECT_EQ(names.at(5), "Cam_1_A_5") << "the later of two alike gets its index";
    EXPECT_EQ(sanitizeFolderName("   "), "camera");
}

TEST_F(DataSetTest, FolderNamesStayDistinctWhateverTheOrder) {
    // (index, folder key) in list order; a suffixed name may be another camera's own key.
    const std::vector<std::vector<std::pair<int, const char *>>> orders = {
        {{2, "x_1"}, {0, "x"}, {1, "x"}},
        {{0, "x"}, {1, "x"}, {2, "x_1"}},
        {{1, "x"}, {2, "x_1"}, {0, "x"}},
        {{0, "x"}, {1, "x"}, {2, "x"}, {3, "x_1"}, {4, "x_1_1"}, {5, "x_2"}},
        {{0, ".."}, {1, "camera_0"}, {2, "camera_0"}},
    };
    for (const auto &order : orders) {
        std::vector<CalibrationCameraEntry> cams;
        for (const auto &[index, key] : order) cams.push_back({index, QString(), QString(), QString::fromUtf8(key), {}, {}});
        const auto names = cameraFolderNames(cams);
        // A set drops repeats, so its size equals the number of cameras only if all the names
        // differ.
        std::set<QString> distinct;
        for (const auto &[index, name] : names) distinct.insert(name);
        EXPECT_EQ(names.size(), order.size());
        EXPECT_EQ(distinct.size(), order.size()) << order.front().second << " first, " << order.size() << " cameras";
    }
}

TEST_F(DataSetTest, PoseCheckReader) {
    trivance::PoseCheckReport r;
    // One text mixes good and bad entries: a camera without a name, a bare number, a fraction and
    // a value too large. Each costs only itself, and the read as a whole succeeds.
    ASSERT_TRUE(readPoseCheckText(
        R"({"ok":true,"cameras":[{"detected":3},{"camera":"A","total_frames":4,"detected":2.5,"usable":1},7,
            {"camera":"B","detected":2,"jitter_mm":0.5,"usable":99999999999}]})",
        "/x/pose_001", &r));
    EXPECT_TRUE(r.ok);
    // The folder comes from the caller, since the text does not contain it.
    EXPECT_EQ(r.pose_dir, "/x/pose_001");
    ASSERT_EQ(r.cameras.size(), 2u) << "nameless entries and non-objects are skipped";
    EXPECT_EQ(r.cameras[0].detected, 0) << "2.5 is not a whole number";
    EXPECT_EQ(r.cameras[0].total_frames, 4);
    // Camera A has no jitter in the text, and -1 marks that it was not measured.
    EXPECT_FLOAT_EQ(r.cameras[0].jitter_mm, -1.0f);
    EXPECT_FLOAT_EQ(r.cameras[1].jitter_mm, 0.5f);
    // 99999999999 does not fit a 32-bit int, so it is read as 0 and not cut down to some other
    // count.
    EXPECT_EQ(r.cameras[1].usable, 0) << "out of range";
    trivance::PoseCheckReport untouched;
    // The marker shows that a failed read leaves the caller's report as it was.
    untouched.error = "keep";
    for (const char *bad : {"", "[1]", "{", "nul"}) {
        EXPECT_FALSE(readPoseCheckText(bad, "/x", &untouched)) << bad;
        EXPECT_EQ(untouched.error, "keep");
    }
    mkdir(at("pose_001"));
    // The text is valid JSON, so its size is the only reason to refuse it.
    QByteArray big = "{\"ok\":true,\"pad\":\"" + QByteArray(17 * 1024 * 1024, 'a') + "\"}";
    touch(at("pose_001/pose_check.json"), big);
    EXPECT_FALSE(readPoseCheckFile(at("pose_001"), &untouched)) << "17 MiB refused";
    EXPECT_FALSE(readPoseCheckFile(at("missing"), &untouched));
}

// A jitter no float holds is held at the float range (still past every limit), never an infinity, with a log line.
TEST_F(DataSetTest, PoseCheckJitterBeyondTheFloatRangeIsHeld) {
    // Static, so that the sink can append to it without capturing anything. It is cleared for each
    // case because it outlives the loop.
    static std::vector<std::string> lines;
    rq6outside::setDroppedValueSink([](const std::string &line) { lines.push_back(line); });
    const float top = std::numeric_limits<float>::max();
    // 3.4e38 lies just below the largest float, about 3.4028e38, and must pass unchanged, while
    // 1e39 is the first case beyond it.
    const std::pair<const char *, float> cases[] = {
        {"1e39", top}, {"1e300", top}, {"-1e39", -top}, {"-1e300", -top}, {"3.4e38", 3.4e38f}, {"12.5", 12.5f}};
    for (const auto &[text, jitter] : cases) {
        SCOPED_TRACE(text);
        lines.clear();
        trivance::PoseCheckReport r;
        ASSERT_TRUE(readPoseCheckText(QByteArray(R"({"cameras":[{"camera":"A","jitter_mm":)") + text + "}]}", "/x", &r));
        ASSERT_EQ(r.cameras.size(), 1u);
        EXPECT_EQ(r.cameras[0].jitter_mm, jitter);
        // A held value logs exactly one line and a value in range logs none.
        EXPECT_EQ(lines.size(), std::fabs(jitter) == top ? 1u : 0u);
    }
    // The sink is shared by the process, so it is taken out again before other tests run.
    rq6outside::setDroppedValueSink(nullptr);
}

TEST_F(DataSetTest, ProbeReportsWhyAFolderIsUnusable) {
    QString reason;
    // Probing creates missing folders, parents included, and leaves them in place. Only the probe
    // file goes again.
    EXPECT_TRUE(probeWritableDirectory(at("new/deeper"), &reason));
    EXPECT_TRUE(QDir(at("new/deeper")).entryList(QDir::Files | QDir::Hidden).isEmpty()) << "probe file removed";
    touch(at("afile"));
    EXPECT_FALSE(probeWritableDirectory(at("afile"), &reason));
    EXPECT_FALSE(reason.isEmpty());
    // Nobody can create entries in /proc, not even root, so the failure does not depend on who
    // runs the test. The first path fails when the folder is created, and /proc/self exists and
    // fails only at the write.
    EXPECT_FALSE(probeWritableDirectory("/proc/rq6-calibration-probe", &reason));
    EXPECT_EQ(reason, "无法创建目录");
    EXPECT_FALSE(probeWritableDirectory("/proc/self", &reason));
    EXPECT_TRUE(reason.startsWith("目录不可写：")) << reason.toStdString();
    EXPECT_EQ(writeTestErrorText("目录不可写：Permission denied"), "目录不可写：Permission denied");
}

TEST_F(DataSetTest, ParamsNeverCarryDebugKeysToTheLibrary) {
    // Blank text still becomes an object, because the debug level has to be sent as 0 in any case.
    EXPECT_EQ(libraryParamsText("   "), R"({"debug_level":0})");
    // debug_dir is dropped and level 3 becomes 0, while voxel passes through untouched.
    EXPECT_EQ(libraryParamsText(R"({"debug_dir":"/tmp/x","debug_level":3,"voxel":2})"),
              R"({"debug_level":0,"voxel":2})");
    EXPECT_EQ(libraryParamsText("[]"), "[]") << "not an object: the library reports it";
    EXPECT_TRUE(paramsSetDebugKeys(R"({"debug_dir":"x"})"));
    EXPECT_FALSE(paramsSetDebugKeys(R"({"voxel":2})"));
}

TEST_F(DataSetTest, PoseCheckFollowUpTable) {
    struct Case {
        bool afterCapture, ok;
        int usable;
        PoseCheckFollowUp next;
    };
    // The usable count matters only right after a capture that was checked successfully: 0
    // deletes, 1 asks, 2 goes on to coverage. A check run later never deletes, even with 0 usable,
    // and a failed one leads to nothing.
    for (const Case &c : {Case{true, true, 0, PoseCheckFollowUp::DeleteWithoutBoard},
                          Case{true, true, 1, PoseCheckFollowUp::AskSingleCamera},
                          Case{true, true, 2, PoseCheckFollowUp::QuietCoverage},
                          Case{true, false, 0, PoseCheckFollowUp::Nothing},
                          Case{false, true, 0, PoseCheckFollowUp::QuietCoverage},
                          Case{false, false, 3, PoseCheckFollowUp::Nothing}})
        EXPECT_EQ(poseCheckFollowUp(c.afterCapture, c.ok, c.usable), c.next) << c.afterCapture << c.ok << c.usable;
    trivance::PoseCheckReport r;
    // The last number is the usable frames. Cameras are counted, not frames, so Other with its 3
    // adds one. Without a list of names nothing is filtered, and A and Other make 2.
    r.cameras = {{"A", 3, 2, 1}, {"B", 3, 2, 0}, {"Other", 3, 3, 3}};
    EXPECT_EQ(usableCameraCount(r, {"A", "B"}), 1) << "a foreign camera does not count";
    EXPECT_EQ(usableCameraCount(r, {}), 2);
}

TEST_F(DataSetTest, CaptureFailsOnlyTheCameraWhoseWriteFails) {
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    // One point is enough to keep the cloud from being empty, and all three cameras can share it
    // since the writer below never reads it.
    cloud->push_back(pcl::PointXYZRGB());
    const std::map<int, tarNel::ColorCloudPtr> clouds = {{0, cloud}, {1, cloud}, {2, cloud}};
    const std::map<int, QString> folders = {{0, "A"}, {1, "B"}, {2, "C"}};
    mkdir(at("pose_001"));
    int calls = 0;
    // The writer throws for B, returns an error for C and creates the file for A, which covers
    // both kinds of failure in one capture.
    const auto outcome = writeCapture(at("pose_001"), clouds, folders, "20260101_000000_000",
                                      [&](const std::string &path, const tarNel::ColorCloud &) {
                                          ++calls;
                                          if (path.find("/B/") != std::string::npos) throw std::runtime_error("io");
                                          if (path.find("/C/") != std::string::npos) return -1;
                                          QFile f(QString::fromStdString(path));
                                          return f.open(QIODevice::WriteOnly) ? 0 : -1;
                                      });
    // Three calls show that the exception for B did not keep C from being tried.
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(outcome.saved, 1);
    // Failed cameras are reported by their index, not by their folder, and both kinds of failure
    // end up in the same list.
    EXPECT_EQ(outcome.failed, (QStringList{"#1", "#2"}));
    EXPECT_TRUE(exists(at("pose_001/A/frame_20260101_000000_000_0.pcd")));
}
