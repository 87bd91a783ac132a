#include "LiveTestSupport.h"

#include "app/BackgroundRunner.h"
#include "live/LiveConnection.h"
#include "support/ClosedPort.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QElapsedTimer>
#include <QTimer>
#include <QSettings>

#include <gtest/gtest.h>

#include <algorithm>

using namespace rq6ui;
using rq6test::FakeCenter;
using rq6test::InjectedFailure;
using rq6test::StreamKind;

namespace {

// Ports are left to the fake center; samePorts further down fixes them for a restart. A frame
// every 33 ms is about 30 per second.
rq6test::FakeCenterOptions options(int groups, int cameras) {
    rq6test::FakeCenterOptions o;
    o.groups = groups;
    o.camerasPerGroup = cameras;
    o.stream.intervalMs = 33;
    return o;
}

// A connection with its hooks recorded: the log, and which streams the views want.
struct ConnectionFixture : ::testing::Test {
    // Declared before the runner, which takes its address, and therefore destroyed after it.
    QObject context;
    BackgroundRunner runner{&context, {}};
    QStringList lines;
    StreamWants wants;
    int paramsFetched = 0;
    int triggersFinished = 0;
    std::unique_ptr<LiveConnection> connection;

    void SetUp() override {
        wants.colour = true;
        wants.depth = true;
        LiveConnection::Hooks hooks;
        hooks.appendLog = [this](const QString &line) { lines << line; };
        hooks.wantedStreams = [this] { return wants; };
        // The window's fetch: every (re)connect asks for one, and its answer comes back through the connection.
        hooks.requestParams = [this] {
            // The hook looks up the connection when it runs, not when it is made, so it does not
            // matter that the pointer is still empty here. Answers with a status other than 0 are
            // not counted.
            connection->fetchParams([this](const ParamFetchAnswer &answer) { paramsFetched += answer.status.code == 0; });
        };
        hooks.triggerFinished = [this](int, const QString &) { ++triggersFinished; };
        connection = std::make_unique<LiveConnection>(runner, hooks);
        // A beat every 100 ms makes a lost link show within a fraction of a second.
        connection->heartbeatTimer.setInterval(100);
        // Settings outlive a single test, so a center saved by an earlier one would otherwise show
        // up in the checks on saved endpoints.
        QSettings().clear();
    }
    // The order matters: cancelling first releases calls that a slow center still holds, then the
    // runner stops, and the connection goes last so that work still finishing has a live object to
    // refer to.
    void TearDown() override {
        connection->cancelCalls();
        runner.shutdown();
        connection.reset();
    }
    // Matches by prefix: "[WARN]" alone counts every warning, a longer prefix one particular
    // message.
    int count(const QString &prefix) const {
        int n = 0;
        for (const QString &l : lines) n += l.startsWith(prefix);
        return n;
    }
    // Waits for the camera link, which comes after the center link. Streams and the parameter
    // fetch may still be on their way when it returns, so tests wait for those separately.
    bool connectTo(FakeCenter &center) {
        connection->connectCenter(QString::fromStdString(center.host()), quint16(center.port()), QString());
        return waitUntil([&] { return connection->cameraConnected; });
    }
};

} // namespace

