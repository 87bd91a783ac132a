/*
 * Covers two parts of the main window: the device button's dialog, and what the window does when a
 * center announces itself over UDP. The fixture starts each test from cleared settings and a
 * running fake center, and the test then decides which start-up address is to fail. The window
 * must be opened after that, and the announcer only once the start-up center is being retried.
 * What decides the outcome is whether a center was saved: an unsaved address gives way to the
 * announced one, a saved one stays until the user picks another card.
 */
#include "DeviceTestSupport.h"

#include "app/CenterAddress.h"
#include "app/Rq6MainWindow.h"
#include "app/Rq6MainWindowForm.h"
#include "devices/CameraCards.h"
#include "devices/CenterDiscoveryService.h"
#include "devices/DeviceDialogs.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "support/FakeCenter.h"
#include "support/FakeDiscovery.h"

#include <QDialog>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QToolButton>
#include <QVariant>

#include <gtest/gtest.h>

using namespace rq6ui;

// The second click must find the dialog of the first, so the search by object name yields one
// dialog, the same one the window hands out.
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
    // The port is compared with the value read before the event loop ran, so a change shows that
    // the listener has bound. The wait itself is not asserted; the zero after the stop is.
    waitUntil([&] { return window.centerDiscovery().announcementPort() != port; }, 2000);
    window.stopCenterAnnouncementListener();
    EXPECT_EQ(window.centerDiscovery().announcementPort(), 0);
}

namespace {

// The window with nothing saved but the discovery port, against a fake center that announces itself over UDP on
// loopback to the window's listener.
struct AnnouncedCenter : ::testing::Test {
    void SetUp() override {
        // With no override and no saved center, only the built-in address is left for start-up,
        // unless a test saves one before it opens the window.
        qunsetenv("RQ6_CENTER_HOST_OVERRIDE");
        qunsetenv("RQ6_CENTER_PORT_OVERRIDE");
        QSettings().clear();
        discoveryPort = freeUdpPort();
        ASSERT_GT(discoveryPort, 0);
        // Saved before any window exists, because the window's listener takes its port from here;
        // the opening helper waits for exactly this number.
        QSettings().setValue(QStringLiteral("discovery/port"), discoveryPort);
        ASSERT_TRUE(center.start());
        announcement.deviceId = "announcer";
        // The port is known only once the center has started, so the announcement is filled in
        // after that.
        announcement.grpcPort = center.port();
    }
    void TearDown() override {
        // The window goes before the settings are cleared, so nothing it might save while ending
        // reaches the next test. A skipped test has no window, and the reset then does nothing.
        window.reset();
        QSettings().clear();
    }

    // Opens the window and waits until its start-up center has failed and is being retried.
    void openWhileTheStartCenterFails() {
        window = std::make_unique<Rq6MainWindow>();
        ASSERT_TRUE(waitUntil([&] { return window->centerDiscovery().announcementPort() == discoveryPort; }));
        // Retrying and not connecting together mean that an attempt has ended in failure and the
        // next one has not begun.
        ASSERT_TRUE(waitUntil([&] { return connection().centerRetryActive() && !connection().centerConnecting; }));
        ASSERT_FALSE(connection().centerConnected);
    }
    const LiveConnection &connection() { return window->liveConnection(); }
    bool connectedToTheAnnouncedCenter() {
        // Being connected is not enough, since it could be to another center; the key ties the
        // connection to the fake center's host and port.
        return connection().centerConnected && connection().currentCenterKey == announcedKey();
    }
    QByteArray announcedKey() const { return centerKeyOf(QStringLiteral("127.0.0.1"), center.port()); }
    QString log() const { return window->ui()->logView->recordText(); }

    int discoveryPort = 0;
    rq6test::FakeCenter center;
    rq6test::FakeCenterAnnouncement announcement;
    std::unique_ptr<Rq6MainWindow> window;
};

TEST_F(AnnouncedCenter, OnAFreshInstallationTheAnnouncedCenterReplacesTheFailingBuiltInAddress) {
    RefusingTcpPort builtIn;
    // Holding the default port makes the first attempt fail for certain. If another program has
    // it, the test cannot control the outcome and is skipped.
    if (!builtIn.hold(kDefaultCenterPort)) GTEST_SKIP() << "127.0.0.1:50051 is in use on this machine";
    openWhileTheStartCenterFails();
    // A failed assertion in the helper leaves only the helper, so the test has to stop itself
    // here.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(connection().centerRetryEndpointText(), QStringLiteral("127.0.0.1:50051"));

    rq6test::FakeAnnouncer speaking(announcement);
    ASSERT_TRUE(speaking.start("127.0.0.1", discoveryPort, 50));
    ASSERT_TRUE(waitUntil([&] { return connectedToTheAnnouncedCenter(); })) << log().right(800).toStdString();
    EXPECT_FALSE(connection().centerRetryActive());
    EXPECT_TRUE(log().contains(QStringLiteral("[INFO] 监听到中台公告 127.0.0.1:%1 (announcer)").arg(center.port())));
    // Connected, but not chosen: the next start guesses again.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("center/host")));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("center/port")));
}

TEST_F(AnnouncedCenter, AChosenCenterKeepsItsPlaceWhileRetriedAndTheAnnouncedOnesCardConnectsIt) {
    RefusingTcpPort chosen;
    ASSERT_TRUE(chosen.hold());
    QSettings().setValue(QStringLiteral("center/host"), QStringLiteral("127.0.0.1"));
    // Saved host and port are what make this center a chosen one; the test above differs by having
    // neither.
    QSettings().setValue(QStringLiteral("center/port"), chosen.port());
    openWhileTheStartCenterFails();
    ASSERT_FALSE(HasFatalFailure());

    rq6test::FakeAnnouncer speaking(announcement);
    ASSERT_TRUE(speaking.start("127.0.0.1", discoveryPort, 50));
    // The arguments fill the lowest marker first: with the center on 40001 and the chosen port
    // 40002, the text names 40001 as the announcer and 40002 as still being retried.
    const QString told = QStringLiteral("[INFO] 中台 127.0.0.1:%1 (announcer) 发来公告：点击左栏中它的卡片即可连接；"
                                        "所选中台 127.0.0.1:%2 仍在重连")
                             .arg(center.port())
                             .arg(chosen.port());
    ASSERT_TRUE(waitUntil([&] { return log().contains(told); })) << log().right(800).toStdString();
    QListWidget *cards = window->ui()->camList;
    QListWidgetItem *card = nullptr;
    // The card may come later than the log line, so the list is searched again on each pass until
    // a card carries the announced key.
    ASSERT_TRUE(waitUntil([&] {
        for (int row = 0; row < cards->count() && !card; ++row)
            if (cards->item(row)->data(kCameraCenterKeyRole).toByteArray() == announcedKey()) card = cards->item(row);
        return card != nullptr;
    }));
    // The announcement has been logged and shown as a card by now, so these checks prove that
    // neither step switched the connection.
    EXPECT_FALSE(connection().centerConnected);
    EXPECT_EQ(connection().centerRetryEndpointText(), QStringLiteral("127.0.0.1:%1").arg(chosen.port()));
    EXPECT_FALSE(log().contains(QStringLiteral("[INFO] 监听到中台公告")));

    cards->setCurrentItem(card); // what a click on the card does
    ASSERT_TRUE(waitUntil([&] { return connectedToTheAnnouncedCenter(); })) << log().right(800).toStdString();
    EXPECT_FALSE(connection().centerRetryActive());
    // The click was the user's choice: it is remembered.
    EXPECT_EQ(QSettings().value(QStringLiteral("center/port")).toInt(), center.port());
}

} // namespace
