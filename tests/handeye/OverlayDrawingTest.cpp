/*
 * Checks the dotted overlays from the bottom up: single rays, the three axes made of them, the
 * camera model's point table and the complete scene. Colours and exact point counts serve as the
 * evidence, since each part of the scene has its own colour or a known number of dots. The scene
 * tests build on this by subtracting the known parts to find what remains. Some expected counts
 * depend on single-precision rounding, so a change in how distances are summed can alter them.
 */
#include "handeye/OverlayDrawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>

using namespace rq6handeye;

namespace {

tarNel::ColorCloudPtr emptyCloud() { return std::make_shared<tarNel::ColorCloud>(); }

// One ray and the dots it should leave; an empty list means that nothing may be drawn.
struct RayCase {
    const char *name;
    Eigen::Vector3f origin, direction;
    float length, step;
    std::vector<float> distances; // signed distances along the direction from the origin
};

} // namespace

TEST(OverlayDrawing, RaysAreDottedFromOneStepOutToTheEnd) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Eigen::Vector3f x(1, 0, 0), o(5, 6, 7);
    // Dots start one step out, and the origin gets none. Length 1 with step 0.4 gives 0.4 and 0.8,
    // as 1.2 is past the end; a length shorter than the step gives one dot at the end itself. A
    // negative length runs backwards, while useless input draws nothing.
    const RayCase cases[] = {
        {"two steps", o, x, 1.0f, 0.4f, {0.4f, 0.8f}},
        {"shorter than a step", o, x, 0.3f, 0.4f, {0.3f}},
        {"negative length", o, x, -1.0f, 0.4f, {-0.4f, -0.8f}},
        {"unnormalised direction", o, Eigen::Vector3f(0, 0, 9), 1.0f, 0.4f, {0.4f, 0.8f}},
        {"zero step", o, x, 1.0f, 0.0f, {}},
        {"negative step", o, x, 1.0f, -0.4f, {}},
        {"zero direction", o, Eigen::Vector3f::Zero(), 1.0f, 0.4f, {}},
        {"NaN origin", Eigen::Vector3f(nan, 0, 0), x, 1.0f, 0.4f, {}},
        {"infinite length", o, x, std::numeric_limits<float>::infinity(), 0.4f, {}},
    };
    for (const RayCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto cloud = emptyCloud();
        drawRay(cloud, c.origin, c.direction, c.length, c.step, Eigen::Vector3i(10, 20, 30));
        ASSERT_EQ(cloud->size(), c.distances.size());
        EXPECT_EQ(cloud->width, cloud->size());
        // A drawn ray leaves a cloud of a single row, and a refused one leaves the new cloud at
        // height 0.
        EXPECT_EQ(cloud->height, c.distances.empty() ? 0u : 1u);
        const Eigen::Vector3f unit = c.direction.normalized();
        for (std::size_t i = 0; i < c.distances.size(); ++i) {
            const auto &p = cloud->points[i];
            const Eigen::Vector3f expected = c.origin + c.distances[i] * unit;
            EXPECT_NEAR((p.getVector3fMap() - expected).norm(), 0.0f, 1e-5f);
            EXPECT_EQ(p.data[3], 1.0f);
            EXPECT_EQ(p.a, 255);
            EXPECT_EQ(p.r, 10);
            EXPECT_EQ(p.b, 30);
        }
    }
    // A null cloud has to be ignored; the test passes by getting past this call.
    drawRay(nullptr, Eigen::Vector3f::Zero(), Eigen::Vector3f::UnitX(), 1.0f, 0.4f, Eigen::Vector3i(1, 1, 1));
}

TEST(OverlayDrawing, ColourChannelsAreClamped) {
    auto cloud = emptyCloud();
    // The ray is shorter than its step, so exactly one dot carries the clamped colour.
    drawRay(cloud, Eigen::Vector3f::Zero(), Eigen::Vector3f::UnitY(), 0.3f, 0.4f, Eigen::Vector3i(300, -5, 128));
    ASSERT_EQ(cloud->size(), 1u);
    EXPECT_EQ(cloud->points[0].r, 255);
    EXPECT_EQ(cloud->points[0].g, 0);
    EXPECT_EQ(cloud->points[0].b, 128);
}

