#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <sstream>

#include <opencv2/core.hpp>

#include "BoardGenerator.h"
#include "LogCapture.h"
#include "calib/BoardDetector.h"
#include "calib/DetectParams.h"

namespace {

struct Placement {
    float distance, tilt, tilt_axis, spin;
    Eigen::Vector2f offset;
};

// Tilts from 0 to 50 degrees about varied axes, spun in the plate's plane, off the optical axis. The spin stays
// moderate: the plate's size is measured along axes tied to the camera, so a plate turned by much more than 25
// degrees measures too large.
const Placement kPlacements[] = {
    {1500.0f, 0.0f, 0.0f, 0.0f, {0.0f, 0.0f}},          {1700.0f, 15.0f, 0.0f, 10.0f, {-150.0f, 100.0f}},
    {1800.0f, 30.0f, 90.0f, -20.0f, {100.0f, -100.0f}}, {1700.0f, 40.0f, 45.0f, 25.0f, {0.0f, 100.0f}},
    {1900.0f, 50.0f, 120.0f, 0.0f, {100.0f, 0.0f}},     {1800.0f, 50.0f, 0.0f, -15.0f, {-100.0f, -50.0f}},
};

// A small depth camera keeps the test quick. Close to the plate it samples it every 3-5 mm, as a 1280 x 1024 camera
// does at two metres, so the hole search works at its finest resolution of 4 mm per pixel.
boardgen::DepthCamera camera() {
    return boardgen::DepthCamera::withFieldOfView(384, 320, 48.0f);
}
// Enough to tell why a board is turned down.
boardgen::DepthCamera coarseCamera() {
    return boardgen::DepthCamera::withFieldOfView(320, 256, 50.0f);
}

void useDefaults(trivance::BoardDetector &d) {
    d.updatePara(trivance::mergeDetectParams("{}").dump());
    ASSERT_TRUE(d.ready);
}

boardgen::Frame frameAt(const Placement &p, std::uint32_t seed, const boardgen::Plate &plate = {},
                        const boardgen::DepthCamera &cam = camera()) {
    boardgen::Scene scene;
    scene.plate = plate;
    scene.plate_pose = boardgen::facingPose(p.distance, p.tilt, p.tilt_axis, p.spin, p.offset);
    return boardgen::render(scene, cam, Eigen::Isometry3f::Identity(), seed);
}

// Generated frames with floor, wall and 1 mm depth noise: the three centres within 2 mm, corner first, and no
// systematic offset. Mapping contour centres through the pixel corner and closing with the even default kernel used
// to move every centre by 1-2 mm in the plate's plane, the same way in every frame.
TEST(BoardDetection, FindsGeneratedBoardsUnbiased) {
    calibtest::LogCapture log;
    trivance::BoardDetector d;
    useDefaults(d);
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    int n = 0;
    std::uint32_t seed = 11;
    for (const Placement &p : kPlacements) {
        SCOPED_TRACE(::testing::Message() << "tilt " << p.tilt << " axis " << p.tilt_axis << " spin " << p.spin);
        const boardgen::Frame frame = frameAt(p, seed++);
        ASSERT_TRUE(frame.plate_visible);
        const trivance::BoardObservation obs = d.detect(frame.cloud);
        ASSERT_TRUE(obs.found) << (obs.reasons.empty() ? "" : obs.reasons[0]);
        EXPECT_EQ(obs.error_code, 0);
        EXPECT_TRUE(obs.reasons.empty());
        const boardgen::HoleCentres expected = boardgen::detectorOrder(frame.holes);
        ASSERT_EQ(obs.centers.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const Eigen::Vector3f error = obs.centers[i] - expected[i];
            EXPECT_LT(error.norm(), 2.0f) << "hole " << i << " off by " << error.transpose();
            sum += error.cast<double>();
            ++n;
        }
        EXPECT_NEAR(obs.plane_stats[1], p.tilt, 1.0f);
        EXPECT_EQ(obs.circle_radii.size(), 3u);
    }
    const Eigen::Vector3d mean = sum / n;
    EXPECT_LT(mean.norm(), 0.5) << "systematic offset " << mean.transpose();
}

// The hole centres that the detector found when its clustering and neighbour searches were PCL's own, to the last
// bit: the library's faster searches must not move them, and the thread count must not either.
TEST(BoardDetection, CentresStayBitForBitOnOneAndEightThreads) {
    struct Golden {
        Placement placement;
        std::uint32_t seed;
        std::uint32_t bits[9];
    };
    const Golden goldens[] = {
        {kPlacements[1],
         21,
         {0xc3837ffcu, 0x439dbc21u, 0x44dbb75du, 0x42001020u, 0x4384c675u, 0x44da0b3fu, 0xc3a5eb7eu, 0xc284dff4u,
          0x44ceece9u}},
        {kPlacements[3],
         22,
         {0xc17cc680u, 0x439a7ebeu, 0x44e52c2au, 0x434fa3bcu, 0x436558b4u, 0x44ceb1a8u, 0xc3508948u, 0xc1ec4040u,
          0x44da5c0eu}},
        {kPlacements[4],
         23,
         {0xc224a610u, 0x434cc1aau, 0x44f07580u, 0x4332a044u, 0x431e8b64u, 0x44d78c4cu, 0x41a3b1c0u, 0xc31f7490u,
          0x4501d1d2u}},
    };
    calibtest::LogCapture log;
    trivance::BoardDetector d;
    useDefaults(d);
    for (const Golden &g : goldens) {
        const boardgen::Frame frame = frameAt(g.placement, g.seed);
        for (int threads : {1, 8}) {
            SCOPED_TRACE(::testing::Message() << "seed " << g.seed << ", threads " << threads);
            cv::setNumThreads(threads);
            const trivance::BoardObservation obs = d.detect(frame.cloud);
            ASSERT_TRUE(obs.found);
            ASSERT_EQ(obs.centers.size(), 3u);
            std::ostringstream found;
            bool same = true;
            for (int i = 0; i < 9; ++i) {
                std::uint32_t bits;
                std::memcpy(&bits, &obs.centers[i / 3][i % 3], sizeof bits);
                found << "0x" << std::hex << bits << "u, ";
                same = same && bits == g.bits[i];
            }
            EXPECT_TRUE(same) << "centres " << found.str();
        }
    }
    cv::setNumThreads(-1);
}

TEST(BoardDetection, GeneratedFailures) {
    calibtest::LogCapture log;
    trivance::BoardDetector d;
    useDefaults(d);
    const Placement frontal{2000.0f, 0.0f, 0.0f, 0.0f, {0.0f, 0.0f}};

    // Only the floor in view: the normal filter leaves nothing to segment.
    boardgen::Scene room_only;
    room_only.plate_pose = boardgen::facingPose(-5000.0f, 0.0f); // behind the camera
    room_only.room.wall = false;
    trivance::BoardObservation obs = d.detect(boardgen::render(room_only, coarseCamera()).cloud);
    EXPECT_EQ(obs.error_code, 103);
    EXPECT_EQ(obs.reasons,
              std::vector<std::string>{"not detected: no candidate cluster (AOI cloud may be empty / not segmented)"});

    // Floor and wall: the wall is a plate far too large.
    room_only.room.wall = true;
    obs = d.detect(boardgen::render(room_only, coarseCamera()).cloud);
    EXPECT_EQ(obs.error_code, 107);
    ASSERT_EQ(obs.reasons.size(), 1u);
    EXPECT_TRUE(std::regex_match(obs.reasons[0],
                                 std::regex("not-detected diagnosis: clusters=\\d+ .*likely merged with background.* "
                                            "\\| main reason: board merged with background \\(oversized cluster\\) "
                                            "\\(tip: move board away from wall/floor or tighten AOI\\)")))
        << obs.reasons[0];

    // A plate whose holes are too small.
    boardgen::Plate small_holes;
    small_holes.hole_radius = 35.0f;
    obs = d.detect(frameAt(frontal, 3, small_holes, coarseCamera()).cloud);
    EXPECT_FALSE(obs.found);
    EXPECT_EQ(obs.error_code, 110);
    ASSERT_EQ(obs.reasons.size(), 1u);
    EXPECT_NE(obs.reasons[0].find("main reason: hole radius out of range"), std::string::npos) << obs.reasons[0];
    EXPECT_NE(obs.reasons[0].find("need 50~110)"), std::string::npos) << obs.reasons[0];
    EXPECT_TRUE(obs.centers.empty());
    EXPECT_TRUE(obs.circle_radii.empty());

    // A plate whose holes sit on a triangle of the wrong size.
    boardgen::Plate small_triangle;
    small_triangle.leg_short = 210.0f;
    small_triangle.leg_long = 280.0f;
    obs = d.detect(frameAt(frontal, 4, small_triangle, coarseCamera()).cloud);
    EXPECT_EQ(obs.error_code, 111);
    EXPECT_NE(obs.reasons[0].find("bad_triangle=1 max_circles_found=3/3"), std::string::npos) << obs.reasons[0];

    // The detector is reused: the next good frame is found again.
    obs = d.detect(frameAt(frontal, 5, {}, coarseCamera()).cloud);
    EXPECT_TRUE(obs.found);
    EXPECT_TRUE(obs.reasons.empty());
}

} // namespace
