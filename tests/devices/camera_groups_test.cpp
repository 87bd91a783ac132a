/*
 * Drives the removal and refresh of camera groups from the dialog's slot through the live
 * connection to a fake center and back. A removal asks its question, raises removalInFlight on the
 * connection, sends the request in the background and reports its end as a log line, after which
 * the list has one group less. Because replies arrive later, the tests wait on that flag, on the
 * log or on the center's own state before they compare. Injected delays and failures open the
 * moments in which a dialog closes or a reconnect happens. The last test stands apart and checks
 * the address text of a group without a center.
 */
#include "LiveTestSupport.h"

#include "app/BackgroundRunner.h"
#include "devices/CameraGroupMaintenance.h"
#include "devices/CameraGroupsDialog.h"
#include "live/LiveConnection.h"
#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace rq6ui;
using rq6test::FakeCenter;
using rq6test::StreamKind;
namespace gt = algPlatform::GrpcTypes;

namespace {

// The fake center counts calls, edits replies and injects failures by these full method names.
const std::string kRemove = FakeCenter::centerMethod("RemoveVirtualCamera");
const std::string kIndexMap = FakeCenter::centerMethod("GetCameraIndexMap");

// A connection to a fake center of two groups, the upkeep of its list and a camera-groups dialog whose question
// the test answers.
struct GroupsFixture : ::testing::Test {
    // The options are filled in a lambda called on the spot because the center takes them in its
    // constructor. Two groups leave one behind after a removal, which shows that the right one
    // went.
    FakeCenter center{[] {
        rq6test::FakeCenterOptions o;
        o.groups = 2;
        o.stream.intervalMs = 33;
        return o;
    }()};
    // Declared before the runner, which takes its address: members are built in this order and
    // destroyed in reverse.
    QObject context;
    BackgroundRunner runner{&context, {}};
    // The connection, the upkeep and the dialog log into this one list, where the tests read
    // outcomes.
    QStringList lines;
    std::unique_ptr<LiveConnection> connection;
    std::unique_ptr<CameraGroupMaintenance> maintenance;
    // Becomes null when the dialog is deleted, so a test may delete it early and TearDown's delete
    // then does nothing.
    QPointer<CameraGroupsDialog> dialog;
    bool answer = true;
    int questions = 0;

    void SetUp() override {
        // Stored settings outlive a test, so values left by an earlier one are cleared before
        // anything reads them.
        QSettings().clear();
        ASSERT_TRUE(center.start());
        LiveConnection::Hooks hooks;
        hooks.appendLog = [this](const QString &line) { lines << line; };
        hooks.wantedStreams = [] {
            StreamWants w;
            w.depth = true;
            return w;
        };
        connection = std::make_unique<LiveConnection>(runner, hooks);
        CameraGroupMaintenance::Hooks upkeep;
        upkeep.appendLog = hooks.appendLog;
        maintenance = std::make_unique<CameraGroupMaintenance>(*connection, runner, upkeep);
        connection->connectCenter(QString::fromStdString(center.host()), quint16(center.port()), QString());
        // Connecting runs in the background. The tests index cameraGroups[0] and [1] directly, so
        // both groups must have arrived first.
        ASSERT_TRUE(waitUntil([&] { return connection->centerConnected && connection->cameraGroups.size() == 2; }));
    }
    // The dialog goes first because it was built on the other two objects. Calls are cancelled and
    // the runner is stopped before the connection and its upkeep go, so no background task is left
    // working on a destroyed object.
    void TearDown() override {
        delete dialog.data();
        connection->cancelCalls();
        runner.shutdown();
        maintenance.reset();
        connection.reset();
    }
    // The confirm hook answers in place of a message box, which would wait for a user. The new
    // dialog is stored in the fixture, where rowOf() looks it up, so this has to run before
    // rowOf().
    CameraGroupsDialog &openDialog() {
        CameraGroupsDialogHooks h;
        h.permissionLevel = [] { return 2; };
        h.confirm = [this](QWidget *, const QString &, const QString &) {
            ++questions;
            return answer;
        };
        h.appendLog = [this](const QString &line) { lines << line; };
        dialog = new CameraGroupsDialog(*connection, *maintenance, h);
        return *dialog;
    }
    // Finds a row by the camera index kept as user data in column 0, since a row number need not
    // equal that index. Gives -1 when the group is not in the table.
    int rowOf(int cameraIndex) const {
        for (int r = 0; r < dialog->table()->rowCount(); ++r)
            if (dialog->table()->item(r, 0)->data(Qt::UserRole).toInt() == cameraIndex) return r;
        return -1;
    }
    bool logged(const QString &line) const { return lines.contains(line); }
};

} // namespace

