/*
 * Exercises how centers are found and used: by a search that probes a list of targets, and by a
 * listener for UDP announcements. Both paths end in reading each center's cameras into a cache,
 * and an announcement may also ask for a connection through a hook. The fixture records what the
 * hooks receive, and its flags let a test change the connection state between steps. Work finishes
 * asynchronously, so tests wait with waitUntil before looking at the results. Free functions for
 * targets, probing and table rows are tested without the fixture.
 */
#include "DeviceTestSupport.h"

#include "app/BackgroundRunner.h"
#include "devices/CenterDiscoveryService.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "support/FakeCenter.h"
#include "support/FakeDiscovery.h"

#include <QSettings>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

namespace {

gt::CenterInfo center(const std::string &id, const std::string &ip, int port) {
    gt::CenterInfo c;
    c.device_id = id;
    c.ip = ip;
    c.grpc_port = port;
    return c;
}

// The hooks capture this and read the fields when called, so setting busy or retried in mid-test
// affects the next announcement. Hook results are collected in lines, connects and fetched.
struct DiscoveryFixture : ::testing::Test {
    QObject context;
    // Declared after context, so it is destroyed first and its pointer to context stays valid for
    // its whole life.
    BackgroundRunner runner{&context, {}};
    QStringList lines;
    bool busy = false;
    QString retried;
    std::vector<std::pair<QString, quint16>> connects;
    // One element per hook call, that is per completed camera read, not per center.
    std::vector<std::vector<CenterCameraRecord>> fetched;
    std::unique_ptr<CenterDiscoveryService> service;
    std::vector<std::string> probedTargets;

    void SetUp() override {
        // Settings outlive a single test; values left by an earlier one would spoil the checks
        // that nothing was stored.
        QSettings().clear();
        CenterDiscoveryService::Hooks h;
        h.appendLog = [this](const QString &line) { lines << line; };
        h.centerTaken = [this] { return busy; };
        h.retriedChoice = [this] { return retried; };
        h.connectAnnounced = [this](const QString &host, quint16 port) { connects.emplace_back(host, port); };
        h.centerKey = [](const QString &host, int port) { return centerKeyOf(host, port); };
        h.camerasFetched = [this](const std::vector<CenterCameraRecord> &r) { fetched.push_back(r); };
        service = std::make_unique<CenterDiscoveryService>(runner, h);
        // Only loopback targets reach the network: a test never broadcasts.
        service->localBroadcasts = [] { return QStringList{QStringLiteral("127.255.255.254")}; };
        service->probe = [this](const algPlatformGrpc::CenterDiscoveryOptions &o, std::vector<gt::CenterInfo> &out) {
            probedTargets.push_back(o.address);
            if (o.address != "127.0.0.1") return false;
            algPlatformGrpc::CenterDiscovery discovery;
            return discovery.probeOnce(o, out);
        };
    }
    void TearDown() override {
        // The service goes last: the listener is stopped and the runner shut down while it still
        // exists, since their pending work may refer to it.
        service->stopAnnouncementListener();
        runner.shutdown();
        service.reset();
    }
    int count(const QString &prefix) const {
        int n = 0;
        // Adds 1 for each line that starts with the prefix, so the variable end of a message, such
        // as a port, need not be known.
        for (const QString &l : lines) n += l.startsWith(prefix);
        return n;
    }
};

} // namespace

TEST(DiscoveryTargets, TypedAddressesThenLocalBroadcastsThenGlobalEachOnce) {
    struct Case {
        const char *typed;
        QStringList local;
        QStringList expected;
    } cases[] = {
        {"10.0.0.255, 10.0.0.255;192.168.1.7", {"10.0.0.255", "172.16.0.255"},
         {"10.0.0.255", "192.168.1.7", "172.16.0.255", "255.255.255.255"}},
        {"", {}, {"255.255.255.255"}},
        {" ;, ", {"10.1.255.255"}, {"10.1.255.255", "255.255.255.255"}},
        {"255.255.255.255 10.0.0.9", {}, {"255.255.255.255", "10.0.0.9"}}, // the global one stays where typed
    };
    for (const auto &c : cases) EXPECT_EQ(discoveryTargets(QString::fromUtf8(c.typed), c.local), c.expected) << c.typed;
}

