#pragma once

// The background bodies of the parameter road. Each takes the camera client's mutex for its calls and makes no call
// when the stream epoch moved away from the one it was made under: a request queued behind another call never
// reaches a camera group selected in the meantime. None of them throws.

#include "client/GrpcTypes.h"

#include <QByteArray>

#include <array>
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

struct ExtrinsicDeployOutcome {
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    // Docking global: the device's docking document with the new `common.t`, as sent.
    QByteArray sentDockingText;
};

// One pose deploy. For the docking global pose the group's record is read first and its own docking document goes
// back with `common.t` = `translation`; without a usable one nothing is sent.
ExtrinsicDeployOutcome runExtrinsicDeploy(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                          const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                          algPlatform::GrpcTypes::ParamWithPose record, bool dockingGlobal,
                                          int type, const std::array<float, 3> &translation);

struct VersionOutcome {
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    std::string version;
};

// GetAlgorithmVersion under the center client's lock.
VersionOutcome runAlgorithmVersionQuery(algPlatformGrpc::CenterClient &client, std::mutex &clientMutex, int type);

} // namespace rq6ui
