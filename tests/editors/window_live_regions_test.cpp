// Regions from the live views of the main window against a fake center: the draw mode, a rectangle on the streamed
// organised cloud, the volume box placed by the poses, the refusal of a damaged parameter text, the right-click pick
// and the top-view request that waits for its depth cloud.
#include "../app/WindowTestEnvironment.h"

#include "app/PoseConversions.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/StreamDisplayPanel.h"
#include "live/ZoomableImageView.h"
#include "outside/OutsideJson.h"
#include "params/ExtrinsicWireUnit.h"
#include "support/FakeCenter.h"

#include <Eigen/Geometry>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cmath>

using namespace rq6ui;
using rq6test::FakeCenter;

namespace {

// An organised 64 x 48 cloud: a tilted plane in front of the camera.
tarNel::ColorCloudPtr planeCloud() {
    // Points are stored row by row, so the cell at (column, row) has index row * 64 + column, the
    // same indexing the tests use for their expected boxes.
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->width = 64;
    cloud->height = 48;
    cloud->resize(64 * 48);
    for (int row = 0; row < 48; ++row)
        for (int column = 0; column < 64; ++column) {
            pcl::PointXYZRGB &p = (*cloud)[std::size_t(row * 64 + column)];
            // x runs from -320 to 310, y from -240 to 230 and z from 1500 to 1736. Since each z is
            // finite and above zero, no cell of this cloud counts as missing depth.
            p.x = float(column * 10 - 320);
            p.y = float(row * 10 - 240);
            p.z = float(1500 + 3 * column + row);
        }
    return cloud;
}

// Angles are in degrees and the rotation is Rz * Ry * Rx, so a point is turned about x first, then
// y, then z, and shifted last. Example: {100, -50, 0, 0, 0, 90} takes (1, 0, 0) to (0, 1, 0) and
// then to (100, -49, 0).
Eigen::Affine3d poseTransform(const Pose6 &p) {
    constexpr double deg = M_PI / 180.0;
    return Eigen::Translation3d(p.x, p.y, p.z) * Eigen::AngleAxisd(p.rz * deg, Eigen::Vector3d::UnitZ()) *
           Eigen::AngleAxisd(p.ry * deg, Eigen::Vector3d::UnitY()) *
           Eigen::AngleAxisd(p.rx * deg, Eigen::Vector3d::UnitX());
}

// The window talks to the center, so the center is declared first and destroyed last. TearDown
// drops the window explicitly while the center is still there.
struct LiveRegionsWindow : ::testing::Test {
    std::unique_ptr<FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    QStringList boxes;

    // Settings are cleared before the window is built, so nothing stored by an earlier test shapes
    // this one. A test body starts only after the parameters are logged, the algorithm type is 1
    // and the camera is connected; several tests read the parameter cache under key 1 and rely on
    // that.
    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.stream.intervalMs = 100;
        center = std::make_unique<FakeCenter>(o);
        ASSERT_TRUE(center->start());
        window = openWindowOnCenter(center->host(), center->port(), &boxes);
        ASSERT_TRUE(processEventsUntil([&] { return log().contains(QStringLiteral("[INFO] 已获取参数:")); }));
        ASSERT_TRUE(processEventsUntil([&] { return window->algorithmType() == 1 && c().cameraConnected; }));
    }
    void TearDown() override { window.reset(); }

    LiveConnection &c() { return window->liveConnection(); }
    LiveViewState &live() { return window->liveViewState(); }
    QString log() const { return window->ui()->logView->recordText(); }
    QString rawText() const { return window->ui()->rawJson->toPlainText(); }
    // Hands a cloud straight to the window's slot without waiting for the stream. The same cloud
    // serves as both cloud arguments, and the epoch is read at the moment of the call so that the
    // delivery carries the current display epoch.
    void deliver(int camera, const tarNel::ColorCloudPtr &cloud) {
        window->onPointCloudReady(cloud, cloud, camera, live().depthDisplayEpoch);
    }
};

} // namespace

TEST_F(LiveRegionsWindow, DrawModeLogsAndLeavesSilently) {
    QPushButton *button = window->ui()->regionSelectBtn;
    ZoomableImageView *view = window->ui()->display->imageView(0);
    // The chip must be off before the draw button is pressed, because the warning depends on the
    // chip's state at that moment.
    window->ui()->chipDepthCloud->setChecked(false);
    button->setChecked(true);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 框选需深度:请同时勾选「深度点云」取云")));
    // Where the user draws, the picture says it too, and follows the chip.
    EXPECT_EQ(view->hint(), QStringLiteral("框选需深度:请同时勾选「深度点云」取云"));
    EXPECT_TRUE(view->hintIsWarning());
    window->ui()->chipDepthCloud->setChecked(true);
    EXPECT_EQ(view->hint(), QStringLiteral("框选模式:在普通RGB上拖矩形"));
    EXPECT_FALSE(view->hintIsWarning());
    window->ui()->chipDepthCloud->setChecked(false);
    button->setChecked(false);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 已退出框选模式")));
    EXPECT_TRUE(view->hint().isEmpty());

    window->ui()->chipDepthCloud->setChecked(true);
    button->setChecked(true);
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 框选模式:在普通RGB上拖矩形")));
    // Leaving through the button logged a line above. Counting line breaks before and after shows
    // that leaveRoiDrawMode adds none, whatever the text would have been.
    const int lines = log().count(QLatin1Char('\n'));
    window->leaveRoiDrawMode();
    EXPECT_FALSE(button->isChecked());
    EXPECT_EQ(log().count(QLatin1Char('\n')), lines) << "leaving for an editor logs nothing";
}

