#pragma once
// Overlay clouds of the hand-eye tool: dotted rays, axes, the camera housing and the check scene, in millimetres.
// Every function grows the cloud it is given point by point, leaving it unorganised (height 1).
#include "handeye/CameraModelPoints.h"
#include "libs/pointcloud/Types.h"

#include <Eigen/Core>

namespace rq6handeye {

// Axis colours: 1, not 0, in the other channels.
inline const Eigen::Vector3i kAxisX(255, 1, 1);
inline const Eigen::Vector3i kAxisY(1, 255, 1);
inline const Eigen::Vector3i kAxisZ(1, 1, 255);

void appendOverlayPoint(const tarNel::ColorCloudPtr &cloud, const pcl::PointXYZRGB &point);

// Points at step, 2·step, … up to |length| along the direction (the far side for a negative length), never at the
// origin itself; a ray shorter than one step gets one point, at its end. The distance is summed in single precision
// as the overlays always were, so a long ray can end one step short. Nothing for a null cloud, a non-finite input,
// a step that is not positive or a zero direction. Colour channels are clamped to 0…255.
void drawRay(const tarNel::ColorCloudPtr &cloud, const Eigen::Vector3f &origin, const Eigen::Vector3f &direction,
             float length, float step, const Eigen::Vector3i &colour);

// X, Y and Z rays along the rotation's columns, in the axis colours.
void drawAxes(const tarNel::ColorCloudPtr &cloud, const Eigen::Vector3f &origin, const Eigen::Matrix3f &rotation,
              float length, float step);
void drawAxesAt(const tarNel::ColorCloudPtr &cloud, const Eigen::Vector3f &point, float length, float step);
void drawPoseAxes(const tarNel::ColorCloudPtr &cloud, const Eigen::Matrix4f &pose, float length, float step);

// One point per entry, coordinates scaled from tenths of a millimetre to millimetres.
tarNel::ColorCloudPtr cloudFromPointTable(const ModelPoint *table, int count);

// The check scene in the robot frame for a camera-to-robot transform: the robot base axes, the housing with its
// axes at the camera's pose, the bar and posts it hangs from, and the floor grid.
tarNel::ColorCloudPtr buildHandEyeScene(const Eigen::Matrix4f &cameraPose);

} // namespace rq6handeye