TEST_F(GroupsFixture, DeletingTheCurrentGroupEndsItsStreamsBeforeTheRemovalArrives) {
    connection->selectCamera(0);
    const int index = connection->cameraGroups[0].camera_index;
    // A stream has to be open first; otherwise the later wait for zero streams would succeed
    // without proving anything.
    ASSERT_TRUE(waitUntil([&] { return center.streamsActive(index, StreamKind::Depth) == 1; }));
    std::atomic<bool> streamsEndedFirst{false};
    center.setReplyEditor(kRemove, [&](google::protobuf::Message &) {
        // The removal task waits for this reply, so streams still open here were never stopped before it.
        streamsEndedFirst = center.waitForStreamsActive(index, StreamKind::Depth, 0, 3000);
    });

    CameraGroupsDialog &d = openDialog();
    d.table()->setCurrentCell(rowOf(index), 1);
    d.onRemoveCameraGroupClicked();
    EXPECT_EQ(questions, 1);
    // Checked without waiting: the flag is already up when the slot returns.
    EXPECT_TRUE(connection->removalInFlight);
    ASSERT_TRUE(waitUntil([&] { return !connection->removalInFlight; }));
    EXPECT_TRUE(streamsEndedFirst);
    EXPECT_TRUE(logged(QStringLiteral("[INFO] 相机组已删除")));
    EXPECT_EQ(center.state().groups.size(), 1u);
    ASSERT_EQ(connection->cameraGroups.size(), 1u);
    EXPECT_EQ(d.table()->rowCount(), 1);
    EXPECT_EQ(connection->currentCameraGroupIndex, -1); // no card list to select another one
    EXPECT_TRUE(d.findChild<QPushButton *>(QStringLiteral("removeBtn"))->isEnabled());
}

TEST_F(GroupsFixture, AGroupWithoutIdIsRemovedByItsIndexOrTheFailureShows) {
    const int index = connection->cameraGroups[1].camera_index;
    // The id is emptied at the center after the connect, so the list has to be refreshed before
    // the dialog learns of it.
    center.editState([&](rq6test::FakeCenterState &s) { s.groups[1].info.set_camera_id(""); });
    bool refreshed = false;
    maintenance->refreshCameraIndexMap([&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    CameraGroupsDialog &d = openDialog();
    const int row = rowOf(index);
    ASSERT_GE(row, 0);
    EXPECT_EQ(d.table()->item(row, 2)->text(), QStringLiteral("virtual_cam"));

    // First the center refuses: the failure shows and nothing claims the group went.
    center.injectFailure(kRemove, {13, "disk busy", 0, false, 0, 1});
    // The injected refusal holds for one call, which lets the second removal below go through.
    d.table()->setCurrentCell(row, 1);
    d.onRemoveCameraGroupClicked();
    ASSERT_TRUE(waitUntil([&] { return !connection->removalInFlight; }));
    // With no id to name the group by, the request has to carry its index.
    EXPECT_EQ(center.calls(kRemove).at(0).request<algPlatformGrpc::RemoveVirtualCameraRequest>().camera_index(), index);
    EXPECT_FALSE(logged(QStringLiteral("[INFO] 相机组已删除")));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.startsWith("[ERR] 删除失败:"); }));

    ASSERT_TRUE(waitUntil([&] { return rowOf(index) >= 0 && connection->cameraGroups.size() == 2; }));
    // The table is filled again and the row looked up afresh, as the earlier row number may no
    // longer hold.
    d.fillCameraGroupTable();
    d.table()->setCurrentCell(rowOf(index), 1);
    d.onRemoveCameraGroupClicked();
    ASSERT_TRUE(waitUntil([&] { return logged(QStringLiteral("[INFO] 相机组已删除")); }));
    ASSERT_EQ(center.state().groups.size(), 1u);
    EXPECT_NE(center.state().groups[0].info.camera_index(), index);
    EXPECT_EQ(connection->cameraGroups.size(), 1u);
}

