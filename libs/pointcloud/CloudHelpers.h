/*
 * Adapts Eigen vectors and plain index lists to the PCL types that the cloud functions take, and
 * adds small builders for points, rotations and boxes. The wrappers convert their arguments and
 * forward to an overload of the same or a similar name, so the drawing and extraction work itself
 * is done there.
 */
#pragma once
// Small helpers defined in the header so that every library including it compiles them into itself.
#include <cmath>
#include <cstdint>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>
#include <utility>

#include "pointcloud/Drawing.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/Types.h"

namespace tarNel {

// Replaces the cloud's contents and keeps the order, so point i of the cloud is points[i];
// calibrateEyeToHand relies on this for its pairing.
inline void convert2PointCloud(const std::vector<Eigen::Vector3f> &points, XyzCloud &cloud) {
    cloud.clear();
    for (const Eigen::Vector3f &p : points) cloud.push_back(pcl::PointXYZ(p.x(), p.y(), p.z()));
}

template <typename Scalar>
inline void add_axis(const ColorCloudPtr &cloud, const Eigen::Matrix<Scalar, 3, 1> &origin, float length) {
    add_axis(
        cloud,
        pcl::PointXYZ(static_cast<float>(origin.x()), static_cast<float>(origin.y()), static_cast<float>(origin.z())),
        length);
}

inline void addLine2Cloud(ColorCloudPtr cloud, Eigen::Vector3f from, Eigen::Vector3f to, Eigen::Vector3i color,
                          float step) {
    if (step <= 0.f) return;
    add_line(cloud, from, to, color, step);
}

inline ColorCloud extractPointCloud(const ColorCloudPtr &cloud, const std::vector<int> &indices, bool negative) {
    pcl::PointIndices::Ptr shared(new pcl::PointIndices);
    shared->indices = indices;
    return extractPointCloud(cloud, shared, negative);
}

// Both bounds excluded.
template <typename T> inline bool in_range(const T &value, const T &low, const T &high) {
    return low < value && value < high;
}

inline pcl::PointXYZRGB getColorPoint(float x, float y, float z, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return pcl::PointXYZRGB(x, y, z, r, g, b);
}

// Rz(rz) * Ry(ry) * Rx(rx), angles in radians.
inline Eigen::Matrix3f fromEulers(float rx, float ry, float rz) {
    Eigen::Quaternionf q(Eigen::AngleAxisf(rx, Eigen::Vector3f::UnitX()));
    // Multiplying on the left applies the later rotation about the fixed axes, after those already
    // in q. Angles of at most 1e-6 in size are skipped as no turn.
    if (std::fabs(ry) > 1e-6f) q = Eigen::Quaternionf(Eigen::AngleAxisf(ry, Eigen::Vector3f::UnitY())) * q;
    if (std::fabs(rz) > 1e-6f) q = Eigen::Quaternionf(Eigen::AngleAxisf(rz, Eigen::Vector3f::UnitZ())) * q;
    return q.toRotationMatrix();
}

// Appends a wireframe in (255, 248, 220); nothing when the step exceeds an edge.
inline void addBoxToCloud(ColorCloudPtr cloud, Eigen::Vector3f low, Eigen::Vector3f high, float step) {
    const Eigen::Vector3f size = high - low;
    // For corners (0, 0, 0) and (10, 20, 30), a step of 12 exceeds the x edge and adds nothing.
    // Swapped corners give negative sizes, so a positive step returns here too.
    if (step > size.x() || step > size.y() || step > size.z()) return;
    Eigen::Affine3f pose = Eigen::Affine3f::Identity();
    pose.translation() = (low + high) / 2;
    // Built in a cloud of its own so that the recolouring below leaves the points already in the
    // target alone.
    ColorCloud box;
    createOBBCloud(size, pose, box, step);
    for (pcl::PointXYZRGB &p : box.points) {
        p.r = 255;
        p.g = 248;
        p.b = 220;
    }
    *cloud += box;
}

// The fourth component of both corners is ignored.
inline void addBoxToCloud(ColorCloudPtr cloud, Eigen::Vector4f low, Eigen::Vector4f high, float step) {
    addBoxToCloud(std::move(cloud), Eigen::Vector3f(low.head<3>()), Eigen::Vector3f(high.head<3>()), step);
}

} // namespace tarNel
