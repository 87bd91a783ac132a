#pragma once
// Rigid and hand-eye calibration solvers. Transforms are affine float transforms; lengths are in the units of the
// input (millimetres for our callers), angles in radians. The solvers report on standard output.
#include <chrono>
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

#include "pointcloud/CloudHelpers.h"
#include "pointcloud/Types.h"

namespace tarNel {

enum EstimateMethods {
    SVD = 0,                 // PCL's SVD estimator (Umeyama)
    DUAL_QUATERNION = 1,     // PCL's dual-quaternion estimator
    LEVENBERG_MARQUARDT = 2, // PCL's Levenberg-Marquardt estimator over a rigid six-parameter warp
};

// R_i: flange pose in robot base coordinates; C_i: target pose in camera coordinates.
enum HandEyeType {
    EYE_TO_HAND = 0, // camera fixed, target on the flange: X is the camera pose in base coordinates
    EYE_IN_HAND = 1, // camera on the flange, target fixed: X is the camera pose in flange coordinates
};

// T with T * source_i ~ target_i. An unknown method returns the identity.
Eigen::Affine3f calibrateByPCL(XyzCloudPtr source, XyzCloudPtr target, EstimateMethods method);

inline Eigen::Affine3f calibrateEyeToHand(const std::vector<Eigen::Vector3f> &source,
                                          const std::vector<Eigen::Vector3f> &target, EstimateMethods method) {
    XyzCloudPtr source_cloud(new XyzCloud);
    XyzCloudPtr target_cloud(new XyzCloud);
    convert2PointCloud(source, *source_cloud);
    convert2PointCloud(target, *target_cloud);
    return calibrateByPCL(source_cloud, target_cloud, method);
}

// H, the camera pose in flange coordinates, from camera observations of one mark fixed in base coordinates. H is
// also saved as a hand-eye result file in the working directory.
Eigen::Affine3f calibrateEyeInHand(const std::vector<Eigen::Vector3f> &camera_points,
                                   const std::vector<Eigen::Affine3f> &flange_poses, const Eigen::Vector3f &mark,
                                   EstimateMethods method);

// X of A * X = X * B from every pair of at least 3 robot and camera poses (identity with fewer).
Eigen::Affine3f calibrateHandEye(std::vector<Eigen::Affine3f> &robot_poses, std::vector<Eigen::Affine3f> &camera_poses,
                                 HandEyeType type);

// Tsai and Lenz. The result is saved as a hand-eye result file in the working directory.
Eigen::Affine3f sovleAXequalXB(std::vector<Eigen::Affine3f> &A, std::vector<Eigen::Affine3f> &B);

// Rotation vector (axis times angle) of a rotation matrix, which is orthonormalised first; exact at an angle of pi.
Eigen::Vector3f rotationMatrixToVector(const Eigen::Matrix3f &rotation);

// "<local time %Y-%m-%d-%H-%M-%S>-<milliseconds>_H.txt"
std::string handEyeResultName(std::chrono::system_clock::time_point when);

// Creates folder/name (the working directory for an empty folder) as a new file, never replacing an existing file and
// never following a link, and writes "# Calibrated At <name>" and the matrix. On failure `error` says why.
bool saveHandEyeResult(const std::string &folder, const std::string &name, const Eigen::Matrix4f &H,
                       std::string &error);

} // namespace tarNel
