#pragma once

// The program's one way to call a center. Every operation blocks its calling thread, returns the outcome as a
// Status and never throws, retries or logs. One object serves one thread at a time; different objects may be used
// at once, also towards the same center.

#include "client/CenterTypes.h"
#include "client/TargetAddress.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace algPlatformGrpc {

// Every operation takes its timeout in milliseconds last; zero or less sets no deadline. Outputs are filled only
// when the reply arrived, whatever its status code, except those documented as cleared at entry, which are empty
// after any failure. A call before connect returns {-1, "stub not ready"} and sends nothing.
class CenterClient {
public:
    using Status = algPlatform::GrpcTypes::Status;
    using DeviceInfo = algPlatform::GrpcTypes::DeviceInfo;
    using BaseCameraStatus = algPlatform::GrpcTypes::BaseCameraStatus;
    using BaseCameraParam = algPlatform::GrpcTypes::BaseCameraParam;
    using BaseCameraIpChange = algPlatform::GrpcTypes::BaseCameraIpChange;
    using VirtualCameraInfo = algPlatform::GrpcTypes::VirtualCameraInfo;
    using AlgorithmDescriptor = algPlatform::GrpcTypes::AlgorithmDescriptor;
    using ModelListInfo = algPlatform::GrpcTypes::ModelListInfo;
    using ProtocolConfigSnapshotInfo = algPlatform::GrpcTypes::ProtocolConfigSnapshotInfo;
    using ProtocolRuleListInfo = algPlatform::GrpcTypes::ProtocolRuleListInfo;
    using SaveProtocolRuleResult = algPlatform::GrpcTypes::SaveProtocolRuleResult;
    using TestProtocolRuleRequestInfo = algPlatform::GrpcTypes::TestProtocolRuleRequestInfo;
    using TestProtocolRuleResult = algPlatform::GrpcTypes::TestProtocolRuleResult;
    using ExportCategoryInfo = algPlatform::GrpcTypes::ExportCategoryInfo;
    using ExportFileEntry = algPlatform::GrpcTypes::ExportFileEntry;

    CenterClient();
    ~CenterClient();
    CenterClient(const CenterClient &) = delete;
    CenterClient &operator=(const CenterClient &) = delete;

    // The largest reply the next connect's channel accepts, in bytes; 0 or less keeps gRPC's default (4 MiB).
    // Dialogs that read whole result files or archive pieces raise it before they connect.
    void setMaxReceiveMessageSize(int bytes);

    // Replaces channel and stub with new ones for host:port. Nothing is sent (channels connect lazily), so an
    // unreachable address still gives true and the next operation fails in transport.
    bool connect(const std::string &host, uint16_t port);
    // Starts connecting and waits until the channel is connected, at most `timeoutMs`, letting the channel retry
    // after a failed attempt. A call made on a channel whose first attempt just failed fails at once, and the gRPC
    // of the platform sometimes reports an attempt still under way as failed (it reads errno after other calls),
    // so a caller that must not count a reachable center as failed waits here first. False: not connected in time.
    bool waitForConnection(int32_t timeoutMs);

    // Cancels every unary call under way, from any thread: each returns {-1, "cancelled"} at once, and so does every
    // later one until the next connect. A dialog that closes and a window that shuts down call it.
    void cancelCalls();
    // Asked, from any thread, before each unary call and every few milliseconds while one waits; true refuses or
    // cancels the call with {-1, "cancelled"}. A dialog feeds it from its worker's cancel flag. Empty: none.
    void setCancelQuery(std::function<bool()> query);

    // Base cameras.
    Status searchBaseCameras(std::vector<DeviceInfo> &devices, int32_t timeoutMs);
    // At entry: statuses cleared.
    Status createBaseCamera(const std::vector<DeviceInfo> &devices, const std::string &configJson, bool autoStart,
                            std::vector<BaseCameraStatus> &statuses, int32_t timeoutMs);
    Status removeBaseCamera(const std::string &slotId, int32_t timeoutMs);
    // At entry: statuses cleared.
    Status replaceBaseCamera(const std::string &slotId, const DeviceInfo &device,
                             std::vector<BaseCameraStatus> &statuses, int32_t timeoutMs);
    // At entry: device reset to a default record (type -1).
    Status setBaseCameraIp(const BaseCameraIpChange &change, DeviceInfo &device, int32_t timeoutMs);
    Status getBaseCameraStatus(const std::vector<int32_t> &cameraIndices, std::vector<BaseCameraStatus> &statuses,
                               int32_t timeoutMs);
    Status setBaseCameraParams(const std::vector<BaseCameraParam> &params, int32_t timeoutMs);

    // Camera groups.
    Status getCameraIndexMap(std::vector<VirtualCameraInfo> &cameras, int32_t timeoutMs);
    Status createVirtualCamera(const std::vector<std::string> &baseCameraIds, const std::string &configJson,
                               int32_t &cameraIndex, int32_t timeoutMs);
    Status removeVirtualCamera(int32_t cameraIndex, int32_t timeoutMs);
    Status getVirtualCameraConfig(const std::string &cameraId, std::string &configJson, int32_t timeoutMs);
    // `ip` and `port` may be null; only those given are written.
    Status updateVirtualCamera(const std::string &cameraId, const std::string &configJson, std::string *ip,
                               int32_t *port, int32_t timeoutMs);

    // Algorithms and models.
    // At entry: version emptied.
    Status getAlgorithmVersion(int32_t algorithmType, std::string &version, int32_t timeoutMs);
    Status getAlgorithmCatalog(std::vector<AlgorithmDescriptor> &algorithms, int32_t timeoutMs);
    Status listAlgorithmModels(const std::string &modelsSubdir, ModelListInfo &list, int32_t timeoutMs);
    Status deleteAlgorithmModel(int32_t algorithmType, const std::string &modelName, int32_t timeoutMs);

