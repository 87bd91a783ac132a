// The joint optimisation of extrinsics and board poses.
#include <gtest/gtest.h>

#include <sstream>

#include "CalibFixtures.h"
#include "calib/DetectParams.h"

namespace {

using namespace calibtest;
using namespace trivance::detail;

// Each case turns a rigid transform into six numbers and back. The first three form a rotation
// vector whose length is the angle in radians, which is why the axis is normalized first.
TEST(JointOptimisation, SixValuesRoundTripRigidTransforms) {
    const Eigen::Vector3d axis = Eigen::Vector3d(0.3, -1.0, 0.4).normalized();
    // The angles sit where a rotation vector is delicate: at 0 and 1e-9 the axis is barely
    // defined, and 3.14159 lies just below pi, past which the same rotation would be described by
    // a shorter vector about the opposite axis and the norm check would no longer hold.
    for (double angle : {0.0, 1e-9, 0.7, 3.0, 3.14159}) {
        Eigen::Isometry3d T = Eigen::Isometry3d::Identity();
        T.linear() = Eigen::AngleAxisd(angle, axis).toRotationMatrix();
        T.translation() = Eigen::Vector3d(-120.5, 3000.0, 42.0);
        double six[6];
        transformToParams(T.matrix(), six);
        EXPECT_NEAR(Eigen::Vector3d(six[0], six[1], six[2]).norm(), angle, 1e-9);
        EXPECT_TRUE(paramsToTransform(six).isApprox(T, 1e-9)) << angle;
    }
}

struct Errors {
    double translation = 0.0, angle = 0.0;
};

// Adds up, over the cameras, how far each estimated transform lies from the true one into the same
// reference camera. The results are sums, not means, so they compare only between sets with the
// same number of cameras.
Errors errorsAgainstTruth(const FakeRig &rig, const Extrinsics &T, int ref) {
    Errors e;
    for (std::size_t c = 0; c < T.size(); ++c) {
        e.translation += translationBetween(T[c], truthToRef(rig, static_cast<int>(c), ref));
        e.angle += angleBetweenDeg(T[c], truthToRef(rig, static_cast<int>(c), ref));
    }
    return e;
}

TEST(JointOptimisation, SpreadsTheChainErrorsBack) {
    // Four cameras whose links form a long chain plus a few wider poses.
    const FakeRig rig = arcRig({"cam0", "cam1", "cam2", "cam3"},
                               {{0, 1}, {0, 1}, {1, 3}, {1, 3}, {3, 2}, {3, 2}, {0, 1, 3}, {1, 3, 2}, {0, 2}});
    // Several noise seeds are tried so that the improvement does not hang on one lucky draw.
    for (std::uint32_t seed : {7u, 11u, 23u}) {
        SCOPED_TRACE(seed);
        const DataSet data = observedDataSet(rig, 1.0f, seed);
        std::ostringstream progress;
        CameraGraph g;
        trivance::CalibrationResult failure;
        ASSERT_TRUE(buildCameraGraph(data, trivance::mergeDetectParams("{}"), "cam0", progress, &g, &failure));
        // The optimiser changes its argument in place, so it works on a copy and the chained
        // estimate in g stays available as the baseline.
        Extrinsics T = g.T_cam_to_ref;
        double rms = -1.0;
        JointOptimisationInput in;
        in.leg_short = 300.0f;
        in.leg_long = 400.0f;
        ASSERT_TRUE(jointOptimize(data, g.calibrated, g.ref, T, &rms, progress, in));
        const Errors chain = errorsAgainstTruth(rig, g.T_cam_to_ref, 0);
        const Errors joint = errorsAgainstTruth(rig, T, 0);
        EXPECT_LT(joint.translation, chain.translation);
        EXPECT_LT(joint.angle, chain.angle);
        // The reference camera is not a variable, so its transform must stay the identity.
        EXPECT_TRUE(T[0].isIdentity());
        EXPECT_GT(rms, 0.3);
        EXPECT_LT(rms, 1.5); // about the 1 mm noise of the centres
        // Three camera blocks are the four cameras less the reference. Six poses seen by two
        // cameras, two by three and one more by two give 12 + 6 + 2 = 20 observations. Variables
        // are (3 + 9) * 6 = 72, and residuals are 20 * 9 = 180, three coordinates for each of
        // three centres.
        EXPECT_NE(progress.str().find("[联合优化] 相机块=3 板位姿块=9 观测数=20 变量=72 残差=180 加权=协方差(1/σ²)\n"),
                  std::string::npos)
            << progress.str();
    }
}

// Legs of zero mean no nominal size, so the measured medians are kept. Otherwise each median goes
// to its nearest nominal leg: 340 is 40 from 300 but 60 from 400, so it becomes 300. A gap above
// 15 mm only adds a warning. With 390 and 395 both legs would become 400, so the medians are used
// instead.
TEST(JointOptimisation, BoardLegsSnapToTheNominalLegsWhenBothAreGiven) {
    struct Case {
        float l1, l2, leg_short, leg_long;
        std::vector<std::string> lines;
        std::vector<std::string> absent;
    } cases[] = {
        {302, 398, 0, 0, {"[联合优化] 直角边实测中位数 L1=302mm, L2=398mm\n"}, {"吸附", "警告"}},
        {302, 398, 300, 400, {"[联合优化] 已吸附到标称边长 L1=300mm, L2=400mm\n"}, {"警告"}},
        {320,
         398,
         300,
         400,
         {"[联合优化] 警告：实测与标称偏差偏大(L1:320->300, L2:398->400, 阈值15mm)，请检查标定板/检测环节。\n"
          "[联合优化] 已吸附到标称边长 L1=300mm, L2=400mm\n"},
         {}},
        {340, 360, 300, 400, {"偏差偏大(L1:340->300, L2:360->400, 阈值15mm)", "已吸附到标称边长 L1=300mm"}, {}},
        {390, 395, 300, 400, {"[联合优化] 警告：两条边吸附到同一标称值(归属歧义)，改用实测中位数。\n"}, {"已吸附"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.l1);
        DataSet data;
        data.cameras = {"A", "B"};
        data.pose_names = {"p1"};
        // The first centre is the right-angle corner, with one leg along x and the other along y.
        const Centres board{Eigen::Vector3f(0, 0, 1000), Eigen::Vector3f(c.l1, 0, 1000),
                            Eigen::Vector3f(0, c.l2, 1000)};
        data.poses = {{{"A", okObservation(board)}, {"B", okObservation(board)}}};
        Extrinsics T(2, Eigen::Matrix4f::Identity());
        double rms = 0.0;
        JointOptimisationInput in;
        in.leg_short = c.leg_short;
        in.leg_long = c.leg_long;
        std::ostringstream progress;
        ASSERT_TRUE(jointOptimize(data, {true, true}, 0, T, &rms, progress, in));
        for (const std::string &line : c.lines) EXPECT_NE(progress.str().find(line), std::string::npos) << line;
        for (const std::string &word : c.absent) EXPECT_EQ(progress.str().find(word), std::string::npos) << word;
        // One camera besides the reference and one pose give 2 * 6 = 12 variables, and two
        // observations give 2 * 9 = 18 residuals.
        EXPECT_NE(progress.str().find("[联合优化] 相机块=1 板位姿块=1 观测数=2 变量=12 残差=18"), std::string::npos);
        EXPECT_NE(progress.str().find("[联合优化] LM status="), std::string::npos);
    }
}

TEST(JointOptimisation, NothingToOptimiseIsReportedAndLeavesTheExtrinsics) {
    DataSet data;
    data.cameras = {"A", "B"};
    data.pose_names = {"p1"};
    data.poses.resize(1);
    data.poses[0]["A"] = PoseCameraObservation{};
    Extrinsics T(2, Eigen::Matrix4f::Identity());
    // The shift makes the extrinsics differ from the identity, so a reset would show up as well.
    T[1](0, 3) = 5.0f;
    const Extrinsics before = T;
    double rms = 0.0;
    std::ostringstream progress;
    EXPECT_FALSE(jointOptimize(data, {true, true}, 0, T, &rms, progress, {}));
    EXPECT_EQ(progress.str(), "[联合优化] 无有效检出，跳过。\n");
    EXPECT_EQ(T, before);

    // Observations only in cameras outside the calibrated group: no board pose to solve.
    data.poses[0]["A"] = okObservation(boardModel());
    progress.str("");
    EXPECT_FALSE(jointOptimize(data, {false, true}, 1, T, &rms, progress, {}));
    EXPECT_NE(progress.str().find("[联合优化] 无有效 pose，跳过。\n"), std::string::npos);
    EXPECT_EQ(T, before);
}

} // namespace
