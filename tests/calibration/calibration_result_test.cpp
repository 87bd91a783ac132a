// The formal result judged and shown: maximum error, pass verdict, angles, uncalibrated lines and the finishing gate.
#include "calibration/CalibrationResultRules.h"

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <cmath>
#include <limits>

using namespace rq6ui;

namespace {

// Each value becomes one camera pair. The pairwise error is set to -1, which counts as no
// measurement, so the global value decides unless a test fills in the other.
trivance::CalibrationResult withEdges(std::initializer_list<float> global, const char *status = "success") {
    trivance::CalibrationResult r;
    r.status = status;
    for (float g : global) {
        trivance::CalibEdgeResult e;
        e.global_error_mm = g;
        e.pairwise_error_mm = -1.0f;
        r.edges.push_back(e);
    }
    return r;
}

} // namespace

TEST(CalibrationResult, MaximumErrorAndPassVerdict) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const CalibrationMatrix one = identityCalibrationMatrix();
    const CalibrationMatrixMap none, first = {{0, one}}, both = {{0, one}, {1, one}};
    struct Case {
        trivance::CalibrationResult result;
        CalibrationMatrixMap matrices;
        QString max, verdict;
        bool passed;
    };
    trivance::CalibrationResult fallback = withEdges({nan});
    // The global error is NaN, so the pair falls back to its pairwise error and the verdict is
    // reached with 7.50.
    fallback.edges[0].pairwise_error_mm = 7.5f;
    // The limit is strict: 20.0 fails and 19.99 passes. Of 19.99 and 3.0 the larger is judged, and
    // a list of -1 and NaN holds no valid error, which fails as well.
    const std::vector<Case> cases = {
        {withEdges({20.0f}), both, "20.00", "未达标：相机对最大误差 20.00 mm，要求 < 20.00 mm", false},
        {withEdges({19.99f, 3.0f}), both, "19.99", "达标（相机对最大误差 19.99 mm，要求 < 20.00 mm）", true},
        {withEdges({-1.0f, nan}), both, "", "未达标：未获得有效误差，要求 < 20.00 mm", false},
        // Under the threshold but nothing the operator may finish: the cameras without a matrix are named.
        {withEdges({12.0f}, "partial"), first, "12.00", "未达标：C2 没有外参（相机对最大误差 12.00 mm，要求 < 20.00 mm）", false},
        {withEdges({12.0f}, "partial"), none, "12.00", "未达标：C1、C2 没有外参（相机对最大误差 12.00 mm，要求 < 20.00 mm）",
         false},
        {withEdges({12.0f}, "partial"), both, "12.00", "未达标：部分相机未标定（相机对最大误差 12.00 mm，要求 < 20.00 mm）", false},
        {fallback, both, "7.50", "达标（相机对最大误差 7.50 mm，要求 < 20.00 mm）", true},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const float max = maxCalibrationError(cases[i].result);
        // A negative maximum means that no valid error was found. It is turned into an empty
        // string here, so the table can expect "" for it.
        EXPECT_EQ(max >= 0 ? QString::number(double(max), 'f', 2) : QString(), cases[i].max) << i;
        // The cameras that need a matrix are 0 and 1. With the map called first, index 1 is
        // missing and the text names C2.
        const PassVerdict v = passVerdictFor(true, cases[i].result, cases[i].matrices, {0, 1});
        EXPECT_EQ(v.text.text(), cases[i].verdict) << i;
        EXPECT_EQ(v.passed, cases[i].passed) << i;
        // The text and the finishing gate are worked out by two functions. Comparing them for
        // every case keeps the dialog from announcing a pass while the button stays shut, or the
        // reverse.
        EXPECT_EQ(v.passed, finishGateFor(true, cases[i].result, cases[i].matrices, {0, 1}).fullPass) << i;
    }
    // With false as the first argument no verdict is given, not even for an error of 1 mm that
    // would pass.
    EXPECT_EQ(passVerdictFor(false, withEdges({1.0f}), both, {0, 1}).text.text(), "待确认");
    // One decimal here, against two in the verdict, so 12.345 gives 12.3. Negative and NaN values
    // both become a dash.
    EXPECT_EQ(errorText(12.345f), "12.3");
    EXPECT_EQ(errorText(-1.0f), "—");
    EXPECT_EQ(errorText(nan), "—");
}