TEST_F(ConnectionFixture, TwoClicksMakeOneConnectAndTheNewestCenterWins) {
    FakeCenter a(options(1, 1)), b(options(2, 1));
    ASSERT_TRUE(a.start() && b.start());
    // Status 0 with a delay of 600 ms: the reply is good but late, which leaves time for the
    // second click and for center B to come in between.
    a.injectFailure(FakeCenter::centerMethod("GetCameraIndexMap"), {0, "", 600, false, 0, -1});
    const auto host = QStringLiteral("127.0.0.1");
    connection->connectCenter(host, quint16(a.port()), QString());
    // The spaces around the host must not make this a different center; a repeated click on the
    // same endpoint starts nothing new.
    connection->connectCenter(QStringLiteral(" 127.0.0.1 "), quint16(a.port()), QString());
    EXPECT_EQ(count("[INFO] 正在连接中台"), 1);
    connection->connectCenter(host, quint16(b.port()), QString()); // B during A
    ASSERT_TRUE(waitUntil([&] { return connection->centerConnected && !connection->centerConnecting; }));
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
    EXPECT_EQ(connection->centerPort, b.port());
    // A serves one group and B two, so the count tells whose list was kept once A's late reply has
    // come in.
    EXPECT_EQ(connection->cameraGroups.size(), 2u);
    EXPECT_EQ(count("[INFO] 已连接中台"), 1);
    // The call to A may be dropped before it gets there, so zero is fine as well; two would mean
    // that the second click was sent.
    EXPECT_LE(a.callCount(FakeCenter::centerMethod("GetCameraIndexMap")), 1);
    // The settings keep the center that connected.
    EXPECT_EQ(QSettings().value("center/port").toInt(), b.port());
}

TEST_F(ConnectionFixture, DisconnectDuringConnectDropsTheResult) {
    FakeCenter a(options(1, 1));
    ASSERT_TRUE(a.start());
    a.injectFailure(FakeCenter::centerMethod("GetCameraIndexMap"), {0, "", 300, false, 0, -1});
    connection->connectCenter(QStringLiteral("127.0.0.1"), quint16(a.port()), QString());
    // Disconnecting only after the center has received the call makes sure that a reply is really
    // under way.
    ASSERT_TRUE(a.waitForCalls(FakeCenter::centerMethod("GetCameraIndexMap"), 1, 20000));
    connection->disconnectCenter();
    QElapsedTimer t;
    t.start();
    // 800 ms outlast the delay of 300 ms, so a wrongly accepted reply would have been logged by
    // the time of the checks.
    waitUntil([] { return false; }, 800); // the delayed reply comes back meanwhile
    EXPECT_FALSE(connection->centerConnected);
    EXPECT_EQ(count("[INFO] 已连接中台"), 0);
    EXPECT_EQ(lines.last(), QStringLiteral("[INFO] 已断开中台"));
}

TEST_F(ConnectionFixture, AnOverriddenEndpointIsUsedAndNotSaved) {
    FakeCenter a(options(1, 1));
    ASSERT_TRUE(a.start());
    // The last argument marks the endpoint as an override. It is used for connecting like any
    // other, but the settings, emptied in SetUp, must stay without it.
    connection->setCenterEndpoint(QStringLiteral("127.0.0.1"), quint16(a.port()), true);
    connection->connectCenter(connection->centerHost, connection->centerPort, QString());
    ASSERT_TRUE(waitUntil([&] { return connection->centerConnected; }));
    EXPECT_FALSE(QSettings().contains("center/host"));
    EXPECT_FALSE(QSettings().contains("center/port"));
}

// A heartbeat that went unanswered says so: no operation was running on the center for the user to wait for.
TEST_F(ConnectionFixture, AHeartbeatTimeoutSaysTheCenterDidNotAnswerTheHeartbeat) {
    FakeCenter center(options(1, 1));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    // Status 4 is gRPC's DEADLINE_EXCEEDED. It is returned without delay, so the test does not
    // have to sit through a real timeout.
    center.injectFailure(FakeCenter::cameraMethod("CameraPing"), {4, "Deadline Exceeded", 0, false, 0, 4});
    ASSERT_TRUE(waitUntil([&] { return !connection->cameraConnected; }));
    EXPECT_TRUE(lines.contains(QStringLiteral("[WARN] 相机心跳中断:中台未及时应答心跳,自动重连中"))) << lines.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
}

