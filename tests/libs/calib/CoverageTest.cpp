// The coverage check over pose reports.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "CalibFixtures.h"

namespace {

using namespace calibtest;
using trivance::CoverageReport;

// A pose folder holding only its pose_check.json, with (camera, usable) entries.
void poseReport(const std::string &pose_dir, const std::vector<std::pair<std::string, int>> &cameras, bool ok = true) {
    // detected and usable get the same number while total_frames stays 1, so a report may claim 3
    // usable frames out of 1. The tests depend only on whether usable is above zero, not on the
    // totals agreeing.
    nlohmann::json doc = {{"ok", ok}, {"error", ""}, {"pose_dir", pose_dir}, {"cameras", nlohmann::json::array()}};
    for (const auto &[name, usable] : cameras)
        doc["cameras"].push_back({{"camera", name}, {"total_frames", 1}, {"detected", usable}, {"usable", usable}});
    writeTextFile(pose_dir + "/pose_check.json", doc.dump() + "\n");
}

// The marker finder stands in for detection when a pose has to be checked again. With the default
// empty filter, the cameras found in the reports are the ones that count.
CoverageReport coverage(const std::string &root, const std::vector<std::string> &filter = {}) {
    return trivance::detail::checkCoverageWith(root, "{}", filter, 2, markerFinderFactory());
}

// Keeps the order of the suggestions, so comparing the result checks their order and number as
// well as the codes.
std::vector<int> suggestionCodes(const CoverageReport &r) {
    std::vector<int> codes;
    for (const auto &s : r.suggestions) codes.push_back(s.error_code);
    return codes;
}

// A and C never share a pose but still land in one group, because links carry over through B.
// usable_poses counts poses and not frames: C has 3 usable frames in p2 and still gets 1.
TEST(Coverage, ChainOfPosesLinksAllCamerasWithWeakEdges) {
    TempDir dir;
    poseReport(dir / "p1", {{"B", 1}, {"A", 2}});
    poseReport(dir / "p2", {{"B", 1}, {"C", 3}});
    const CoverageReport r = coverage(dir.path());
    // Comparing the whole text fixes the key order and the sorting too: p1 lists B before A, yet A
    // comes first. The path is pasted in unescaped, so it must hold no character that JSON would
    // escape.
    EXPECT_EQ(
        r.toJson(),
        R"({"ok":true,"error":"","root_dir":")" + dir.path() +
            R"(","pose_count":2,"all_connected":true,"groups":[["A","B","C"]],)"
            R"("cameras":[{"camera":"A","connected":true,"usable_poses":1},)"
            R"({"camera":"B","connected":true,"usable_poses":2},{"camera":"C","connected":true,"usable_poses":1}],)"
            R"("edges":[{"cam_a":"A","cam_b":"B","shared_poses":1},{"cam_a":"B","cam_b":"C","shared_poses":1}],)"
            R"("suggestions":[{"error_code":209,"msg":"edge A-B has only 1 covisible pose; capture 1-2 more for )"
            R"(calibration stability"},{"error_code":209,"msg":"edge B-C has only 1 covisible pose; capture 1-2 )"
            R"(more for calibration stability"}]})");
}

// The group of three is the main one, so the four cameras of the two pairs each get a 206. Every
// pair is given two shared poses, which keeps the weak-edge advice (209) out of the expected
// codes.
TEST(Coverage, SeparateGroupsAreListedLargestFirstAndTheOthersGetAdvice) {
    TempDir dir;
    poseReport(dir / "p1", {{"C", 1}, {"D", 1}});
    poseReport(dir / "p2", {{"C", 1}, {"D", 1}});
    poseReport(dir / "p3", {{"A", 1}, {"B", 1}});
    poseReport(dir / "p4", {{"A", 1}, {"B", 1}});
    poseReport(dir / "p5", {{"E", 1}, {"F", 1}, {"G", 1}});
    poseReport(dir / "p6", {{"E", 1}, {"F", 1}, {"G", 1}});
    CoverageReport r = coverage(dir.path());
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.groups, (std::vector<std::vector<std::string>>{{"E", "F", "G"}, {"A", "B"}, {"C", "D"}}));
    EXPECT_FALSE(r.all_connected);
    EXPECT_EQ(suggestionCodes(r), (std::vector<int>{206, 206, 206, 206}));
    // The advice follows camera name order and not group order; A is the first camera outside E, F
    // and G.
    EXPECT_EQ(r.suggestions[0].msg, "camera \"A\" has no covisible link to the main group; capture a pose where it "
                                    "and a connected camera both see the board");

    // Equal sizes keep the order of their first cameras.
    fs::remove_all(dir / "p5");
    fs::remove_all(dir / "p6");
    // With E, F and G gone, the two pairs tie at two cameras and A-B becomes the main group. The
    // cameras are now A, B, C, D, so index 2 is C, and the second suggestion belongs to D.
    r = coverage(dir.path());
    EXPECT_EQ(r.groups, (std::vector<std::vector<std::string>>{{"A", "B"}, {"C", "D"}}));
    EXPECT_TRUE(r.cameras[0].connected);
    EXPECT_FALSE(r.cameras[2].connected);
    EXPECT_EQ(suggestionCodes(r), (std::vector<int>{206, 206}));
    EXPECT_NE(r.suggestions[1].msg.find("\"D\""), std::string::npos);
}

