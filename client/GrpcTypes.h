#pragma once

// Plain value records of the platform clients. Nothing here knows the wire messages: the clients convert replies
// into these records, which then travel freely between threads, caches and the interface.

#include <cstdint>
#include <string>
#include <vector>

namespace algPlatform::GrpcTypes {

// Outcome of every platform-client call: 0 success; -1 no stub, a transport failure or a failed local check of an
// upload; -2 a streaming transfer that was cancelled or broken off; any other value is the code of the reply.
struct Status {
    int32_t code = 0;
    std::string message;
};

struct CameraIntrinsics {
    int32_t width = 0;
    int32_t height = 0;
    float fx = 0.0f;
    float fy = 0.0f;
    float cx = 0.0f;
    float cy = 0.0f;
    std::vector<float> dist;
};

struct RGBFrame {
    int32_t camera_index = 0;
    uint64_t timestamp = 0;
    CameraIntrinsics intr;
    std::string data; // raw bytes
    std::string format;
};

struct DepthFrame {
    int32_t camera_index = 0;
    uint64_t timestamp = 0;
    CameraIntrinsics intr;
    std::string data; // raw bytes
    std::string format;
    float depth_scale = 0.0f;
};

struct PointCloudFrame {
    int32_t camera_index = 0;
    uint64_t timestamp = 0;
    std::string data; // raw bytes
    std::string format;
};

struct AlgoResult {
    uint64_t timestamp = 0;
    std::string result_json;
    bool has_result_rgb = false;
    RGBFrame result_rgb;
    bool has_result_cloud = false;
    PointCloudFrame result_cloud;
    int32_t algorithm_type = 0;
    std::string algorithm_name;
    int32_t ret_code = 0;
    std::string error_str;
};

struct Extrinsic {
    int32_t camera_index = 0;
    std::vector<float> matrix;
};

struct AlgorithmParam {
    int32_t algorithm_type = 0;
    std::string param_json;
};

struct AlgorithmSwitch {
    int32_t algorithm_type = 0;
    bool enable = false;
    bool trigger_only = false;
    uint32_t detection_interval_ms = 0;
};

struct BaseCameraParam {
    int32_t camera_index = 0;
    std::string camera_id;
    std::string param_json;
    bool reset = true;
};

struct ParamWithPose {
    Extrinsic global_matrix;
    std::vector<Extrinsic> extrinsics;
    std::vector<AlgorithmParam> params;
    std::vector<AlgorithmSwitch> switches;
    // Reported by the camera group; never sent back on a deploy.
    std::vector<BaseCameraParam> base_params;
};

struct BaseCameraStatus {
    int32_t type = -1; // CameraType, or -1 when the reply did not say
    int32_t camera_index = 0;
    uint64_t last_frame_ts = 0;
    float fps = 0.0f;
    uint64_t last_update_ms = 0;
    std::string camera_id;
    std::string name;
    std::string ip;
    std::string type_name;
    int32_t state = 0;
    std::string state_text;
    float rgb_fps = 0.0f;
    float depth_fps = 0.0f;
    uint64_t last_rgb_ts = 0;
    uint64_t last_depth_ts = 0;
    uint64_t last_success_ms = 0;
    std::string serial;
    std::string mac;
    std::string netmask;
    std::string gateway;
    uint64_t discovery_handle = 0;
    bool ip_change_allowed = false;
    std::string ip_change_block_reason;
};

struct AlgorithmRuntimeStatus {
    int32_t algorithm_type = 0;
    bool enabled = false;
    bool created = false;
    bool initialized = false;
    int32_t last_error_code = 0;
    std::string last_error;
};

struct CameraPingInfo {
    Status status;
    uint64_t server_time_ms = 0;
    bool camera_running = false;
    std::vector<BaseCameraStatus> status_list;
};

// A center found by discovery or heard in an announcement.
struct CenterInfo {
    std::string device_id;
    int32_t mode = 0;
    std::string ip;
    int32_t grpc_port = 0;
    std::string version;
    uint64_t uptime_ms = 0;
};

} // namespace algPlatform::GrpcTypes