TEST_F(ConnectionFixture, AnOutageLogsOnceReconnectsAndRestartsStreamsAndParameters) {
    FakeCenter center(options(1, 2));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    const int group = center.groupIndices().front();
    ASSERT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    ASSERT_TRUE(waitUntil([&] { return paramsFetched == 1; }));
    // Taken before the outage, because an active stream alone would not tell a reopened one from
    // one that survived.
    const int depthOpened = center.streamsOpened(group, StreamKind::Depth);

    // Status 14 is gRPC's UNAVAILABLE. The log must show the connection's own wording for it, not
    // the raw message given here.
    center.injectFailure(FakeCenter::cameraMethod("CameraPing"), {14, "UNAVAILABLE: peer gone", 0, false, 0, 4});
    ASSERT_TRUE(waitUntil([&] { return !connection->cameraConnected; }));
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
    EXPECT_EQ(count("[WARN] 相机心跳中断"), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("[WARN] 相机心跳中断:对端不可达（服务未启动或网络不通）,自动重连中")));
    EXPECT_EQ(count("[INFO] 相机自动重连成功"), 1);
    EXPECT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    EXPECT_GT(center.streamsOpened(group, StreamKind::Depth), depthOpened);
    // One fetch for the first connect and one for the reconnect.
    EXPECT_TRUE(waitUntil([&] { return paramsFetched == 2; }));
}

TEST_F(ConnectionFixture, TheHeartbeatReopensAStreamTheGroupEnded) {
    FakeCenter center(options(1, 2));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    const int group = center.groupIndices().front();
    ASSERT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    const int opened = center.streamsOpened(group, StreamKind::Depth);
    // The streams end while the pings go on succeeding. The link is therefore not lost, and the
    // heartbeat has to reopen the stream without a warning.
    center.endStreams(group, StreamKind::Depth);
    EXPECT_TRUE(waitUntil([&] { return center.streamsOpened(group, StreamKind::Depth) > opened; }));
    EXPECT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    EXPECT_EQ(count("[WARN]"), 0);
}

TEST_F(ConnectionFixture, SelectingAnotherGroupDropsTheSlowConnectAndTheQueuedTrigger) {
    FakeCenter center(options(2, 1));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    int finished = 0;
    QObject::connect(connection.get(), &LiveConnection::cameraConnectFinished, &context, [&](bool) { ++finished; });

    // Forgets the pings of the first connect, so that the wait below sees the one made by
    // selectCamera(0).
    center.clearCalls();
    center.injectFailure(FakeCenter::cameraMethod("CameraPing"), {0, "", 700, false, 0, 1});
    connection->selectCamera(0); // its ping holds the client for 700 ms
    ASSERT_TRUE(center.waitForCalls(FakeCenter::cameraMethod("CameraPing"), 1, 20000));
    connection->triggerOnce(1, QStringLiteral("{}"), false); // waits behind the slow ping
    // Overtakes both the ping in progress and the trigger queued behind it. Each belongs to group
    // 0 and must have no effect on the new selection.
    connection->selectCamera(1);
    ASSERT_TRUE(waitUntil([&] { return finished == 1 && connection->cameraConnected; }));
    // Gives a late result of the dropped connect time to appear; a second signal would raise the
    // count to 2.
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(connection->currentCameraGroupIndex, 1);
    EXPECT_EQ(connection->cameraPort, int(connection->cameraGroups[1].port));
    // The trigger must not reach any group, since the operator meant it for the one just left, and
    // its finished hook stays silent too.
    EXPECT_EQ(center.callCount(FakeCenter::cameraMethod("TriggerAlgorithmOnce")), 0);
    EXPECT_EQ(triggersFinished, 0);
}