TEST(Coverage, CameraFilterDecidesWhichCamerasCount) {
    TempDir dir;
    poseReport(dir / "p1", {{"A", 1}, {"B", 1}, {"C", 1}});
    poseReport(dir / "p2", {{"A", 1}, {"B", 1}});
    poseReport(dir / "p3", {{"C", 1}}); // only C: not contributing under the filter
    // The filter is given out of order, but the results come back sorted. Z appears in no report
    // and is still listed, as a group of its own with zero usable poses. A and B share both
    // counted poses, so the single 206 is for Z.
    const CoverageReport r = coverage(dir.path(), {"B", "A", "Z"});
    EXPECT_EQ(r.pose_count, 2);
    ASSERT_EQ(r.cameras.size(), 3u);
    EXPECT_EQ(r.cameras[2].camera, "Z");
    EXPECT_EQ(r.cameras[2].usable_poses, 0);
    EXPECT_FALSE(r.cameras[2].connected);
    EXPECT_EQ(r.groups, (std::vector<std::vector<std::string>>{{"A", "B"}, {"Z"}}));
    EXPECT_EQ(suggestionCodes(r), (std::vector<int>{206}));
}

// The count advice (203) replaces the link advice: a lone camera forms a group, but neither it nor
// the whole set is called connected.
TEST(Coverage, FewerThanTwoCamerasGetOnlyTheCameraCountAdvice) {
    TempDir dir;
    poseReport(dir / "single/p1", {{"A", 1}});
    fs::create_directories(dir / "empty");
    CoverageReport r = coverage(dir / "single");
    EXPECT_EQ(r.groups, (std::vector<std::vector<std::string>>{{"A"}}));
    EXPECT_FALSE(r.all_connected);
    EXPECT_FALSE(r.cameras[0].connected);
    EXPECT_EQ(suggestionCodes(r), (std::vector<int>{203}));
    EXPECT_EQ(r.suggestions[0].msg, "need >=2 cameras for calibration");

    // An existing folder without poses is a successful check with nothing in it, whereas a missing
    // folder is an error and carries no advice at all.
    r = coverage(dir / "empty");
    EXPECT_TRUE(r.ok);
    EXPECT_TRUE(r.groups.empty());
    EXPECT_TRUE(r.cameras.empty());
    EXPECT_EQ(suggestionCodes(r), (std::vector<int>{203}));

    r = coverage(dir / "missing");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "root directory not found or not readable: " + (dir / "missing"));
    EXPECT_TRUE(r.suggestions.empty());
}

