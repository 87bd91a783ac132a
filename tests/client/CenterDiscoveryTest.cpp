#include "client/CenterDiscovery.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>

namespace gt = algPlatform::GrpcTypes;
using algPlatformGrpc::CenterDiscovery;
using algPlatformGrpc::CenterDiscoveryOptions;

namespace {

// The body is appended unchecked, so callers can also pass broken JSON, an array or nothing at
// all.
std::string reply(const std::string &json) {
    return "RQ6_CENTER_DISCOVERY_RESPONSE|" + json;
}

// A center's JSON object: valid defaults with some members replaced by raw JSON values, or left out (nullopt).
std::string centerObject(const std::map<std::string, std::optional<std::string>> &changes,
                         const std::string &extra = "") {
    // The array fixes the order of the members. A key in changes that is not listed here has no
    // effect; additional members go through extra, which must bring its own leading comma.
    static const std::pair<const char *, const char *> defaults[] = {
        {"type", R"("rq6_center")"}, {"device_id", R"("c1")"},  {"mode", "1"},           {"ip", R"("10.0.0.7")"},
        {"grpc_port", "50051"},      {"version", R"("1.4.2")"}, {"uptime_ms", "123456"},
    };
    std::string json;
    for (const auto &[key, value] : defaults) {
        const auto changed = changes.find(key);
        if (changed != changes.end() && !changed->second) continue;
        // The brace goes before the first member actually written, not before "type", so leaving
        // out "type" still gives a valid object that starts with {"device_id":"c1".
        json += std::string(json.empty() ? "{" : ",") + '"' + key +
                "\":" + (changed != changes.end() ? *changed->second : std::string(value));
    }
    return json + extra + "}";
}

// Adds quotes but escapes nothing, so a JSON escape or a raw byte in value reaches the parser
// exactly as the test wrote it.
std::string text(const std::string &value) {
    return '"' + value + '"';
}

std::string centerJson(const std::string &deviceId, const std::string &ip, int port = 50051) {
    return centerObject({{"device_id", text(deviceId)}, {"ip", text(ip)}, {"grpc_port", std::to_string(port)}});
}

// A UDP socket on 127.0.0.1 with a port of the system's choice: the test's stand-in for a center.
class LoopbackPeer {
public:
    LoopbackPeer()
        : fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
        // Port 0 lets the system pick a free one, which keeps tests that run in parallel from
        // colliding.
        sockaddr_in local = address("127.0.0.1", 0);
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)) != 0)
            throw std::runtime_error("cannot bind a loopback UDP socket");
        // Only after the bind does the socket have a real port; getsockname reads it back, and it
        // arrives in network byte order.
        socklen_t length = sizeof(local);
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
        port = ntohs(local.sin_port);
    }
    ~LoopbackPeer() { ::close(fd); }

    // Takes the port in host byte order and the address as dotted IPv4 text, since inet_pton does
    // no name lookup.
    static sockaddr_in address(const char *ip, uint16_t port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        ::inet_pton(AF_INET, ip, &a.sin_addr);
        return a;
    }

    // Each call sends one datagram, and the result is not checked: a failed send shows up later as
    // a missing entry or a timed-out wait.
    void sendTo(const sockaddr_in &to, const std::string &datagram) const {
        ::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&to), sizeof(to));
    }

    // The next datagram and its sender, or false after timeoutMs.
    bool receive(std::string &datagram, sockaddr_in &from, int timeoutMs) const {
        pollfd entry{fd, POLLIN, 0};
        // Zero means the time ran out and a negative value an error; both count as nothing
        // received, so recvfrom below does not block a test forever.
        if (::poll(&entry, 1, timeoutMs) <= 0) return false;
        char buffer[4096];
        socklen_t length = sizeof(from);
        const ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (n < 0) return false;
        // The length is passed explicitly because the buffer has no terminator and a datagram may
        // contain NUL bytes.
        datagram.assign(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd;
    uint16_t port = 0;
};

// A port that was free a moment ago, for the listener, which binds every local address.
uint16_t freeUdpPort() {
    // Closing the socket gives the port back, so another process can take it before the caller
    // binds. Callers must be ready to retry with a new port.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local = LoopbackPeer::address("0.0.0.0", 0);
    ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local));
    socklen_t length = sizeof(local);
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

