// Third stage of the calibration: a bundle adjustment of all camera extrinsics together with one board pose per
// captured pose, so that the errors that the chain initialisation adds up along its tree are spread back.
#include <algorithm>
#include <cmath>
#include <limits>
#include <ostream>

#include <unsupported/Eigen/NonLinearOptimization>
#include <unsupported/Eigen/NumericalDiff>

#include "calib/CalibStages.h"

namespace trivance {
namespace detail {

// The first three numbers are a rotation vector, whose direction is the axis and whose length is
// the angle in radians; the last three are the translation.
Eigen::Isometry3d paramsToTransform(const double *six) {
    const Eigen::Vector3d r(six[0], six[1], six[2]);
    const double angle = r.norm();
    Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
    // At a zero angle the axis r / angle would be 0 / 0, so tiny rotations stay the identity.
    if (angle >= 1e-12) T.linear() = Eigen::AngleAxisd(angle, r / angle).toRotationMatrix();
    T.translation() = Eigen::Vector3d(six[3], six[4], six[5]);
    return T;
}

// The way back from paramsToTransform: angle times axis, then the last column. The upper left
// block of T must be a rotation.
void transformToParams(const Eigen::Matrix4d &T, double *six) {
    const Eigen::AngleAxisd aa(Eigen::Matrix3d(T.block<3, 3>(0, 0)));
    const Eigen::Vector3d r = aa.angle() * aa.axis();
    for (int i = 0; i < 3; ++i) {
        six[i] = r[i];
        six[3 + i] = T(i, 3);
    }
}

namespace {

// One camera's sight of the board in one pose: three hole centres in that camera's coordinates,
// each with its weight.
struct BundleObservation {
    int camera_block = -1; // -1: the reference, fixed at the identity
    int pose_block = 0;
    std::array<Eigen::Vector3d, 3> measured;
    std::array<double, 3> weights{};
};

using BoardModel = std::array<Eigen::Vector3d, 3>;

// The residual function handed to Eigen's Levenberg-Marquardt solver. Its variables are six
// numbers per camera block, followed by six per pose block: with 2 cameras and 3 poses there are
// 30, and pose block 1 starts at 6 * (2 + 1) = 18. The order must match the one in which
// jointOptimize fills and reads x.
struct BundleFunctor {
    using Scalar = double;
    enum { InputsAtCompileTime = Eigen::Dynamic, ValuesAtCompileTime = Eigen::Dynamic };
    using InputType = Eigen::VectorXd;
    using ValueType = Eigen::VectorXd;
    using JacobianType = Eigen::MatrixXd;

    int camera_blocks = 0;
    int pose_blocks = 0;
    // Not owned: the list must be set before values() is called and must outlive the solver run.
    const std::vector<BundleObservation> *observations = nullptr;
    BoardModel model;

    int inputs() const { return 6 * (camera_blocks + pose_blocks); }
    // Three holes with three coordinates each make nine residuals per observation.
    int values() const { return 9 * static_cast<int>(observations->size()); }

    // Predicted hole l in camera coordinates: T_cam^-1 * T_board * P_l.
    Eigen::Vector3d predict(const BundleObservation &o, int l, const std::vector<Eigen::Isometry3d> &cam_inv,
                            const std::vector<Eigen::Isometry3d> &board) const {
        // The board pose leads into the reference camera's frame, which is already the answer for
        // the reference itself.
        const Eigen::Vector3d in_ref = board[o.pose_block] * model[l];
        return o.camera_block < 0 ? in_ref : Eigen::Vector3d(cam_inv[o.camera_block] * in_ref);
    }

    // Unpacks x once per evaluation. The camera blocks hold camera-to-reference transforms, while
    // predict needs the opposite direction, hence the inverse.
    void transforms(const Eigen::VectorXd &x, std::vector<Eigen::Isometry3d> &cam_inv,
                    std::vector<Eigen::Isometry3d> &board) const {
        cam_inv.resize(camera_blocks);
        board.resize(pose_blocks);
        for (int k = 0; k < camera_blocks; ++k) cam_inv[k] = paramsToTransform(x.data() + 6 * k).inverse();
        for (int j = 0; j < pose_blocks; ++j) board[j] = paramsToTransform(x.data() + 6 * (camera_blocks + j));
    }

    int operator()(const Eigen::VectorXd &x, Eigen::VectorXd &fvec) const {
        std::vector<Eigen::Isometry3d> cam_inv, board;
        transforms(x, cam_inv, board);
        int row = 0;
        for (const BundleObservation &o : *observations) {
            for (int l = 0; l < 3; ++l) {
                const Eigen::Vector3d d = predict(o, l, cam_inv, board) - o.measured[l];
                // The solver minimises the sum of squares, so the square root makes each squared
                // distance count exactly weight times.
                fvec.segment<3>(row) = std::sqrt(o.weights[l]) * d;
                row += 3;
            }
        }
        return 0;
    }

