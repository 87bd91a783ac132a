#pragma once

// Records of what a center reports and accepts: base cameras, camera groups, the algorithm catalogue, models,
// output protocols and rule files, export files. Each mirrors one wire message member for member.

#include "client/GrpcTypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace algPlatform::GrpcTypes {

// One base camera as a center reports it.
struct DeviceInfo {
    int32_t type = -1; // CameraType; -1 only in records not read from a reply
    std::string type_name;
    std::string name;
    std::string id;
    std::string ip;
    uint64_t handle = 0;
    std::string serial;
    std::string mac;
    std::string netmask;
    std::string gateway;
    bool ip_change_allowed = false;
    std::string ip_change_block_reason;
};

// One camera group.
struct VirtualCameraInfo {
    int32_t camera_index = 0;
    std::string camera_id;
    std::string display_name;
    std::string ip;
    int32_t port = 0;
    ParamWithPose param_with_pose;
    std::string config_json;
    std::vector<DeviceInfo> base_cameras;
};

// One algorithm of the center's catalogue; the two texts come from its parameter schema.
struct AlgorithmDescriptor {
    int32_t algorithm_id = 0;
    std::string key;
    std::string name_zh;
    std::string name_en;
    std::string version;
    std::string category;
    bool is_composite = false;
    bool supports_trigger_only = true;
    std::string param_schema_json;
    std::string default_param_json;
    bool registration_failed = false;
    std::string register_error;
};

struct ExportCategoryInfo {
    std::string key;
    std::string name_zh;
    std::string name_en;
    std::string group;
    uint64_t file_count = 0;
    bool deletable = false;
    bool per_camera = false;
};

struct ExportFileEntry {
    std::string category;
    std::string camera;
    std::string rel_path;
    uint64_t size = 0;     // bytes
    uint64_t mtime_ms = 0; // milliseconds
};

struct ModelListInfo {
    std::vector<std::string> models;
    std::string resolved_root;
    std::string default_model_path;
    std::string algorithm_models_json;
};

// One option of a protocol type.
struct ProtocolConfigFieldInfo {
    std::string key;
    std::string label;
    std::string type = "string";
    std::string default_value;
    bool required = false;
    std::string help;
};

// One protocol type that the center has registered.
struct ProtocolCapabilityInfo {
    std::string name;
    std::string description;
    std::string display_name;
    std::vector<ProtocolConfigFieldInfo> fields;
    std::vector<std::string> algorithms;
    std::string category;
    std::string direction;
    std::string listener_transport;
};

struct ProtocolConfigSnapshotInfo {
    Status status;
    std::string config_json;
    std::string config_path;
    std::string revision;
    std::vector<ProtocolCapabilityInfo> trigger_protocols;
    std::vector<ProtocolCapabilityInfo> publisher_protocols;
    std::vector<ProtocolCapabilityInfo> interceptors;
};

struct ProtocolRuleFileInfo {
    std::string file_name;
    std::string full_path;
    std::string id;
    std::string display_name;
    std::string description;
    bool enabled = true;
    bool has_forward = false;
    bool has_trigger = false;
    bool loaded = false;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

struct ProtocolRuleTemplateInfo {
    std::string key;
    std::string name;
    std::string description;
    std::string content;
};

struct ProtocolRuleListInfo {
    Status status;
    std::string rules_dir;
    std::vector<std::string> searched_dirs;
    std::vector<ProtocolRuleFileInfo> rules;
    std::vector<ProtocolRuleTemplateInfo> templates;
};

struct SaveProtocolRuleResult {
    Status status;
    std::string saved_path;
    std::string id;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

struct TestProtocolRuleRequestInfo {
    std::string content;
    std::string mode;
    std::string algo;
    std::string source;
    std::string result;
    std::string request;
    int32_t code = 0;
    std::string message;
};

struct TestProtocolRuleResult {
    Status status;
    std::string output;
    std::string output_hex;
    bool suppressed = false;
    std::string message;
    std::vector<std::string> notes;
    std::vector<std::string> errors;
    std::vector<std::string> warnings;
};

// An address change of one base camera.
struct BaseCameraIpChange {
    std::string device_id;
    std::string serial;
    std::string mac;
    std::string current_ip;
    uint64_t discovery_handle = 0;
    std::string new_ip;
    std::string netmask;
    std::string gateway;
};

} // namespace algPlatform::GrpcTypes