TEST_F(ConnectionFixture, ViewTogglesDuringALongTriggerReturnAtOnce) {
    FakeCenter center(options(1, 1));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    const int group = center.groupIndices().front();
    ASSERT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    // Holds the client for 30 s, far longer than the bound on the toggles below, so a toggle that
    // waited for it could not go unnoticed.
    center.injectFailure(FakeCenter::cameraMethod("TriggerAlgorithmOnce"), {0, "", 30000, false, 0, 1});
    connection->triggerOnce(1, QStringLiteral("{}"), false);
    ASSERT_TRUE(center.waitForCalls(FakeCenter::cameraMethod("TriggerAlgorithmOnce"), 1, 20000));

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 5; ++i) {
        // Each round turns around what the previous one wanted. The last, i = 4, leaves result on
        // and depth off.
        wants.result = i % 2 == 0;
        wants.depth = i % 2 == 1;
        connection->updateStreamSubscriptions();
    }
    // Each toggle waiting for the held trigger would take its 30 s; the bound leaves room for a loaded machine.
    EXPECT_LT(t.elapsed(), 10000);
    // The newest wish (result on, depth off) is applied once the trigger lets go of the client.
    connection->cameraClient.cancelCalls();
    EXPECT_TRUE(center.waitForStreamsActive(group, StreamKind::AlgoResult, 1, 20000));
    // Waits for zero because depth was streaming before the trigger; the switch has to close the
    // old stream as well as open the new one.
    EXPECT_TRUE(waitUntil([&] { return center.streamsActive(group, StreamKind::Depth) == 0; }));
}

TEST(FillCameraPoseInfo, FillsBareGroupsOnlyAndStopsWhenAsked) {
    FakeCenter center(options(2, 1));
    ASSERT_TRUE(center.start());
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> groups(3);
    // Gives endpoints to the first two groups; the third is kept without one.
    for (std::size_t i = 0; i < 2; ++i) groups[i].port = center.groupPort(center.groupIndices()[i]);
    groups[1].param_with_pose.params = {{4, "{\"kept\":true}"}};
    groups[2].port = 0; // no endpoint: skipped
    // The callback is asked whether to go on. Of the three groups just the first is bare and
    // reachable, which accounts for the single GetParamWithPose call checked below.
    fillCameraPoseInfo(groups, QString::fromStdString(center.host()), [] { return true; });
    EXPECT_FALSE(groups[0].param_with_pose.params.empty() && groups[0].param_with_pose.switches.empty());
    ASSERT_EQ(groups[1].param_with_pose.params.size(), 1u);
    EXPECT_EQ(groups[1].param_with_pose.params[0].param_json, "{\"kept\":true}");
    EXPECT_EQ(center.callCount(FakeCenter::cameraMethod("GetParamWithPose")), 1);

    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> stopped(1);
    stopped[0].port = groups[0].port;
    // The group is bare and reachable, so the callback's false alone must prevent the call, and
    // the count stays at 1.
    fillCameraPoseInfo(stopped, QString::fromStdString(center.host()), [] { return false; });
    EXPECT_TRUE(stopped[0].param_with_pose.params.empty());
    EXPECT_EQ(center.callCount(FakeCenter::cameraMethod("GetParamWithPose")), 1);
}

TEST_F(ConnectionFixture, TheGroupBeingRemovedIsNeverSelected) {
    // A second connection with no hooks and no center. Its state is set by hand to look like one
    // in the middle of removing group g1.
    LiveConnection c(runner, {});
    c.centerConnected = true;
    c.cameraGroups.resize(2);
    c.cameraGroups[0].camera_id = "g0";
    c.cameraGroups[1].camera_id = "g1";
    c.currentCameraGroupIndex = 0;
    c.removalInFlight = true;
    c.removingCameraId = QStringLiteral("g1");
    // The removal is tied to a center as well as to a camera id, so the key has to match the
    // current one for the block to apply.
    c.removingCenterKey = c.currentCenterKey;
    // An unchanged epoch shows that selectCamera turned back before it touched the streams, not
    // merely that the index ended up the same.
    const std::uint64_t before = c.streamEpoch;
    c.selectCamera(1);
    EXPECT_EQ(c.streamEpoch, before);
    EXPECT_EQ(c.currentCameraGroupIndex, 0);
}

// ---- Outages: the heartbeat, the group list and the center back-off

