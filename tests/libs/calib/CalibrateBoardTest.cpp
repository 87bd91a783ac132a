// The calibration on generated data sets of the real plate, with the library's board detector: accuracy against the
// generator's truth, what the joint optimisation adds to the chain, and detection on several threads.
#include <gtest/gtest.h>

#include <sstream>

#include "BoardRigs.h"
#include "CalibFixtures.h"
#include "LogCapture.h"
#include "calib/Calibrate.h"
#include "calib/Coverage.h"
#include "calib/DetectParams.h"
#include "calib/PoseCheck.h"
#include "calib/Verify.h"

namespace {

using namespace calibtest;

struct Accuracy {
    double worst_mm = 0.0, worst_deg = 0.0, sum_mm = 0.0, sum_deg = 0.0;
};

Accuracy accuracy(const boardgen::DataSetSpec &spec, const std::vector<Eigen::Matrix4f> &T, int ref) {
    Accuracy a;
    for (std::size_t c = 0; c < T.size(); ++c) {
        const Eigen::Matrix4f truth = rigTruth(spec, static_cast<int>(c), ref);
        const double mm = translationBetween(T[c], truth), deg = angleBetweenDeg(T[c], truth);
        a.worst_mm = std::max(a.worst_mm, mm);
        a.worst_deg = std::max(a.worst_deg, deg);
        a.sum_mm += mm;
        a.sum_deg += deg;
    }
    return a;
}

int cameraIndex(const std::string &name) {
    return std::stoi(name.substr(3));
}

// The detector's defaults with a finer cluster tolerance (quicker on dense frames) and a tilt limit that leaves the
// most oblique views out; those are the least accurate.
const char kParams[] = R"({"tolerance": 15, "max_incline": 45})";

// Cameras 1.4 m from the work area with a 65 degree field of view: the plate is sampled every 3-4 mm.
boardgen::DepthCamera rigCamera() {
    return boardgen::DepthCamera::withFieldOfView(384, 320, 65.0f);
}

// For every pair of neighbouring cameras two boards turned between them, and one board in front of each camera: the
// far cameras see some boards too obliquely, or not whole, so many poses are seen by a part of the rig only.
std::vector<Placement> neighbourPlacements(int cameras, float turn, bool more) {
    std::vector<Placement> out;
    for (int a = 0; a + 1 < cameras; ++a) {
        out.push_back({a, 1224.0f, turn, 90.0f, 5.0f, {150.0f, 0.0f}});
        out.push_back({a, 1368.0f, turn - 5.0f, 80.0f, -10.0f, {250.0f, -120.0f}});
        if (more) {
            out.push_back({a, 1080.0f, turn, 100.0f, 10.0f, {100.0f, 150.0f}});
            out.push_back({a, 1512.0f, turn + 5.0f, 60.0f, 0.0f, {350.0f, 100.0f}});
        }
    }
    for (int a = 0; a < cameras; ++a) out.push_back({a, 1224.0f, 10.0f, 0.0f, 0.0f, {0.0f, -100.0f}});
    return out;
}

std::vector<Eigen::Matrix4f> matrices(const trivance::CalibrationResult &r) {
    std::vector<Eigen::Matrix4f> T;
    for (const trivance::CalibCameraResult &c : r.cameras) T.push_back(c.T_cam_to_ref);
    return T;
}

TEST(CalibrateBoard, FourCamerasLandWithinAMillimetreAndATenthOfADegree) {
    LogCapture log;
    TempDir dir;
    const boardgen::DataSetSpec spec = compactRoom(boardRig(
        {-30.0f, -10.0f, 10.0f, 30.0f}, neighbourPlacements(4, -10.0f, false), rigCamera(), 1, 1.0f, 26, 1400.0f));
    boardgen::writeDataSet(dir.path(), spec);

    trivance::CalibOptions options;
    options.workers = 2;
    const trivance::CalibrationResult r = trivance::calibrate(dir.path(), kParams, options);
    ASSERT_EQ(r.status, "success") << r.toJson();
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.pose_count, 10);
    ASSERT_EQ(r.cameras.size(), 4u);
    const int ref = cameraIndex(r.ref_camera);
    const Accuracy joint = accuracy(spec, matrices(r), ref);
    EXPECT_LT(joint.worst_mm, 1.0);
    EXPECT_LT(joint.worst_deg, 0.1);
    int partial = 0;
    for (const trivance::CalibPoseResidual &p : r.pose_residuals) partial += p.usable_camera_count < 4 ? 1 : 0;
    EXPECT_GT(partial, 0); // some placements were seen by a part of the rig only

    // The chain alone, from the same data, is further from the truth.
    const trivance::CalibrationResult chain =
        trivance::calibrate(dir.path(), R"({"tolerance": 15, "max_incline": 45, "joint_opt": false})", options);
    ASSERT_EQ(chain.ref_camera, r.ref_camera);
    const Accuracy before = accuracy(spec, matrices(chain), ref);
    EXPECT_LT(joint.sum_mm, before.sum_mm);
    EXPECT_LT(joint.sum_deg, before.sum_deg);
}

