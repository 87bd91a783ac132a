/*
 * Runs a BaseCameraPanel against a fake center and checks what reaches the center, the table, the
 * log and the warnings. The fixture connects first, builds the panel on that connection and waits
 * until its opening status refresh has ended, so a test starts from one registered row and an idle
 * panel. Tests then hold or fail single calls with injectFailure and compare call counts, rows and
 * captured lines. The replacement test needs none of this: it calls replacementCandidates directly
 * on hand-made devices.
 */
#include "LiveTestSupport.h"

#include "app/BackgroundRunner.h"
#include "app/i18n/BackendErrors.h"
#include "devices/BaseCameraPanel.h"
#include "live/LiveConnection.h"
#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>

#include "DeviceRecords.h"

#include <gtest/gtest.h>

using namespace rq6ui;
using rq6test::FakeCenter;
namespace gt = algPlatform::GrpcTypes;

namespace {

const std::string kSearch = FakeCenter::centerMethod("SearchBaseCameras");
const std::string kStatus = FakeCenter::centerMethod("GetBaseCameraStatus");


// A panel on a connected fake center (one registered camera, three on the network), its questions answered.
struct PanelFixture : ::testing::Test {
    // Members are destroyed in reverse order, so the center outlives all that talks to it, and
    // context outlives the runner that was given its address.
    FakeCenter center;
    QObject context;
    BackgroundRunner runner{&context, {}};
    QStringList lines;
    std::unique_ptr<LiveConnection> connection;
    // A QPointer turns null once the panel is deleted, so a test may close the panel itself and
    // the delete in TearDown then does nothing.
    QPointer<BaseCameraPanel> panel;
    // The panel reads this through a hook. A test that changes it calls applyDevicePermission
    // afterwards to have the buttons follow.
    int level = 3;
    QStringList warnings;
    QList<bool> questionsDefaultNo;

    void SetUp() override {
        ASSERT_TRUE(center.start());
        LiveConnection::Hooks hooks;
        hooks.appendLog = [this](const QString &line) { lines << line; };
        connection = std::make_unique<LiveConnection>(runner, hooks);
        connection->connectCenter(QString::fromStdString(center.host()), quint16(center.port()), QString());
        ASSERT_TRUE(waitUntil([&] { return connection->centerConnected; }));
        BaseCameraPanelHooks h;
        h.appendLog = hooks.appendLog;
        h.permissionLevel = [this] { return level; };
        h.warning = [this](const QString &, const QString &text) { warnings << text; };
        // Answers yes to each question and records which button was the default, so a test can
        // check the preset without a real message box.
        h.confirm = [this](const QString &, const QString &, bool defaultNo) {
            questionsDefaultNo << defaultNo;
            return true;
        };
        panel = new BaseCameraPanel(*connection, runner, h);
        // Without this wait a test's first request could meet the opening refresh, and a busy
        // panel drops new requests.
        ASSERT_TRUE(waitUntil([&] { return panel->rows().size() == 1 && !panel->queryBusy(); }));
    }
    // The panel goes first because it uses both the connection and the runner. Running calls are
    // cancelled before the runner shuts down, and the connection is freed last so that a job still
    // ending finds it alive.
    void TearDown() override {
        delete panel.data();
        connection->cancelCalls();
        runner.shutdown();
        connection.reset();
    }
    // Compares the text of column 3. With no match the current cell stays as it was; with
    // duplicate names the last one wins.
    void selectRowNamed(const QString &name) {
        for (int r = 0; r < panel->table()->rowCount(); ++r)
            if (panel->table()->item(r, 3)->text() == name) panel->table()->setCurrentCell(r, 1);
    }
};

} // namespace

