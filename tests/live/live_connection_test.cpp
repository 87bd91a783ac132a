#include "LiveTestSupport.h"

#include "app/BackgroundRunner.h"
#include "live/LiveConnection.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QElapsedTimer>
#include <QSettings>

#include <gtest/gtest.h>

using namespace rq6ui;
using rq6test::FakeCenter;
using rq6test::InjectedFailure;
using rq6test::StreamKind;

namespace {

rq6test::FakeCenterOptions options(int groups, int cameras) {
    rq6test::FakeCenterOptions o;
    o.groups = groups;
    o.camerasPerGroup = cameras;
    o.stream.intervalMs = 33;
    return o;
}

// A connection with its hooks recorded: the log, and which streams the views want.
struct ConnectionFixture : ::testing::Test {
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
            connection->fetchParams([this](const ParamFetchAnswer &answer) { paramsFetched += answer.status.code == 0; });
        };
        hooks.triggerFinished = [this](int, const QString &) { ++triggersFinished; };
        connection = std::make_unique<LiveConnection>(runner, hooks);
        connection->heartbeatTimer.setInterval(100);
        QSettings().clear();
    }
    void TearDown() override {
        connection->cancelCalls();
        runner.shutdown();
        connection.reset();
    }
    int count(const QString &prefix) const {
        int n = 0;
        for (const QString &l : lines) n += l.startsWith(prefix);
        return n;
    }
    bool connectTo(FakeCenter &center) {
        connection->connectCenter(QString::fromStdString(center.host()), quint16(center.port()), QString());
        return waitUntil([&] { return connection->cameraConnected; });
    }
};

} // namespace

TEST_F(ConnectionFixture, TwoClicksMakeOneConnectAndTheNewestCenterWins) {
    FakeCenter a(options(1, 1)), b(options(2, 1));
    ASSERT_TRUE(a.start() && b.start());
    a.injectFailure(FakeCenter::centerMethod("GetCameraIndexMap"), {0, "", 600, false, 0, -1});
    const auto host = QStringLiteral("127.0.0.1");
    connection->connectCenter(host, quint16(a.port()), QString());
    connection->connectCenter(QStringLiteral(" 127.0.0.1 "), quint16(a.port()), QString());
    EXPECT_EQ(count("[INFO] 正在连接中台"), 1);
    connection->connectCenter(host, quint16(b.port()), QString()); // B during A
    ASSERT_TRUE(waitUntil([&] { return connection->centerConnected && !connection->centerConnecting; }));
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
    EXPECT_EQ(connection->centerPort, b.port());
    EXPECT_EQ(connection->cameraGroups.size(), 2u);
    EXPECT_EQ(count("[INFO] 已连接中台"), 1);
    EXPECT_LE(a.callCount(FakeCenter::centerMethod("GetCameraIndexMap")), 1);
    // The settings keep the center that connected.
    EXPECT_EQ(QSettings().value("center/port").toInt(), b.port());
}

TEST_F(ConnectionFixture, DisconnectDuringConnectDropsTheResult) {
    FakeCenter a(options(1, 1));
    ASSERT_TRUE(a.start());
    a.injectFailure(FakeCenter::centerMethod("GetCameraIndexMap"), {0, "", 300, false, 0, -1});
    connection->connectCenter(QStringLiteral("127.0.0.1"), quint16(a.port()), QString());
    ASSERT_TRUE(a.waitForCalls(FakeCenter::centerMethod("GetCameraIndexMap"), 1, 20000));
    connection->disconnectCenter();
    QElapsedTimer t;
    t.start();
    waitUntil([] { return false; }, 800); // the delayed reply comes back meanwhile
    EXPECT_FALSE(connection->centerConnected);
    EXPECT_EQ(count("[INFO] 已连接中台"), 0);
    EXPECT_EQ(lines.last(), QStringLiteral("[INFO] 已断开中台"));
}

TEST_F(ConnectionFixture, AnOverriddenEndpointIsUsedAndNotSaved) {
    FakeCenter a(options(1, 1));
    ASSERT_TRUE(a.start());
    connection->setCenterEndpoint(QStringLiteral("127.0.0.1"), quint16(a.port()), true);
    connection->connectCenter(connection->centerHost, connection->centerPort, QString());
    ASSERT_TRUE(waitUntil([&] { return connection->centerConnected; }));
    EXPECT_FALSE(QSettings().contains("center/host"));
    EXPECT_FALSE(QSettings().contains("center/port"));
}

TEST_F(ConnectionFixture, AnOutageLogsOnceReconnectsAndRestartsStreamsAndParameters) {
    FakeCenter center(options(1, 2));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    const int group = center.groupIndices().front();
    ASSERT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    ASSERT_TRUE(waitUntil([&] { return paramsFetched == 1; }));
    const int depthOpened = center.streamsOpened(group, StreamKind::Depth);

    center.injectFailure(FakeCenter::cameraMethod("CameraPing"), {14, "UNAVAILABLE: peer gone", 0, false, 0, 4});
    ASSERT_TRUE(waitUntil([&] { return !connection->cameraConnected; }));
    ASSERT_TRUE(waitUntil([&] { return connection->cameraConnected; }));
    EXPECT_EQ(count("[WARN] 相机心跳中断"), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("[WARN] 相机心跳中断:对端不可达（服务未启动或网络不通）,自动重连中")));
    EXPECT_EQ(count("[INFO] 相机自动重连成功"), 1);
    EXPECT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    EXPECT_GT(center.streamsOpened(group, StreamKind::Depth), depthOpened);
    EXPECT_TRUE(waitUntil([&] { return paramsFetched == 2; }));
}

