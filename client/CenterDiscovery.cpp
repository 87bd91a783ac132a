/*
 * Sends a discovery request over UDP and turns the datagrams that come back, or arrive unasked,
 * into CenterInfo records. Probe and listener share one path: waitReadable, then receiveCenter,
 * which parses the datagram strictly and then repairs its address from the sender. A probe lives
 * entirely in its caller's thread with its own socket and drops repeats by key. The listener runs
 * on a thread of its own and hands each record to a copy of the callback. Impl holds what the
 * owner and that thread share, and the order of steps in start() and stop() is what lets the
 * thread use the socket without a lock.
 */
#include "client/CenterDiscovery.h"

#include "outside/OutsideJson.h"
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

namespace algPlatformGrpc {
namespace gt = algPlatform::GrpcTypes;

namespace {

constexpr char kRequest[] = "RQ6_CENTER_DISCOVERY_REQUEST";
constexpr char kReplyPrefix[] = "RQ6_CENTER_DISCOVERY_RESPONSE|";
constexpr std::size_t kMaxDatagram = 2048;
// A receiver takes at most this much; anything longer is somebody else's traffic.
constexpr std::size_t kMaxReceived = kMaxDatagram - 1;
// Also the longest that an idle listener takes to notice a cleared listening flag, so it bounds
// how long stop() waits.
constexpr int kListenerWaitMs = 200;
constexpr char kLimitedBroadcast[] = "255.255.255.255";

std::string lowerAscii(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The unsigned parameter matters: where char is signed, a byte such as 0xE9 would be negative,
// compare below 0x20 and be refused as a control byte.
bool hasControlBytes(const std::string &text) {
    return std::any_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

// The JSON parser refuses bytes that are not UTF-8, but a center may send any bytes from 0x80 up inside its strings
// (a name in a local code page), and they are kept as they came. On their way through the parser each such byte b
// travels as the escaped private-use character base + b, from a block of 256 that no escape of the datagram uses,
// and is turned back afterwards.
class HighBytes {
public:
    // False when the datagram uses every block (no center does).
    bool shield(const std::string &json, std::string &out) {
        // Pure ASCII needs no shielding. base_ stays 0, which tells restore() to hand strings back
        // unchanged.
        if (std::none_of(json.begin(), json.end(), [](unsigned char c) { return c >= 0x80; })) {
            out = json;
            return true;
        }
        // One flag for each candidate block, indexed by the character's high byte minus
        // kFirstBlock.
        bool used[kLastBlock - kFirstBlock + 1] = {};
        for (std::size_t i = 0; i + 5 < json.size(); ++i) {
            // An escaped backslash followed by a plain "u" is matched here as well. That can only
            // mark a block as used without need, never miss one that is.
            if (json[i] != '\\' || json[i + 1] != 'u') continue;
            unsigned value = 0;
            if (std::sscanf(json.c_str() + i + 2, "%4x", &value) == 1 && value >> 8 >= kFirstBlock &&
                value >> 8 <= kLastBlock)
                used[(value >> 8) - kFirstBlock] = true;
        }
        const auto free = std::find(std::begin(used), std::end(used), false);
        if (free == std::end(used)) return false;
        base_ = (kFirstBlock + static_cast<unsigned>(free - std::begin(used))) << 8;

        out.clear();
        bool inString = false;
        for (std::size_t i = 0; i < json.size(); ++i) {
            const unsigned char c = static_cast<unsigned char>(json[i]);
            // High bytes outside a string are copied as they are, so the parser still refuses them
            // there.
            if (inString && c >= 0x80) {
                char escape[8];
                std::snprintf(escape, sizeof escape, "\\u%04x", base_ + c);
                out += escape;
                continue;
            }
            out += static_cast<char>(c);
            // Tracks whether the scan is inside a string. A backslash there takes its next
            // character along, so an escaped quote does not end the string.
            if (c == '"')
                inString = !inString;
            else if (inString && c == '\\' && i + 1 < json.size())
                out += json[++i];
        }
        return true;
    }

    // The bytes as they came, from a string that the parser gave back.
    std::string restore(const std::string &text) const {
        if (base_ == 0) return text;
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const unsigned char c0 = static_cast<unsigned char>(text[i]);
            // Every character from U+E000 to U+F8FF takes three bytes in UTF-8, so only a
            // three-byte lead can start a shielded byte.
            if ((c0 & 0xF0) == 0xE0 && i + 2 < text.size()) {
                const unsigned cp = (c0 & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
                                    (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
                if (cp >= base_ + 0x80 && cp <= base_ + 0xFF) {
                    out += static_cast<char>(cp - base_);
                    i += 2;
                    continue;
                }
            }
            out += static_cast<char>(c0);
        }
        return out;
    }

private:
    static constexpr unsigned kFirstBlock = 0xE0; // the private use area, U+E000 to U+F8FF
    static constexpr unsigned kLastBlock = 0xF8;
    // Set by shield() and needed by restore(), so one object must serve both for the same
    // datagram. 0 means nothing was shielded.
    unsigned base_ = 0;
};

bool readJsonString(const nlohmann::json &object, const char *key, std::size_t minBytes, std::size_t maxBytes,
                    const HighBytes &highBytes, std::string &out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return false;
    const std::string text = highBytes.restore(it->get_ref<const std::string &>());
    // The limits apply to the restored text, so a high byte counts as one byte and not as the
    // three of its shielded form.
    if (text.size() < minBytes || text.size() > maxBytes || hasControlBytes(text)) return false;
    out = text;
    return true;
}

// Only whole numbers written as such: a fraction or an exponent makes the parser store a float, which is refused.
bool readJsonInteger(const nlohmann::json &object, const char *key, uint64_t minValue, uint64_t maxValue,
                     uint64_t &out) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_number_integer()) return false;
    uint64_t value = 0;
    // The parser stores a number written without a minus sign as unsigned. Reading it as such
    // keeps the full 64-bit range that uptime_ms allows.
    if (it->is_number_unsigned()) {
        value = it->get<uint64_t>();
    } else {
        const auto signedValue = it->get<int64_t>();
        if (signedValue < 0) return false;
        value = static_cast<uint64_t>(signedValue);
    }
    if (value < minValue || value > maxValue) return false;
    out = value;
    return true;
}

bool parseReplyObject(const std::string &datagram, gt::CenterInfo &center) {
    // Without the terminating NUL that sizeof counts: 30 bytes.
    const std::size_t prefixLength = sizeof(kReplyPrefix) - 1;
    if (datagram.size() > kMaxDatagram || datagram.compare(0, prefixLength, kReplyPrefix) != 0) return false;
    if (datagram.size() == prefixLength) return false;
    // The whole datagram must parse: a NUL byte would end the parser's input and hide what follows it.
    if (datagram.find('\0') != std::string::npos) return false;
    HighBytes highBytes;
    std::string json;
    if (!highBytes.shield(datagram.substr(prefixLength), json)) return false;
    const auto object = rq6outside::parseJson(json);
    if (!object.is_object()) return false;

    std::string type;
    // Members gather here and move to the output only after the last check, so a refusal halfway
    // leaves the caller's record as it was.
    gt::CenterInfo parsed;
    uint64_t mode = 0, port = 0, uptime = 0;
    if (!readJsonString(object, "type", 1, 32, highBytes, type) || type != "rq6_center") return false;
    if (!readJsonString(object, "device_id", 1, 128, highBytes, parsed.device_id)) return false;
    if (!readJsonInteger(object, "mode", 0, 1, mode)) return false;
    if (!readJsonString(object, "ip", 0, 255, highBytes, parsed.ip)) return false;
    if (!readJsonInteger(object, "grpc_port", 1, 65535, port)) return false;
    if (!readJsonString(object, "version", 0, 128, highBytes, parsed.version)) return false;
    if (!readJsonInteger(object, "uptime_ms", 0, UINT64_MAX, uptime)) return false;
    parsed.mode = static_cast<int32_t>(mode);
    parsed.grpc_port = static_cast<int32_t>(port);
    parsed.uptime_ms = uptime;
    center = std::move(parsed);
    return true;
}

// A UDP socket, closed when its owner goes, whichever way it goes.
struct Socket {
    Socket() = default;
    ~Socket() { close(); }
    Socket(const Socket &) = delete;
    Socket &operator=(const Socket &) = delete;
    bool open() {
        // Opening again must not leak the descriptor already held.
        close();
        fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        return fd >= 0;
    }
    void close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
    // -1 when no socket is held.
    int fd = -1;
};

bool setFlag(int fd, int option) {
    const int on = 1;
    return ::setsockopt(fd, SOL_SOCKET, option, &on, sizeof(on)) == 0;
}

// Port 0 lets the system pick a free port, which is what a probe wants; the listener passes its
// fixed one.
bool bindAny(int fd, uint16_t port) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = htons(port);
    return ::bind(fd, reinterpret_cast<const sockaddr *>(&local), sizeof(local)) == 0;
}

enum class Wait { Readable, Quiet, Interrupted, Failed };

// poll reports error conditions unasked, so Readable can also mean a pending socket error. The
// receive that follows then fails and receiveCenter returns false.
Wait waitReadable(int fd, int timeoutMs) {
    pollfd entry{fd, POLLIN, 0};
    const int ready = ::poll(&entry, 1, timeoutMs);
    if (ready < 0) return errno == EINTR ? Wait::Interrupted : Wait::Failed;
    return ready > 0 ? Wait::Readable : Wait::Quiet;
}

// One datagram that parses as a center, with the sender fix-up applied; false for anything else, including a
// datagram too long for the receive buffer (MSG_TRUNC reports its real length).
bool receiveCenter(int fd, gt::CenterInfo &center) {
    char buffer[kMaxReceived];
    sockaddr_in sender{};
    socklen_t senderLength = sizeof(sender);
    // poll may announce a datagram that is gone by the time it is read, for instance after a bad
    // checksum. MSG_DONTWAIT keeps the call from blocking then, which would overrun a probe's time
    // or hold up stop().
    const ssize_t length = ::recvfrom(fd, buffer, sizeof(buffer), MSG_TRUNC | MSG_DONTWAIT,
                                      reinterpret_cast<sockaddr *>(&sender), &senderLength);
    // A datagram of 3000 bytes reports 3000 here although only 2047 were stored, and is dropped
    // instead of being parsed cut short.
    if (length <= 0 || static_cast<std::size_t>(length) > kMaxReceived) return false;
    if (!parseCenterDiscoveryReply(std::string(buffer, static_cast<std::size_t>(length)), center)) return false;
    char text[INET_ADDRSTRLEN] = {};
    const bool known = sender.sin_family == AF_INET && ::inet_ntop(AF_INET, &sender.sin_addr, text, sizeof(text));
    applySenderFixup(center, known ? std::string(text) : std::string());
    return true;
}

} // namespace

DiscoveryTarget makeDiscoveryTarget(const CenterDiscoveryOptions &options) {
    const std::string address = lowerAscii(options.address);
    in_addr parsed{};
    // inet_pton accepts only the full four-part form, so "192.168.1" goes to the broadcast address
    // just as a host name does.
    const bool dotted = !address.empty() && address != "auto" && ::inet_pton(AF_INET, address.c_str(), &parsed) == 1;
    return {dotted ? address : std::string(kLimitedBroadcast), options.port};
}

std::string makeCenterKey(const gt::CenterInfo &center) {
    // probeOnce builds the key after the sender fix-up. A center that reports no address and
    // answers from two of its own therefore counts as two entries.
    return center.device_id + "|" + center.ip + "|" + std::to_string(center.grpc_port);
}

bool isLoopbackHost(const std::string &host) {
    const std::string lower = lowerAscii(host);
    return lower == "localhost" || lower == "127.0.0.1" || lower.compare(0, 4, "127.") == 0;
}

void applySenderFixup(gt::CenterInfo &center, const std::string &sender) {
    if (sender.empty() || sender == "0.0.0.0") return;
    const std::string ip = lowerAscii(center.ip);
    const bool unknown = ip.empty() || ip == "auto" || ip == "0.0.0.0";
    if (unknown || (isLoopbackHost(ip) && !isLoopbackHost(sender))) center.ip = sender;
}

bool parseCenterDiscoveryReply(const std::string &datagram, gt::CenterInfo &center) {
    try {
        return parseReplyObject(datagram, center);
    } catch (...) {
        return false;
    }
}

// ---- CenterDiscovery

struct CenterDiscovery::Impl {
    CenterDiscoveryOptions options;
    std::mutex mutex; // guards callback
    Callback callback;
    // Cleared by stop() and polled by the listener thread, hence atomic.
    std::atomic<bool> listening{false};
    std::thread listener;
    // Set before the listener thread starts and closed after it is joined, so the loop reads fd
    // without the mutex.
    Socket socket;

