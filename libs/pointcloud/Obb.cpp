#include "pointcloud/Obb.h"

#include <cfloat>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <pcl/common/io.h>
#include <pcl/common/point_tests.h>

namespace tarNel {

namespace {

// Rotation by angle about a unit axis (a zero axis leaves only the cosine term).
Eigen::Matrix3f angleAxis(float angle, const Eigen::Vector3f &axis) {
    Eigen::Matrix3f cross;
    cross << 0.f, -axis.z(), axis.y(), axis.z(), 0.f, -axis.x(), -axis.y(), axis.x(), 0.f;
    const float c = std::cos(angle), s = std::sin(angle);
    return c * Eigen::Matrix3f::Identity() + s * cross + (1.f - c) * axis * axis.transpose();
}

// The rotation that turns the reference direction onto +Z.
Eigen::Matrix3f referenceToZ(const Eigen::Vector3f &reference) {
    Eigen::Vector3f axis(reference.y(), -reference.x(), 0.f);
    if (axis.squaredNorm() > 0.f)
        axis.normalize();
    else if (reference.z() < 0.f)
        // Straight down the axis is undefined; half a turn about x keeps the result a proper rotation rather than the
        // point reflection the zero axis would give.
        axis = Eigen::Vector3f::UnitX();
    const float angle = std::acos(reference.z() / reference.norm());
    return angleAxis(angle, axis);
}

void rotateInPlace(XyzCloud &cloud, const Eigen::Matrix3f &rotation) {
    for (auto &p : cloud.points) {
        if (!cloud.is_dense && !pcl::isFinite(p)) continue;
        p.getVector3fMap() = rotation * p.getVector3fMap();
    }
}

// Brings an OpenCV rectangle into the convention of the angle in [-90, 0) degrees. OpenCV 4.5.1 moved minAreaRect's
// angle into (0, 90]; a quarter turn with width and height exchanged describes the same rectangle.
cv::RotatedRect withAngleBelowZero(cv::RotatedRect rect) {
    while (rect.angle >= 0.f) {
        rect.angle -= 90.f;
        std::swap(rect.size.width, rect.size.height);
    }
    while (rect.angle < -90.f) {
        rect.angle += 90.f;
        std::swap(rect.size.width, rect.size.height);
    }
    return rect;
}

} // namespace

OBB getOBB(const ColorCloudPtr &cloud, int, const PointIndicesPtr &indices, const Eigen::Vector3f &reference) {
    XyzCloud work;
    if (indices)
        pcl::copyPointCloud(*cloud, indices->indices, work);
    else
        pcl::copyPointCloud(*cloud, work);

    const Eigen::Matrix3f toZ = referenceToZ(reference);
    rotateInPlace(work, toZ);

    std::vector<cv::Point2f> plane;
    plane.reserve(work.size());
    for (const auto &p : work.points) plane.emplace_back(p.x, p.y);
    const cv::RotatedRect rect = withAngleBelowZero(cv::minAreaRect(plane));

    // The in-plane turn that lays the rectangle's longer side along x.
    float turn = std::fabs(rect.angle);
    if (rect.size.height > rect.size.width) turn -= 90.f;
    const float theta = static_cast<float>((turn * -1.f / 180.f) * M_PI);
    const Eigen::Matrix3f inPlane = angleAxis(theta, Eigen::Vector3f::UnitZ());
    rotateInPlace(work, inPlane.inverse());

    Eigen::Vector3f lo = Eigen::Vector3f::Constant(FLT_MAX), hi = Eigen::Vector3f::Constant(-FLT_MAX);
    for (const auto &p : work.points) {
        if (!work.is_dense && !pcl::isFinite(p)) continue;
        lo = lo.cwiseMin(p.getVector3fMap());
        hi = hi.cwiseMax(p.getVector3fMap());
    }

    const Eigen::Matrix3f fromZ = toZ.inverse();
    const Eigen::Vector3f half = (hi - lo) / 2.f;
    const Eigen::Vector3f centre = fromZ * (inPlane * ((lo + hi) / 2.f));
    OBB box;
    box.rotation = fromZ * inPlane;
    box.min_point = pcl::PointXYZ(-half.x(), -half.y(), -half.z());
    box.max_point = pcl::PointXYZ(half.x(), half.y(), half.z());
    box.position = pcl::PointXYZ(centre.x(), centre.y(), centre.z());
    return box;
}

} // namespace tarNel
