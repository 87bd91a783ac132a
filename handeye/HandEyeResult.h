#pragma once
// The hand-eye tool's report conventions: Z-Y-X Euler angles in degrees and the result JSON that the host stores and
// writes into the depalletizing template.
#include <Eigen/Core>
#include <Eigen/Geometry>

#include <array>
#include <string>

namespace rq6handeye {

// (Rx, Ry, Rz) in degrees with R = Rz·Ry·Rx. A pitch above 45° in size is given as the equivalent set
// (Rx + 180, 180 − Ry, Rz + 180), each folded into (−180, 180], so that a level camera reads with small pitches.
std::array<float, 3> handEyeEulerDegrees(const Eigen::Matrix3f &rotation);

// {"transf": {"R", "t", "is_lefthand"}, "tool": {"R", "t"}} in that order, indented by two blanks; numbers in the
// shortest form that reads back as the same double, a non-finite one as null.
std::string handEyeResultJson(const Eigen::Affine3f &cameraToRobot, const Eigen::Affine3f &toolTransform,
                              bool leftHanded);

} // namespace rq6handeye