    void listenLoop() {
        while (listening.load()) {
            if (waitReadable(socket.fd, kListenerWaitMs) != Wait::Readable) continue;
            gt::CenterInfo center;
            if (receiveCenter(socket.fd, center)) invokeCallback(center);
        }
    }

    void invokeCallback(const gt::CenterInfo &center) {
        // Calling a copy outside the lock lets the callback call setCallback without deadlock. The
        // price is that a callback already copied can still run once after it has been replaced.
        Callback copy;
        {
            std::lock_guard lock(mutex);
            copy = callback;
        }
        if (!copy) return;
        try {
            copy(center);
        } catch (...) {
            // The owner's problem; the listener keeps listening.
        }
    }
};

CenterDiscovery::CenterDiscovery()
    : d(std::make_unique<Impl>()) {}

CenterDiscovery::~CenterDiscovery() {
    // Destroying a std::thread that is still joinable ends the process, and the thread uses Impl,
    // so it must be joined before the members go.
    stop();
}

bool CenterDiscovery::probeOnce(const CenterDiscoveryOptions &options, std::vector<gt::CenterInfo> &centers) {
    Socket socket;
    if (!socket.open()) return false;
    // Without SO_BROADCAST the system refuses to send to a broadcast address.
    if (!setFlag(socket.fd, SO_BROADCAST) || !bindAny(socket.fd, 0)) return false;
    const DiscoveryTarget target = makeDiscoveryTarget(options);
    try {
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(target.port);
        ::inet_pton(AF_INET, target.address.c_str(), &destination.sin_addr);
        // A lost request only means fewer replies.
        (void)::sendto(socket.fd, kRequest, sizeof(kRequest) - 1, 0, reinterpret_cast<const sockaddr *>(&destination),
                       sizeof(destination));

        centers.clear();
        std::set<std::string> seen;
        // The steady clock is not moved by changes to the system time, so the window keeps its
        // length.
        const auto started = std::chrono::steady_clock::now();
        for (;;) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
            // This check also keeps the wait below positive; poll would take a negative timeout as
            // "wait forever". A timeout_ms of 0 or less sends the request and returns true with an
            // empty list.
            if (elapsed.count() >= options.timeout_ms) break;
            // With timeout_ms 800 and 300 ms gone, the next wait is at most 500 ms. Replies and
            // foreign datagrams shorten the wait but never extend the window.
            const int remaining = static_cast<int>(options.timeout_ms - elapsed.count());
            const Wait wait = waitReadable(socket.fd, remaining);
            if (wait == Wait::Interrupted) continue; // the clock above still bounds the probe
            // Quiet means the window has run out. Whatever was collected so far is kept.
            if (wait != Wait::Readable) break;
            gt::CenterInfo center;
            if (!receiveCenter(socket.fd, center)) continue;
            if (seen.insert(makeCenterKey(center)).second) centers.push_back(std::move(center));
        }
        return true;
    } catch (...) {
        centers.clear();
        return false;
    }
}

