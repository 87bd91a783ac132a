#include "client/TargetAddress.h"

namespace algPlatformGrpc {

std::string makeTargetAddress(const std::string &host, uint16_t port) {
    return host + ":" + std::to_string(port);
}

} // namespace algPlatformGrpc
