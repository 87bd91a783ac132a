#pragma once
// Live check of a calibration: the board detected in each camera's current cloud, its hole centres moved into the
// reference frame, and for every pair of cameras how far apart their views of the board lie.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <Eigen/Core>

namespace pcl {
struct PointXYZRGB;
template <typename PointT> class PointCloud;
} // namespace pcl

namespace trivance {

struct VerifyCameraResult {
    std::string camera;
    bool detected = false;
    std::int32_t error_code = 0;
    std::string msg; // why the camera was not detected
};

struct VerifyPairResult {
    std::string cam_a; // sorts before cam_b
    std::string cam_b;
    float board_dist_mm = -1.0f; // mean distance of corresponding hole centres in the reference frame
};

struct VerifyReport {
    bool ok = false; // the detections ran, whatever they found
    std::string error;
    std::int32_t detected_count = 0;
    std::vector<VerifyCameraResult> cameras; // one per input cloud, in name order
    std::vector<VerifyPairResult> pairs;     // one per pair of detected cameras

    // Indented JSON.
    std::string toJson() const;
};

using VerifyCloudMap = std::map<std::string, std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>>>;
using VerifyExtrinsicMap = std::map<std::string, Eigen::Matrix4f>;

// clouds and T_cam_to_ref by camera name; cameras without a cloud are ignored. Blocks until every detection is done.
VerifyReport verifyAlignment(const VerifyCloudMap &clouds, const VerifyExtrinsicMap &extrinsics,
                             const std::string &params_json);

} // namespace trivance
