#pragma once
#include <vector>

#include <Eigen/Core>

#include "pointcloud/Types.h"

namespace tarNel {

class Line3D {
public:
    Eigen::Vector3f point{0.f, 0.f, 0.f};
    Eigen::Vector3f direction{1.f, 0.f, 0.f}; // expected to be of unit length; nothing normalises it

    Line3D() = default;
    Line3D(const Eigen::Vector3f &p, const Eigen::Vector3f &d)
        : point(p)
        , direction(d) {}

    float distance(const Eigen::Vector3f &q) const;
    bool onLine(const Eigen::Vector3f &q) const;
    void flip();
    Eigen::Vector3f projectOnto(const Eigen::Vector3f &q) const;
};

// normal . x + offset = 0
class Plane {
public:
    Eigen::Vector3f normal{0.f, 0.f, 0.f};
    float offset = 0.f;

    Plane() = default;
    // The plane through p.
    Plane(const Eigen::Vector3f &n, const Eigen::Vector3f &p);
    Plane(const Eigen::Vector3f &n, float d)
        : normal(n)
        , offset(d) {}
    // Four model coefficients (a, b, c, d), taken as they are.
    explicit Plane(Eigen::Vector4f c)
        : normal(c.head<3>())
        , offset(c[3]) {}
    // Least-squares regression of z on x and y; a plane parallel to z leaves a zero normal. The int is unused.
    Plane(const std::vector<Eigen::Vector3f> &points, int unused);

    float signedDistance(const Eigen::Vector3f &q);
    Eigen::Vector3f projectOnto(const Eigen::Vector3f &q) const;
};

// (a, b, c, d, zmax, zmin) of the plane found by RANSAC (or least median of squares), with the z range of its inliers;
// (0, 0, 1, 0, 0, 0) when there are fewer than 3 points or no model.
Eigen::VectorXf planeFitting(const XyzCloudPtr &cloud, float threshold, bool useRansac);
Eigen::VectorXf planeFitting(const std::vector<Eigen::Vector3f> &points, float threshold, bool useRansac);

} // namespace tarNel
