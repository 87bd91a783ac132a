// The covisibility graph: edge fits, groups, the choice of the reference and the chained initial extrinsics.
#include <gtest/gtest.h>

#include <random>
#include <sstream>

#include "CalibFixtures.h"
#include "calib/DetectParams.h"

namespace {

using namespace calibtest;
using namespace trivance::detail;

// Keeps what one build returns, failure included, so that a test can check the graph and the
// progress text after the stream is gone.
struct GraphRun {
    CameraGraph graph;
    bool ok = false;
    std::string progress;
    trivance::CalibrationResult failure;
};

// An empty ref leaves the choice of the reference to the graph; params are merged over the
// detector defaults, so a test names only what it changes.
GraphRun runGraph(const DataSet &data, const std::string &ref = "", const std::string &params = "{}") {
    GraphRun r;
    std::ostringstream progress;
    r.ok = buildCameraGraph(data, trivance::mergeDetectParams(params), ref, progress, &r.graph, &r.failure);
    r.progress = progress.str();
    return r;
}

TEST(CameraGraph, ChainOfThreeHangsOnTheMiddleCamera) {
    const FakeRig rig = arcRig({"A", "B", "C"}, {{0, 1}, {1, 2}});
    const GraphRun r = runGraph(observedDataSet(rig, 0.0f));
    ASSERT_TRUE(r.ok);
    const CameraGraph &g = r.graph;
    // B has two edges, A and C one each, so the first rule of the cascade already decides.
    EXPECT_EQ(g.ref, 1);
    ASSERT_EQ(g.edges.size(), 2u);
    EXPECT_EQ(std::make_pair(g.edges[0].cam_a, g.edges[0].cam_b), std::make_pair(0, 1));
    EXPECT_EQ(std::make_pair(g.edges[1].cam_a, g.edges[1].cam_b), std::make_pair(1, 2));
    EXPECT_EQ(g.edges[0].poses, std::vector<int>{0});
    EXPECT_LT(g.edges[0].pairwise_error, 1e-3f); // one pose, three pairs: a well-defined fit
    EXPECT_EQ(g.hops, (std::vector<int>{1, 0, 1}));
    EXPECT_EQ(chainPath(g, {"A", "B", "C"}, 0), "A -> B");
    EXPECT_EQ(chainPath(g, {"A", "B", "C"}, 1), "B");
    for (int c = 0; c < 3; ++c) {
        EXPECT_LT(translationBetween(g.T_cam_to_ref[c], truthToRef(rig, c, 1)), 1e-2);
        EXPECT_LT(angleBetweenDeg(g.T_cam_to_ref[c], truthToRef(rig, c, 1)), 1e-3);
    }
    EXPECT_NE(r.progress.find("\n参考相机 = B（自动：级联规则=共视边数 > 共视pose总数 > 名字序）（输出为 cam_i -> "
                              "参考相机坐标系）\n"),
              std::string::npos);
    EXPECT_NE(r.progress.find("\n==== 链式初值(生成树) ====\n  A -> B（1 跳）\n  C -> B（1 跳）\n"), std::string::npos)
        << r.progress;
}

TEST(CameraGraph, EqualCamerasLeaveTheReferenceToNameOrder) {
    const GraphRun r = runGraph(observedDataSet(arcRig({"A", "B"}, {{0, 1}}), 0.0f));
    ASSERT_TRUE(r.ok);
    // Both cameras have one edge and one shared pose, so only the name is left to break the tie.
    EXPECT_EQ(r.graph.ref, 0);
}

TEST(CameraGraph, OneHopBeatsTwoWhateverTheEdgeErrors) {
    const FakeRig rig = arcRig({"A", "B", "C"}, {{0, 1, 2}, {0, 2}, {0, 2}});
    DataSet data = observedDataSet(rig, 0.0f);
    // This moves one of the nine point pairs of A-C by 40 mm. The way over B stays exact, so a
    // tree that weighed edge errors would prefer C -> B -> A; the parent of C must be A all the
    // same.
    data.poses[1]["C"].centers[1] += Eigen::Vector3f(0, 40, 0); // spoils the A-C fit
    const GraphRun r = runGraph(data, "A");
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.graph.edges[1].pairwise_error, 5.0f);
    EXPECT_EQ(r.graph.ref, 0);
    EXPECT_EQ(r.graph.parent[2], 0);
    EXPECT_EQ(r.graph.hops[2], 1);
    EXPECT_NE(r.progress.find("参考相机 = A（由 ref_camera 指定）"), std::string::npos);
}

