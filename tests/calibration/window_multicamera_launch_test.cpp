// The multi-camera calibration launch for an operator and the order of its refusals, against a fake center.
#include "../app/WindowTestEnvironment.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "live/LiveConnection.h"
#include "support/FakeCenter.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// Each test starts with a window whose current camera group is already connected, so a refusal
// comes from what the test itself changes.
struct OperatorLaunch : ::testing::Test {
    std::unique_ptr<rq6test::FakeCenter> center;
    std::unique_ptr<Rq6MainWindow> window;
    QStringList warnings;

    void SetUp() override {
        clearWindowSettings();
        rq6test::FakeCenterOptions o;
        o.camerasPerGroup = 2;
        o.stream.intervalMs = 300;
        center = std::make_unique<rq6test::FakeCenter>(o);
        ASSERT_TRUE(center->start());
        window = openWindowOnCenter(center->host(), center->port(), &warnings, "1");
        ASSERT_TRUE(processEventsUntil([&] { return window->liveConnection().cameraConnected; }));
    }
    // Members are destroyed in reverse order, so `warnings` would go before the window. Resetting
    // here ends the window while the list and the fake center it was opened with still exist.
    void TearDown() override { window.reset(); }
    QString log() const { return window->ui()->logView->recordText(); }
};

TEST_F(OperatorLaunch, OperatorsGetTheDialogWithoutItsAdvancedControls) {
    window->openMultiCameraCalibration();
    Rq6MultiCameraCalibrationDialog *dialog = window->multiCameraCalibrationDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isAdvancedMode());
    // Two indices follow from camerasPerGroup = 2 in SetUp.
    EXPECT_EQ(dialog->cameraIndices(), (std::vector<int>{0, 1}));
}

TEST_F(OperatorLaunch, ADisconnectedGroupIsNamedBeforeItsCameraCount) {
    LiveConnection &c = window->liveConnection();
    auto &cameras = c.cameraGroups[static_cast<std::size_t>(c.currentCameraGroupIndex)].base_cameras;
    // One camera and no connection make both refusals apply at once, so the log shows which one is
    // checked first.
    cameras.resize(1);
    c.cameraConnected = false;
    window->openMultiCameraCalibration();
    c.cameraConnected = true;
    EXPECT_TRUE(log().contains(QStringLiteral("[WARN] 请先连接当前相机组，连接后才能获取各真实相机的标定数据")));
    // Without this check, a launch that logged both warnings would pass too.
    EXPECT_FALSE(log().contains(QStringLiteral("[WARN] 当前相机组少于两台真实相机，无法进行多相机标定")));
    EXPECT_EQ(window->multiCameraCalibrationDialog(), nullptr);
}

} // namespace