TEST(DiscoveryTargets, ACenterAnsweringOnSeveralTargetsIsListedOnceAndNearerSubnetsComeFirst) {
    const auto probe = [](const algPlatformGrpc::CenterDiscoveryOptions &o, std::vector<gt::CenterInfo> &out) {
        // A failed target must not end the search: "b" comes after it and still has to contribute.
        if (o.address == "bad") return false;
        out = {center("far", "10.9.0.1", 50051), center("near", "192.168.1.5", 50051)};
        if (o.address == "b") out.push_back(center("far", "10.9.0.1", 50061)); // another port: another center
        return true;
    };
    // A higher score means nearer and is listed first.
    const auto score = [](const QString &ip) { return ip.startsWith(QLatin1String("192.168.")) ? 2 : 0; };
    // Target "a" gives two centers and "b" gives three, of which two are repeats, leaving three.
    // "near" scores 2 and moves to the front; both "far" entries score 0 and stay in the order
    // found, port 50051 before 50061.
    const auto found = probeCenters({"a", "bad", "b"}, 50052, 100, probe, score);
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(found[0].device_id, "near");
    EXPECT_EQ(found[1].grpc_port, 50051);
    EXPECT_EQ(found[2].grpc_port, 50061);
}

TEST(DiscoveryTargets, TableRowAndDiscoveryAlgorithmRule) {
    gt::CenterInfo c = center("", "10.0.0.5", 50051);
    c.mode = 1;
    c.version = "2.1";
    // The center has no device id, so its address fills the name column.
    EXPECT_EQ(centerTableRow(c, true, "10.0.0.5", 50051),
              (QStringList{"已连接", "10.0.0.5", "10.0.0.5:50051", "CENTER", "2.1"}));
    // Texts compared exactly: a spelling of the same host is another center here.
    EXPECT_EQ(centerTableRow(c, true, "10.0.0.05", 50051).front(), "发现");
    c.mode = 0;
    EXPECT_EQ(centerTableRow(c, false, "10.0.0.5", 50051)[3], "EDGE");

    gt::ParamWithPose p;
    EXPECT_EQ(discoveryRuleAlgorithmType(p), 0);
    // A type of 0 counts as unset. The order of preference is an enabled switch with a type, then
    // the first params entry with a type, then the first switch even if disabled. The two changes
    // below move the answer from 4 to 2 and then to 5.
    p.switches = {{4, false}, {0, true}};
    p.params = {{0, "{}"}, {6, "{}"}};
    EXPECT_EQ(discoveryRuleAlgorithmType(p), 4); // enabled switch of type 0, first entry 0: the first switch
    p.params.front().algorithm_type = 2;
    EXPECT_EQ(discoveryRuleAlgorithmType(p), 2);
    p.switches[1].algorithm_type = 5;
    EXPECT_EQ(discoveryRuleAlgorithmType(p), 5);
}

TEST_F(DiscoveryFixture, LoopbackSearchFindsTheCenterAndCachesItsCamerasWithoutADialog) {
    rq6test::FakeCenterOptions o;
    o.groups = 2;
    rq6test::FakeCenter fake(o);
    // The center must be running first, because the announcement carries the port it was given.
    ASSERT_TRUE(fake.start());
    rq6test::FakeCenterAnnouncement self;
    self.deviceId = "center-a";
    self.grpcPort = fake.port();
    rq6test::FakeDiscoveryResponder responder(self);
    // Port 0 lets the system choose a free one; the searches below read it back from the
    // responder.
    ASSERT_TRUE(responder.start("127.0.0.1", 0));

    // No dialog takes the result: the cameras are cached all the same.
    service->search(QStringLiteral(" 127.0.0.1;127.0.0.1 "), quint16(responder.port()), 300, nullptr);
    ASSERT_TRUE(waitUntil([&] { return !fetched.empty(); }));
    // The address typed twice is probed once, followed by the fixture's local broadcast and the
    // global one. Those two are refused by the fixture's probe.
    EXPECT_EQ(probedTargets, (std::vector<std::string>{"127.0.0.1", "127.255.255.254", "255.255.255.255"}));
    ASSERT_EQ(fetched[0].size(), 1u);
    const CenterCameraRecord &r = fetched[0][0];
    EXPECT_EQ(r.info.device_id, "center-a");
    EXPECT_EQ(r.status.code, 0);
    EXPECT_EQ(r.cameraGroups.size(), 2u);
    EXPECT_EQ(r.algorithmTypes.size(), 2);
    EXPECT_EQ(service->centerCameraCache().size(), 1u);
    EXPECT_EQ(count("[INFO] 左栏已缓存 1 个中台的 2 台相机"), 1);

    std::vector<gt::CenterInfo> shown;
    // The callback writes to these locals by reference, so the test waits for done before it reads
    // them or leaves.
    bool done = false;
    service->search(QStringLiteral("127.0.0.1"), quint16(responder.port()), 300,
                    [&](const std::vector<gt::CenterInfo> &c) { shown = c, done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].grpc_port, fake.port());
}