namespace {

// Short waits so that an outage of seconds plays in a fraction of one.
void quicken(LiveConnection &c) {
    // Beats come three times as often as group checks, so a lost link is normally noticed before
    // the group list is asked for.
    c.heartbeatTimer.setInterval(100);
    c.groupCheckAfterMs = 300;
    c.groupCheckEveryMs = 300;
    // The delays are taken in order and the last one is repeated from then on.
    c.centerRetryDelaysMs = {50, 100, 150, 200};
}

// A center on fixed ports, as a restarted center with `--group-ports` would be.
rq6test::FakeCenterOptions samePorts(const FakeCenter &before) {
    // Reads the ports from the running center, so it has to be called before that center is
    // destroyed.
    rq6test::FakeCenterOptions o = options(1, 1);
    o.port = before.port();
    o.groupPorts = {before.groupPort(before.groupIndices().front())};
    return o;
}

} // namespace

TEST_F(ConnectionFixture, AChannelAloneIsNoReconnectAndAnOutageLogsOneWarningAndOneRecovery) {
    quicken(*connection);
    auto center = std::make_unique<FakeCenter>(options(1, 1));
    ASSERT_TRUE(center->start());
    ASSERT_TRUE(connectTo(*center));
    // Must come before the reset, which takes the old center and its port numbers away.
    const rq6test::FakeCenterOptions again = samePorts(*center);
    center.reset(); // killed

    ASSERT_TRUE(waitUntil([&] { return connection->cameraLinkLost(); }));
    // Several reconnect ticks make channels; none of them counts.
    waitUntil([] { return false; }, 1000);
    EXPECT_FALSE(connection->cameraConnected);
    EXPECT_EQ(count("[INFO] 相机自动重连成功"), 0);
    // The reason shown to the user names the center, since it is gone together with its group.
    EXPECT_EQ(connection->linkSource(connection->currentCameraGroupIndex), QStringLiteral("中台不可达"));

    FakeCenter back(again);
    ASSERT_TRUE(back.start());
    const int group = back.groupIndices().front();
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected && connection->centerConnected; }));
    // Exactly one depth stream: recovery of the camera and of the center must not open one each.
    ASSERT_TRUE(waitUntil([&] { return back.streamsActive(group, StreamKind::Depth) == 1; }));
    EXPECT_FALSE(connection->cameraLinkLost());
    EXPECT_TRUE(connection->linkSource(connection->currentCameraGroupIndex).isEmpty());
    // Counted over the whole outage, however many beats and checks failed in the meantime.
    EXPECT_EQ(count("[WARN]"), 1) << lines.join('\n').toStdString();
    // Zero is accepted too; what must not happen is that the recovery is announced twice.
    EXPECT_LE(count("[INFO] 相机自动重连成功"), 1);
    EXPECT_EQ(count("[ERR]"), 0) << lines.join('\n').toStdString();
}

TEST_F(ConnectionFixture, AGroupServedOnAnotherPortIsFollowedThroughTheGroupList) {
    quicken(*connection);
    FakeCenter center(options(1, 1));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    const int group = center.groupIndices().front();
    const int oldPort = connection->cameraPort;
    // The center comes back on its port at once; its group does not.
    center.stop();
    ASSERT_TRUE(center.start());
    // The premise of the test: unless the group really got another port, a plain reconnect would
    // pass for following it.
    ASSERT_NE(center.groupPort(group), oldPort);

    // The port is part of the condition because cameraConnected may still be true from before the
    // stop.
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected && connection->cameraPort == center.groupPort(group); }));
    EXPECT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    EXPECT_EQ(count("[INFO] 相机组"), 1) << lines.join('\n').toStdString();
    // The line has to name the new port, so that the operator can see where the group went.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [&](const QString &l) {
        return l.contains(QStringLiteral("已迁至")) && l.contains(QString::number(center.groupPort(group)));
    }));
    EXPECT_EQ(count("[WARN]"), 1);
    EXPECT_EQ(count("[INFO] 相机自动重连成功"), 1);
}

