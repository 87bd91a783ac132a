#include "calibration/GroundFit.h"

#include "app/PoseConversions.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rq6ui;

namespace {

constexpr double kPi = 3.14159265358979323846;
const QString kTooFew = QString::fromUtf8("暂无足够点云,请先勾选深度点云面板取云");
const QString kNoPlane = QString::fromUtf8("未拟合到明显的地面平面,请确保画面中地面占比足够");

tarNel::ColorCloudPtr cloudOf(const std::vector<GroundPoint> &points) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    for (const GroundPoint &p : points) {
        pcl::PointXYZRGB q;
        q.x = float(p[0]);
        q.y = float(p[1]);
        q.z = float(p[2]);
        cloud->push_back(q);
    }
    return cloud;
}

// A floor below the camera, tilted by `tiltDeg` about the x axis: cols × rows points 50 mm apart, at z = -1000 where
// y = 0.
std::vector<GroundPoint> floorPoints(int cols, int rows, double tiltDeg = 0.0, double height = -1000.0) {
    std::vector<GroundPoint> points;
    const double slope = std::tan(tiltDeg * kPi / 180.0);
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            const double x = (c - cols / 2) * 50.0, y = (r - rows / 2) * 50.0;
            points.push_back({{x, y, height + slope * y}});
        }
    return points;
}

GroundPoint transformed(const GroundMatrix &m, const GroundPoint &p) {
    return {{m[0] * p[0] + m[1] * p[1] + m[2] * p[2] + m[3], m[4] * p[0] + m[5] * p[1] + m[6] * p[2] + m[7],
             m[8] * p[0] + m[9] * p[1] + m[10] * p[2] + m[11]}};
}

struct Fit {
    bool ok = false;
    std::vector<float> pose{7.0f}; // what the caller passed; stays on failure
    GroundFitStats stats;
    QString error;
};

Fit fit(const GroundPointSet &set, int mode, int wireUnit = 0) {
    Fit f;
    f.ok = fitGroundPlaneInPoints(set, mode, wireUnit, f.pose, f.stats, f.error);
    return f;
}

GroundPointSet setOf(std::vector<GroundPoint> points, GroundPoint camera = {{0, 0, 0}}) {
    GroundPointSet set;
    set.points = std::move(points);
    set.cameraPosition = camera;
    return set;
}

} // namespace

// A tilted floor of 1000 points with 50 points well above it, fitted in both modes and both wire units: the pose maps
// every floor point to z = 0 and puts the camera on the side the mode asks for.
TEST(GroundFit, TiltedFloorWithOutliersMapsToZeroInBothModes) {
    std::vector<GroundPoint> points = floorPoints(40, 25, 10.0);
    for (int i = 0; i < 50; ++i)
        points.push_back({{(i % 10) * 120.0 - 600.0, (i / 10) * 150.0 - 300.0, -400.0}});
    const GroundPointSet set = setOf(points);
    for (int wireUnit : {0, 1})
        for (int mode : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "mode " << mode << " unit " << wireUnit);
            const Fit f = fit(set, mode, wireUnit);
            ASSERT_TRUE(f.ok) << f.error.toStdString();
            EXPECT_EQ(f.stats.inlierPercent, 95);
            EXPECT_LT(f.stats.rms, 1e-3);
            EXPECT_NEAR(f.stats.tiltDeg, 10.0, 1e-3);
            EXPECT_GT(f.stats.threshold, 0.0);
            EXPECT_FALSE(f.stats.warning);
            ASSERT_EQ(f.pose.size(), 6u);
            const Pose6 pose = poseFromVector(f.pose, wireUnit);
            EXPECT_EQ(pose.x, 0.0f);
            EXPECT_EQ(pose.y, 0.0f);
            EXPECT_EQ(pose.rz, 0.0f);
            const GroundMatrix m = extrinsicVectorToMatrix(f.pose, wireUnit);
            for (int i = 0; i < 1000; i += 37)
                EXPECT_NEAR(transformed(m, points[i])[2], 0.0, 0.05) << i;
            const double cameraZ = transformed(m, {{0, 0, 0}})[2];
            EXPECT_GT(mode == 0 ? cameraZ : -cameraZ, 900.0);
        }
}

