// The live alignment check.
#include <gtest/gtest.h>

#include "CalibFixtures.h"

namespace {

using namespace calibtest;
using trivance::VerifyReport;

// Runs the check with the marker finder factory of the fixtures. The default parameters are an
// empty JSON object, which parses, so a test only passes params when parsing is its subject.
VerifyReport verify(const trivance::VerifyCloudMap &clouds, const trivance::VerifyExtrinsicMap &T,
                    const std::string &params = "{}") {
    return trivance::detail::verifyAlignmentWith(clouds, T, params, markerFinderFactory());
}

TEST(Verify, ExactExtrinsicsPutEveryViewOfTheBoardOnTheSamePlace) {
    const FakeRig rig = arcRig({"A", "B", "C", "D"}, {{0, 1, 2, 3}});
    trivance::VerifyCloudMap clouds;
    trivance::VerifyExtrinsicMap T;
    for (int c = 0; c < 4; ++c) {
        const Centres seen = centresSeen(rig, c, 0, 0.0f, 1);
        clouds[rig.cameras[c]] = markerCloud({seen.begin(), seen.end()});
        T[rig.cameras[c]] = truthToRef(rig, c, 0);
    }
    // The translation is added after the rotation, so the whole board moves by 6 along the y axis
    // of the target frame, whatever B's orientation. Pairs with B must therefore show 6 and the
    // others 0.
    T["B"](1, 3) += 6.0f; // B's matrix is off by 6 mm
    // A matrix without a cloud must leave no trace: the report below still has four cameras.
    T["unused"] = Eigen::Matrix4f::Identity();

    const VerifyReport r = verify(clouds, T);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.detected_count, 4);
    // Four detected cameras pair up as 4 * 3 / 2 = 6, each pair once and with the earlier name
    // first.
    ASSERT_EQ(r.pairs.size(), 6u);
    const char *order[6][2] = {{"A", "B"}, {"A", "C"}, {"A", "D"}, {"B", "C"}, {"B", "D"}, {"C", "D"}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(r.pairs[i].cam_a, order[i][0]);
        EXPECT_EQ(r.pairs[i].cam_b, order[i][1]);
        const bool with_b = r.pairs[i].cam_a == "B" || r.pairs[i].cam_b == "B";
        EXPECT_NEAR(r.pairs[i].board_dist_mm, with_b ? 6.0f : 0.0f, 0.01f);
    }
    ASSERT_EQ(r.cameras.size(), 4u);
    EXPECT_EQ(r.cameras[0].camera, "A");
    EXPECT_TRUE(r.cameras[0].detected);
    EXPECT_EQ(r.cameras[0].error_code, 0);
}

// Each camera in the middle fails for one reason of its own, and the two good ones around them
// must still be paired. The letter prefixes fix the name order, so that row i of the expected
// table belongs to camera i of the report.
TEST(Verify, CamerasThatCannotTakePartAreListedWithTheirCodes) {
    const Centres board = boardModel();
    trivance::VerifyCloudMap clouds{
        {"a_ok", markerCloud({board.begin(), board.end()})},
        {"b_no_matrix", markerCloud({board.begin(), board.end()})},
        {"c_null", nullptr},
        {"d_empty", trivance::detail::ColorCloudPtr(new trivance::detail::ColorCloud)},
        {"e_not_found", markerCloud({board[0]})},
        {"f_throws", markerCloud({board.begin(), board.end()}, true)},
        {"g_ok", markerCloud({board.begin(), board.end()})},
    };
    trivance::VerifyExtrinsicMap T;
    for (const auto &[name, cloud] : clouds)
        if (name != "b_no_matrix") T[name] = Eigen::Matrix4f::Identity();
    // The upper-case entry must not serve b_no_matrix, which still has to report code 206.
    T["B_NO_MATRIX"] = Eigen::Matrix4f::Identity(); // names match exactly

    const VerifyReport r = verify(clouds, T);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.detected_count, 2);
    struct Expected {
        bool detected;
        int code;
        std::string msg;
    } expected[] = {
        {true, 0, ""},
        {false, 206, "camera not in calibration result"},
        {false, 102, "empty cloud"},
        {false, 102, "empty cloud"},
        {false, 103, "fake: 1 centres"},
        {false, 113, "exception during detection: marker says boom"},
        {true, 0, ""},
    };
    ASSERT_EQ(r.cameras.size(), 7u);
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(r.cameras[i].camera);
        EXPECT_EQ(r.cameras[i].detected, expected[i].detected);
        EXPECT_EQ(r.cameras[i].error_code, expected[i].code);
        EXPECT_EQ(r.cameras[i].msg, expected[i].msg);
    }
    // Only detected cameras are paired, so seven entries with two detections give one pair.
    ASSERT_EQ(r.pairs.size(), 1u);
    EXPECT_EQ(r.pairs[0].cam_a, "a_ok");
    EXPECT_EQ(r.pairs[0].cam_b, "g_ok");
    // Exact comparison works because both cameras have the same points and the same matrix, so
    // both sides go through identical arithmetic.
    EXPECT_EQ(r.pairs[0].board_dist_mm, 0.0f);
}

TEST(Verify, UnusableInputEndsBeforeAnyDetection) {
    const Centres board = boardModel();
    const trivance::VerifyCloudMap clouds{{"a", markerCloud({board.begin(), board.end()})}};
    const trivance::VerifyExtrinsicMap T{{"a", Eigen::Matrix4f::Identity()}};

    VerifyReport r = verify(clouds, T, "");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "failed to parse params_json");
    // A failure of the whole call is told through error alone; no camera gets an entry.
    EXPECT_TRUE(r.cameras.empty());

    r = verify({}, T, "not json");
    EXPECT_EQ(r.error, "failed to parse params_json"); // the parameters are looked at first

    // The same empty map with parameters that parse now gets as far as the check for clouds.
    r = verify({}, T);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "no input cloud");

    // One camera alone: ok, but nothing to pair.
    r = verify(clouds, T);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.detected_count, 1);
    EXPECT_TRUE(r.pairs.empty());
    // Pins the text form: an empty list is still written out, as the last member and with an
    // indent of two spaces.
    EXPECT_NE(r.toJson().find("\n  \"pairs\": []\n}"), std::string::npos);
}

} // namespace