TEST_F(ConnectionFixture, AFirstConnectThatFailsIsRetriedWithGrowingDelaysAndOneLine) {
    quicken(*connection);
    rq6test::ClosedPort refusing; // nothing listens there, and nothing else can take the port meanwhile
    ASSERT_TRUE(refusing.held());
    rq6test::FakeCenterOptions later = options(1, 1);
    // The center started later takes over the very port that refuses now, so the retries can
    // succeed without a new endpoint.
    later.port = refusing.port();

    std::vector<int> delays;
    QObject::connect(&connection->centerRetryTimer, &QTimer::timeout, &context,
                     [&] { delays.push_back(connection->centerRetryTimer.interval()); });
    connection->connectCenter(QStringLiteral("127.0.0.1"), quint16(later.port), QString());
    ASSERT_TRUE(waitUntil([&] { return delays.size() >= 6; }));
    // Six timeouts cover the four configured delays and two repeats of the last.
    EXPECT_EQ(std::vector<int>(delays.begin(), delays.begin() + 6), (std::vector<int>{50, 100, 150, 200, 200, 200}));
    // The first failure is reported and the retries stay quiet, however long the center is away.
    EXPECT_EQ(count("[ERR] 连接中台失败"), 1);
    EXPECT_EQ(count("[INFO] 正在连接中台"), 1);
    EXPECT_TRUE(connection->centerRetryActive());

    // The port has to be given up before the center can listen on it.
    refusing.release();
    FakeCenter center(later);
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
    EXPECT_FALSE(connection->centerRetryActive());
    EXPECT_EQ(count("[ERR]"), 1);

    // A user who disconnects ends the back-off.
    rq6test::ClosedPort elsewhere;
    ASSERT_TRUE(elsewhere.held());
    // A new back-off towards a port that refuses, so that there is one to end. Both the state and
    // the timer are checked, because a timer left running would connect again behind the user's
    // back.
    connection->connectCenter(QStringLiteral("127.0.0.1"), quint16(elsewhere.port()), QString());
    ASSERT_TRUE(waitUntil([&] { return connection->centerRetryActive(); }));
    connection->disconnectCenter();
    EXPECT_FALSE(connection->centerRetryActive());
    EXPECT_FALSE(connection->centerRetryTimer.isActive());
}

TEST_F(ConnectionFixture, AGroupTheCenterNoLongerListsIsHandedOverOrLetGo) {
    struct Case {
        const char *name;
        int groups;
        bool anotherIsLeft;
    };
    for (const Case &c : {Case{"another group takes over", 2, true}, Case{"no group left", 1, false}}) {
        SCOPED_TRACE(c.name);
        // Both cases share the fixture's connection, so lines of the first would spoil the counts
        // of the second.
        lines.clear();
        quicken(*connection);
        FakeCenter center(options(c.groups, 1));
        ASSERT_TRUE(center.start());
        connection->connectCenter(QString::fromStdString(center.host()), quint16(center.port()), QStringLiteral("nothing"));
        ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
        // The id is taken from the connection, not assumed, because with two groups it does not
        // matter which one was selected.
        const std::string removed = connection->cameraGroups[std::size_t(connection->currentCameraGroupIndex)].camera_id;
        // Removes the group from what the center lists while the center itself keeps running, so
        // the news has to come through the group check.
        center.editState([&](rq6test::FakeCenterState &s) {
            s.groups.erase(std::remove_if(s.groups.begin(), s.groups.end(),
                                          [&](const auto &g) { return g.info.camera_id() == removed; }),
                           s.groups.end());
        });
        ASSERT_TRUE(waitUntil([&] { return count("[WARN] 中台已不再提供相机组") == 1; }));
        if (c.anotherIsLeft) {
            ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
            EXPECT_NE(connection->cameraGroups[std::size_t(connection->currentCameraGroupIndex)].camera_id, removed);
        } else {
            // An index below 0 means that no group is selected. The host must then be empty and
            // the heartbeat stopped, as there is nothing left to ping.
            ASSERT_TRUE(waitUntil([&] { return connection->currentCameraGroupIndex < 0; }));
            EXPECT_TRUE(connection->cameraHost.isEmpty());
            EXPECT_FALSE(connection->heartbeatTimer.isActive());
            const int pings = center.callCount(FakeCenter::cameraMethod("CameraPing"));
            // 500 ms would hold about five beats, so a heartbeat still running would raise the
            // ping count.
            waitUntil([] { return false; }, 500);
            EXPECT_EQ(center.callCount(FakeCenter::cameraMethod("CameraPing")), pings);
        }
        EXPECT_FALSE(connection->cameraLinkLost());
        // Ends the connection while this round's center still exists, so the next round does not
        // begin with an outage.
        connection->disconnectCenter();
    }
}