TEST_F(ConnectionFixture, TheHeartbeatReopensAStreamTheGroupEnded) {
    FakeCenter center(options(1, 2));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    const int group = center.groupIndices().front();
    ASSERT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    const int opened = center.streamsOpened(group, StreamKind::Depth);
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

    center.clearCalls();
    center.injectFailure(FakeCenter::cameraMethod("CameraPing"), {0, "", 700, false, 0, 1});
    connection->selectCamera(0); // its ping holds the client for 700 ms
    ASSERT_TRUE(center.waitForCalls(FakeCenter::cameraMethod("CameraPing"), 1, 20000));
    connection->triggerOnce(1, QStringLiteral("{}"), false); // waits behind the slow ping
    connection->selectCamera(1);
    ASSERT_TRUE(waitUntil([&] { return finished == 1 && connection->cameraConnected; }));
    waitUntil([] { return false; }, 300);
    EXPECT_EQ(finished, 1);
    EXPECT_EQ(connection->currentCameraGroupIndex, 1);
    EXPECT_EQ(connection->cameraPort, int(connection->cameraGroups[1].port));
    EXPECT_EQ(center.callCount(FakeCenter::cameraMethod("TriggerAlgorithmOnce")), 0);
    EXPECT_EQ(triggersFinished, 0);
}

TEST_F(ConnectionFixture, ViewTogglesDuringALongTriggerReturnAtOnce) {
    FakeCenter center(options(1, 1));
    ASSERT_TRUE(center.start());
    ASSERT_TRUE(connectTo(center));
    const int group = center.groupIndices().front();
    ASSERT_TRUE(center.waitForStreamsActive(group, StreamKind::Depth, 1, 20000));
    center.injectFailure(FakeCenter::cameraMethod("TriggerAlgorithmOnce"), {0, "", 30000, false, 0, 1});
    connection->triggerOnce(1, QStringLiteral("{}"), false);
    ASSERT_TRUE(center.waitForCalls(FakeCenter::cameraMethod("TriggerAlgorithmOnce"), 1, 20000));

    QElapsedTimer t;
    t.start();
    for (int i = 0; i < 5; ++i) {
        wants.result = i % 2 == 0;
        wants.depth = i % 2 == 1;
        connection->updateStreamSubscriptions();
    }
    EXPECT_LT(t.elapsed(), 1000);
    // The newest wish (result on, depth off) is applied once the trigger lets go of the client.
    connection->cameraClient.cancelCalls();
    EXPECT_TRUE(center.waitForStreamsActive(group, StreamKind::AlgoResult, 1, 20000));
    EXPECT_TRUE(waitUntil([&] { return center.streamsActive(group, StreamKind::Depth) == 0; }));
}

TEST(FillCameraPoseInfo, FillsBareGroupsOnlyAndStopsWhenAsked) {
    FakeCenter center(options(2, 1));
    ASSERT_TRUE(center.start());
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> groups(3);
    for (std::size_t i = 0; i < 2; ++i) groups[i].port = center.groupPort(center.groupIndices()[i]);
    groups[1].param_with_pose.params = {{4, "{\"kept\":true}"}};
    groups[2].port = 0; // no endpoint: skipped
    fillCameraPoseInfo(groups, QString::fromStdString(center.host()), [] { return true; });
    EXPECT_FALSE(groups[0].param_with_pose.params.empty() && groups[0].param_with_pose.switches.empty());
    ASSERT_EQ(groups[1].param_with_pose.params.size(), 1u);
    EXPECT_EQ(groups[1].param_with_pose.params[0].param_json, "{\"kept\":true}");
    EXPECT_EQ(center.callCount(FakeCenter::cameraMethod("GetParamWithPose")), 1);

    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> stopped(1);
    stopped[0].port = groups[0].port;
    fillCameraPoseInfo(stopped, QString::fromStdString(center.host()), [] { return false; });
    EXPECT_TRUE(stopped[0].param_with_pose.params.empty());
    EXPECT_EQ(center.callCount(FakeCenter::cameraMethod("GetParamWithPose")), 1);
}

TEST_F(ConnectionFixture, TheGroupBeingRemovedIsNeverSelected) {
    LiveConnection c(runner, {});
    c.centerConnected = true;
    c.cameraGroups.resize(2);
    c.cameraGroups[0].camera_id = "g0";
    c.cameraGroups[1].camera_id = "g1";
    c.currentCameraGroupIndex = 0;
    c.removalInFlight = true;
    c.removingCameraId = QStringLiteral("g1");
    c.removingCenterKey = c.currentCenterKey;
    const std::uint64_t before = c.streamEpoch;
    c.selectCamera(1);
    EXPECT_EQ(c.streamEpoch, before);
    EXPECT_EQ(c.currentCameraGroupIndex, 0);
}