TEST(BaseCameraReplacement, TheSlotsOwnCameraIsLeftOut) {
    const gt::DeviceInfo slot = device(2, "10.0.0.5", "S1", "aa");
    struct Case {
        const char *what;
        gt::DeviceInfo d;
        bool offered;
    };
    const Case cases[] = {
        {"same serial", device(2, "10.0.0.5:80", "S1", "bb"), false},
        {"same MAC", device(2, "10.0.0.5", "S9", "aa"), false},
        {"another device at the address", device(2, "10.0.0.5", "S2", "bb"), true},
        {"moved to another address", device(2, "10.0.0.6", "S1", "aa"), true},
        {"another type", device(3, "10.0.0.5", "S1", "aa"), true},
    };
    for (const Case &c : cases) EXPECT_EQ(replacementCandidates(slot, {c.d}).size(), c.offered ? 1u : 0u) << c.what;

    // A slot with neither serial nor MAC can only be compared by type and address, so the device
    // found there is left out although it reports a serial.
    const gt::DeviceInfo qds = device(4, "10.0.0.7", "", "");
    EXPECT_TRUE(replacementCandidates(qds, {device(4, "10.0.0.7", "X", "")}).empty());
    const auto labels = replacementCandidates(slot, {device(2, "10.0.0.8", "", "", "dev-8", "K_SERIES")});
    EXPECT_EQ(labels.at(0).first, QStringLiteral("10.0.0.8 · K-SERIES · dev-8"));
}

TEST_F(PanelFixture, TheSearchViewPausesTheRefreshAndABusyClickSendsNothing) {
    EXPECT_EQ(panel->table()->item(0, 0)->text(), QStringLiteral("cam_0 · K-SERIES"));
    // Holds the search reply for 300 ms so that the next two calls surely find the panel busy.
    center.injectFailure(kSearch, {0, "", 300, false, 0, 1});
    // With a 20 ms interval, a refresh timer that kept running would show up in the status count
    // below.
    panel->refreshTimer()->setInterval(20);
    panel->searchBaseCameras(true);
    panel->searchBaseCameras(true);
    // Had this status request not been dropped as well, the panel would go back to its one
    // registered row instead of the three found ones.
    panel->searchBaseCameras(false);
    ASSERT_TRUE(waitUntil([&] { return panel->searchShown() && panel->rows().size() == 3; }));
    EXPECT_EQ(center.callCount(kSearch), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("[INFO] 搜索到 3 台基础相机")));
    EXPECT_EQ(panel->table()->item(0, 1)->text(), QStringLiteral("发现"));

    const int statusCalls = center.callCount(kStatus);
    waitUntil([] { return false; }, 300); // fifteen ticks of the timer
    EXPECT_EQ(center.callCount(kStatus), statusCalls);
}

TEST_F(PanelFixture, AddingAndRemovingASlotGoBackToTheStatusView) {
    panel->searchBaseCameras(true);
    ASSERT_TRUE(waitUntil([&] { return panel->searchShown() && !panel->queryBusy(); }));
    selectRowNamed(QStringLiteral("K_SERIES-101"));
    auto *add = panel->findChild<QPushButton *>(QStringLiteral("addBaseBtn"));
    auto *remove = panel->findChild<QPushButton *>(QStringLiteral("deleteBaseBtn"));
    // The selected row is a camera found on the network, not a slot, so it can be added but there
    // is nothing to remove.
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(remove->isEnabled());
    add->click();
    ASSERT_TRUE(waitUntil([&] { return !panel->searchShown() && panel->rows().size() == 2 && !panel->queryBusy(); }));
    const auto request =
        center.calls(FakeCenter::centerMethod("CreateBaseCamera")).at(0).request<algPlatformGrpc::CreateBaseCameraRequest>();
    EXPECT_EQ(request.cameras(0).ip(), "192.168.1.101");

    // Taken before the removal, because the row is gone by the time the log line with its id is
    // checked.
    const QString slot = panel->rows()[1].slotId;
    panel->table()->setCurrentCell(1, 1);
    remove->click();
    ASSERT_TRUE(waitUntil([&] { return panel->rows().size() == 1 && !panel->queryBusy(); }));
    EXPECT_TRUE(lines.contains(QStringLiteral("[INFO] 已删除真实相机槽位 %1").arg(slot)));
    EXPECT_TRUE(warnings.isEmpty());
    // The single entry also shows that adding the camera asked no question; only the removal did.
    EXPECT_EQ(questionsDefaultNo, QList<bool>{true}) << "Return must not remove a camera";
}