TEST_F(GroupsFixture, ARefusedQuestionOrNoSelectionSendsNothing) {
    CameraGroupsDialog &d = openDialog();
    // Clears the current cell. The missing selection is noticed before the question, so questions
    // is 1 after both clicks.
    d.table()->setCurrentCell(-1, -1);
    d.onRemoveCameraGroupClicked();
    EXPECT_TRUE(logged(QStringLiteral("[WARN] 请先选中一个相机组")));
    answer = false;
    d.table()->setCurrentCell(0, 1);
    d.onRemoveCameraGroupClicked();
    EXPECT_EQ(questions, 1);
    EXPECT_FALSE(connection->removalInFlight);
    EXPECT_EQ(center.callCount(kRemove), 0);
}

TEST_F(GroupsFixture, ALateRefreshIsDroppedButItsCompletionRuns) {
    // The center now has one group, but its reply takes 400 ms. Raising the generation meanwhile
    // makes that reply stale, so the list keeps its two groups, yet the completion must run or its
    // caller would wait forever.
    center.editState([](rq6test::FakeCenterState &s) { s.groups.pop_back(); });
    center.injectFailure(kIndexMap, {0, "", 400, false, 0, 1});
    bool done = false;
    maintenance->refreshCameraIndexMap([&] { done = true; });
    ++connection->connectGeneration; // a reconnect meanwhile
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(connection->cameraGroups.size(), 2u);

    // Refused while a removal runs: the completion comes at once.
    connection->removalInFlight = true;
    bool refused = false;
    maintenance->refreshCameraIndexMap([&] { refused = true; });
    // No wait here: the refusal has to call the completion before the function returns.
    EXPECT_TRUE(refused);
    // Taken back by hand, since no real removal is running that would clear it.
    connection->removalInFlight = false;
}

TEST_F(GroupsFixture, ADialogClosedDuringARemovalIsLeftAlone) {
    center.injectFailure(kRemove, {0, "", 500, false, 0, 1});
    CameraGroupsDialog &d = openDialog();
    d.table()->setCurrentCell(1, 1);
    d.onRemoveCameraGroupClicked();
    // The reply is held for 500 ms. Deleting the dialog once the center has the call, and before
    // the reply, makes the end of the removal meet a dialog that is gone; the log line must still
    // come.
    ASSERT_TRUE(center.waitForCalls(kRemove, 1, 20000));
    delete dialog.data();
    ASSERT_TRUE(waitUntil([&] { return !connection->removalInFlight; }));
    EXPECT_TRUE(logged(QStringLiteral("[INFO] 相机组已删除")));
}

TEST(CameraGroupIpSummary, Cases) {
    const auto group = [](std::vector<std::string> ips, std::string own) {
        gt::VirtualCameraInfo g;
        for (auto &ip : ips) {
            gt::DeviceInfo d;
            d.ip = ip;
            g.base_cameras.push_back(d);
        }
        g.ip = own;
        return g;
    };
    struct Case {
        gt::VirtualCameraInfo g;
        QString center, text, tip;
    };
    // Addresses of the base cameras come first, trimmed and without blanks or repeats, then the
    // group's own, then the center's, then a dash. The five entries of the last case hold three
    // distinct addresses: the first is shown and "+2" counts the others.
    const Case cases[] = {
        {group({}, ""), "10.0.0.1", "10.0.0.1", "10.0.0.1"},
        {group({}, ""), "", "—", "—"},
        {group({}, "10.0.0.9"), "10.0.0.1", "10.0.0.9", "10.0.0.9"},
        {group({" 10.0.0.2 ", "", "10.0.0.2", "10.0.0.3", "10.0.0.4"}, "10.0.0.9"), "", "10.0.0.2  +2 台",
         "10.0.0.2\n10.0.0.3\n10.0.0.4"},
    };
    for (const Case &c : cases) {
        QStringList all;
        EXPECT_EQ(cameraGroupIpSummary(c.g, c.center, &all), c.text);
        EXPECT_EQ(all.isEmpty() ? QStringLiteral("—") : all.join('\n'), c.tip);
    }
}
