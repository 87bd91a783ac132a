// The window drives the real docking parameter editor: permission levels and a change of camera group.
#include "WindowTestEnvironment.h"

#include "app/Permissions.h"
#include "app/Rq6MainWindow.h"
#include "live/LiveConnection.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "pages/docking/Rq6BerthwiseParamsForm.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

// The window is never shown, so the checks read isHidden(), which reports a button's own hidden
// state and not whether it is on screen.
TEST(WindowDockingEditor, FetchAndDeployFollowTheAdministratorLevel) {
    for (int level : {1, 2, 3}) {
        SCOPED_TRACE(level);
        // The level is put in the environment before the window is built, and each pass builds a
        // new window, so no state carries over from the previous level.
        qputenv(PermissionLevels::kOverrideVariable, QByteArray::number(level));
        Rq6MainWindow window;
        auto *editor = window.findChild<Rq6BerthwiseParams *>();
        ASSERT_NE(editor, nullptr);
        // An operator neither fetches nor deploys docking parameters.
        EXPECT_EQ(editor->ui().fetchButton->isHidden(), level < 2);
        EXPECT_EQ(editor->ui().deployButton->isHidden(), level < 2);
        EXPECT_EQ(editor->isSuperAdministrator(), level == 3);
    }
    // The environment belongs to the whole process; left set, level 3 would reach later tests in
    // the same run.
    qunsetenv(PermissionLevels::kOverrideVariable);
}

TEST(WindowDockingEditor, AnotherCameraGroupZeroesTheRotationCentreDistanceSilently) {
    Rq6MainWindow window;
    LiveConnection &c = window.liveConnection();
    c.centerConnected = true;
    c.currentCenterKey = "local:50051";
    gt::VirtualCameraInfo a, b;
    a.camera_id = "A";
    b.camera_id = "B";
    c.cameraGroups = {a, b};
    window.refreshCameraList();
    c.currentCameraGroupIndex = 0;
    auto *editor = window.findChild<Rq6BerthwiseParams *>();
    ASSERT_NE(editor, nullptr);
    editor->ui().rotationCenterDistance->setValue(250);
    // The spy is attached after setValue(250), so a signal caused by that edit is not counted and
    // the zero below speaks for the camera switch alone.
    QSignalSpy reference(editor, &Rq6BerthwiseParams::calibrationReferenceChanged);
    window.selectCamera(1);
    EXPECT_EQ(editor->rotationCenterDistance(), 0.0);
    EXPECT_EQ(reference.count(), 0);
}
