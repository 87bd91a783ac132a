#pragma once
// Options and result records of the multi-camera calibration. Plain data: the caller owns what it gets back.
#include <array>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace trivance {

struct CalibOptions {
    std::string ref_camera;           // empty: the reference is chosen automatically
    std::int32_t workers = 0;         // 0 or less: hardware threads minus 2
    std::string merged_cloud_path;    // empty: no merged cloud is written
    std::string debug_dir;            // not empty: detection runs on the calling thread with per-frame debug folders
    std::ostream *progress = nullptr; // borrowed; null discards the progress report
    std::vector<std::string> cameras; // empty: every camera folder takes part
};

// Cameras map into the reference frame: p_ref = T_cam_to_ref * p_cam, millimetres.
struct CalibCameraResult {
    std::string camera;
    bool calibrated = false;
    bool is_ref = false;
    Eigen::Matrix4f T_cam_to_ref = Eigen::Matrix4f::Identity();
    std::int32_t hops = 0;
    std::string path;
    float edge_error_mm = -1.0f;
    float worst_edge_error_mm = -1.0f;
    std::string worst_edge_peer;
    std::int32_t error_code = 0;
    std::string error_msg;
};

struct CalibEdgeResult {
    std::string cam_a; // sorts before cam_b
    std::string cam_b;
    std::int32_t shared_poses = 0;
    float pairwise_error_mm = 0.0f;
    float global_error_mm = -1.0f;
    bool suspect_bad = false;
};

struct CalibWarning {
    std::int32_t error_code = 0;
    std::string msg;
};

struct CalibPoseResidual {
    std::string pose;
    std::int32_t usable_camera_count = 0;
    std::int32_t camera_pair_count = 0;
    std::int32_t point_pair_count = 0;
    float rms_residual_mm = -1.0f;
};

// A "failed" result carries only status, error_code and error_msg.
struct CalibrationResult {
    std::string status = "failed"; // "success", "partial" or "failed"
    std::int32_t error_code = 0;
    std::string error_msg;
    std::string ref_camera;
    std::int32_t pose_count = 0;
    std::vector<CalibCameraResult> cameras;
    std::vector<CalibEdgeResult> edges;
    std::vector<CalibWarning> warnings;
    std::vector<CalibPoseResidual> pose_residuals;

    // The indented report stored as result.json.
    std::string toJson() const;
};

namespace detail {

struct PoseResidualObservation {
    std::string pose;
    std::string camera;
    std::array<Eigen::Vector3f, 3> points; // the camera's hole centres of the pose, already in the reference frame
};

} // namespace detail
} // namespace trivance