TEST_F(DiscoveryFixture, AnUnreachableCenterGivesAFailedRecordWithoutGroups) {
    // One center has no host and the other has port 0. Each still gets a record in the result, so
    // a failure shows as status -1 rather than as a missing element.
    const auto records = fetchCenterCameraRecords({center("x", "", 50051), center("y", "127.0.0.1", 0)});
    ASSERT_EQ(records.size(), 2u);
    for (const auto &r : records) {
        EXPECT_EQ(r.status.code, -1);
        EXPECT_TRUE(r.cameraGroups.empty());
    }
}

TEST_F(DiscoveryFixture, AnnouncementsFetchOnceAndConnectAtMostOncePerCenter) {
    const int listenPort = freeUdpPort();
    ASSERT_GT(listenPort, 0);
    ASSERT_TRUE(service->startAnnouncementListener(quint16(listenPort)));
    EXPECT_EQ(count("[INFO] 已监听中台公告 UDP"), 1);
    EXPECT_TRUE(service->startAnnouncementListener(quint16(listenPort))); // same port: kept
    EXPECT_EQ(count("[INFO] 已监听中台公告 UDP"), 1);

    rq6test::FakeCenterAnnouncement a;
    a.deviceId = "announcer";
    a.grpcPort = 50999;
    rq6test::FakeAnnouncer announcer(a);
    ASSERT_TRUE(announcer.start("127.0.0.1", listenPort, 20));
    // Waiting for at least five sends ensures the same announcement was repeated; otherwise a
    // single fetch would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return announcer.sent() >= 5 && !fetched.empty(); }));
    // The condition is never true, so this simply lets events run for the given time, giving an
    // unwanted second fetch the chance to appear.
    waitUntil([] { return false; }, 200);
    EXPECT_EQ(fetched.size(), 1u);
    ASSERT_EQ(connects.size(), 1u);
    EXPECT_EQ(connects[0].second, 50999);
    EXPECT_EQ(count("[INFO] 监听到中台公告 127.0.0.1:50999 (announcer)"), 1);
    announcer.stop();

    // A second center while connected: its cameras are read, nothing connects and nothing is said.
    busy = true;
    // The device id stays "announcer" and only the port changes, yet a second fetch follows: a
    // center is told apart by its address and port, not by its id.
    a.grpcPort = 50998;
    rq6test::FakeAnnouncer other(a);
    ASSERT_TRUE(other.start("127.0.0.1", listenPort, 20));
    ASSERT_TRUE(waitUntil([&] { return fetched.size() == 2; }));
    other.stop();
    EXPECT_EQ(connects.size(), 1u);
    EXPECT_EQ(count("[INFO] 监听到中台公告"), 1);

    // A third one while the user's center is retried: cached, and the log says how to reach it.
    retried = QStringLiteral("10.0.0.5:50051");
    // Called directly, without a UDP packet. busy is still true, so the retried choice is what
    // makes the difference between this log line and the silence before. An empty id is shown as
    // an unnamed center.
    service->onCenterAnnounced(center("", "127.0.0.1", 50997));
    EXPECT_EQ(connects.size(), 1u);
    EXPECT_EQ(count("[INFO] 中台 127.0.0.1:50997 (未命名中台) 发来公告：点击左栏中它的卡片即可连接；所选中台 10.0.0.5:50051 仍在重连"), 1);
    retried.clear();

    // After a disconnect the same center is never acted upon again.
    busy = false;
    // Port 50998 was already seen while busy. Although nothing holds the connection now, a known
    // center is not offered again, so a disconnect is not undone by the next announcement.
    service->onCenterAnnounced(center("announcer", "127.0.0.1", 50998));
    EXPECT_EQ(connects.size(), 1u);
}