TEST_F(LiveRegionsWindow, RectangleOnTheStreamedCloudStaysInCameraCoordinates) {
    // A placed camera must not move roi_region_3d: only volume regions are world coordinates.
    c().cameraExtrinsics[0] = poseToVector(Pose6{100, 0, 500, 0, 0, 90}, extrinsicWireUnit());
    window->ui()->chipDepthCloud->setChecked(true);
    ASSERT_TRUE(processEventsUntil([&] { return live().latestRawCloud != nullptr; }, 30000));
    // The expected box is computed from this frame. Do not pump events between here and
    // applySelectedRegion, since a newer frame could then replace the one the window works on.
    const tarNel::ColorCloudPtr cloud = live().latestRawCloud;
    ASSERT_GT(cloud->height, 1u) << "the depth worker keeps organised clouds";

    const int W = int(cloud->width), H = int(cloud->height);
    window->ui()->regionSelectBtn->setChecked(true);
    // Passing the cloud's own size as the picture size makes one pixel equal one cell, so the
    // rectangle's corners can be used directly as column and row numbers.
    window->applySelectedRegion(W / 4, H / 4, W / 2, H / 2, W, H);

    Eigen::AlignedBox3f expected;
    // Both edges belong to the rectangle. For a 64 x 48 cloud that would be columns 16 to 32 and
    // rows 12 to 24, or 17 * 13 = 221 cells.
    for (int row = H / 4; row <= H / 2; ++row)
        for (int column = W / 4; column <= W / 2; ++column) {
            const pcl::PointXYZRGB &p = (*cloud)[std::size_t(row * W + column)];
            // Cells without depth are NaN or zero. Counting the zeros would pull the lower z bound
            // down to 0.
            if (std::isfinite(p.z) && p.z != 0.0f) expected.extend(Eigen::Vector3f(p.x, p.y, p.z));
        }
    const nlohmann::json doc = rq6outside::parseJson(rawText().toStdString());
    ASSERT_TRUE(doc.contains("roi_region_3d")) << log().toStdString();
    const nlohmann::json roi = doc["roi_region_3d"];
    // The array holds the lower and upper bound of each axis side by side: x at 0 and 1, z at 4
    // and 5. Had the camera pose been applied, z would be 500 larger and x would come from the
    // camera's y, far outside the tolerance.
    EXPECT_NEAR(roi[0].get<double>(), expected.min().x(), 1e-3);
    EXPECT_NEAR(roi[1].get<double>(), expected.max().x(), 1e-3);
    EXPECT_NEAR(roi[4].get<double>(), expected.min().z(), 1e-3);
    EXPECT_NEAR(roi[5].get<double>(), expected.max().z(), 1e-3);
    EXPECT_EQ(c().paramsByAlgorithm.value(1), rawText().toUtf8()) << "the cache follows";
    EXPECT_TRUE(log().contains(QStringLiteral("→ 已写入 roi_region_3d")));
    EXPECT_TRUE(window->ui()->regionSelectBtn->isChecked()) << "further rectangles may follow";
    const QString hint = window->ui()->display->imageView(0)->hint();
    EXPECT_TRUE(hint.startsWith(QStringLiteral("框选三维区域")) && hint.endsWith(QStringLiteral("→ 已写入 roi_region_3d")))
        << hint.toStdString();
}

