/*
 * Checks the helpers around the ground fit by calling them directly on small hand-built inputs,
 * with no dialog involved. Camera extrinsics go through cameraFrameGlobalPose, which gives six
 * values to deploy or an empty vector when no finite float pose exists. Clouds and extrinsics go
 * through buildGroundSnapshot, whose result feeds the summary text. The remaining tests cover the
 * check for an outdated opening context and the texts chosen for each fit state.
 */
#include "calibration/GroundCalibration.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rq6ui;

namespace {

// Every point gets red 7, so a test can see that colour survives a transform. An empty list gives
// an empty cloud, not a null one.
tarNel::ColorCloudPtr cloudOf(std::initializer_list<std::array<float, 3>> points) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    for (const auto &p : points) {
        pcl::PointXYZRGB q;
        q.x = p[0];
        q.y = p[1];
        q.z = p[2];
        q.r = 7;
        cloud->push_back(q);
    }
    return cloud;
}

} // namespace

// Mode 2 deploys the inverse of the reference camera's extrinsic, in either wire unit.
TEST(GroundCalibration, CameraFramePoseCancelsTheCameraExtrinsic) {
    const float quarter = float(M_PI / 2);
    struct Case {
        int unit;
        std::vector<float> extrinsic, expected;
    };
    // The inverse turns by -90 and moves by the negated, turned-back translation: (100, 0, 0)
    // turned by -90 is (0, -100, 0), negated (0, 100, 0). The second row is the same pose with its
    // angle in radians.
    const Case cases[] = {
        {0, {100, 0, 0, 0, 0, 90}, {0, 100, 0, 0, 0, -90}},
        {1, {100, 0, 0, 0, 0, quarter}, {0, 100, 0, 0, 0, -quarter}},
        {0, {1, 2, 3, 0, 0}, {0, 0, 0, 0, 0, 0}}, // fewer than six values: no extrinsic
    };
    for (const Case &c : cases) {
        const std::vector<float> pose = cameraFrameGlobalPose({{2, c.extrinsic}}, 2, c.unit);
        // Fatal on purpose, because the loop below indexes six values.
        ASSERT_EQ(pose.size(), 6u);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(pose[i], c.expected[i], 1e-4) << "unit " << c.unit << " value " << i;
    }
    // A missing extrinsic means a pose of six zeros. An empty vector is kept for a pose that
    // cannot be given.
    EXPECT_EQ(cameraFrameGlobalPose({}, 0, 0), std::vector<float>(6, 0.0f));
}

// The inverse of a pose near the float range can leave it, and a pose that is not finite has no inverse: neither
// gives a pose to deploy.
TEST(GroundCalibration, CameraFramePoseBeyondTheFloatRangeIsNone) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> extrinsics = {
        {3e38f, 3e38f, 0, 0, 0, 45}, // turned back, x reaches 4.2e38
        {0, 0, 0, nan, 0, 0},
        {0, 0, inf, 0, 0, 0},
    };
    // The first extrinsic overflows in both units. Read as radians, 45 gives 3e38 × (0.525 +
    // 0.851), about 4.1e38, which is still above the float limit of about 3.4e38.
    for (const std::vector<float> &e : extrinsics)
        for (int unit : {0, 1})
            EXPECT_TRUE(cameraFrameGlobalPose({{2, e}}, 2, unit).empty()) << e[0] << " unit " << unit;
    EXPECT_EQ(cameraFrameGlobalPose({{2, {3e38f, 0, 0, 0, 0, 0}}}, 2, 0)[0], -3e38f) << "the largest that fits";
}

TEST(GroundCalibration, OpeningContextGoesStaleOnAnyChange) {
    // Each call below differs from this context in at most one value. A lower number is as stale
    // as a higher one: 1 fails against 2 just as 6 does against 5.
    const GroundOpeningContext context{2, 5, 9};
    EXPECT_TRUE(context.stillCurrent(true, 2, 5, 9));
    EXPECT_FALSE(context.stillCurrent(false, 2, 5, 9));
    EXPECT_FALSE(context.stillCurrent(true, 1, 5, 9));
    EXPECT_FALSE(context.stillCurrent(true, 2, 6, 9));
    EXPECT_FALSE(context.stillCurrent(true, 2, 5, 10));
}

