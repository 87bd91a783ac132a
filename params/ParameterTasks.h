#pragma once

// The background bodies of the parameter road. Each takes the camera client's mutex for its calls and makes no call
// when the stream epoch moved away from the one it was made under: a request queued behind another call never
// reaches a camera group selected in the meantime. None of them throws.

#include "client/GrpcTypes.h"

#include <QByteArray>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

namespace algPlatformGrpc {
class CameraClient;
class CenterClient;
} // namespace algPlatformGrpc

namespace rq6ui {

constexpr int kParamFetchTimeoutMs = 2000;
constexpr int kParamDeployTimeoutMs = 90000;
constexpr int kAlgorithmVersionTimeoutMs = 1500;

struct ParamFetchOutcome {
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    algPlatform::GrpcTypes::ParamWithPose record;
};

ParamFetchOutcome runParameterFetch(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                    const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                    int timeoutMs = kParamFetchTimeoutMs);

// SetParamWithPose; {-1, "not connected"} when the epoch moved and nothing was sent.
algPlatform::GrpcTypes::Status runParameterSend(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                                const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                                const algPlatform::GrpcTypes::ParamWithPose &record,
                                                int timeoutMs = kParamDeployTimeoutMs);

struct WorkModeOutcome {
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    QByteArray sentText;
};

// Reads the group's record, sets the docking document's `pipeline` to `mode` and sends that document with the
// docking switch as read, nothing else.
WorkModeOutcome runWorkModeSwitch(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                  const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                  const std::string &mode);

struct VersionOutcome {
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    std::string version;
};

// GetAlgorithmVersion under the center client's lock.
VersionOutcome runAlgorithmVersionQuery(algPlatformGrpc::CenterClient &client, std::mutex &clientMutex, int type);

} // namespace rq6ui
