#pragma once

// Finding centers over UDP: a one-shot probe that asks and collects the replies, and a listener for the
// announcements that centers send unasked. Both hand out CenterInfo records.

#include "client/GrpcTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace algPlatformGrpc {

struct CenterDiscoveryOptions {
    uint16_t port = 50052;    // destination port of a probe; local port of the listener
    int32_t timeout_ms = 800; // how long a probe collects replies
    int32_t interval_ms = 2000;
    std::string address = "255.255.255.255"; // destination of a probe
    bool enabled = true;
    std::vector<std::string> addresses;
};

// Where a probe is sent: a dotted IPv4 address and a port.
struct DiscoveryTarget {
    std::string address;
    uint16_t port = 0;
};

// The options' address when it reads as a dotted IPv4 address; the limited broadcast address for an empty
// address, "auto" in any case, or anything else (host names are not resolved).
DiscoveryTarget makeDiscoveryTarget(const CenterDiscoveryOptions &options);

// "device_id|ip|grpc_port": one center however often it answers.
std::string makeCenterKey(const algPlatform::GrpcTypes::CenterInfo &center);

// "localhost", "127.0.0.1" or anything beginning with "127.", in any case.
bool isLoopbackHost(const std::string &host);

// A center that does not know its own address says so ("", "auto", "0.0.0.0"), and one that only knows its
// loopback name is no use to a client elsewhere: both take the address the datagram came from. `sender` is that
// address as dotted text, empty when unknown.
void applySenderFixup(algPlatform::GrpcTypes::CenterInfo &center, const std::string &sender);

// A reply or announcement: "RQ6_CENTER_DISCOVERY_RESPONSE|" and a JSON object with all seven members valid. The
// output is written only for a valid datagram.
bool parseCenterDiscoveryReply(const std::string &datagram, algPlatform::GrpcTypes::CenterInfo &center);

class CenterDiscovery {
public:
    using Callback = std::function<void(const algPlatform::GrpcTypes::CenterInfo &)>;

    CenterDiscovery();
    ~CenterDiscovery(); // stops the listener
    CenterDiscovery(const CenterDiscovery &) = delete;
    CenterDiscovery &operator=(const CenterDiscovery &) = delete;

    // Sends one request to the options' target and collects replies for timeout_ms; each center is listed once,
    // in the order of its first reply. False when no socket could be set up (or anything threw; the list is then
    // empty). Blocks for up to timeout_ms and touches no listener state, so probes may run beside the listener.
    bool probeOnce(const CenterDiscoveryOptions &options, std::vector<algPlatform::GrpcTypes::CenterInfo> &centers);

    // Called on the listener thread, with no lock held, for every valid announcement, repeats included. May be
    // replaced while the listener runs. An exception it throws is swallowed.
    void setCallback(Callback callback);

    // Listens on the options' port on every local address. True when listening, also when it already was: a
    // running listener keeps its socket and only takes the new options.
    bool start(const CenterDiscoveryOptions &options);
    // Ends the listener thread (it notices within 200 ms) and closes the socket. Never from inside the callback.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace algPlatformGrpc
