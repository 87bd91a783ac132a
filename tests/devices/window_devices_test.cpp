#include "DeviceTestSupport.h"

#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "devices/CenterDiscoveryService.h"
#include "devices/DeviceDialogs.h"

#include <QDialog>
#include <QVariant>
#include <QPushButton>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace rq6ui;

TEST(WindowDevices, TheDeviceButtonOpensOneDialogAndTheListenerFollowsItsPort) {
    Rq6MainWindow window;
    window.ui()->deviceBtn->click();
    window.ui()->deviceBtn->click();
    const auto dialogs = window.findChildren<QDialog *>(QStringLiteral("Rq6DeviceDialog"));
    ASSERT_EQ(dialogs.size(), 1);
    EXPECT_EQ(dialogs[0]->property("role").toString(), "featureDialog");
    EXPECT_EQ(window.deviceDialogs().deviceDialog(), dialogs[0]);
    EXPECT_GE(dialogs[0]->minimumWidth(), 900);

    // The constructor's listener comes up with the event loop; shutdown stops it.
    const quint16 port = window.centerDiscovery().announcementPort();
    waitUntil([&] { return window.centerDiscovery().announcementPort() != port; }, 2000);
    window.stopCenterAnnouncementListener();
    EXPECT_EQ(window.centerDiscovery().announcementPort(), 0);
}
