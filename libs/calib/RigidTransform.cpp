/*
 * Checks point lists before they reach the tarNel solvers and reports unusable input through the
 * ok flag of the returned struct.
 */
#include "calib/RigidTransform.h"

#include <cmath>

#include "pointcloud/Calibration.h"
#include "pointcloud/Geometry3D.h"

namespace trivance {

RigidTransformEstimate estimateRigidTransform(const std::vector<Eigen::Vector3f> &src,
                                              const std::vector<Eigen::Vector3f> &dst) {
    RigidTransformEstimate r;
    if (src.size() < 3) {
        r.error = "need at least 3 point pairs, got " + std::to_string(src.size());
        return r;
    }
    if (dst.size() != src.size()) {
        r.error = "point lists differ in length: " + std::to_string(src.size()) + " source, " +
                  std::to_string(dst.size()) + " destination";
        return r;
    }
    r.transform = tarNel::calibrateEyeToHand(src, dst, tarNel::SVD);
    // ok records that the input checks passed; the solver itself hands back only a matrix.
    r.ok = true;
    return r;
}

PlaneProjection projectToBestFitPlane(const std::vector<Eigen::Vector3f> &points, float threshold) {
    PlaneProjection out;
    if (points.size() < 3 || !std::isfinite(threshold) || !(threshold > 0.0f)) return out;
    const Eigen::VectorXf c = tarNel::planeFitting(points, threshold, false);
    if (c.size() < 4 || !c.head<4>().allFinite()) return out;
    // The fitted normal may have any length, so all four coefficients are divided by it, which
    // leaves the plane unchanged: (0, 0, 2, -4) becomes (0, 0, 1, -2). A near-zero normal has no
    // direction to normalise.
    const float norm = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
    if (!std::isfinite(norm) || !(norm > 1e-6f)) return out;
    const float nx = c[0] / norm, ny = c[1] / norm, nz = c[2] / norm, d = c[3] / norm;
    out.points.reserve(points.size());
    for (const Eigen::Vector3f &p : points) {
        // Signed distance to the plane, valid because the normal has unit length. With (0, 0, 1,
        // -2), the point (5, 6, 5) gives 3 and lands on (5, 6, 2).
        const float r = nz * p.z() + ny * p.y() + nx * p.x() + d;
        out.points.emplace_back(p.x() - nx * r, p.y() - ny * r, p.z() - nz * r);
    }
    out.plane = Eigen::Vector4f(nx, ny, nz, d);
    out.ok = true;
    return out;
}

} // namespace trivance
