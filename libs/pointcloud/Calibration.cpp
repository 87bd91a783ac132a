/*
 * Solves rigid transforms between paired points and the hand-eye equation A * X = X * B, printing
 * its findings along the way. calibrateByPCL is the core for point pairs; calibrateEyeInHand
 * reaches it after moving the mark into the flange frames. calibrateHandEye turns absolute poses
 * into relative motions for sovleAXequalXB, which needs the rotation before it can solve the
 * translation. Both hand-eye routes finish in reportResult, which saves the matrix under a
 * time-stamped name; a failed save is printed and does not change the returned transform.
 */
#include "pointcloud/Calibration.h"

#include "outside/FileWrite.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <memory>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <Eigen/SVD>
#include <pcl/registration/transformation_estimation_dual_quaternion.h>
#include <pcl/registration/transformation_estimation_lm.h>
#include <pcl/registration/transformation_estimation_svd.h>
#include <pcl/registration/warp_point_rigid_6d.h>

namespace tarNel {

namespace {

// Cross product as a matrix: skew(v) * w equals v x w. For v = (0, 0, 1), the vector (1, 0, 0)
// becomes (0, 1, 0).
Eigen::Matrix3f skew(const Eigen::Vector3f &v) {
    Eigen::Matrix3f m;
    m << 0.f, -v.z(), v.y(), v.z(), 0.f, -v.x(), -v.y(), v.x(), 0.f;
    return m;
}

// Singular values up to 1e-6 count as zero.
Eigen::MatrixXf pseudoInverse(const Eigen::MatrixXf &m) {
    // Thin factors are enough here: for a 3N x 3 system, U needs only three columns.
    const Eigen::JacobiSVD<Eigen::MatrixXf> svd(m, Eigen::ComputeThinU | Eigen::ComputeThinV);
    Eigen::VectorXf inverted = svd.singularValues();
    // A direction the data does not determine gets a zero component instead of a huge one, which
    // makes the product below the minimum-norm least-squares solution.
    for (Eigen::Index i = 0; i < inverted.size(); ++i) inverted[i] = inverted[i] > 1e-6f ? 1.f / inverted[i] : 0.f;
    return svd.matrixV() * inverted.asDiagonal() * svd.matrixU().transpose();
}

// Z-Y-X angles of a rotation block, used only to show how far two poses disagree.
Eigen::Vector3f eulerAngles(const Eigen::Matrix3f &m) {
    float a0 = std::atan2(m(1, 2), m(2, 2));
    float c2 = std::sqrt(m(0, 0) * m(0, 0) + m(0, 1) * m(0, 1));
    // Two angle triples describe the same rotation. Moving a0 down by pi and negating c2 picks the
    // one whose first returned angle lies between 0 and pi, so that both sides of a comparison use
    // the same choice: 0.5 becomes about -2.64 and is returned as 2.64.
    if (a0 > 0) {
        a0 -= static_cast<float>(M_PI);
        c2 = -c2;
    }
    const float a1 = std::atan2(-m(0, 2), c2);
    const float s = std::sin(a0), c = std::cos(a0);
    const float a2 = std::atan2(s * m(2, 0) - c * m(1, 0), c * m(1, 1) - s * m(2, 1));
    return {-a0, -a1, -a2};
}

// Writes the result file and tells the operator where it went, or why it did not.
void reportResult(const Eigen::Matrix4f &H) {
    const std::string name = handEyeResultName(std::chrono::system_clock::now());
    std::string error;
    if (saveHandEyeResult("", name, H, error))
        std::printf("Calibration Finished. Saved at %s.\n", name.c_str());
    else
        std::printf("Calibration Finished. Could not save %s: %s.\n", name.c_str(), error.c_str());
    std::fflush(stdout);
}

} // namespace

// Points correspond by index. T starts as the identity, which is also what remains if an estimator
// returns without writing it.
Eigen::Affine3f calibrateByPCL(XyzCloudPtr source, XyzCloudPtr target, EstimateMethods method) {
    Eigen::Matrix4f T = Eigen::Matrix4f::Identity();
    switch (method) {
    case SVD: {
        pcl::registration::TransformationEstimationSVD<pcl::PointXYZ, pcl::PointXYZ> estimator;
        estimator.estimateRigidTransformation(*source, *target, T);
        break;
    }
    case DUAL_QUATERNION: {
        pcl::registration::TransformationEstimationDualQuaternion<pcl::PointXYZ, pcl::PointXYZ> estimator;
        estimator.estimateRigidTransformation(*source, *target, T);
        break;
    }
    case LEVENBERG_MARQUARDT: {
        pcl::registration::TransformationEstimationLM<pcl::PointXYZ, pcl::PointXYZ> estimator;
        estimator.setWarpFunction(
            std::make_shared<pcl::registration::WarpPointRigid6D<pcl::PointXYZ, pcl::PointXYZ>>());
        estimator.estimateRigidTransformation(*source, *target, T);
        break;
    }
    }
    const Eigen::Affine3f result(T);
    std::cout << "Estimated H: " << '\n' << result.matrix() << '\n' << std::flush;
    return result;
}

// A flange pose maps flange to base coordinates, so its inverse expresses the fixed mark in that
// flange frame. H is then the transform from the camera points to those positions, paired by
// index. An unrotated flange at (0, 0, 500) sees the mark (100, 0, 0) at (100, 0, -500).
Eigen::Affine3f calibrateEyeInHand(const std::vector<Eigen::Vector3f> &camera_points,
                                   const std::vector<Eigen::Affine3f> &flange_poses, const Eigen::Vector3f &mark,
                                   EstimateMethods method) {
    std::vector<Eigen::Vector3f> mark_in_flange;
    mark_in_flange.reserve(flange_poses.size());
    for (const Eigen::Affine3f &pose : flange_poses) mark_in_flange.push_back(pose.inverse(Eigen::Affine) * mark);
    const Eigen::Affine3f H = calibrateEyeToHand(camera_points, mark_in_flange, method);

    std::cout << "Mark Pose: " << mark << '\n' << std::flush;
    // Maps the camera points back to base coordinates; the distance of a printed estimate from the
    // mark is the residual of that observation.
    for (std::size_t i = 0; i < camera_points.size() && i < flange_poses.size(); ++i) {
        const Eigen::Vector3f estimate = (flange_poses[i] * H) * camera_points[i];
        std::printf("Estimated mark of %d (mm): [%.1f, %.1f, %.1f] \n", static_cast<int>(i), estimate.x(), estimate.y(),
                    estimate.z());
    }
    reportResult(H.matrix());
    return H;
}

// Robot and camera poses belong together by index, so camera_poses needs at least as many entries
// as robot_poses. Each pair k < j gives one relative motion, n * (n - 1) / 2 in all: 4 poses give
// 6.
Eigen::Affine3f calibrateHandEye(std::vector<Eigen::Affine3f> &robot_poses, std::vector<Eigen::Affine3f> &camera_poses,
                                 HandEyeType type) {
    const int n = static_cast<int>(robot_poses.size());
    if (n < 3) {
        std::printf("At lease 3 point-pairs.\n");
        return Eigen::Affine3f::Identity();
    }
    std::printf("Start to calibrate with %d point-pairs.\n", n);
    std::vector<Eigen::Affine3f> A, B;
    for (int k = 0; k + 1 < n; ++k) {
        for (int j = k + 1; j < n; ++j) {
            const Eigen::Affine3f camera_motion = camera_poses[j] * camera_poses[k].inverse(Eigen::Affine);
            if (type == EYE_TO_HAND) {
                // With the target fixed on the flange at F, R_i * F = X * C_i holds for each pose.
                // Eliminating F leaves (R_j * R_k^-1) * X = X * (C_j * C_k^-1).
                A.push_back(robot_poses[j] * robot_poses[k].inverse(Eigen::Affine));
                B.push_back(camera_motion);
            } else if (type == EYE_IN_HAND) {
                // With the target fixed in base coordinates, R_i * X * C_i is constant. Equating
                // poses k and j gives (R_j^-1 * R_k) * X = X * (C_j * C_k^-1), so here the robot
                // inverse stands on the left.
                A.push_back(robot_poses[j].inverse(Eigen::Affine) * robot_poses[k]);
                B.push_back(camera_motion);
                std::cout << '\n' << k + 1 << " - " << '\n';
                std::cout << "A: " << A.back().matrix() << '\n';
                std::cout << "B: " << B.back().matrix() << '\n' << std::flush;
            }
        }
    }
    std::printf("Size of A & B Matrix: %d\n", static_cast<int>(A.size()));
    return sovleAXequalXB(A, B);
}

// Stacks three equations per motion pair and solves two least-squares systems, first for the
// rotation and then for the translation. Lists that are empty or differ in size return the
// identity without saving a file.
Eigen::Affine3f sovleAXequalXB(std::vector<Eigen::Affine3f> &A, std::vector<Eigen::Affine3f> &B) {
    Eigen::Affine3f X = Eigen::Affine3f::Identity();
    if (A.size() != B.size()) {
        std::printf("A and B must be same size. \n");
        return X;
    }
    if (A.empty()) {
        // Nothing to solve: an identity saved as a calibration result would be taken for one.
        std::printf("No motion pairs to calibrate with. \n");
        return X;
    }
    const Eigen::Index N = static_cast<Eigen::Index>(A.size());
    Eigen::MatrixXf C = Eigen::MatrixXf::Zero(3 * N, 3);
    Eigen::VectorXf b = Eigen::VectorXf::Zero(3 * N);

    // A pair without rotation has no axis; its modified Rodrigues vector 2 sin(theta/2) n tends to zero with theta.
    const auto rodrigues = [](const Eigen::Matrix3f &rotation) -> Eigen::Vector3f {
        const Eigen::Vector3f r = rotationMatrixToVector(rotation);
        const float theta = r.norm();
        return theta > 0.f ? Eigen::Vector3f(2.f * std::sin(theta / 2.f) * (r / theta)) : Eigen::Vector3f::Zero();
    };
    for (Eigen::Index i = 0; i < N; ++i) {
        const Eigen::Vector3f pa = rodrigues(A[i].linear());
        const Eigen::Vector3f pb = rodrigues(B[i].linear());
        // One pair gives skew(pa + pb) * p' = pb - pa. A skew matrix is singular along its own
        // vector, so a single pair cannot fix the rotation; motions about at least two
        // non-parallel axes are needed.
        C.block<3, 3>(3 * i, 0) = skew(pa + pb);
        b.segment<3>(3 * i) = pb - pa;
    }
    const Eigen::Vector3f p_prime = pseudoInverse(C) * b;
    // p_prime is the axis scaled by tan(theta / 2), px the same axis scaled by 2 sin(theta / 2).
    // For a quarter turn p_prime has length 1, px2 is 2, and the identity term of R vanishes, as
    // cos(theta) = 0 requires.
    const Eigen::Vector3f px = 2.f * p_prime / std::sqrt(1.f + p_prime.squaredNorm());
    const float px2 = px.squaredNorm();
    const Eigen::Matrix3f R = (1.f - px2 / 2.f) * Eigen::Matrix3f::Identity() +
                              0.5f * (px * px.transpose() + std::sqrt(4.f - px2) * skew(px));

    C.setZero();
    b.setZero();
    // Comparing the translations of A * X and X * B gives (R_A - I) * t = R * t_B - t_A, which is
    // why R has to be known by now.
    for (Eigen::Index i = 0; i < N; ++i) {
        C.block<3, 3>(3 * i, 0) = A[i].linear() - Eigen::Matrix3f::Identity();
        b.segment<3>(3 * i) = R * B[i].translation() - A[i].translation();
    }
    const Eigen::Vector3f t = pseudoInverse(C) * b;
    X.linear() = R;
    X.translation() = t;

    // Diagnostics only: the remaining mismatch between A * X and X * B is printed per pair, and X
    // stays as solved.
    for (Eigen::Index i = 0; i < N; ++i) {
        const Eigen::Affine3f AX = A[i] * X;
        const Eigen::Affine3f XB = X * B[i];
        std::cout << i << " Dist Error: " << (AX.translation() - XB.translation()).norm()
                  << ". Rotation Error: " << eulerAngles(AX.linear()) - eulerAngles(XB.linear()) << '\n';
    }
    std::cout << std::flush;
    reportResult(X.matrix());
    std::cout << "H: " << X.matrix() << '\n' << std::flush;
    return X;
}

Eigen::Vector3f rotationMatrixToVector(const Eigen::Matrix3f &rotation) {
    const Eigen::JacobiSVD<Eigen::Matrix3d> svd(rotation.cast<double>(), Eigen::ComputeFullU | Eigen::ComputeFullV);
    // Dropping the singular values leaves the nearest orthogonal matrix, which removes scale and
    // rounding drift from the input.
    const Eigen::Matrix3d M = svd.matrixU() * svd.matrixV().transpose();
    double rx = M(2, 1) - M(1, 2);
    double ry = M(0, 2) - M(2, 0);
    double rz = M(1, 0) - M(0, 1);
    // The differences above are 2 sin(theta) times the axis, so s is sin(theta), and the trace
    // gives cos(theta). The clamp keeps rounding from pushing acos out of its domain. A quarter
    // turn about z has rz = 2, s = 1, c = 0 and yields (0, 0, pi/2).
    const double s = std::sqrt((rx * rx + ry * ry + rz * rz) * 0.25);
    const double c = std::clamp((M(0, 0) + M(1, 1) + M(2, 2) - 1.0) * 0.5, -1.0, 1.0);
    const double theta = std::acos(c);
    Eigen::Vector3d r;
    // The sine vanishes both at no turn and at half a turn; the sign of c tells them apart.
    if (s < 1e-6) {
        if (c > 0) return Eigen::Vector3f::Zero();
        // Half a turn: the axis comes from the diagonal, its signs from the off-diagonal terms.
        rx = std::sqrt(std::max((M(0, 0) + 1.0) * 0.5, 0.0));
        ry = std::sqrt(std::max((M(1, 1) + 1.0) * 0.5, 0.0)) * (M(0, 1) < 0 ? -1.0 : 1.0);
        rz = std::sqrt(std::max((M(2, 2) + 1.0) * 0.5, 0.0)) * (M(0, 2) < 0 ? -1.0 : 1.0);
        // With an x component near zero, M(0, 1) and M(0, 2) say little about signs, so M(1, 2)
        // decides whether y and z agree. The axis (0, 0.707, -0.707) first comes out with both
        // positive; M(1, 2) = -1 then flips rz.
        if (std::fabs(rx) < std::fabs(ry) && std::fabs(rx) < std::fabs(rz) && ((M(1, 2) > 0) != (ry * rz > 0)))
            rz = -rz;
        r = Eigen::Vector3d(rx, ry, rz);
        r *= theta / r.norm();
    } else {
        r = Eigen::Vector3d(rx, ry, rz) * (theta / (2 * s));
    }
    return r.cast<float>();
}

std::string handEyeResultName(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    std::tm local{};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d-%H-%M-%S", &local);
    const long long millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count() % 1000;
    char name[64];
    // Adding 1000 before the second remainder keeps the field non-negative for times before the
    // epoch: -1 becomes 999. Padding to three digits makes names sort by time within a second.
    std::snprintf(name, sizeof name, "%s-%03lld_H.txt", stamp, (millis + 1000) % 1000);
    return name;
}

bool saveHandEyeResult(const std::string &folder, const std::string &name, const Eigen::Matrix4f &H,
                       std::string &error) {
    const std::string path = folder.empty() ? name : folder + "/" + name;
    std::ostringstream text;
    text << "# Calibrated At " << name << '\n' << H;
    // A result file is never replaced: each solve has a name of its own, and one already there is somebody's.
    rq6outside::FileFailure failure;
    if (rq6outside::writeFileWhole(path, text.str(), &failure, 0644, rq6outside::FileReplacer::Target::CreateNew))
        return true;
    // error is assigned only on this path; after a success it keeps the value the caller passed
    // in.
    error = failure.system;
    return false;
}

} // namespace tarNel