void CenterDiscovery::setCallback(Callback callback) {
    std::lock_guard lock(d->mutex);
    d->callback = std::move(callback);
}

bool CenterDiscovery::start(const CenterDiscoveryOptions &options) {
    d->options = options;
    if (d->listening.load()) return true;
    // Set up locally first: a failure on the way closes this socket and leaves Impl's alone.
    Socket socket;
    if (!socket.open()) return false;
    // SO_REUSEADDR has an effect only when set before the bind.
    if (!setFlag(socket.fd, SO_REUSEADDR) || !bindAny(socket.fd, options.port)) return false;
    // Hands the descriptor over to Impl; the local object takes Impl's old one, and its destructor
    // closes that if there was one.
    std::swap(d->socket.fd, socket.fd);
    // Must come before the thread starts, or the loop could find the flag still false and end at
    // once.
    d->listening = true;
    d->listener = std::thread([impl = d.get()] { impl->listenLoop(); });
    return true;
}

// The order is flag, join, close. Closing first would let the system give the same descriptor
// number to something else while the loop still polls it. Without a running listener the steps do
// nothing, so repeated calls and the destructor's call are fine.
void CenterDiscovery::stop() {
    d->listening = false;
    if (d->listener.joinable()) d->listener.join();
    d->socket.close();
}

} // namespace algPlatformGrpc