TEST(CenterDiscoveryReply, AcceptsOnlyWellFormedCenters) {
    // Base for the two size cases. Its reply takes 149 bytes, so 1899 spaces make 2048 and 1900
    // make 2049. Trailing spaces are legal JSON whitespace, which leaves the length as the only
    // difference between acceptance and refusal.
    const std::string padded = centerJson("pad", "10.0.0.9");
    struct Case {
        const char *name;
        // A std::string rather than a C string, because some cases carry NUL bytes that would
        // otherwise cut the datagram short.
        std::string datagram;
        bool valid;
    };
    const Case cases[] = {
        {"complete", reply(centerJson("c1", "10.0.0.7")), true},
        {"extra members ignored", reply(centerObject({}, R"(,"zone":"A")")), true},
        {"empty ip and version", reply(centerObject({{"ip", text("")}, {"version", text("")}})), true},
        {"bytes above 0x7F allowed", reply(centerJson("中台-1", "10.0.0.7")), true},
        {"port 65535", reply(centerObject({{"grpc_port", "65535"}})), true},
        {"mode 0, uptime 0", reply(centerObject({{"mode", "0"}, {"uptime_ms", "0"}})), true},
        {"largest uptime", reply(centerObject({{"uptime_ms", "18446744073709551615"}})), true},
        {"128-byte device id", reply(centerJson(std::string(128, 'd'), "10.0.0.7")), true},
        {"exactly 2048 bytes", reply(padded + std::string(2048 - reply(padded).size(), ' ')), true},
        {"2049 bytes", reply(padded + std::string(2049 - reply(padded).size(), ' ')), false},
        {"no prefix", centerJson("c1", "10.0.0.7"), false},
        {"prefix without bar", "RQ6_CENTER_DISCOVERY_RESPONSE" + centerJson("c1", "10.0.0.7"), false},
        {"request text", "RQ6_CENTER_DISCOVERY_REQUEST", false},
        {"nothing after the bar", reply(""), false},
        {"not JSON", reply("{\"type\":"), false},
        {"JSON array", reply("[1,2]"), false},
        {"wrong type", reply(centerObject({{"type", text("rq6_camera")}})), false},
        {"33-byte type", reply(centerObject({{"type", text(std::string(33, 't'))}})), false},
        {"missing type", reply(centerObject({{"type", std::nullopt}})), false},
        {"missing uptime", reply(centerObject({{"uptime_ms", std::nullopt}})), false},
        {"missing version", reply(centerObject({{"version", std::nullopt}})), false},
        {"mode 2", reply(centerObject({{"mode", "2"}})), false},
        {"mode as boolean", reply(centerObject({{"mode", "true"}})), false},
        {"port with a fraction", reply(centerObject({{"grpc_port", "50051.0"}})), false},
        {"port with an exponent", reply(centerObject({{"grpc_port", "5e4"}})), false},
        {"port 0", reply(centerObject({{"grpc_port", "0"}})), false},
        {"port 65536", reply(centerObject({{"grpc_port", "65536"}})), false},
        {"port as text", reply(centerObject({{"grpc_port", text("50051")}})), false},
        {"negative uptime", reply(centerObject({{"uptime_ms", "-1"}})), false},
        {"uptime beyond 64 bits", reply(centerObject({{"uptime_ms", "18446744073709551616"}})), false},
        {"empty device id", reply(centerJson("", "10.0.0.7")), false},
        {"129-byte device id", reply(centerJson(std::string(129, 'd'), "10.0.0.7")), false},
        {"device id as number", reply(centerObject({{"device_id", "7"}})), false},
        {"256-byte ip", reply(centerJson("c1", std::string(256, '1'))), false},
        {"129-byte version", reply(centerObject({{"version", text(std::string(129, 'v'))}})), false},
        {"control byte in device id", reply(centerJson("c\\u0001", "10.0.0.7")), false},
        {"DEL in ip", reply(centerJson("c1", "10.0.0.7\x7F")), false},
        {"bytes that are not UTF-8", reply(centerJson("\xb2\xe2-\xff", "10.0.0.7")), true},
        {"byte above 0x7F outside a string", reply(centerJson("c1", "10.0.0.7") + "\xb2"), false},
        {"NUL followed by garbage", reply(centerJson("c1", "10.0.0.7")) + std::string(1, '\0') + "]]}garbage", false},
        {"NUL at the end", reply(centerJson("c1", "10.0.0.7")) + std::string(1, '\0'), false},
        {"NUL inside a string", reply(centerJson(std::string("c\0", 2) + "1", "10.0.0.7")), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        gt::CenterInfo center;
        // A marker value: a refused datagram must leave the caller's object as it was.
        center.device_id = "untouched";
        EXPECT_EQ(algPlatformGrpc::parseCenterDiscoveryReply(c.datagram, center), c.valid);
        if (!c.valid) {
            EXPECT_EQ(center.device_id, "untouched");
        }
    }

    // Bytes from 0x80 up are kept as they came, next to escapes of any character.
    gt::CenterInfo local;
    ASSERT_TRUE(algPlatformGrpc::parseCenterDiscoveryReply(
        reply(centerObject({{"device_id", text("\xb2\xe2\\ue0b2\\\\ue0b2\xe4\xb8\xad")}})), local));
    EXPECT_EQ(local.device_id, "\xb2\xe2\xee\x82\xb2\\ue0b2\xe4\xb8\xad");

    gt::CenterInfo center;
    // Port 50061 differs from the helper's default, so the check below proves that the value was
    // read from this datagram.
    ASSERT_TRUE(algPlatformGrpc::parseCenterDiscoveryReply(reply(centerJson("c1", "10.0.0.7", 50061)), center));
    EXPECT_EQ(center.device_id, "c1");
    EXPECT_EQ(center.mode, 1);
    EXPECT_EQ(center.ip, "10.0.0.7");
    EXPECT_EQ(center.grpc_port, 50061);
    EXPECT_EQ(center.version, "1.4.2");
    EXPECT_EQ(center.uptime_ms, 123456u);
}

TEST(CenterDiscoveryTarget, UnreadableAddressesGoToTheLimitedBroadcast) {
    const std::pair<const char *, const char *> cases[] = {
        {"", "255.255.255.255"},          {"auto", "255.255.255.255"},
        {"AuTo", "255.255.255.255"},      {"center.local", "255.255.255.255"},
        {"10.0.0", "255.255.255.255"},    {" 10.0.0.5", "255.255.255.255"},
        {"10.0.0.255", "10.0.0.255"},     {"127.0.0.1", "127.0.0.1"},
        {"192.168.1.20", "192.168.1.20"},
    };
    for (const auto &[address, expected] : cases) {
        CenterDiscoveryOptions options;
        options.address = address;
        options.port = 40123;
        const auto target = algPlatformGrpc::makeDiscoveryTarget(options);
        EXPECT_EQ(target.address, expected) << "address '" << address << "'";
        EXPECT_EQ(target.port, 40123);
    }
}

TEST(CenterDiscoverySender, FixesUpUnusableAddresses) {
    struct Case {
        const char *replyIp;
        const char *sender;
        const char *expected;
    };
    const Case cases[] = {
        {"", "10.0.0.8", "10.0.0.8"},
        {"auto", "10.0.0.8", "10.0.0.8"},
        {"AUTO", "10.0.0.8", "10.0.0.8"},
        {"0.0.0.0", "10.0.0.8", "10.0.0.8"},
        {"127.0.0.1", "10.0.0.8", "10.0.0.8"},
        {"localhost", "10.0.0.8", "10.0.0.8"},
        {"127.1.2.3", "10.0.0.8", "10.0.0.8"},
        {"10.0.0.99", "10.0.0.8", "10.0.0.99"},  // an ordinary address stays, even when it differs
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"}, // loopback to loopback stays
        {"localhost", "127.0.0.1", "localhost"},
        {"auto", "127.0.0.1", "127.0.0.1"},
        {"auto", "", "auto"}, // sender unknown
        {"", "0.0.0.0", ""},
    };
    for (const Case &c : cases) {
        gt::CenterInfo center;
        center.ip = c.replyIp;
        algPlatformGrpc::applySenderFixup(center, c.sender);
        EXPECT_EQ(center.ip, c.expected) << "reply '" << c.replyIp << "' from '" << c.sender << "'";
    }
    // The name is matched without regard to case, while a numeric host must be a full address in
    // 127.x.x.x; "127" alone does not count.
    EXPECT_TRUE(algPlatformGrpc::isLoopbackHost("LocalHost"));
    EXPECT_FALSE(algPlatformGrpc::isLoopbackHost("128.0.0.1"));
    EXPECT_FALSE(algPlatformGrpc::isLoopbackHost("127"));

    // The key joins device id, ip and port, so it depends on whether the ip has already been fixed
    // up. The socket tests below compare keys taken after the fix-up.
    gt::CenterInfo center;
    center.device_id = "c1";
    center.ip = "10.0.0.7";
    center.grpc_port = 50051;
    EXPECT_EQ(algPlatformGrpc::makeCenterKey(center), "c1|10.0.0.7|50051");
}

TEST(CenterDiscoveryProbe, ListsEachCenterOnceWithFixedUpAddresses) {
    LoopbackPeer center;
    // Valid JSON followed by 2100 spaces exceeds the 2048-byte limit, so "long" must not appear in
    // the result.
    const std::string tooLong = reply(centerJson("long", "10.0.0.5")) + std::string(2100, ' ');
    const std::string padded = reply(centerJson("edge", "10.0.0.6"));
    // Exactly 2047 bytes in total, close under the limit, so "edge" must arrive whole and be
    // listed.
    const std::string longest = padded + std::string(2047 - padded.size(), ' ');
    std::string request;
    // probeOnce blocks while it listens, so the center has to answer from a second thread.
    std::thread responder([&] {
        sockaddr_in client{};
        // The wait is bounded so that the thread ends, and the join below returns, even if no
        // request ever comes.
        if (!center.receive(request, client, 5000)) return;
        for (const std::string &datagram : {
                 reply(centerJson("a", "auto")),
                 std::string("hello"),
                 reply(centerJson("a", "auto")), // the same center again: listed once
                 reply(centerJson("b", "10.1.2.3")),
                 tooLong,
                 reply(centerJson("c", "")),
                 reply(centerJson("b", "10.1.2.3", 50061)), // another port is another center
                 reply(centerJson("d", "localhost")),
                 longest,
             })
            center.sendTo(client, datagram);
    });

    CenterDiscovery discovery;
    CenterDiscoveryOptions options;
    options.address = "127.0.0.1";
    options.port = center.port;
    options.timeout_ms = 600;
    // Starts with a stale entry to show that the probe replaces the caller's list instead of
    // adding to it.
    std::vector<gt::CenterInfo> found{gt::CenterInfo{}};
    const auto started = std::chrono::steady_clock::now();
    EXPECT_TRUE(discovery.probeOnce(options, found));
    const auto elapsed = std::chrono::steady_clock::now() - started;
    // The thread writes request, so it may be read only after this join.
    responder.join();

    EXPECT_EQ(request, "RQ6_CENTER_DISCOVERY_REQUEST");
    std::vector<std::string> keys;
    for (const auto &c : found) keys.push_back(algPlatformGrpc::makeCenterKey(c));
    // Centers are listed in order of first arrival. The duplicate "a", the "hello" text and the
    // oversized datagram leave no entry, while "b" appears twice because its ports differ.
    EXPECT_EQ(keys, (std::vector<std::string>{"a|127.0.0.1|50051", "b|10.1.2.3|50051", "c|127.0.0.1|50051",
                                              "b|10.1.2.3|50061", "d|localhost|50051", "edge|10.0.0.6|50051"}));
    // The 50 ms below the configured 600 ms leave room for timer inaccuracy.
    EXPECT_GE(elapsed, std::chrono::milliseconds(550)); // it listens for its whole time
}

TEST(CenterDiscoveryProbe, ZeroTimeoutSendsAndReturnsAtOnce) {
    LoopbackPeer center;
    CenterDiscovery discovery;
    CenterDiscoveryOptions options;
    options.address = "127.0.0.1";
    options.port = center.port;
    options.timeout_ms = 0;
    std::vector<gt::CenterInfo> found(2);
    // Success means that the request went out; finding no center is not a failure.
    EXPECT_TRUE(discovery.probeOnce(options, found));
    EXPECT_TRUE(found.empty());
    std::string request;
    sockaddr_in from{};
    // No second thread is needed here: the peer was bound before the probe, so the request waits
    // in its socket buffer until it is read.
    EXPECT_TRUE(center.receive(request, from, 5000));
    EXPECT_EQ(request, "RQ6_CENTER_DISCOVERY_REQUEST");
}

// Collects what the listener delivers.
struct Deliveries {
    // Guards centers, which the listener's callback fills while the test thread waits.
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<gt::CenterInfo> centers;

    void add(const gt::CenterInfo &center) {
        std::lock_guard lock(mutex);
        centers.push_back(center);
        arrived.notify_all();
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // The predicate is checked before the first wait and after each wake-up, so deliveries
        // that came earlier are counted and spurious wake-ups do no harm. The result is false if
        // count is not reached within ten seconds.
        return arrived.wait_for(lock, std::chrono::seconds(10), [&] { return centers.size() >= count; });
    }
};

TEST(CenterDiscoveryListener, DeliversEveryAnnouncementAndStopsPromptly) {
    CenterDiscovery listener;
    Deliveries deliveries;
    bool thrown = false;
    // The center is recorded before the throw, so the first delivery still counts. The later ones
    // arrive only if the listener survives an exception from its callback.
    listener.setCallback([&](const gt::CenterInfo &center) {
        deliveries.add(center);
        if (!thrown) {
            thrown = true;
            throw std::runtime_error("a careless owner");
        }
    });
    CenterDiscoveryOptions options;
    bool started = false;
    // The port from freeUdpPort can be taken before the listener binds it, so each attempt asks
    // for a fresh one.
    for (int attempt = 0; attempt < 5 && !started; ++attempt) {
        options.port = freeUdpPort();
        started = listener.start(options);
    }
    ASSERT_TRUE(started);

    CenterDiscoveryOptions moved = options;
    // Any other valid port will do; 65535 wraps to 1 because adding one would give 0 in 16 bits.
    // Had the second start moved the socket, the announcements sent to the first port below would
    // not arrive.
    moved.port = static_cast<uint16_t>(options.port == 65535 ? 1 : options.port + 1);
    EXPECT_TRUE(listener.start(moved)); // already listening: keeps its socket

    LoopbackPeer center;
    const auto to = LoopbackPeer::address("127.0.0.1", options.port);
    const std::string announcement = reply(centerJson("a", "10.0.0.7"));
    center.sendTo(to, announcement);
    // Not an announcement, so the five datagrams sent here yield four deliveries.
    center.sendTo(to, "RQ6_CENTER_DISCOVERY_REQUEST");
    center.sendTo(to, announcement);
    center.sendTo(to, reply(centerJson("b", "0.0.0.0")));
    center.sendTo(to, announcement);
    ASSERT_TRUE(deliveries.waitFor(4));

    const auto stopping = std::chrono::steady_clock::now();
    listener.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopping, std::chrono::seconds(2));

    std::vector<std::string> keys;
    // Reads centers without the mutex, so this must stay after stop(), when no more callbacks are
    // expected.
    for (const auto &c : deliveries.centers) keys.push_back(algPlatformGrpc::makeCenterKey(c));
    EXPECT_EQ(keys, (std::vector<std::string>{"a|10.0.0.7|50051", "a|10.0.0.7|50051", "b|127.0.0.1|50051",
                                              "a|10.0.0.7|50051"}));

    // The socket is closed: the port can be bound again without address reuse.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Binds every local address, as the listener did, so a socket left open on this port would
    // make the bind fail.
    sockaddr_in local = LoopbackPeer::address("0.0.0.0", options.port);
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof(local)), 0);
    ::close(fd);
}

TEST(CenterDiscoveryListener, TakenPortFailsToStart) {
    LoopbackPeer holder; // bound without address reuse
    CenterDiscovery listener;
    CenterDiscoveryOptions options;
    options.port = holder.port;
    EXPECT_FALSE(listener.start(options));
    listener.stop(); // harmless when nothing runs
}

} // namespace