TEST(OverlayDrawing, LongRaysFollowTheSinglePrecisionSum) {
    // The reference sums in single precision as the overlay does, independently of the drawing code.
    const auto expectedCount = [](float length, float step) {
        int n = 0;
        for (float t = std::min(length, step); t <= length + 0.0001f; t += step) ++n;
        return n;
    };
    auto cloud = emptyCloud();
    drawRay(cloud, Eigen::Vector3f::Zero(), Eigen::Vector3f::UnitZ(), 1000.0f, 0.4f, Eigen::Vector3i(1, 1, 1));
    EXPECT_EQ(static_cast<int>(cloud->size()), expectedCount(1000.0f, 0.4f));
    // Exact arithmetic would give 1000 / 0.4 = 2500 dots. The rounded sum has drifted to about
    // 999.62 at dot 2499, so the next one falls just beyond the end and is dropped.
    EXPECT_EQ(cloud->size(), 2499u);
    EXPECT_NEAR(cloud->points.back().z, 999.62f, 0.05f);

    // A step far below the sum's precision ends instead of spinning forever.
    auto stalled = emptyCloud();
    // From 8388608 on, neighbouring floats are 1 apart, so adding 0.4 rounds back to the same
    // value and a plain sum would never reach 1e9.
    drawRay(stalled, Eigen::Vector3f::Zero(), Eigen::Vector3f::UnitX(), 1e9f, 0.4f, Eigen::Vector3i(1, 1, 1));
    EXPECT_GT(stalled->size(), 0u);
    EXPECT_LT(stalled->size(), 100000000u);
}

TEST(OverlayDrawing, AxesRunAlongTheRotationColumnsInTheirColours) {
    auto cloud = emptyCloud();
    const Eigen::Vector3f origin(1, 2, 3);
    Eigen::Matrix3f rotation;
    rotation << 0, -1, 0, 1, 0, 0, 0, 0, 1; // a quarter turn about z
    drawAxes(cloud, origin, rotation, 20.1f, 0.4f);
    // 50 dots per axis, as 50 * 0.4 = 20 fits into 20.1 and 20.4 does not. They are stored axis by
    // axis, which the index axis * 50 + i below relies on.
    ASSERT_EQ(cloud->size(), 150u);
    const Eigen::Vector3i colours[] = {kAxisX, kAxisY, kAxisZ};
    for (int axis = 0; axis < 3; ++axis) {
        for (int i = 0; i < 50; ++i) {
            const auto &p = cloud->points[static_cast<std::size_t>(axis * 50 + i)];
            EXPECT_EQ(Eigen::Vector3i(p.r, p.g, p.b), colours[axis]);
            const Eigen::Vector3f offset = p.getVector3fMap() - origin;
            EXPECT_GT(offset.norm(), 0.39f); // none at the origin
            EXPECT_NEAR(offset.normalized().dot(rotation.col(axis)), 1.0f, 1e-5f);
        }
        EXPECT_NEAR((cloud->points[static_cast<std::size_t>(axis * 50 + 49)].getVector3fMap() - origin).norm(), 20.0f,
                    0.01f);
    }

    // The same rotation and origin packed into one 4 by 4 matrix must give exactly the same points
    // in the same order.
    Eigen::Matrix4f pose = Eigen::Matrix4f::Identity();
    pose.block<3, 3>(0, 0) = rotation;
    pose.block<3, 1>(0, 3) = origin;
    auto posed = emptyCloud();
    drawPoseAxes(posed, pose, 20.1f, 0.4f);
    ASSERT_EQ(posed->size(), cloud->size());
    for (std::size_t i = 0; i < posed->size(); ++i)
        EXPECT_EQ(posed->points[i].getVector3fMap(), cloud->points[i].getVector3fMap());
}

TEST(OverlayDrawing, CameraModelHasItsLayout) {
    const ModelPoint &first = cameraModelPoints[0];
    EXPECT_EQ(std::make_tuple(first.x, first.y, first.z, first.r), std::make_tuple(768, 457, -501, 45));
    EXPECT_EQ(std::make_tuple(cameraModelPoints[1].x, cameraModelPoints[1].z, cameraModelPoints[1].g),
              std::make_tuple(790, -499, 44));
    EXPECT_EQ(std::make_tuple(cameraModelPoints[2].x, cameraModelPoints[2].y, cameraModelPoints[2].b),
              std::make_tuple(814, 454, 44));
    const ModelPoint &last = cameraModelPoints[kCameraModelPointCount - 1];
    EXPECT_EQ(std::make_tuple(last.x, last.y, last.z, last.r), std::make_tuple(-514, -237, 22, 255));

    auto cloud = cloudFromPointTable(cameraModelPoints, kCameraModelPointCount);
    ASSERT_EQ(cloud->size(), 3850u);
    int white = 0;
    // The bounds start inside out, so the first point replaces both. hi is derived from lo, which
    // is initialised just before it.
    Eigen::Vector3f lo = Eigen::Vector3f::Constant(1e9f), hi = -lo;
    for (const auto &p : cloud->points) {
        EXPECT_TRUE(p.r == p.g && p.g == p.b);
        white += p.r == 255;
        lo = lo.cwiseMin(p.getVector3fMap());
        hi = hi.cwiseMax(p.getVector3fMap());
    }
    EXPECT_EQ(white, 1672);
    // The bounds are far smaller than the table's entries, such as x = 768 in the first one, so
    // the conversion to a cloud scales them down.
    EXPECT_TRUE(lo.isApprox(Eigen::Vector3f(-53.7f, -26.5f, -51.2f), 1e-5f)) << lo.transpose();
    EXPECT_TRUE(hi.isApprox(Eigen::Vector3f(119.5f, 47.5f, 2.8f), 1e-5f)) << hi.transpose();
}