TEST(GroundFit, LevelFloorGivesPlainHeightAndHalfTurn) {
    const GroundPointSet set = setOf(floorPoints(20, 20, 0.0, -800.0));
    const Fit up = fit(set, 0);
    ASSERT_TRUE(up.ok);
    EXPECT_EQ(up.pose[3], 0.0f);
    EXPECT_EQ(up.pose[4], 0.0f);
    EXPECT_NEAR(up.pose[2], 800.0f, 1e-3); // d of the plane z + 800 = 0
    const Fit down = fit(set, 1);
    ASSERT_TRUE(down.ok);
    EXPECT_NEAR(std::fabs(down.pose[3]), 180.0f, 1e-3);
    EXPECT_NEAR(down.pose[4], 0.0f, 1e-3);
    EXPECT_NEAR(down.pose[2], -800.0f, 1e-3);
    EXPECT_EQ(down.stats.inlierPercent, 100);
}

TEST(GroundFit, TooFewPointsAndNoPlaneAreRefused) {
    struct Case {
        const char *name;
        std::vector<GroundPoint> points;
        QString error;
    };
    std::vector<GroundPoint> fortyNine = floorPoints(10, 5);
    fortyNine.pop_back();
    // Points on one line: every sampled triple is degenerate.
    std::vector<GroundPoint> line;
    for (int i = 0; i < 60; ++i)
        line.push_back({{i * 10.0, i * 5.0, 3.0}});
    const std::vector<Case> cases = {
        {"none", {}, kTooFew},
        {"49 points", fortyNine, kTooFew},
        {"collinear", line, kNoPlane},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Fit f = fit(setOf(c.points), 0);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error, c.error);
        EXPECT_EQ(f.pose, std::vector<float>{7.0f});
        EXPECT_EQ(f.stats.inlierPercent, 0);
    }
    EXPECT_TRUE(fit(setOf(floorPoints(10, 5)), 0).ok); // 50 points proceed
}

// Inlier share on both sides of 55 %, with a perfect plane: the share alone decides the warning.
TEST(GroundFit, WarningFollowsTheInlierShare) {
    struct Case {
        int cols, rows, others;
        int percent;
        bool warning;
    };
    for (const Case c : {Case{9, 6, 46, 54, true}, Case{11, 5, 45, 55, false}}) {
        // Floor and a second layer over the same 1000 x 600 mm, so tau is about 5.83 mm; the layer 14 mm up lies
        // beyond 2 tau (no plane between them holds both) and within 3 tau (p95 stays good).
        std::vector<GroundPoint> points;
        for (int r = 0; r < c.rows; ++r)
            for (int k = 0; k < c.cols; ++k)
                points.push_back({{-500.0 + k * 1000.0 / (c.cols - 1), -300.0 + r * 600.0 / (c.rows - 1), -1000.0}});
        for (int i = 0; i < c.others; ++i)
            points.push_back({{-500.0 + (i % 10) * 1000.0 / 9, -300.0 + (i / 10) * 150.0, -986.0}});
        const Fit f = fit(setOf(points), 0);
        ASSERT_TRUE(f.ok) << f.error.toStdString();
        EXPECT_EQ(f.stats.inlierPercent, c.percent);
        EXPECT_LE(f.stats.rms, 0.35 * f.stats.threshold);
        EXPECT_LE(f.stats.p95, 3.0 * f.stats.threshold);
        EXPECT_EQ(f.stats.warning, c.warning) << f.stats.p95 << " " << f.stats.threshold;
        EXPECT_EQ(groundFitWarningText(f.stats).isEmpty(), !c.warning);
    }
}

TEST(GroundFit, TwoRunsGiveTheSamePlane) {
    std::vector<GroundPoint> points = floorPoints(30, 30, 4.0);
    for (int i = 0; i < 300; ++i)
        points.push_back({{(i * 37 % 1500) - 750.0, (i * 53 % 1500) - 750.0, -900.0 + (i * 17 % 400)}});
    const GroundPointSet set = setOf(points);
    const Fit a = fit(set, 0), b = fit(set, 0);
    ASSERT_TRUE(a.ok);
    EXPECT_EQ(a.pose, b.pose);
    EXPECT_EQ(a.stats.rms, b.stats.rms);
    EXPECT_EQ(a.stats.p95, b.stats.p95);
    EXPECT_EQ(a.stats.tiltDeg, b.stats.tiltDeg);
}