TEST_F(DiscoveryFixture, UnusableAnnouncementsAreIgnoredAndTheCenterSetIsCapped) {
    // Replaces the network read with empty records, one per center, so that the many made-up
    // centers below are never contacted.
    service->readCameras = [](const std::vector<gt::CenterInfo> &c) {
        return std::vector<CenterCameraRecord>(c.size());
    };
    busy = true;
    // An unspecified address, a blank one, and ports on either side of the valid range. 65536
    // would become 0 if narrowed to 16 bits, so the range has to be checked on the wider value.
    for (const auto &c : {center("a", "0.0.0.0", 50051), center("a", " ", 50051), center("a", "10.0.0.1", 0),
                          center("a", "10.0.0.1", 65536)})
        service->onCenterAnnounced(c);
    EXPECT_EQ(service->announcedCenterCount(), 0);
    // Id and address stay the same while the port runs from 1 upwards, so each counts as a new
    // center. The ten beyond the cap are dropped with one warning in total, not one each.
    for (int i = 0; i < CenterDiscoveryService::kMaxAnnouncedCenters + 10; ++i)
        service->onCenterAnnounced(center("forged", "10.7.0.1", 1 + i));
    EXPECT_EQ(service->announcedCenterCount(), CenterDiscoveryService::kMaxAnnouncedCenters);
    EXPECT_EQ(count("[WARN] 中台公告来源过多"), 1);
}

TEST_F(DiscoveryFixture, AnAnnouncedConnectWritesNoSettings) {
    rq6test::FakeCenter fake;
    ASSERT_TRUE(fake.start());
    LiveConnection connection(runner, {});
    service->onCenterAnnounced(center("c", "127.0.0.1", fake.port()));
    ASSERT_EQ(connects.size(), 1u);
    // The final false keeps this connect out of the settings; the later call leaves the argument
    // out, and its port is stored.
    connection.connectCenter(connects[0].first, connects[0].second, QString(), false);
    ASSERT_TRUE(waitUntil([&] { return connection.centerConnected; }));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("center/host")));
    EXPECT_FALSE(QSettings().contains(QStringLiteral("center/port")));
    connection.disconnectCenter();
    connection.connectCenter(connects[0].first, connects[0].second, QString()); // a user's connect remembers
    ASSERT_TRUE(waitUntil([&] { return connection.centerConnected; }));
    EXPECT_EQ(QSettings().value(QStringLiteral("center/port")).toInt(), fake.port());
    // connection is local and is destroyed before TearDown runs, so its calls are cancelled and
    // the runner is shut down while it still exists. TearDown then shuts the runner down a second
    // time.
    connection.cancelCalls();
    runner.shutdown();
}

TEST_F(DiscoveryFixture, ATakenPortLeavesTheListenerOff) {
    const int port = freeUdpPort();
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_ANY);
    a.sin_port = htons(quint16(port));
    // Holding the port on all interfaces makes the listener's own bind fail.
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    EXPECT_FALSE(service->startAnnouncementListener(quint16(port)));
    // Port 0 stands for a listener that is off.
    EXPECT_EQ(service->announcementPort(), 0);
    EXPECT_EQ(count("[WARN] 中台公告监听启动失败 UDP"), 1);
    // The field finishing its edit again and a search try the same port: still taken, not said again.
    EXPECT_FALSE(service->startAnnouncementListener(quint16(port)));
    EXPECT_FALSE(service->startAnnouncementListener(quint16(port)));
    EXPECT_EQ(count("[WARN] 中台公告监听启动失败 UDP"), 1);
    ::close(fd);
    // Once free it listens; taken again later, it is said again.
    ASSERT_TRUE(service->startAnnouncementListener(quint16(port)));
    EXPECT_EQ(service->announcementPort(), port);
    // Releases the port so that the plain socket below can take it again.
    service->stopAnnouncementListener();
    const int again = ::socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(again, 0);
    ASSERT_EQ(::bind(again, reinterpret_cast<sockaddr *>(&a), sizeof(a)), 0);
    EXPECT_FALSE(service->startAnnouncementListener(quint16(port)));
    // The successful start in between ended the silence about this port, so the new failure is
    // logged and the count goes from 1 to 2.
    EXPECT_EQ(count("[WARN] 中台公告监听启动失败 UDP"), 2);
    ::close(again);
}