// The center stops answering, so the group check reconnects it; it comes back without the group: the operator is
// told once, by the reconnect, and the connection lets the group go.
TEST_F(ConnectionFixture, AReconnectToACenterWithoutTheGroupSaysSoOnce) {
    quicken(*connection);
    auto first = std::make_unique<FakeCenter>(options(1, 1));
    ASSERT_TRUE(first->start());
    connection->connectCenter(QString::fromStdString(first->host()), quint16(first->port()), QString());
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
    // A center with no groups at all, put on the old center's port so that the reconnect finds it
    // there.
    rq6test::FakeCenterOptions without = options(0, 1);
    without.port = first->port();
    first.reset();
    // Started only once the check has found the center silent, so the reconnect is what meets the missing group.
    ASSERT_TRUE(waitUntil([&] {
        return std::any_of(lines.begin(), lines.end(), [](const QString &l) { return l.contains("无应答,自动重连中"); });
    }));
    FakeCenter back(without);
    ASSERT_TRUE(back.start());
    // Both conditions are needed: the center link is back, and the group was let go and not kept
    // waiting.
    ASSERT_TRUE(waitUntil([&] { return connection->centerConnected && connection->currentCameraGroupIndex < 0; }));
    EXPECT_TRUE(waitUntil([&] { return count("[WARN] 中台已不再提供相机组") == 1; }));
    EXPECT_EQ(count("[WARN] 中台已不再提供相机组"), 1);
    connection->disconnectCenter();
}

// Group a has no address of its own and is looked for at the center's host; group b brings its
// own.
TEST(LocateCameraGroup, FindsTheGroupByIdAndSaysWhetherItMoved) {
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> groups(2);
    groups[0].camera_id = "a";
    groups[0].port = 6001;
    groups[1].camera_id = "b";
    groups[1].ip = "10.0.0.9";
    groups[1].port = 6002;
    const QString center = QStringLiteral("10.0.0.1");
    struct Case {
        const char *id;
        // Host and port are where the connection believes the group to be. A difference in either
        // counts as moved: the second case differs in the port, the third in the host. An unknown
        // or empty id is not found, and then the place stays empty with port 0.
        const char *host;
        int port;
        bool found, moved;
        const char *whereHost;
        int wherePort;
    };
    for (const Case &c : {Case{"a", "10.0.0.1", 6001, true, false, "10.0.0.1", 6001},
                          Case{"a", "10.0.0.1", 5999, true, true, "10.0.0.1", 6001},
                          Case{"b", "10.0.0.1", 6002, true, true, "10.0.0.9", 6002},
                          Case{"b", "10.0.0.9", 6002, true, false, "10.0.0.9", 6002},
                          Case{"c", "10.0.0.1", 6001, false, false, "", 0}, Case{"", "10.0.0.1", 6001, false, false, "", 0}}) {
        SCOPED_TRACE(std::string(c.id) + "@" + c.host + ":" + std::to_string(c.port));
        const GroupWhereabouts w =
            locateCameraGroup(groups, QString::fromUtf8(c.id), center, QString::fromUtf8(c.host), c.port);
        EXPECT_EQ(w.found, c.found);
        EXPECT_EQ(w.moved, c.moved);
        EXPECT_EQ(w.host, QString::fromUtf8(c.whereHost));
        EXPECT_EQ(w.port, c.wherePort);
    }
}
