/*
 * Small line and plane geometry, plus plane fitting by two routes. The Plane constructor taking
 * points solves a closed-form regression that every point influences, while planeFitting runs
 * PCL's sample consensus and so can leave outliers aside. The projections and distances rest on
 * unit-length directions and normals, which only the regression establishes here. Neither route
 * throws on too few points: each prints a message and leaves a default result for the caller to
 * recognise.
 */
#include "pointcloud/Geometry3D.h"

#include <cmath>
#include <cstdio>

#include <pcl/common/common.h>
#include <pcl/common/io.h>
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/segmentation/sac_segmentation.h>

#include "pointcloud/CloudHelpers.h"
#include "pointcloud/MedianPlane.h"

namespace tarNel {

float Line3D::distance(const Eigen::Vector3f &q) const {
    // The cross product's length is the distance times the length of `direction`: with direction
    // (2, 0, 0), a point 1 away from the line would measure 2.
    return (q - point).cross(direction).norm();
}

bool Line3D::onLine(const Eigen::Vector3f &q) const {
    return distance(q) < 1e-6f;
}

void Line3D::flip() {
    direction = -direction;
}

Eigen::Vector3f Line3D::projectOnto(const Eigen::Vector3f &q) const {
    return point + (q - point).dot(direction) * direction;
}

Plane::Plane(const Eigen::Vector3f &n, const Eigen::Vector3f &p)
    : normal(n)
    , offset(-n.dot(p)) {}

Plane::Plane(const std::vector<Eigen::Vector3f> &points, int) {
    // An early return leaves the members at their defaults, a zero normal and zero offset.
    if (points.size() < 3) {
        std::printf("At least 3 point need to plane fitting.\n");
        return;
    }
    Eigen::Vector3f centroid = Eigen::Vector3f::Zero();
    for (const Eigen::Vector3f &p : points) centroid += p;
    centroid /= static_cast<float>(points.size());
    float sxx = 0.f, syy = 0.f, sxy = 0.f, sxz = 0.f, syz = 0.f;
    for (const Eigen::Vector3f &p : points) {
        const Eigen::Vector3f d = p - centroid;
        sxx += d.x() * d.x();
        syy += d.y() * d.y();
        sxy += d.x() * d.y();
        sxz += d.x() * d.z();
        syz += d.y() * d.z();
    }
    // Determinant of the 2 x 2 normal equations for z = a x + b y; it vanishes when the points,
    // seen along z, fall on one line. The limit below is absolute, so scale counts: the corners of
    // a square of side 0.02 give 1.6e-7 and are refused.
    const float det = syy * sxx - sxy * sxy;
    if (std::fabs(static_cast<double>(det)) <= 1e-6) {
        normal.setZero();
        offset = -0.f;
        std::printf("[Warning] Input Cloud has singularities. Det: %f.\n", det);
        return;
    }
    // The slopes a and b enter negated, since z = a x + b y + c is (-a, -b, 1) . p = c. For
    // (0,0,0), (1,0,1), (0,1,0), det is 1/3, a is 1 and b is 0, giving (-1, 0, 1) before scaling;
    // z is positive before and after.
    normal = Eigen::Vector3f(-(syy * sxz - syz * sxy) / det, -(sxx * syz - sxz * sxy) / det, 1.f);
    if (normal.squaredNorm() > 0.f) normal /= normal.norm();
    offset = -normal.dot(centroid);
}

float Plane::signedDistance(const Eigen::Vector3f &q) {
    return normal.dot(q) + offset;
}

Eigen::Vector3f Plane::projectOnto(const Eigen::Vector3f &q) const {
    // The plane's point nearest the origin, given a unit normal. With normal (0, 0, 1), offset -2
    // and q = (1, 1, 5), p0 is (0, 0, 2), t is 3 and the result (1, 1, 2).
    const Eigen::Vector3f p0 = -offset * normal;
    const float t = (q - p0).dot(normal);
    return q - t * normal;
}

Eigen::VectorXf planeFitting(const XyzCloudPtr &cloud, float threshold, bool useRansac) {
    Eigen::VectorXf result(6);
    // Returned unchanged on failure, it reads as the plane z = 0 with an empty height range.
    result << 0.f, 0.f, 1.f, 0.f, 0.f, 0.f;
    if (!cloud || cloud->size() < 3) {
        std::printf("Warning: Not Enough Points: %d.\n", cloud ? static_cast<int>(cloud->size()) : 0);
        return result;
    }
    detail::Segmentation<pcl::PointXYZ> segmentation(false);
    segmentation.setModelType(pcl::SACMODEL_PLANE);
    segmentation.setMethodType(useRansac ? pcl::SAC_RANSAC : pcl::SAC_LMEDS);
    segmentation.setDistanceThreshold(threshold);
    segmentation.setOptimizeCoefficients(true);
    segmentation.setMaxIterations(50);
    segmentation.setProbability(0.99);
    segmentation.setInputCloud(cloud);
    pcl::PointIndices inliers;
    pcl::ModelCoefficients coefficients;
    segmentation.segment(inliers, coefficients);
    if (coefficients.values.size() < 4 || inliers.indices.empty()) return result;

    XyzCloud plane;
    // Only the inliers are copied, so outliers cannot stretch the z range.
    pcl::copyPointCloud(*cloud, inliers, plane);
    pcl::PointXYZ low, high;
    pcl::getMinMax3D(plane, low, high);
    const std::vector<float> &c = coefficients.values;
    result << c[0], c[1], c[2], c[3], high.z, low.z;
    return result;
}

Eigen::VectorXf planeFitting(const std::vector<Eigen::Vector3f> &points, float threshold, bool useRansac) {
    XyzCloudPtr cloud(new XyzCloud);
    convert2PointCloud(points, *cloud);
    return planeFitting(cloud, threshold, useRansac);
}

} // namespace tarNel