// Large sets count their inliers on two threads; plane, statistics and pose are those of one thread.
TEST(GroundFit, TwoCountingThreadsMatchOne) {
    std::vector<GroundPoint> points = floorPoints(500, 500, 3.0);
    for (int i = 0; i < 60000; ++i)
        points.push_back({{(i * 37 % 25000) - 12500.0, (i * 53 % 25000) - 12500.0, -900.0 + (i * 17 % 700)}});
    const GroundPointSet set = setOf(points);
    Fit one, two;
    one.ok = fitGroundPlaneInPoints(set, 1, 0, one.pose, one.stats, one.error, 1);
    two.ok = fitGroundPlaneInPoints(set, 1, 0, two.pose, two.stats, two.error, 2);
    ASSERT_TRUE(one.ok);
    ASSERT_TRUE(two.ok);
    EXPECT_EQ(one.pose, two.pose);
    EXPECT_EQ(one.stats.inlierPercent, two.stats.inlierPercent);
    EXPECT_EQ(one.stats.rms, two.stats.rms);
    EXPECT_EQ(one.stats.p95, two.stats.p95);
    EXPECT_EQ(one.stats.tiltDeg, two.stats.tiltDeg);
    EXPECT_EQ(one.stats.warning, two.stats.warning);
}

TEST(GroundPoints, OriginAndNonFinitePointsNeverEnter) {
    const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
    auto cloud = cloudOf({{{0, 0, 0}}, {{nan, 1, 1}}, {{1, inf, 1}}, {{1, 1, -inf}}, {{0, 0, 1}}, {{2, 3, 4}}});
    std::vector<GroundPoint> points;
    GroundMatrix shift = extrinsicVectorToMatrix({10, 20, 30}, 0);
    appendTransformedPoints(points, cloud.get(), shift);
    appendTransformedPoints(points, nullptr, shift);
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[0], (GroundPoint{{10, 20, 31}}));
    EXPECT_EQ(points[1], (GroundPoint{{12, 23, 34}}));
}

TEST(GroundPoints, ExtrinsicMatrixIsRzRyRxInEitherUnit) {
    const GroundMatrix degrees = extrinsicVectorToMatrix({1, 2, 3, 0, 0, 90}, 0);
    const GroundMatrix radians = extrinsicVectorToMatrix({1, 2, 3, 0, 0, float(kPi / 2)}, 1);
    const GroundPoint p = transformed(degrees, {{1, 0, 0}}), q = transformed(radians, {{1, 0, 0}});
    for (int a = 0; a < 3; ++a) {
        EXPECT_NEAR(p[a], (GroundPoint{{1, 3, 3}})[a], 1e-6);
        EXPECT_NEAR(q[a], p[a], 1e-6);
    }
    // Rx first, then Ry: (0, 1, 0) -> Rx(90) -> (0, 0, 1) -> Ry(90) -> (1, 0, 0).
    const GroundPoint r = transformed(extrinsicVectorToMatrix({0, 0, 0, 90, 90, 0}, 0), {{0, 1, 0}});
    EXPECT_NEAR(r[0], 1.0, 1e-6);
    EXPECT_NEAR(r[1], 0.0, 1e-6);
    EXPECT_NEAR(r[2], 0.0, 1e-6);
    // Fewer than six values: identity for a camera entry, missing values as 0 for a plain vector.
    const std::map<int, std::vector<float>> extrinsics = {{0, {5, 5, 5, 0, 0}}};
    EXPECT_EQ(cameraExtrinsicMatrix(extrinsics, 0, 0), cameraExtrinsicMatrix(extrinsics, 3, 0));
    EXPECT_EQ(cameraExtrinsicMatrix(extrinsics, 0, 0)[3], 1.0 - 1.0);
}

