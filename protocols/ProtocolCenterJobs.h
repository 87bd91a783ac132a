#pragma once

#include "client/CenterClient.h"
#include "client/CenterTypes.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The center calls of the protocol configuration window, run on its worker thread. Each takes the window's client
// and its connected flag (connecting when still needed) and a cancel query asked before every call.
namespace rq6protocols {

constexpr int kGetProtocolConfigDeadlineMs = 1200;
constexpr int kAlgorithmCatalogDeadlineMs = 2000;
constexpr int kCameraIndexMapDeadlineMs = 1200;
constexpr int kApplyProtocolConfigDeadlineMs = 3000;
constexpr int kResetProtocolConfigDeadlineMs = 3000;

using CancelQuery = std::function<bool()>;

struct ProtocolLoadResult {
    bool connected = false;
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo snapshot;
    std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> catalog;
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> cameras;
    bool camerasGood = false;
};

struct ProtocolSaveResult {
    algPlatform::GrpcTypes::Status status{-1, "连接中台失败"};
    algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo readBack;
    bool readBackGood = false;
};

// The snapshot, then (when it came) the algorithm catalogue and the camera groups. Only the snapshot's status counts.
using ProtocolLoadResultPtr = std::shared_ptr<const ProtocolLoadResult>;

ProtocolLoadResult loadProtocolConfig(algPlatformGrpc::CenterClient &client, bool &connected, const std::string &host,
                                      uint16_t port, const CancelQuery &cancelled);
// Stores and applies the text with the expected revision, then reads the stored snapshot back.
ProtocolSaveResult saveProtocolConfig(algPlatformGrpc::CenterClient &client, bool &connected, const std::string &host,
                                      uint16_t port, const std::string &configJson, const std::string &revision,
                                      const CancelQuery &cancelled);
// Runs the text without storing it.
algPlatform::GrpcTypes::Status resetProtocolRuntime(algPlatformGrpc::CenterClient &client, bool &connected,
                                                    const std::string &host, uint16_t port,
                                                    const std::string &configJson, const std::string &revision,
                                                    const CancelQuery &cancelled);

} // namespace rq6protocols