TEST(Coverage, UnusableReportsAreReplacedByAFreshPoseCheck) {
    TempDir dir;
    for (const char *pose : {"p1", "p2", "p3"}) {
        writeMarkerFrame(dir / (std::string(pose) + "/A/f0.pcd"), boardModel());
        writeMarkerFrame(dir / (std::string(pose) + "/B/f0.pcd"), boardModel());
    }
    poseReport(dir / "p1", {{"A", 1}, {"B", 1}}, false);                       // not ok
    poseReport(dir / "p2", {});                                                // no camera
    writeTextFile(dir / "p3/pose_check.json", R"({"ok":true,"cameras":[5]})"); // a camera that is not an object
    // A report that is used as it stands, even though the frames beside it say otherwise.
    poseReport(dir / "p4", {{"A", 0}, {"B", 1}});

    // The three replaced reports each find A and B, and p4 adds only B because its A has 0 usable
    // frames. That gives A 3 poses, B 4, and 3 shared by both.
    const CoverageReport r = coverage(dir.path());
    EXPECT_EQ(r.pose_count, 4);
    ASSERT_EQ(r.edges.size(), 1u);
    EXPECT_EQ(r.edges[0].shared_poses, 3);
    EXPECT_EQ(r.cameras[0].usable_poses, 3);
    EXPECT_EQ(r.cameras[1].usable_poses, 4);
    for (const char *pose : {"p1", "p2", "p3"}) {
        // Reading the files back shows that the new result is also written over the rejected
        // report, so a later run can use it.
        const nlohmann::json doc = nlohmann::json::parse(readFile(dir / (std::string(pose) + "/pose_check.json")));
        EXPECT_EQ(doc["ok"], true) << pose;
        EXPECT_EQ(doc["cameras"].size(), 2u);
    }
}

// Following the link p3 would raise pose_count to 4 and the shared poses of A and B to 3.
TEST(Coverage, AnyRealSubFolderIsAPoseButLinksAreNot) {
    TempDir dir;
    poseReport(dir / "p1", {{"A", 1}, {"B", 1}});
    poseReport(dir / "p2", {{"A", 1}, {"B", 1}});
    writeMarkerFrame(dir / "debug/p1/f0.pcd", boardModel()); // a debug folder: its sub-folder is a "camera"
    fs::create_directory_symlink(dir / "p1", dir / "p3");
    const CoverageReport r = coverage(dir.path());
    // The three poses are p1, p2 and debug. The last had no report, so one is made from its frame
    // and saved there, and its folder p1 shows up as a third camera next to A and B.
    EXPECT_EQ(r.pose_count, 3);
    EXPECT_EQ(r.edges.size(), 1u);
    EXPECT_EQ(r.edges[0].shared_poses, 2);
    ASSERT_EQ(r.cameras.size(), 3u);
    EXPECT_EQ(r.cameras[2].camera, "p1");
    EXPECT_TRUE(fs::exists(dir / "debug/pose_check.json"));
}

} // namespace

TEST(Coverage, PoseCheckFilesAreReadStrictly) {
    // Left open after the colon, so that each case supplies the usable value and closes the
    // brackets itself.
    const std::string camera = R"({"camera":"A","usable":)";
    struct Case {
        std::string text;
        bool ok;
        int usable;
    } cases[] = {
        {R"({"ok":true,"cameras":[)" + camera + "2}]}", true, 2},
        {R"({"ok":true,"cameras":[)" + camera + "2.9}]}", true, 2}, // an integer member takes a number, truncated
        {R"({"ok":true,"cameras":[)" + camera + "1e10}]}", false, 0},
        {R"({"ok":true,"cameras":[)" + camera + "-3e9}]}", false, 0},
        {R"({"ok":true,"cameras":[)" + camera + "true}]}", false, 0},
        {R"({"ok":true,"cameras":)" + camera + "1}}", false, 0}, // cameras must be an array
        {R"({"ok":1,"cameras":[)" + camera + "1}]}", false, 0},
        {R"({"ok":true,"cameras":[)" + camera + "1}]}" + std::string(1, '\0') + "]]garbage", false, 0},
        {R"({"ok":true,"cameras":[)" + camera + "1}]} x", false, 0},
    };
    // 1e10 and -3e9 are refused because they do not fit a 32-bit int, while 2.9 does and is cut to
    // 2. In the case with the zero byte, the part before it is a valid report, so a reader that
    // stopped there would wrongly accept the text.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The old entry must be gone either way: a good text leaves exactly its one camera, and a
        // refused one leaves the list empty.
        std::vector<std::pair<std::string, int>> cameras{{"stale", 7}};
        EXPECT_EQ(trivance::detail::parsePoseCheckSummary(c.text, &cameras), c.ok);
        if (c.ok) {
            ASSERT_EQ(cameras.size(), 1u);
            EXPECT_EQ(cameras[0].second, c.usable);
        } else {
            EXPECT_TRUE(cameras.empty());
        }
    }
}