TEST(CameraGraph, RequestedReferenceOutsideTheCalibratedGroupFallsBack) {
    const FakeRig rig = arcRig({"A", "B", "C", "D"}, {{0, 1}, {2, 3}});
    // Both groups have two cameras and one shared pose, so the tie goes to the group of A and B.
    const DataSet data = observedDataSet(rig, 0.0f);
    // The cases are a camera that exists in the other group, a name that is not in the data, and a
    // valid choice that differs from the default A. The first two share a warning code and differ
    // only in the text.
    struct Case {
        std::string requested;
        int ref;
        std::string warning, progress_line;
    } cases[] = {
        {"C", 0, "specified ref_camera \"C\" not in the largest connected group; fell back to default",
         "\n[警告] 指定的参考相机 \"C\" 不在最大连通分量内(与其他相机无共视链路)，回退默认参考。\n"},
        {"Z", 0, "specified ref_camera \"Z\" not found in data; fell back to default",
         "\n[警告] 指定的参考相机 \"Z\" 在本次数据中不存在，回退默认参考。\n"},
        {"B", 1, "", "参考相机 = B（由 ref_camera 指定）"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.requested);
        const GraphRun r = runGraph(data, c.requested);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.graph.ref, c.ref);
        EXPECT_EQ(r.graph.calibrated, (std::vector<bool>{true, true, false, false}));
        if (c.warning.empty()) {
            EXPECT_TRUE(r.graph.warnings.empty());
        } else {
            ASSERT_EQ(r.graph.warnings.size(), 1u);
            EXPECT_EQ(r.graph.warnings[0].error_code, 207);
            EXPECT_EQ(r.graph.warnings[0].msg, c.warning);
            EXPECT_NE(r.progress.find("参考相机 = A（自动：级联规则"), std::string::npos);
        }
        // The split into groups is reported in each case, also when the requested reference is
        // accepted.
        EXPECT_NE(r.progress.find(c.progress_line), std::string::npos) << r.progress;
        EXPECT_NE(r.progress.find("\n[警告] 共视图不连通，分为 2 组：\n  组0(参与标定): { A B }\n"
                                  "  组1(无法与参考组联合标定，请补拍共视 pose): { C D }\n"),
                  std::string::npos);
    }
}

TEST(CameraGraph, WeightedFitRecoversARigidMotion) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<double> u(-500.0, 500.0), w(0.1, 5.0);
    Eigen::Isometry3d truth = Eigen::Isometry3d::Identity();
    truth.linear() = Eigen::AngleAxisd(2.5, Eigen::Vector3d(1, -2, 0.5).normalized()).toRotationMatrix();
    truth.translation() = Eigen::Vector3d(100, -2000, 350);
    std::vector<Eigen::Vector3d> src, dst;
    std::vector<double> weights;
    for (int i = 0; i < 9; ++i) {
        src.emplace_back(u(rng), u(rng), u(rng));
        // The target points are exact images of the source points, so the random weights must not
        // change the answer: the right motion leaves no residual to weigh.
        dst.push_back(truth * src.back());
        weights.push_back(w(rng));
    }
    EXPECT_TRUE(kabsch(src, dst, weights).isApprox(truth, 1e-9));
    // Three points only, and a plane of points: no reflection sneaks in.
    src.resize(3);
    // The three lists are matched by index and have to be cut to the same length.
    dst.resize(3);
    weights.resize(3);
    const Eigen::Affine3f fit = weightedRigidTransform(src, dst, weights);
    // Three points always lie in a plane, and mirroring at that plane fits them equally well. A
    // negative determinant would reveal such a reflection.
    EXPECT_GT(fit.linear().determinant(), 0.0f);
    // The tolerance is relative to the size of the matrix, which the translation of about 2033 mm
    // dominates: 1e-5 allows roughly 0.02 in total, room for float rounding.
    EXPECT_TRUE(fit.matrix().isApprox(truth.matrix().cast<float>(), 1e-5f));
}