    // Center control.
    Status restartCenter(int32_t timeoutMs);
    Status shutdownCenter(int32_t timeoutMs);

    // Protocol configuration and rule files. The result records are replaced as a whole when the reply arrives and
    // carry the returned status; after a failure they keep their earlier contents.
    Status getProtocolConfig(ProtocolConfigSnapshotInfo &snapshot, int32_t timeoutMs);
    Status applyProtocolConfig(const std::string &configJson, bool resetRuntime, bool saveToFile,
                               const std::string &expectedRevision, int32_t timeoutMs);
    // The apply request with reset_runtime always set.
    Status resetProtocolConfig(const std::string &configJson, bool saveToFile, const std::string &expectedRevision,
                               int32_t timeoutMs);
    Status listProtocolRules(ProtocolRuleListInfo &list, int32_t timeoutMs);
    Status getProtocolRule(const std::string &fileName, std::string &content, int32_t timeoutMs);
    Status saveProtocolRule(const std::string &fileName, const std::string &content, bool validateOnly,
                            const std::string &renameFrom, SaveProtocolRuleResult &result, int32_t timeoutMs);
    Status deleteProtocolRule(const std::string &fileName, int32_t timeoutMs);
    Status testProtocolRule(const TestProtocolRuleRequestInfo &request, TestProtocolRuleResult &result,
                            int32_t timeoutMs);

    // Export files; these replies carry no status, so an arrived reply is {0, ""}.
    // At entry: categories and cameras cleared.
    Status getExportCatalog(std::vector<ExportCategoryInfo> &categories, std::vector<std::string> &cameras,
                            int32_t timeoutMs);
    // The export filter without ever asking the center to clear. At entry: files cleared, total 0, truncated false.
    Status listExportFiles(uint64_t startMs, uint64_t endMs, const std::vector<std::string> &categories,
                           const std::vector<std::string> &cameras, const std::vector<std::string> &extensions,
                           const std::vector<std::string> &algorithms, const std::string &resultStatus,
                           std::vector<ExportFileEntry> &files, uint64_t &total, bool &truncated, int32_t timeoutMs);
    // At entry: data emptied. A reply above the channel's 4 MiB receive limit fails in transport.
    Status readExportFile(const std::string &category, const std::string &camera, const std::string &relPath,
                          std::string &data, int32_t timeoutMs);

    // Upgrade and version.
    Status applyUpgrade(const std::string &uploadId, bool restartNow, int32_t timeoutMs);
    // At entry: all three emptied.
    Status getCenterVersion(std::string &version, std::string &state, std::string &lastError, int32_t timeoutMs);

    // Streaming transfers. They take no timeout: each runs until its data is through, the caller cancels or the
    // transport fails. Code -2 is the caller's cancel (and, for a model upload, a source file that cannot be read);
    // a center that breaks off or goes away is a transport failure: -1, "the center broke off the transfer" or
    // "unavailable: <the transport's text>", else the transport's text. The callables may be empty.
    // - progress(sent, total) runs on the calling thread after each data chunk of an upload is written.
    // - sink(data, size) runs on the calling thread for each export chunk with data; the bytes are valid only during
    //   the call. It returns false when it could not take them (a short write, a full disk): the export is then
    //   cancelled and ends with {-1, "write failed"}, never with the -2 of a cancel.
    // - cancel() is asked on the calling thread after every chunk, and from a watcher thread every few milliseconds
    //   while the call waits on the center, so it must be safe to call from any thread (an atomic flag, say). Its
    //   true cancels the call at once: a center that stops reading or sending cannot hold the caller.
    using TransferProgress = std::function<void(uint64_t sent, uint64_t total)>;
    using TransferCancel = std::function<bool()>;
    using ExportSink = std::function<bool(const char *data, uint64_t size)>;

    // Sends every regular file below modelDir (at most 20000 files and 16 GiB, no links or special files) in byte
    // order of their relative paths. Refusals of the name or the directory give -1 before any call is opened. At
    // entry: modelPath emptied, received and fileCount 0.
    Status uploadAlgorithmModel(const std::string &modelDir, const std::string &modelName, bool overwrite,
                                std::string &modelPath, uint64_t &received, uint64_t &fileCount,
                                const TransferProgress &progress, const TransferCancel &cancel, int32_t algorithmType);
    // Streams the export archive to sink. fileCount and totalBytes, when given, take the first chunk's values and
    // are left alone when no chunk arrives.
    Status exportLogsData(uint64_t startMs, uint64_t endMs, const std::vector<std::string> &categories, bool clearAfter,
                          const std::vector<std::string> &cameras, const std::vector<std::string> &extensions,
                          const std::vector<std::string> &algorithms, const std::string &resultStatus,
                          const ExportSink &sink, const TransferCancel &cancel, uint64_t *fileCount = nullptr,
                          uint64_t *totalBytes = nullptr);
    // Sends the package file; sha256 is the caller's digest text and travels unchanged in the last chunk. At entry:
    // uploadId emptied, received 0.
    Status uploadUpgradePackage(const std::string &packagePath, const std::string &fileName, const std::string &sha256,
                                std::string &uploadId, uint64_t &received, const TransferProgress &progress,
                                const TransferCancel &cancel);

private:
    // Defined in CenterClientImpl.h, so that the streaming transfers can live in a source file of their own.
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace algPlatformGrpc
