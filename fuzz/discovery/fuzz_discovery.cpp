// Discovery replies and announcements as anything on the network could send them to the discovery port.
#include "client/CenterDiscovery.h"

#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

bool clean(const std::string &text) {
    return std::none_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string datagram(reinterpret_cast<const char *>(data), size);
    algPlatform::GrpcTypes::CenterInfo center;
    center.device_id = "untouched";
    if (!algPlatformGrpc::parseCenterDiscoveryReply(datagram, center)) {
        FUZZ_CHECK(center.device_id == "untouched");
        return 0;
    }
    FUZZ_CHECK(datagram.size() <= 2048);
    FUZZ_CHECK(datagram.rfind("RQ6_CENTER_DISCOVERY_RESPONSE|", 0) == 0);
    FUZZ_CHECK(datagram.find('\0') == std::string::npos);
    FUZZ_CHECK(!center.device_id.empty() && center.device_id.size() <= 128 && clean(center.device_id));
    FUZZ_CHECK(center.ip.size() <= 255 && clean(center.ip));
    FUZZ_CHECK(center.version.size() <= 128 && clean(center.version));
    FUZZ_CHECK(center.mode == 0 || center.mode == 1);
    FUZZ_CHECK(center.grpc_port >= 1 && center.grpc_port <= 65535);
    // Without escapes every byte of an accepted string came from the datagram as it stands.
    if (datagram.find('\\') != std::string::npos) return 0;
    for (const std::string *field : {&center.device_id, &center.ip, &center.version})
        for (unsigned char c : *field)
            if (c >= 0x80) FUZZ_CHECK(datagram.find(static_cast<char>(c)) != std::string::npos);
    return 0;
}