// The poses' maximum is their own residuals' (what the pose table shows a row), apart from the pairs' maximum.
TEST(CalibrationResult, PoseMaximumIsTheLargestPoseResidual) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    trivance::CalibrationResult r = withEdges({0.45f});
    EXPECT_EQ(maxPoseResidual(r), -1.0f) << "no pose residual";
    // The last field is the residual. The -1 and the NaN stand after the largest value, so a
    // comparison that let either replace the running maximum would be caught here.
    r.pose_residuals = {{"pose_001", 3, 3, 9, 0.3f}, {"pose_002", 3, 3, 9, 0.6f}, {"pose_003", 1, 0, 0, -1.0f},
                        {"pose_004", 2, 1, 3, nan}};
    EXPECT_EQ(maxPoseResidual(r), 0.6f);
    EXPECT_EQ(maxCalibrationError(r), 0.45f) << "the pairs' maximum leaves the poses aside";
}

TEST(CalibrationResult, AnglesAgreeWithEigenAndTheGimbalCase) {
    for (const auto &[rx, ry, rz] : std::vector<std::tuple<double, double, double>>{{10, 20, 30}, {-45, 5, 170}, {3, 90, 0}}) {
        // The product Rz * Ry * Rx turns about x first and z last, the order that eulerZyxDegrees
        // has to undo.
        const Eigen::Matrix3f r = (Eigen::AngleAxisf(float(rz * M_PI / 180), Eigen::Vector3f::UnitZ()) *
                                   Eigen::AngleAxisf(float(ry * M_PI / 180), Eigen::Vector3f::UnitY()) *
                                   Eigen::AngleAxisf(float(rx * M_PI / 180), Eigen::Vector3f::UnitX()))
                                      .toRotationMatrix();
        CalibrationMatrix m = identityCalibrationMatrix();
        // Copies the 3x3 rotation into the row-major 4x4 matrix: a = 1, b = 2 lands in element 6.
        // The translation stays zero.
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) m[std::size_t(a * 4 + b)] = r(a, b);
        double x, y, z;
        eulerZyxDegrees(m, x, y, z);
        // Compare rotations, not angles: at the gimbal lock the turn moves from rz into rx.
        const Eigen::Matrix3f back = (Eigen::AngleAxisf(float(z * M_PI / 180), Eigen::Vector3f::UnitZ()) *
                                      Eigen::AngleAxisf(float(y * M_PI / 180), Eigen::Vector3f::UnitY()) *
                                      Eigen::AngleAxisf(float(x * M_PI / 180), Eigen::Vector3f::UnitX()))
                                         .toRotationMatrix();
        EXPECT_LT((back - r).cwiseAbs().maxCoeff(), 1e-3f) << rx << " " << ry << " " << rz;
        if (ry == 90) {
            // With ry at 90 the matrix depends only on the difference of rx and rz, so one of them
            // has to be fixed. The rule is z exactly 0, with the whole turn in x.
            EXPECT_EQ(z, 0.0);
        }
    }
}

TEST(CalibrationResult, UncalibratedLinesAndTheGate) {
    trivance::CalibrationResult r = withEdges({5.0f});
    trivance::CalibCameraResult ok, lost, broken;
    ok.camera = "camA";
    ok.calibrated = true;
    lost.camera = "camB";
    lost.error_code = 206;
    broken.camera = "stray";
    broken.error_code = 301;
    r.cameras = {ok, lost, broken};
    // -1 stands for a camera that is not in the group. Its line then has no #index, as the one for
    // stray shows.
    auto indexOf = [](const std::string &n) { return n == "camA" ? 0 : n == "camB" ? 1 : -1; };
    // The calibrated camA gets no line. Code 206 has a text of its own, while 301 is printed as a
    // bare number.
    EXPECT_EQ(uncalibratedCameraLines(r, indexOf), (QStringList{"· #1 · camB — 相机未连通", "· stray — 错误码 301"}));

    const CalibrationMatrixMap two = {{0, identityCalibrationMatrix()}, {1, identityCalibrationMatrix()}};
    // r still lists two uncalibrated cameras, yet it passes: the gate goes by the status, the
    // error and the matrices of the expected cameras, not by that list.
    EXPECT_TRUE(finishGateFor(true, r, two, {0, 1}).fullPass);
    const FinishGate missing = finishGateFor(true, r, two, {0, 1, 2});
    EXPECT_FALSE(missing.fullPass);
    EXPECT_EQ(missing.camerasWithoutMatrix, std::vector<int>{2});
    EXPECT_FALSE(finishGateFor(false, r, two, {0, 1}).fullPass) << "a quick preview never passes";
    EXPECT_FALSE(finishGateFor(true, withEdges({20.0f}), two, {0, 1}).fullPass);
    // The error and the matrices would pass here, so the status alone shuts the gate.
    EXPECT_FALSE(finishGateFor(true, withEdges({5.0f}, "partial"), two, {0, 1}).fullPass);
}