TEST(GroundCalibration, SnapshotPlacesOnlyCamerasWithExtrinsic) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    GroundFitSources sources;
    // Camera 0 brings three points, camera 1 one and camera 2 none. That makes four points from
    // two cameras, as an empty cloud is not counted.
    sources.cameraClouds = {{0, cloudOf({{1, 2, 3}, {0, 0, 0}, {nan, 1, 1}})}, {1, cloudOf({{4, 5, 6}})},
                            {2, cloudOf({})}};
    sources.extrinsics = {{0, {10, 0, 0, 0, 0, 0}}};
    const GroundSnapshot snapshot = buildGroundSnapshot(sources);
    ASSERT_EQ(snapshot.points(), 4u);
    EXPECT_EQ(snapshot.cameras, 2);
    EXPECT_EQ(snapshot.placedCameras, 1);
    // The merged cloud is a single row, and it is not dense because the NaN point stays in it.
    EXPECT_EQ(snapshot.cloud->width, 4u);
    EXPECT_EQ(snapshot.cloud->height, 1u);
    EXPECT_FALSE(snapshot.cloud->is_dense);
    // Points keep camera order: p[0] to p[2] come from camera 0, p[3] from camera 1. Camera 0
    // shifts x by 10, so 1 becomes 11, while its (0, 0, 0) point is not moved to 10.
    const auto &p = snapshot.cloud->points;
    EXPECT_EQ(p[0].x, 11.0f);   // placed
    EXPECT_EQ(p[0].r, 7);       // colour kept
    EXPECT_EQ(p[1].x, 0.0f);    // origin kept unchanged
    EXPECT_TRUE(std::isnan(p[2].x));
    EXPECT_EQ(p[3].x, 4.0f);    // camera without extrinsic: its own frame
    EXPECT_EQ(groundSnapshotSummaryText(snapshot),
              QString::fromUtf8("已合并 2 路相机点云 · 4 点 · RGB · 相机外参 1/2（未配置路按相机系预览）"));

    GroundFitSources single;
    single.cameraClouds = {{3, cloudOf({{1, 1, 1}, {2, 2, 2}})}};
    single.shownCloud = cloudOf({});
    single.selectedCamera = 3;
    // Six zeros still count as a configured extrinsic, hence 1/1 in the summary.
    single.extrinsics = {{3, {0, 0, 0, 0, 0, 0}}};
    const GroundSnapshot one = buildGroundSnapshot(single);
    EXPECT_EQ(one.points(), 2u); // the empty shown cloud gives way to the camera's own
    EXPECT_EQ(groundSnapshotSummaryText(one), QString::fromUtf8("已备份当前相机点云 · 2 点 · RGB · 相机外参 1/1"));
}

TEST(GroundCalibration, StatusTextsFollowTheState) {
    GroundTextState text;
    GroundStatusTexts shown = groundStatusTexts(text);
    EXPECT_EQ(shown.bannerRole, "bannerMuted");
    EXPECT_TRUE(shown.detailChanges);

    text.state = 1;
    shown = groundStatusTexts(text);
    EXPECT_EQ(shown.banner, QString::fromUtf8("正在拟合地面，请稍候…"));
    // While a fit runs, the detail text is to be left as it is.
    EXPECT_FALSE(shown.detailChanges);

    text.state = 2;
    text.stats.inlierPercent = 80;
    // The height is shown with one decimal, so 812.44 reads 812.4; the angles get two.
    text.tz = 812.44f;
    text.rx = 1.5f;
    shown = groundStatusTexts(text);
    EXPECT_EQ(shown.bannerRole, "bannerOk");
    EXPECT_EQ(shown.banner, QString::fromUtf8("标定完成 · 内点占比 80%"));
    EXPECT_TRUE(shown.detail.startsWith(QString::fromUtf8("平移 z = 812.4\n旋转(度) Rx = 1.50   Ry = 0.00   Rz = 0.00\n地面拟合")))
        << shown.detail.toStdString();
    // Only the flag changes, so the fit still counts as done: the role turns to a warning and its
    // text is added to both banner and detail.
    text.stats.warning = true;
    shown = groundStatusTexts(text);
    EXPECT_EQ(shown.bannerRole, "bannerWarn");
    EXPECT_TRUE(shown.banner.endsWith(groundFitWarningText(text.stats)));
    EXPECT_TRUE(shown.detail.endsWith(QStringLiteral("\n") + groundFitWarningText(text.stats)));

    // The pose and the warning from the steps above are still set; a failed fit must ignore them
    // and show only its error and a dash.
    text.state = 3;
    text.error = QString::fromUtf8("未拟合到明显的地面平面,请确保画面中地面占比足够");
    shown = groundStatusTexts(text);
    EXPECT_EQ(shown.bannerRole, "bannerErr");
    EXPECT_EQ(shown.banner, text.error);
    EXPECT_EQ(shown.detail, QStringLiteral("—"));
}