    // Root mean square distance per hole, left unweighted so that it stays a length whatever
    // weighting the fit used.
    double rms(const Eigen::VectorXd &x) const {
        std::vector<Eigen::Isometry3d> cam_inv, board;
        transforms(x, cam_inv, board);
        double sum = 0.0;
        for (const BundleObservation &o : *observations)
            for (int l = 0; l < 3; ++l) sum += (predict(o, l, cam_inv, board) - o.measured[l]).squaredNorm();
        return std::sqrt(sum / (3.0 * static_cast<double>(observations->size())));
    }
};

// The upper median: the higher of the two middle values for an even count.
double upperMedian(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    // Four values give index 2, the third smallest. The list must not be empty.
    return values[values.size() / 2];
}

// Inverse variance of an averaged centre: jitter 0.4 over 16 accepted gives s = 0.1 and, with a
// floor of 0.05, a weight of 100. The floor caps the weight at 1 / sigma_floor², so that a centre
// with hardly any jitter cannot dominate the fit.
double centreWeight(const PoseCameraObservation &o, int l, bool cov_weight, double sigma_floor) {
    if (!cov_weight) return 1.0;
    const double s = o.accepted > 0 ? o.jitter[l] / std::sqrt(static_cast<double>(o.accepted)) : 0.0;
    return 1.0 / std::max(sigma_floor * sigma_floor, s * s);
}

// The board's leg lengths: the measured medians, snapped to the nominal legs when both are given and they can be
// told apart.
void boardLegs(double &L1, double &L2, std::ostream &progress, const JointOptimisationInput &in) {
    progress << "[联合优化] 直角边实测中位数 L1=" << L1 << "mm, L2=" << L2 << "mm\n";
    if (!(in.leg_short > 0.0f && in.leg_long > 0.0f)) return;
    const double s = in.leg_short, l = in.leg_long;
    const auto nearest = [&](double v) { return std::abs(v - l) < std::abs(v - s) ? l : s; };
    // With nominal legs of 300 and 400, medians of 310 and 340 both land on 300; which leg is
    // which is then unknown, and the medians are kept.
    const double N1 = nearest(L1), N2 = nearest(L2);
    if (N1 == N2) {
        progress << "[联合优化] 警告：两条边吸附到同一标称值(归属歧义)，改用实测中位数。\n";
        return;
    }
    // A large deviation only warns; the nominal lengths are still taken below.
    if (in.leg_snap_tol < std::abs(L1 - N1) || in.leg_snap_tol < std::abs(L2 - N2))
        progress << "[联合优化] 警告：实测与标称偏差偏大(L1:" << L1 << "->" << N1 << ", L2:" << L2 << "->" << N2
                 << ", 阈值" << in.leg_snap_tol << "mm)，请检查标定板/检测环节。\n";
    progress << "[联合优化] 已吸附到标称边长 L1=" << N1 << "mm, L2=" << N2 << "mm\n";
    L1 = N1;
    L2 = N2;
}

} // namespace

// Refines the entries of T for the calibrated cameras. On entry they must map camera coordinates
// into those of camera ref, since they are the starting point of the fit. A false return leaves T
// and *rms untouched; rms must not be null.
bool jointOptimize(const DataSet &data, const std::vector<bool> &calibrated, int ref, Extrinsics &T, double *rms,
                   std::ostream &progress, const JointOptimisationInput &in) {
    const std::vector<std::string> &cameras = data.cameras;
    std::vector<double> legs1, legs2;
    for (const PoseObservations &pose : data.poses) {
        for (const auto &[name, o] : pose) {
            if (!o.ok) continue;
            // centers[0] is the corner between the two legs. A length does not depend on the
            // camera's pose, so detections of uncalibrated cameras count here too.
            legs1.push_back(static_cast<double>((o.centers[1] - o.centers[0]).norm()));
            legs2.push_back(static_cast<double>((o.centers[2] - o.centers[0]).norm()));
        }
    }
    if (legs1.empty()) {
        progress << "[联合优化] 无有效检出，跳过。\n";
        return false;
    }
    double L1 = upperMedian(legs1), L2 = upperMedian(legs2);
    boardLegs(L1, L2, progress, in);

    BundleFunctor functor;
    // The board's own frame: corner at the origin, legs along x and y, all holes at z = 0.
    functor.model = {Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(L1, 0, 0), Eigen::Vector3d(0, L2, 0)};

    const int n = static_cast<int>(cameras.size());
    std::vector<int> camera_block(n, -1);
    // The reference gets no variables. If it could move as well, all cameras and boards could
    // shift together without changing a residual.
    for (int m = 0; m < n; ++m)
        if (calibrated[m] && m != ref) camera_block[m] = functor.camera_blocks++;
    std::vector<int> pose_block(data.poses.size(), -1);
    for (std::size_t p = 0; p < data.poses.size(); ++p) {
        // One valid detection by a calibrated camera is enough for a pose block; a pose without
        // one would add six variables that no residual depends on.
        for (int m = 0; m < n; ++m) {
            const auto it = data.poses[p].find(cameras[m]);
            if (calibrated[m] && it != data.poses[p].end() && it->second.ok) {
                pose_block[p] = functor.pose_blocks++;
                break;
            }
        }
    }
    // Still possible after the check on legs1, which also counted uncalibrated cameras.
    if (functor.pose_blocks == 0) {
        progress << "[联合优化] 无有效 pose，跳过。\n";
        return false;
    }

    std::vector<BundleObservation> observations;
    for (std::size_t p = 0; p < data.poses.size(); ++p) {
        if (pose_block[p] < 0) continue;
        for (int m = 0; m < n; ++m) {
            const auto it = data.poses[p].find(cameras[m]);
            // Uncalibrated cameras must be left out here: their block is -1 too, and predict would
            // take them for the reference.
            if (!calibrated[m] || it == data.poses[p].end() || !it->second.ok) continue;
            BundleObservation o;
            o.camera_block = camera_block[m];
            o.pose_block = pose_block[p];
            for (int l = 0; l < 3; ++l) {
                o.measured[l] = it->second.centers[l].cast<double>();
                o.weights[l] = centreWeight(it->second, l, in.cov_weight, in.sigma_floor);
            }
            observations.push_back(o);
        }
    }
    // Set before values() reads it in the next statement and before NumericalDiff takes its copy
    // of the functor.
    functor.observations = &observations;
    progress << "[联合优化] 相机块=" << functor.camera_blocks << " 板位姿块=" << functor.pose_blocks
             << " 观测数=" << observations.size() << " 变量=" << functor.inputs() << " 残差=" << functor.values()
             << (in.cov_weight ? " 加权=协方差(1/σ²)" : " 加权=等权") << "\n";

    Eigen::VectorXd x = Eigen::VectorXd::Zero(functor.inputs());
    for (int m = 0; m < n; ++m)
        if (camera_block[m] >= 0) transformToParams(T[m].cast<double>(), x.data() + 6 * camera_block[m]);
    for (std::size_t p = 0; p < data.poses.size(); ++p) {
        if (pose_block[p] < 0) continue;
        // The starting board pose: each hole is moved into the reference frame by every calibrated
        // camera that saw it, the positions are averaged, and the model is fitted to the averages.
        std::vector<Eigen::Vector3d> averaged(3, Eigen::Vector3d::Zero());
        int seen = 0;
        for (int m = 0; m < n; ++m) {
            const auto it = data.poses[p].find(cameras[m]);
            if (!calibrated[m] || it == data.poses[p].end() || !it->second.ok) continue;
            for (int l = 0; l < 3; ++l)
                averaged[l] += (T[m] * it->second.centers[l].homogeneous()).head<3>().cast<double>();
            ++seen;
        }
        // seen is at least 1, because the pose got its block by the same test.
        for (Eigen::Vector3d &a : averaged) a /= seen;
        const std::vector<Eigen::Vector3d> model(functor.model.begin(), functor.model.end());
        const Eigen::Isometry3d board = kabsch(model, averaged, {1.0, 1.0, 1.0});
        transformToParams(board.matrix(), x.data() + 6 * (functor.camera_blocks + pose_block[p]));
    }

    // The Jacobian comes from finite differences; with 0.0 Eigen bases the step on the machine
    // precision.
    Eigen::NumericalDiff<BundleFunctor> numeric(functor, 0.0);
    Eigen::LevenbergMarquardt<Eigen::NumericalDiff<BundleFunctor>, double> lm(numeric);
    lm.parameters.factor = 100.0;
    // This limits residual evaluations, not iterations, and each numerical Jacobian uses about one
    // per variable.
    lm.parameters.maxfev = 2000;
    lm.parameters.ftol = std::sqrt(std::numeric_limits<double>::epsilon());
    lm.parameters.xtol = 1e-10;
    lm.parameters.gtol = 0.0;
    lm.parameters.epsfcn = 0.0;
    // Whatever the solver reports, its current x is the answer: a stop on a tolerance is a normal end.
    const Eigen::LevenbergMarquardtSpace::Status status = lm.minimize(x);

    *rms = functor.rms(x);
    progress << "[联合优化] LM status=" << static_cast<int>(status) << " 迭代=" << lm.iter
             << " 点距RMS(无权,物理)=" << *rms << " mm\n";

    T[ref] = Eigen::Matrix4f::Identity();
    // Cameras without a block, apart from the reference, keep the transform they came with.
    for (int m = 0; m < n; ++m)
        if (camera_block[m] >= 0) T[m] = paramsToTransform(x.data() + 6 * camera_block[m]).matrix().cast<float>();
    return true;
}

} // namespace detail
} // namespace trivance
