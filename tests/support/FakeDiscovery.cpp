#include "support/FakeDiscovery.h"

#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

namespace rq6test {

namespace {

constexpr char kRequest[] = "RQ6_CENTER_DISCOVERY_REQUEST";

// Accepts numeric IPv4 text only, so a name such as localhost gives false. The port must already
// lie between 0 and 65535, because the cast keeps just the low 16 bits.
bool makeAddress(const std::string &host, int port, sockaddr_in &address) {
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    return ::inet_pton(AF_INET, host.c_str(), &address.sin_addr) == 1;
}

// Loopback only: the fake center never talks to the network.
bool isLoopback(const sockaddr_in &address) { return (ntohl(address.sin_addr.s_addr) >> 24) == 127; }

} // namespace

std::string centerAnnouncementDatagram(const FakeCenterAnnouncement &a) {
    const nlohmann::json object = {{"type", "rq6_center"}, {"device_id", a.deviceId}, {"mode", a.mode},
                                   {"ip", a.ip},           {"grpc_port", a.grpcPort}, {"version", a.version},
                                   {"uptime_ms", a.uptimeMs}};
    return "RQ6_CENTER_DISCOVERY_RESPONSE|" + object.dump();
}

FakeDiscoveryResponder::FakeDiscoveryResponder(FakeCenterAnnouncement announcement)
    : announcement(std::move(announcement)) {}

FakeDiscoveryResponder::~FakeDiscoveryResponder() { stop(); }

// Port 0 lets the system choose a free port. On failure no thread runs and no socket stays open.
bool FakeDiscoveryResponder::start(const std::string &host, int port) {
    // Ends an earlier run first; assigning to a thread that is still joinable would terminate the
    // process.
    stop();
    sockaddr_in local{};
    if (!makeAddress(host, port, local) || !isLoopback(local)) return false;
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    socklen_t length = sizeof(local);
    if (::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof(local)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        ::close(fd);
        fd = -1;
        return false;
    }
    // Read back from the socket, so it holds the real port even when 0 was requested.
    boundPort = ntohs(local.sin_port);
    // Must be cleared before the thread starts, or run would return at once.
    stopping = false;
    thread = std::thread([this] { run(); });
    return true;
}

// Joining before closing keeps the thread from polling a descriptor that is closed or already
// reused. Calling it again does nothing more.
void FakeDiscoveryResponder::stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) ::close(fd);
    fd = -1;
}

void FakeDiscoveryResponder::run() {
    // Built once, so later changes to the announcement show only after a restart.
    const std::string reply = centerAnnouncementDatagram(announcement);
    char buffer[2048];
    while (!stopping) {
        pollfd p{fd, POLLIN, 0};
        // The 50 ms timeout bounds how long stop waits when no request arrives.
        if (::poll(&p, 1, 50) <= 0) continue;
        sockaddr_in sender{};
        socklen_t length = sizeof(sender);
        const ssize_t n = ::recvfrom(fd, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&sender), &length);
        // The terminating zero is not part of the request: exactly 28 bytes must arrive, so even a
        // trailing line break makes it ignored.
        if (n != ssize_t(sizeof(kRequest) - 1) || std::memcmp(buffer, kRequest, sizeof(kRequest) - 1) != 0) continue;
        if (!isLoopback(sender)) continue;
        if (::sendto(fd, reply.data(), reply.size(), 0, reinterpret_cast<const sockaddr *>(&sender), length) ==
            ssize_t(reply.size()))
            ++answered;
    }
}

FakeAnnouncer::FakeAnnouncer(FakeCenterAnnouncement announcement) : announcement(std::move(announcement)) {}

FakeAnnouncer::~FakeAnnouncer() { stop(); }

// Needs a real port and a positive interval, unlike the responder, which accepts port 0.
bool FakeAnnouncer::start(const std::string &host, int port, int intervalMs) {
    stop();
    sockaddr_in target{};
    if (!makeAddress(host, port, target) || !isLoopback(target) || port <= 0 || intervalMs <= 0) return false;
    fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    stopping = false;
    // The target is captured by value because the thread outlives this call. The first datagram
    // goes out at once; count tells how many were sent, not how many were received.
    thread = std::thread([this, target, intervalMs] {
        const std::string datagram = centerAnnouncementDatagram(announcement);
        while (!stopping) {
            if (::sendto(fd, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr *>(&target),
                         sizeof(target)) == ssize_t(datagram.size()))
                ++count;
            const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(intervalMs);
            // Sleeps in slices of at most 20 ms, so stop need not wait out a long interval.
            while (!stopping && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(std::min(intervalMs, 20)));
        }
    });
    return true;
}

void FakeAnnouncer::stop() {
    stopping = true;
    if (thread.joinable()) thread.join();
    if (fd >= 0) ::close(fd);
    fd = -1;
}

} // namespace rq6test
