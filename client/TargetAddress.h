#pragma once

#include <cstdint>
#include <string>

namespace algPlatformGrpc {

// The gRPC target text "host:port" of both clients; the host is taken as it stands (an IPv6 host brings its
// brackets).
std::string makeTargetAddress(const std::string &host, uint16_t port);

} // namespace algPlatformGrpc