TEST_F(LiveRegionsWindow, VolumeBoxIsPlacedByTheGlobalAndTheCameraPose) {
    window->applyAlgorithmType(6);
    processEventsFor(300);
    // Turning by 180 degrees about x negates y and z, so a camera looking down from 2500 sees
    // depth 1500 as world height 1000.
    const Pose6 global{0, 0, 2500, 180, 0, 0};
    const Pose6 own{100, -50, 0, 0, 0, 90};
    c().globalExtrinsic = poseToVector(global, extrinsicWireUnit());
    c().cameraExtrinsics[0] = poseToVector(own, extrinsicWireUnit());
    const tarNel::ColorCloudPtr cloud = planeCloud();
    deliver(0, cloud);
    // The seeded unit box differs from the expected figures, so a region left unwritten cannot
    // pass. The "keep" entry shows that the rest of the text survives the write.
    window->ui()->rawJson->setPlainText(
        QStringLiteral(R"({"regions":{"1":{"box_min":[0,0,0],"box_max":[1,1,1]}},"keep":"me"})"));

    window->applySelectedRegion(10, 8, 40, 30, 64, 48);

    // The camera's own pose acts first, the global one second. Together they map (x, y, z) to (100
    // - y, 50 - x, 2500 - z). The rectangle spans x -220 to 80, y -160 to 60 and z 1538 to 1650,
    // which gives world x 40 to 260, y -30 to 270 and z 850 to 962.
    const Eigen::Affine3d placement = poseTransform(global) * poseTransform(own);
    Eigen::AlignedBox3d expected;
    for (int row = 8; row <= 30; ++row)
        for (int column = 10; column <= 40; ++column) {
            const pcl::PointXYZRGB &p = (*cloud)[std::size_t(row * 64 + column)];
            expected.extend(placement * Eigen::Vector3d(p.x, p.y, p.z));
        }
    const nlohmann::json doc = rq6outside::parseJson(rawText().toStdString());
    ASSERT_TRUE(doc.contains("regions")) << log().toStdString();
    const nlohmann::json region = doc["regions"]["1"];
    // Only x and y are compared on both corners. The upper z is read from box_max and the lower z,
    // 850 here, from install_height.
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(region["box_min"][i].get<double>(), expected.min()[i], 1e-2) << i;
        EXPECT_NEAR(region["box_max"][i].get<double>(), expected.max()[i], 1e-2) << i;
    }
    EXPECT_NEAR(region["box_max"][2].get<double>(), expected.max().z(), 1e-2);
    EXPECT_NEAR(region["install_height"].get<double>(), expected.min().z(), 1e-2);
    EXPECT_EQ(doc["keep"], "me");
    EXPECT_FALSE(doc.contains("roi_region_3d"));
    EXPECT_TRUE(log().contains(QStringLiteral("→ 已写入当前 regions 区域")));
}

TEST_F(LiveRegionsWindow, ADamagedParameterTextIsRefusedNotReplaced) {
    // A good cloud comes first, so the refusal can only be caused by the text.
    deliver(0, planeCloud());
    const QString damaged = QStringLiteral(R"({"roi_region_3d": [1, 2,)");
    window->ui()->rawJson->setPlainText(damaged);
    // Read after the text was set, so the comparison below covers the rectangle alone.
    const QByteArray cached = c().paramsByAlgorithm.value(1);
    window->applySelectedRegion(10, 8, 40, 30, 64, 48);
    EXPECT_EQ(rawText(), damaged);
    EXPECT_EQ(c().paramsByAlgorithm.value(1), cached);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 当前参数不是 JSON 对象，框选区域未写入")));

    // A rectangle with too few valid points and an unorganised cloud are refused before the text is read.
    auto sparse = planeCloud();
    for (auto &p : sparse->points) p.z = std::nanf("");
    deliver(0, sparse);
    window->applySelectedRegion(10, 8, 40, 30, 64, 48);
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 框内无足够有效深度,请重新框选")));
}

TEST_F(LiveRegionsWindow, WaitingTopViewOpensOnTheCloudOfItsAlgorithmAndEpochOnly) {
    window->pendingOverheadOpen = true;
    window->pendingOverheadAlgorithm = window->algorithmType();
    // The algorithm matches but the epoch is one off, so the request has to keep waiting.
    window->pendingOverheadEpoch = c().streamEpoch.load() + 1; // made before a camera change
    deliver(0, planeCloud());
    EXPECT_TRUE(window->pendingOverheadOpen);

    // Now the epoch matches and the algorithm does not, as the window is still on type 1.
    window->pendingOverheadAlgorithm = 6;
    window->pendingOverheadEpoch = c().streamEpoch.load();
    deliver(0, planeCloud());
    EXPECT_TRUE(window->pendingOverheadOpen);

    window->pendingOverheadAlgorithm = window->algorithmType();
    deliver(0, planeCloud());
    EXPECT_FALSE(window->pendingOverheadOpen);
    // A count of exactly one shows that neither mismatched delivery announced an opening.
    EXPECT_EQ(log().count(QStringLiteral("[INFO] 深度点云已到达，正在打开俯视画框")), 1);
}

TEST_F(LiveRegionsWindow, PickShowsTheCameraPointOfTheStreamedFrame) {
    window->ui()->chipDepthCloud->setChecked(false);
    processEventsFor(300);
    // A depth frame may already have arrived during SetUp, so the refused pick is checked only
    // when there is none.
    if (!live().haveDepthFrame) {
        window->probeCameraPoint(80, 60, 160, 120, QPoint(10, 10));
        EXPECT_FALSE(live().pickMarker.shown);
    }
    window->ui()->chipDepthCloud->setChecked(true);
    ASSERT_TRUE(processEventsUntil([&] { return live().haveDepthFrame; }, 30000));
    // Pixel (80, 60) of a 160 x 120 picture is its centre.
    window->probeCameraPoint(80, 60, 160, 120, QPoint(10, 10));
    ASSERT_TRUE(live().pickMarker.shown) << log().toStdString();
    EXPECT_GT(live().pickMarker.z, 0.0f);
    EXPECT_LE(live().pickMarker.z, 2000.5f); // nothing lies behind the floor
    EXPECT_TRUE(log().contains(QStringLiteral("右键取点:X = "))) << log().toStdString();
}