TEST(GroundPoints, SourcesFollowTheSingleAndGroupRules) {
    const auto cloudA = cloudOf({{{1, 0, 0}}, {{2, 0, 0}}});
    const auto cloudB = cloudOf({{{0, 1, 0}}});
    struct Case {
        const char *name;
        GroundFitSources sources;
        std::vector<GroundPoint> points;
        GroundPoint camera;
    };
    GroundFitSources shown;
    shown.shownCloud = cloudA;
    shown.shownCamera = 1;
    shown.extrinsics = {{1, {0, 0, 100, 0, 0, 0}}};
    GroundFitSources fromMap;
    fromMap.cameraClouds = {{2, cloudB}};
    fromMap.selectedCamera = 2;
    fromMap.extrinsics = {{2, {5, 0, 0, 0, 0, 0}}};
    GroundFitSources nothing;
    nothing.cameraClouds = {{4, cloudB}};
    nothing.fallbackCamera = 3;
    GroundFitSources group; // camera 1 has no extrinsic: its points unchanged, its origin in the mean
    group.cameraClouds = {{0, cloudA}, {1, cloudB}, {2, nullptr}};
    group.extrinsics = {{0, {0, 0, 300, 0, 0, 0}}, {2, {0, 30, 0, 0, 0, 0}}};
    group.shownCloud = cloudA;
    const std::vector<Case> cases = {
        {"shown cloud", shown, {{{1, 0, 100}}, {{2, 0, 100}}}, {{0, 0, 100}}},
        {"selected camera's cloud", fromMap, {{{5, 1, 0}}}, {{5, 0, 0}}},
        {"fallback camera without cloud", nothing, {}, {{0, 0, 0}}},
        {"group", group, {{{1, 0, 300}}, {{2, 0, 300}}, {{0, 1, 0}}}, {{0, 10, 100}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GroundPointSet set = collectGroundPoints(c.sources);
        EXPECT_EQ(set.points, c.points);
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(set.cameraPosition[a], c.camera[a], 1e-9);
    }
    // A single camera with neither a shown cloud nor a cloud of its own cannot be fitted.
    const Fit f = fit(collectGroundPoints(nothing), 0);
    EXPECT_EQ(f.error, kTooFew);
}

// A pose with a NaN or an infinity in any of its six places adds no point and no camera position: the other camera's
// floor is fitted, and every statistic stays finite.
TEST(GroundPoints, PosesThatAreNotFinitePlaceNoPoint) {
    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    const auto floor = cloudOf(floorPoints(20, 20, 0.0, -800.0));
    const Fit reference = fit(setOf(floorPoints(20, 20, 0.0, -800.0)), 0);
    ASSERT_TRUE(reference.ok);
    for (int place = 0; place < 6; ++place)
        for (float v : bad) {
            SCOPED_TRACE(testing::Message() << "place " << place << " value " << v);
            std::vector<float> pose = {10, 20, 30, 1, 2, 3};
            pose[std::size_t(place)] = v;
            GroundFitSources sources;
            sources.cameraClouds = {{0, floor}, {1, floor}};
            sources.extrinsics = {{1, pose}};
            const GroundPointSet set = collectGroundPoints(sources);
            EXPECT_EQ(set.points.size(), floor->size());
            for (double a : set.cameraPosition)
                EXPECT_TRUE(std::isfinite(a));
            const Fit f = fit(set, 0);
            ASSERT_TRUE(f.ok) << f.error.toStdString();
            EXPECT_TRUE(std::isfinite(f.stats.p95));
            EXPECT_EQ(f.pose, reference.pose);
        }
}

// Points placed beyond the float range (a camera near the float limit looking at a floor as far again) give a
// ground height no float holds: the fit fails instead of handing back an infinite pose.
TEST(GroundFit, AGroundBeyondTheFloatRangeIsNoPose) {
    GroundFitSources sources;
    sources.cameraClouds = {{0, cloudOf(floorPoints(20, 20, 0.0, 3e38))}};
    sources.selectedCamera = 0;
    sources.extrinsics = {{0, {0, 0, 3e38f, 0, 0, 0}}};
    const GroundPointSet set = collectGroundPoints(sources);
    ASSERT_EQ(set.points.size(), 400u);
    for (int mode : {0, 1}) {
        const Fit f = fit(set, mode);
        EXPECT_FALSE(f.ok);
        EXPECT_EQ(f.error, QString::fromUtf8("地面位置超出外参可表示的范围"));
        EXPECT_EQ(f.pose, std::vector<float>{7.0f});
        EXPECT_EQ(f.stats.inlierPercent, 0);
    }
}

TEST(GroundFit, SummaryTextFillsTwoDecimals) {
    GroundFitStats stats;
    stats.inlierPercent = 87;
    stats.tiltDeg = 1.234;
    stats.rms = 0.5;
    stats.p95 = 2.0;
    stats.threshold = 10.0;
    EXPECT_EQ(groundFitSummaryText(stats),
              QString::fromUtf8("地面拟合：内点 87%，倾斜 1.23°，RMS 0.50，P95 2.00，阈值 10.00"));
    EXPECT_TRUE(groundFitWarningText(stats).isEmpty());
}