TEST(CameraGraph, JitterWeightsTheEdgeFitWhenAsked) {
    const FakeRig rig = arcRig({"A", "B"}, {{0, 1}, {0, 1}, {0, 1}});
    DataSet data = observedDataSet(rig, 0.0f);
    // Pose p3 is off by 6 mm in B, and B's centres wandered a lot there.
    for (Eigen::Vector3f &c : data.poses[2]["B"].centers) c += Eigen::Vector3f(6, 0, 0);
    // The generated observations carry no jitter, so without these values the weighted fit would
    // have nothing to tell p3 from the good poses.
    data.poses[2]["B"].jitter = {20.0f, 20.0f, 20.0f};
    data.poses[2]["B"].accepted = 4;

    CovisEdge plain, weighted;
    ASSERT_TRUE(buildEdge(data, 0, 1, false, 1.0, &plain));
    ASSERT_TRUE(buildEdge(data, 0, 1, true, 1.0, &weighted));
    // Distance of the fit from the truth at the two good poses.
    const auto misfit = [&](const CovisEdge &e) {
        // T_ab takes A's coordinates to B's. The worst of the six distances is kept, and p3 is
        // left out because its centres are wrong by construction.
        double worst = 0.0;
        for (int p = 0; p < 2; ++p)
            for (int l = 0; l < 3; ++l)
                worst = std::max(
                    worst,
                    double((e.T_ab * data.poses[p].at("A").centers[l] - data.poses[p].at("B").centers[l]).norm()));
        return worst;
    };
    // With equal weights the 6 mm error of one pose in three is spread over the fit, about 6 / 3 =
    // 2 mm for a pure shift. The weighted fit is bounded relative to that, not by a fixed length.
    EXPECT_GT(misfit(plain), 1.0);
    EXPECT_LT(misfit(weighted), 0.3 * misfit(plain));
}

TEST(CameraGraph, EdgeErrorsUnderGivenExtrinsics) {
    const FakeRig rig = arcRig({"A", "B"}, {{0, 1}, {0, 1}});
    const DataSet exact = observedDataSet(rig, 0.0f);
    CovisEdge edge;
    ASSERT_TRUE(buildEdge(exact, 0, 1, true, 1.0, &edge));
    Extrinsics T{Eigen::Matrix4f::Identity(), truthToRef(rig, 1, 0)};
    EXPECT_LT(globalEdgeError(exact, edge, T), 1e-3f);
    // Only B's x translation changes, so each of the six point pairs ends up exactly 3 mm apart in
    // the reference frame, and so does their mean. The edge's own fit stays as it was: the error
    // comes from T.
    T[1](0, 3) += 3.0f;
    EXPECT_NEAR(globalEdgeError(exact, edge, T), 3.0f, 1e-3f);
    const std::vector<EdgeStats> stats = cameraEdgeStats(exact, {edge}, {true, true}, T);
    EXPECT_NEAR(stats[0].mean, 3.0f, 1e-3f);
    EXPECT_EQ(stats[0].worst_peer, 1);
    EXPECT_EQ(stats[1].worst_peer, 0);
    // With B uncalibrated, A has no edge left to average, and -1 says so where 0 would claim a
    // perfect fit.
    EXPECT_EQ(cameraEdgeStats(exact, {edge}, {true, false}, T)[0].mean, -1.0f);
}

} // namespace