namespace {

// Counts points of one exact grey. In the scene 200 and 170 mark the two sets of grid lines, 220
// the bar and 180 the posts.
int countColour(const tarNel::ColorCloud &cloud, int grey) {
    int n = 0;
    for (const auto &p : cloud.points) n += p.r == grey && p.g == grey && p.b == grey;
    return n;
}

} // namespace

TEST(OverlayDrawing, SceneOfACameraAtTheOriginIsBaseAxesAndGrid) {
    auto scene = buildHandEyeScene(Eigen::Matrix4f::Identity());
    auto axes = emptyCloud();
    drawPoseAxes(axes, Eigen::Matrix4f::Identity(), 1000.0f, 0.4f);
    // 13 lines of 241 dots and 11 lines of 301 dots beside the base axes. The sum leaves no room
    // for a camera model, bar or posts when the pose is the identity.
    EXPECT_EQ(scene->size(), axes->size() + 13u * 241u + 11u * 301u);
    EXPECT_EQ(countColour(*scene, 200), 13 * 241);
    EXPECT_EQ(countColour(*scene, 170), 11 * 301);
    EXPECT_EQ(countColour(*scene, 220), 0);
    // The grid's ends are included.
    bool corner = false;
    for (const auto &p : scene->points) corner |= p.x == 3000.0f && p.y == 2400.0f && p.z == 0.0f;
    EXPECT_TRUE(corner);
}

TEST(OverlayDrawing, SceneHangsTheCameraFromABarOnPosts) {
    Eigen::Matrix4f T = Eigen::Matrix4f::Identity();
    T.block<3, 1>(0, 3) = Eigen::Vector3f(100, 200, 10);
    auto level = buildHandEyeScene(T);
    // The bar has 661 dots whatever the pose; the downward camera below gets the same number, all
    // in one place.
    EXPECT_EQ(countColour(*level, 220), 661);
    EXPECT_EQ(countColour(*level, 180), 2 * 5); // z = 0, 2, 4, 6, 8 on both posts
    // The bar runs along the camera's X axis through its position.
    for (const auto &p : level->points)
        if (p.r == 220 && p.g == 220) {
            EXPECT_NEAR(p.y, 200.0f, 1e-3f);
        }

    // X pointing straight down: no floor direction, so the bar collapses onto the camera and the posts onto the
    // vertical through it.
    Eigen::Matrix4f down = Eigen::Matrix4f::Identity();
    // The first column is (0, 0, -1), the camera's X axis in the base frame, so its part along the
    // floor is zero.
    down.block<3, 3>(0, 0) << 0, 0, 1, 0, 1, 0, -1, 0, 0;
    down.block<3, 1>(0, 3) = Eigen::Vector3f(100, 200, 10);
    auto scene = buildHandEyeScene(down);
    int bar = 0, posts = 0;
    for (const auto &p : scene->points) {
        if (p.r == 220 && p.g == 220 && p.b == 220) {
            ++bar;
            EXPECT_EQ(p.getVector3fMap(), Eigen::Vector3f(100, 200, 10));
        }
        if (p.r == 180 && p.g == 180 && p.b == 180) {
            ++posts;
            EXPECT_EQ(p.x, 100.0f);
            EXPECT_EQ(p.y, 200.0f);
        }
    }
    EXPECT_EQ(bar, 661);
    EXPECT_EQ(posts, 10);

    // The model and its axes sit at the camera's pose: the model's origin axes start at the translation.
    std::size_t modelPoints = scene->size() - 661 - 10 - 13 * 241 - 11 * 301;
    auto base = emptyCloud();
    drawPoseAxes(base, Eigen::Matrix4f::Identity(), 1000.0f, 0.4f);
    auto modelAxes = emptyCloud();
    // Only the number of dots is needed, so drawing at zero instead of at the camera is enough.
    drawAxesAt(modelAxes, Eigen::Vector3f::Zero(), 120.0f, 0.4f);
    EXPECT_EQ(modelPoints, base->size() + 3850u + modelAxes->size());
    // The housing's own X axis (red) leaves the camera position along the camera's X, here straight down.
    bool axisBelow = false;
    // The base's own red axis runs along y = 0, so asking for y = 200 leaves only the one on the
    // camera, and z below 10 means under it.
    for (const auto &p : scene->points)
        axisBelow |= p.r == 255 && p.g == 1 && p.x == 100.0f && p.y == 200.0f && p.z < 10.0f;
    EXPECT_TRUE(axisBelow);
}