TEST(CalibrateBoard, ThreeCamerasJointOptimisationBeatsTheChain) {
    LogCapture log;
    TempDir dir;
    const boardgen::DataSetSpec spec = compactRoom(
        boardRig({-30.0f, 0.0f, 30.0f}, neighbourPlacements(3, -15.0f, true), rigCamera(), 1, 1.0f, 39, 1400.0f));
    boardgen::writeDataSet(dir.path(), spec);

    // The stages of the call, so that the chain and the optimised result come from one detection run. The reference
    // at the end of the rig gives the chain a long way to the far camera.
    const nlohmann::json params = trivance::mergeDetectParams(kParams);
    std::ostringstream progress;
    trivance::detail::DataSet data;
    trivance::CalibrationResult failure;
    trivance::CalibOptions options;
    options.workers = 2;
    ASSERT_TRUE(trivance::detail::scanAndDetect(dir.path(), params, options, trivance::detail::boardDetectorFactory(),
                                                progress, &data, &failure));
    EXPECT_EQ(data.pose_count, 11);
    trivance::detail::CameraGraph graph;
    ASSERT_TRUE(trivance::detail::buildCameraGraph(data, params, "cam0", progress, &graph, &failure));
    ASSERT_EQ(graph.calibrated, (std::vector<bool>{true, true, true}));
    trivance::detail::Extrinsics T = graph.T_cam_to_ref;
    double rms = 0.0;
    ASSERT_TRUE(trivance::detail::jointOptimize(data, graph.calibrated, graph.ref, T, &rms, progress, {}));

    const Accuracy before = accuracy(spec, graph.T_cam_to_ref, 0), after = accuracy(spec, T, 0);
    EXPECT_LT(after.sum_mm, before.sum_mm);
    EXPECT_LT(after.sum_deg, before.sum_deg);
    EXPECT_LT(after.worst_mm, 1.0);
    EXPECT_LT(after.worst_deg, 0.1);
}

// Two cameras, two placements, two frames each.
boardgen::DataSetSpec pairSpec() {
    return compactRoom(
        boardRig({-15.0f, 15.0f},
                 {{0, 1200.0f, 10.0f, 0.0f, 5.0f, {0.0f, 0.0f}}, {1, 1300.0f, 20.0f, 90.0f, 0.0f, {0.0f, 0.0f}}},
                 rigCamera(), 2, 1.0f, 3, 1400.0f));
}

TEST(CalibrateBoard, ParallelAndSequentialDetectionAgree) {
    LogCapture log;
    TempDir dir;
    boardgen::writeDataSet(dir.path(), pairSpec());
    const nlohmann::json params = trivance::mergeDetectParams(kParams);
    trivance::detail::DataSet data[2];
    for (int i = 0; i < 2; ++i) {
        trivance::CalibOptions options;
        options.workers = i == 0 ? 3 : 1;
        std::ostringstream progress;
        trivance::CalibrationResult failure;
        ASSERT_TRUE(trivance::detail::scanAndDetect(
            dir.path(), params, options, trivance::detail::boardDetectorFactory(), progress, &data[i], &failure));
    }
    int ok = 0;
    for (std::size_t p = 0; p < data[0].poses.size(); ++p) {
        for (const auto &[camera, o] : data[0].poses[p]) {
            const trivance::detail::PoseCameraObservation &s = data[1].poses[p].at(camera);
            EXPECT_EQ(o.ok, s.ok);
            EXPECT_EQ(o.centers, s.centers);
            EXPECT_EQ(o.jitter, s.jitter);
            EXPECT_EQ(o.rep_frame, s.rep_frame);
            EXPECT_EQ(o.reason, s.reason);
            ok += o.ok ? 1 : 0;
        }
    }
    EXPECT_EQ(ok, 4);
}

TEST(CalibrateBoard, PoseCheckCoverageAndVerificationOnGeneratedBoards) {
    LogCapture log;
    TempDir dir;
    const boardgen::DataSetSpec spec = pairSpec();
    const boardgen::DataSetTruth truth = boardgen::writeDataSet(dir.path(), spec);

    const trivance::PoseCheckReport check = trivance::checkPose(dir / "pose_001", kParams, 2);
    ASSERT_TRUE(check.ok);
    EXPECT_TRUE(check.file_written);
    ASSERT_EQ(check.cameras.size(), 2u);
    for (const trivance::PoseCheckCameraReport &c : check.cameras) {
        EXPECT_EQ(c.usable, 2) << c.camera << " " << c.reason;
        EXPECT_GE(c.jitter_mm, 0.0f);
        EXPECT_LT(c.jitter_mm, 5.0f);
    }
    // The second pose has no report yet: the coverage check runs the pose check for it.
    const trivance::CoverageReport coverage = trivance::checkCoverage(dir.path(), kParams, {}, 2);
    EXPECT_TRUE(coverage.all_connected) << coverage.toJson();
    EXPECT_TRUE(fs::exists(dir / "pose_002/pose_check.json"));

    // Live clouds of the first placement with the true extrinsics, then with one matrix 10 mm off.
    trivance::VerifyCloudMap clouds;
    trivance::VerifyExtrinsicMap extrinsics;
    for (int c = 0; c < 2; ++c) {
        const std::string &name = spec.cameras[c].name;
        clouds[name] = trivance::detail::readPcd(truth.at("pose_001").at(name).frames.at(0));
        extrinsics[name] = rigTruth(spec, c, 0);
    }
    trivance::VerifyReport v = trivance::verifyAlignment(clouds, extrinsics, kParams);
    ASSERT_TRUE(v.ok);
    EXPECT_EQ(v.detected_count, 2);
    ASSERT_EQ(v.pairs.size(), 1u);
    EXPECT_LT(v.pairs[0].board_dist_mm, 3.0f);
    extrinsics["cam1"](2, 3) += 10.0f;
    v = trivance::verifyAlignment(clouds, extrinsics, kParams);
    ASSERT_EQ(v.pairs.size(), 1u);
    EXPECT_NEAR(v.pairs[0].board_dist_mm, 10.0f, 3.0f);
}

} // namespace
