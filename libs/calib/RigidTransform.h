#pragma once
// Two geometry services over point lists: the rigid transform between corresponding points, and the projection of
// points onto their best-fit plane.
#include <string>
#include <vector>

#include <Eigen/Core>
#include <Eigen/Geometry>

namespace trivance {

// The transform that maps src onto dst, with whether the input allowed one. A caller that only wants the matrix may
// take it as an Eigen::Affine3f directly (the identity when ok is false).
struct RigidTransformEstimate {
    bool ok = false;
    std::string error; // why ok is false
    Eigen::Affine3f transform = Eigen::Affine3f::Identity();

    operator const Eigen::Affine3f &() const { return transform; }
};

// Least-squares rotation and translation (no scale) with dst_i ~ T * src_i. Needs at least 3 pairs and lists of equal
// length.
RigidTransformEstimate estimateRigidTransform(const std::vector<Eigen::Vector3f> &src,
                                              const std::vector<Eigen::Vector3f> &dst);

struct PlaneProjection {
    bool ok = false;
    Eigen::Vector4f plane = Eigen::Vector4f::Zero(); // (nx, ny, nz, d), unit normal, n.p + d = 0 on the plane
    std::vector<Eigen::Vector3f> points;             // the input points projected onto the plane, in input order
};

// threshold: the inlier distance of the robust plane fit; it must be finite and above 0.
PlaneProjection projectToBestFitPlane(const std::vector<Eigen::Vector3f> &points, float threshold);

} // namespace trivance