TEST_F(PanelFixture, ManagementIsHiddenAtLevelOneAndAClosedPanelIsLeftAlone) {
    level = 1;
    panel->applyDevicePermission();
    for (const char *name : {"addBaseBtn", "replaceBaseBtn", "deleteBaseBtn", "tplDispatchBtn"})
        EXPECT_TRUE(panel->findChild<QPushButton *>(QString::fromLatin1(name))->isHidden()) << name;

    center.injectFailure(kStatus, {0, "", 300, false, 0, 1});
    const int before = center.callCount(kStatus);
    panel->searchBaseCameras(false);
    // The panel is deleted only once the request has reached the center, so a reply is really
    // outstanding. The 500 ms wait then outlasts the 300 ms hold.
    ASSERT_TRUE(waitUntil([&] { return center.callCount(kStatus) > before; }));
    delete panel.data();
    waitUntil([] { return false; }, 500); // the reply lands on a closed panel
    EXPECT_TRUE(lines.filter(QStringLiteral("[ERR]")).isEmpty());
}

// Once its center is gone the panel shows none of its rows, and a status answer that was on its way when the center
// went is not taken for the rows of none.
TEST_F(PanelFixture, RowsOfACenterThatWentAwayAreNotShown) {
    center.injectFailure(kStatus, {0, "", 400, false, 0, 1});
    const int before = center.callCount(kStatus);
    panel->searchBaseCameras(false);
    ASSERT_TRUE(waitUntil([&] { return center.callCount(kStatus) > before; }));
    connection->disconnectCenter();
    panel->forgetRows();
    EXPECT_TRUE(panel->rows().empty());
    EXPECT_EQ(panel->table()->rowCount(), 0);
    // The second check of the rows means something only after the outstanding call has ended;
    // before that they would be empty simply because forgetRows cleared them.
    ASSERT_TRUE(waitUntil([&] { return !panel->queryBusy(); }));
    EXPECT_TRUE(panel->rows().empty()) << "the late answer belongs to a center the panel no longer shows";
    EXPECT_EQ(panel->table()->rowCount(), 0);
}

// A failed refresh is logged in the user's words, as the dialog's warnings give them; the transport's text stays out.
// A status refresh is a read: a center that does not answer it started nothing, and the line says the read went
// unanswered rather than that something may still be running.
TEST_F(PanelFixture, AFailedRefreshIsLoggedInTheUsersWords) {
    const std::string refused =
        "failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:7: Connection refused";
    // The refused case takes its expected words from the same localizer, so it checks that the
    // panel asks for the listing wording. The hung case carries code 0 and no text, so its
    // sentence has to come from this side and is spelled out.
    const struct {
        const char *name;
        rq6test::InjectedFailure failure;
        QString said;
    } cases[] = {
        {"refused",
         {14, refused, 0, false, 0, 1},
         localizeBackendError(QString::fromStdString(refused), Awaited::Listing)},
        {"hung", {0, "", 30000, false, 0, 1}, QStringLiteral("中台未及时应答读取，请稍后重试")},
    };
    for (const auto &c : cases) {
        center.injectFailure(kStatus, c.failure);
        // The wait below looks for exactly one line, which a line left from the previous case
        // would satisfy at once.
        lines.clear();
        panel->searchBaseCameras(false);
        ASSERT_TRUE(waitUntil([&] { return lines.size() == 1 && !panel->queryBusy(); }))
            << c.name << ": " << lines.join('\n').toStdString();
        EXPECT_EQ(lines.front(), QStringLiteral("[ERR] 基础相机操作失败：") + c.said) << c.name;
        EXPECT_FALSE(lines.front().contains(QStringLiteral("failed to connect"))) << lines.front().toStdString();
        center.clearFailures();
    }
}
