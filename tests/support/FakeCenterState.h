#pragma once

#include "msg.pb.h"
#include "support/FakeStreamConfig.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace rq6test {

// A registered base camera: its slot as the center reports it and the device in the slot.
struct FakeBaseCamera {
    algPlatformGrpc::BaseCameraStatus status; // camera_id is the slot's key
    algPlatformGrpc::DeviceInfo device;
    bool live = true;      // a live camera reports its times as "now" on every status query
    std::string paramJson; // the last template that SetBaseCameraParams sent to it
};

// A camera group. Its CameraService endpoint opens when the group appears in the state and closes when it leaves;
// info.port is written when the endpoint opens.
struct FakeCameraGroup {
    // camera_index is the group's key; param_with_pose.params keeps one document per algorithm type the group has
    // run, so switching back and forth between algorithms finds each one's document as it was left.
    algPlatformGrpc::VirtualCameraInfo info;
    std::vector<std::string> baseCameraIds;  // slot ids; base camera k of the group streams as camera_index k
    bool cameraRunning = true;
    std::vector<algPlatformGrpc::AlgorithmRuntimeStatus> algorithmStatus;
    FakeStreamConfig stream;
    // Sent verbatim on the result stream at its next tick, ahead of synthetic results, and then forgotten.
    std::vector<algPlatformGrpc::AlgoResult> scriptedResults;
};

struct FakeModel {
    std::string name;
    std::string version;
    std::string classesJson = "[]";
    std::string error;
    bool inUse = false;                       // used by a camera group: the center refuses to delete it
    std::map<std::string, std::string> files; // relative path -> content, as uploaded
};

struct FakeRule {
    std::string content; // JSON: {"id", "display_name", "description", "enabled", "forward", "trigger"}
};

struct FakeExportFile {
    algPlatformGrpc::ExportFileInfo info;
    std::string algorithm; // algorithm key the file belongs to, for the filter's algorithms
    std::string data;
};

struct FakeUpgradeUpload {
    std::string fileName;
    std::string data;
    std::string sha256;
};

struct FakeCenterState {
    // Base cameras
    std::vector<algPlatformGrpc::DeviceInfo> foundDevices; // what SearchBaseCameras finds
    std::vector<FakeBaseCamera> baseCameras;
    int nextBaseCameraIndex = 0;

    // Camera groups
    std::vector<FakeCameraGroup> groups;
    int nextGroupIndex = 0;

    // Algorithms and models
    std::vector<algPlatformGrpc::AlgorithmDescriptor> catalog;
    std::map<int, std::string> algorithmVersions;         // algorithm type -> version text
    std::map<std::string, std::vector<FakeModel>> models; // model folder ("Skidlens", ...) -> models
    std::string modelsRoot = "/opt/center/models";
    std::string modelsJsonOverride; // when not empty, sent as algorithm_models_json instead of the built one

    // Protocol configuration: config_json, config_path, the capability lists and revision are served as they stand
    algPlatformGrpc::ProtocolConfigSnapshot protocol;
    std::string runtimeProtocolConfig; // the document the running protocols were last rebuilt from
    int revisionCounter = 1;

    // Rule files
    std::string rulesDir = "/opt/center/protocol_rules";
    std::vector<std::string> searchedRuleDirs;
    std::map<std::string, FakeRule> rules;          // file name -> rule
    std::map<std::string, std::string> ruleBackups; // "<file>.bak" -> the previous content
    std::vector<algPlatformGrpc::ProtocolRuleTemplate> ruleTemplates;

    // Export
    std::vector<algPlatformGrpc::ExportCategory> exportCategories;
    std::vector<std::string> exportCameras;
    std::vector<FakeExportFile> exportFiles;
    std::size_t exportListLimit = 1000;                       // a listing with more matches is truncated
    std::uint32_t exportChunkBytes = 65536;                   // data bytes per ExportChunk of the archive
    std::vector<algPlatformGrpc::ExportChunk> scriptedExport; // when not empty, ExportLogsData sends exactly these
    bool exportSendsNothing = false; // ExportLogsData ends OK without a single chunk
    int exportStallAfterChunks = -1; // after this many chunks the archive stops flowing ...
    int exportStallMs = 0;           // ... for this long, or until the client cancels when 0
    std::string lastExportArchive;   // the data bytes of the last ExportLogsData that ran to its end
    std::string clearingRefusal;     // when not empty, an export that asks to clear fails with this text

    // Upgrade and version
    std::map<std::string, FakeUpgradeUpload> upgradeUploads; // upload id -> package
    int nextUploadId = 1;
    algPlatformGrpc::CenterVersionInfo version;
    // Each GetCenterVersion first takes the front entry, if any, as the current version.
    std::vector<algPlatformGrpc::CenterVersionInfo> versionScript;
    std::string upgradedVersion = "2.0.0"; // the version an applied upgrade ends in

    // Center control
    int restartCount = 0;
    int shutdownCount = 0;
    int restartDownMs = 0; // after RestartCenter the center is unreachable this long, then back on its port

    // SetParamWithPose replaces a group's whole record instead of merging the entries it carries, as some centers
    // do: whatever the request leaves out is gone.
    bool setParamReplacesRecord = false;

    // When non-zero the center's clock stands still at this time in milliseconds (pings and statuses).
    std::uint64_t fixedTimeMs = 0;
};

// An installation with `groups` camera groups of `camerasPerGroup` base cameras each, a found device list, a
// catalogue of the seven algorithm types, a model folder, a protocol configuration, rule files and export files.
FakeCenterState makeDefaultState(int groups, int camerasPerGroup, const FakeStreamConfig &stream,
                                 const std::string &host);

// The group runs pallet docking alone, enabled, with `document` under the global pose `globalPose`; its per-camera
// poses stay as they are.
void runDockingOnly(FakeCameraGroup &group, const std::string &document, const std::vector<float> &globalPose);

} // namespace rq6test
