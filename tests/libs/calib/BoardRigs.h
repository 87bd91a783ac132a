#pragma once
// Generated multi-camera data sets of the real plate, for the end-to-end tests and the benchmark: cameras on an arc
// looking at a common work area, and board placements each posed in front of one camera, so that the other cameras
// see it obliquely, partly or not at all.
#include <string>
#include <vector>

#include <Eigen/Core>

#include "BoardGenerator.h"

namespace calibtest {

// A board in front of camera `anchor`, as boardgen::facingPose places it.
struct Placement {
    int anchor = 0;
    float distance = 1800.0f;
    float tilt = 0.0f;
    float tilt_axis = 0.0f;
    float spin = 0.0f;
    Eigen::Vector2f offset = Eigen::Vector2f::Zero();
};

// Cameras "cam0".. on an arc of the given radius around a point 2 m ahead of the world origin, yawed by the given
// angles (degrees).
boardgen::DataSetSpec boardRig(const std::vector<float> &yaw_deg, const std::vector<Placement> &placements,
                               const boardgen::DepthCamera &camera, int frames_per_camera, float noise_mm,
                               std::uint32_t seed = 1, float radius = 2000.0f);

// The true T_cam_to_ref of camera c for reference camera ref.
Eigen::Matrix4f rigTruth(const boardgen::DataSetSpec &spec, int c, int ref);

// Floor and wall 2 m wide: the board detector's 2 mm voxel grid then works on the whole frame (over a full room PCL
// refuses the grid, its index would overflow, and the chain works on every point), which keeps the frames quick.
boardgen::DataSetSpec compactRoom(boardgen::DataSetSpec spec);

} // namespace calibtest
