#pragma once

// The UDP side of a fake center, on loopback only: a responder that answers discovery probes and an announcer that
// tells one address and port about the center every few milliseconds.

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace rq6test {

// What a center says about itself in a probe reply or an announcement.
struct FakeCenterAnnouncement {
    std::string deviceId = "fake-center";
    int mode = 1;
    std::string ip = "127.0.0.1";
    int grpcPort = 50051;
    std::string version = "1.0.0";
    std::uint64_t uptimeMs = 1000;
};

// "RQ6_CENTER_DISCOVERY_RESPONSE|" and the JSON object of the announcement.
std::string centerAnnouncementDatagram(const FakeCenterAnnouncement &announcement);

// Answers every "RQ6_CENTER_DISCOVERY_REQUEST" that reaches host:port with the reply datagram, sent back to the
// sender. Port 0 picks a free one.
class FakeDiscoveryResponder {
public:
    explicit FakeDiscoveryResponder(FakeCenterAnnouncement announcement);
    ~FakeDiscoveryResponder();
    FakeDiscoveryResponder(const FakeDiscoveryResponder &) = delete;
    FakeDiscoveryResponder &operator=(const FakeDiscoveryResponder &) = delete;

    bool start(const std::string &host = "127.0.0.1", int port = 0);
    void stop();
    int port() const { return boundPort; }
    int probesAnswered() const { return answered.load(); }

private:
    void run();
    FakeCenterAnnouncement announcement;
    int fd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> answered{0};
    std::thread thread;
};

// Sends the announcement to host:port every intervalMs until stopped (the first one at once).
class FakeAnnouncer {
public:
    explicit FakeAnnouncer(FakeCenterAnnouncement announcement);
    ~FakeAnnouncer();
    FakeAnnouncer(const FakeAnnouncer &) = delete;
    FakeAnnouncer &operator=(const FakeAnnouncer &) = delete;

    bool start(const std::string &host, int port, int intervalMs);
    void stop();
    int sent() const { return count.load(); }

private:
    FakeCenterAnnouncement announcement;
    int fd = -1;
    std::atomic<bool> stopping{false};
    std::atomic<int> count{0};
    std::thread thread;
};

} // namespace rq6test
