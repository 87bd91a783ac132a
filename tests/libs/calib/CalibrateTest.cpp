// The calibration from data set to result, with a detector that reads marked hole centres from the frames.
#include <gtest/gtest.h>

#include <sstream>

#include <pcl/io/pcd_io.h>

#include "CalibFixtures.h"
#include "calib/Calibrate.h"

namespace {

using namespace calibtest;
using trivance::CalibOptions;
using trivance::CalibrationResult;

// The stream lives only for this call, and options is taken by value, so the pointer to it never
// reaches the caller's copy; a stream the caller had set is replaced. progress_text is
// overwritten, not appended to, so one string can serve several runs of a test.
CalibrationResult run(const std::string &root, const std::string &params, CalibOptions options,
                      std::string *progress_text = nullptr) {
    std::ostringstream progress;
    options.progress = &progress;
    CalibrationResult r = trivance::detail::calibrateWith(root, params, options, markerFinderFactory());
    if (progress_text != nullptr) *progress_text = progress.str();
    return r;
}

// cam0 and cam1 share p1 and p2, cam1 and cam2 share p1 and p3, cam0 and cam2 only p1. With two
// edges per camera, the shared poses decide: 2 + 2 = 4 for cam1 against 2 + 1 = 3 for the others.
// p4 is seen by cam0 alone and adds no edge. Changing these lists shifts the edge, pose and
// reference expectations of the tests below.
FakeRig connectedRig() {
    return arcRig({"cam0", "cam1", "cam2"}, {{0, 1, 2}, {0, 1}, {1, 2}, {0}});
}

TEST(Calibrate, ConnectedRigCalibratesEveryCamera) {
    TempDir dir;
    const FakeRig rig = connectedRig();
    writeFakeRig(dir.path(), rig, 2, 0.0f);
    std::string progress;
    const CalibrationResult r = run(dir.path(), "{}", {}, &progress);

    EXPECT_EQ(r.status, "success");
    EXPECT_EQ(r.error_code, 0);
    EXPECT_EQ(r.error_msg, "");
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_EQ(r.ref_camera, "cam1"); // two edges each; cam1's edges share the most poses
    EXPECT_EQ(r.pose_count, 4);
    ASSERT_EQ(r.cameras.size(), 3u);
    for (int c = 0; c < 3; ++c) {
        const trivance::CalibCameraResult &cam = r.cameras[c];
        SCOPED_TRACE(cam.camera);
        EXPECT_TRUE(cam.calibrated);
        EXPECT_EQ(cam.is_ref, c == 1);
        EXPECT_EQ(cam.hops, c == 1 ? 0 : 1);
        EXPECT_EQ(cam.path, c == 1 ? "cam1" : cam.camera + " -> cam1");
        EXPECT_EQ(cam.error_code, 0);
        // The rig is built around cam0 but the result is relative to cam1, so the truth is taken
        // relative to cam1 as well.
        EXPECT_LT(translationBetween(cam.T_cam_to_ref, truthToRef(rig, c, 1)), 0.01);
        EXPECT_LT(angleBetweenDeg(cam.T_cam_to_ref, truthToRef(rig, c, 1)), 1e-3);
        // This field uses -1 for "no value", which would pass the upper bound alone; the lower
        // bound shows that an error was really computed. The reference has one too, from its own
        // edges.
        EXPECT_GE(cam.edge_error_mm, 0.0f);
        EXPECT_LT(cam.edge_error_mm, 0.01f);
        EXPECT_FALSE(cam.worst_edge_peer.empty());
    }
    EXPECT_TRUE(r.cameras[1].T_cam_to_ref.isIdentity());
    ASSERT_EQ(r.edges.size(), 3u);
    EXPECT_EQ(r.edges[0].cam_a + "-" + r.edges[0].cam_b, "cam0-cam1");
    EXPECT_EQ(r.edges[0].shared_poses, 2);
    EXPECT_EQ(r.edges[1].cam_a + "-" + r.edges[1].cam_b, "cam0-cam2");
    EXPECT_EQ(r.edges[1].shared_poses, 1);
    for (const trivance::CalibEdgeResult &e : r.edges) {
        EXPECT_LT(e.global_error_mm, 0.01f);
        EXPECT_FALSE(e.suspect_bad);
    }
    ASSERT_EQ(r.pose_residuals.size(), 4u);
    EXPECT_EQ(r.pose_residuals[0].pose, "p1");
    EXPECT_EQ(r.pose_residuals[0].usable_camera_count, 3);
    // Three cameras make 3 pairs, and 3 holes per pair make 9 point pairs.
    EXPECT_EQ(r.pose_residuals[0].camera_pair_count, 3);
    EXPECT_EQ(r.pose_residuals[0].point_pair_count, 9);
    EXPECT_LT(r.pose_residuals[0].rms_residual_mm, 0.01f);
    EXPECT_EQ(r.pose_residuals[3].usable_camera_count, 1); // p4: cam0 alone
    // A pose with one camera keeps its entry, but there is nothing to compare, so the rms is -1; a
    // 0 would read as perfect agreement.
    EXPECT_EQ(r.pose_residuals[3].rms_residual_mm, -1.0f);

    EXPECT_NE(progress.find("\n==== 结果 ====\npose 总数: 4，相机总数: 3，参与标定: 3\n"), std::string::npos);
    // Matched as text, so the reference transform has to print as bare ones and zeros. Rounding
    // noise such as 1e-09 would pass the tolerant isIdentity check above and still fail here.
    EXPECT_NE(progress.find("\n相机[1] cam1 (参考)\n  T(cam->ref) =\n1 0 0 0\n0 1 0 0\n0 0 1 0\n0 0 0 1\n"),
              std::string::npos)
        << progress;
    EXPECT_NE(progress.find("\n相机[0] cam0\n  链路: cam0 -> cam1（1 跳）\n  关联边误差(均值): 链式初值="),
              std::string::npos);
    EXPECT_NE(progress.find("\n==== 逐边检查（全局解下 vs 该边两两配准下限）====\n  cam0 <-> cam1 : 两两="),
              std::string::npos);
}

TEST(Calibrate, DisconnectedRigGivesThePartialResult) {
    TempDir dir;
    // A-B and B-C share one pose each, D-E shares two. The group is chosen by its number of
    // cameras, 3 against 2, not by shared poses; inside it B wins with two edges against one for A
    // and C.
    const FakeRig rig = arcRig({"A", "B", "C", "D", "E"}, {{0, 1}, {1, 2}, {3, 4}, {3, 4}});
    writeFakeRig(dir.path(), rig, 1, 0.0f);
    std::string progress;
    const CalibrationResult r = run(dir.path(), "{}", {}, &progress);
    EXPECT_EQ(r.status, "partial");
    EXPECT_EQ(r.error_code, 205);
    EXPECT_EQ(r.error_msg, "covisibility graph disconnected; only the largest connected group was calibrated");
    EXPECT_EQ(r.ref_camera, "B");
    ASSERT_EQ(r.cameras.size(), 5u);
    for (int c = 3; c < 5; ++c) {
        const trivance::CalibCameraResult &cam = r.cameras[c];
        EXPECT_FALSE(cam.calibrated);
        EXPECT_EQ(cam.error_code, 206);
        EXPECT_EQ(cam.error_msg, "no covisible link to the reference group; add poses covisible with it");
        // The identity is a placeholder here and looks just like the reference camera's matrix, so
        // a caller has to read calibrated before using the transform.
        EXPECT_TRUE(cam.T_cam_to_ref.isIdentity());
        EXPECT_EQ(cam.hops, 0);
        EXPECT_EQ(cam.path, "");
        EXPECT_EQ(cam.edge_error_mm, -1.0f);
    }
    ASSERT_EQ(r.edges.size(), 3u);
    EXPECT_EQ(r.edges[2].cam_a + "-" + r.edges[2].cam_b, "D-E");
    EXPECT_EQ(r.edges[2].shared_poses, 2);
    // The edge is still listed with its shared poses, but its cameras have no extrinsics to
    // measure it under; the -1 must not count as a bad edge either.
    EXPECT_EQ(r.edges[2].global_error_mm, -1.0f);
    EXPECT_FALSE(r.edges[2].suspect_bad);
    // Poses seen only by uncalibrated cameras have no residual entry.
    ASSERT_EQ(r.pose_residuals.size(), 2u);
    EXPECT_NE(progress.find("\n相机[3] D —— 未标定：与参考分组无共视链路，请补拍共视 pose。\n"), std::string::npos);
}

TEST(Calibrate, SkippedJointOptimisationIsReportedOnlyWhenItWasAskedFor) {
    TempDir dir;
    writeFakeRig(dir.path(), connectedRig(), 1, 0.5f);
    std::string progress;
    CalibrationResult r = run(dir.path(), R"({"joint_opt": false})", {}, &progress);
    EXPECT_EQ(r.status, "success");
    // Leaving the optimisation out on request is no defect of the result: the status stays success
    // without a warning entry, and only the progress text mentions it.
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_NE(progress.find("\n[警告] joint_opt=false：链式初值未经 BA 精修，链乘累积误差不会被摊回。\n"),
              std::string::npos);
    EXPECT_EQ(progress.find("联合优化]"), std::string::npos);
    // With the chain alone there is a single error per camera, so the line has a bare mean; an
    // optimised run labels the chained value separately, as the first test expects.
    EXPECT_NE(progress.find("  关联边误差(均值)="), std::string::npos);

    r = run(dir.path(), "{}", {}, &progress);
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_NE(progress.find("\n==== 3D 联合优化(bundle adjustment，必选) ====\n"), std::string::npos);
}

TEST(Calibrate, MergedCloudColoursEachCameraAndCreatesItsFolders) {
    TempDir dir;
    const FakeRig rig = connectedRig();
    writeFakeRig(dir / "data", rig, 1, 0.0f);
    CalibOptions options;
    // Neither out nor out/deeper exists at this point, so saving has to create both levels.
    options.merged_cloud_path = dir / "out/deeper/merged.pcd";
    std::string progress;
    const CalibrationResult r = run(dir / "data", "{}", options, &progress);
    ASSERT_EQ(r.status, "success");
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_NE(progress.find("合并点云: cam0 取 pose p1\n合并点云: cam1 取 pose p1\n合并点云: cam2 取 pose p1\n"
                            "已保存合并点云: " +
                            options.merged_cloud_path + " (24 点)\n"),
              std::string::npos)
        << progress;

    pcl::PointCloud<pcl::PointXYZRGB> merged;
    ASSERT_EQ(pcl::io::loadPCDFile(options.merged_cloud_path, merged), 0);
    ASSERT_EQ(merged.size(), 24u); // 8 points per frame: 5 filler and 3 centres
    const std::uint8_t colours[3][3] = {{80, 60, 200}, {140, 150, 150}, {200, 240, 100}};
    // The corner goes from the board to the rig's reference and then, through the inverse of
    // cam1's pose, into cam1's coordinates, in which the merged cloud is expressed. Without noise
    // the three cameras must agree on this one point.
    const Eigen::Vector3f corner_in_ref =
        rig.camera_to_ref[1].inverse() * (rig.board_to_ref[0] * boardModel()[0]); // ref = cam1, pose p1
    for (int c = 0; c < 3; ++c) {
        for (int i = 0; i < 8; ++i) {
            // The index relies on clouds being appended in camera order with their point order
            // kept: cam1 fills 8 to 15, and 8 + 5 = 13 is its first hole centre, after the 5
            // filler points.
            const pcl::PointXYZRGB &p = merged[8 * c + i];
            EXPECT_EQ(p.r, colours[c][0]);
            EXPECT_EQ(p.g, colours[c][1]);
            EXPECT_EQ(p.b, colours[c][2]);
        }
        EXPECT_LT((merged[8 * c + 5].getVector3fMap() - corner_in_ref).norm(), 0.01f);
    }
}

TEST(Calibrate, MergedCloudThatCannotBeSavedIsAWarningOfTheResult) {
    TempDir dir;
    writeFakeRig(dir / "data", connectedRig(), 1, 0.0f);
    // A regular file where the path needs a folder makes the save fail whatever rights the test
    // runs with; a write-protected folder would not stop an administrator.
    writeTextFile(dir / "blocker", "a file where a folder should be");
    CalibOptions options;
    options.merged_cloud_path = dir / "blocker/merged.pcd";
    std::string progress;
    const CalibrationResult r = run(dir / "data", "{}", options, &progress);
    EXPECT_EQ(r.status, "success");
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_EQ(r.warnings[0].error_code, 210);
    // rfind from position 0 compares the start of the message only, which leaves the reason after
    // the colon open.
    EXPECT_EQ(r.warnings[0].msg.rfind("failed to write merged cloud " + options.merged_cloud_path + ": ", 0), 0u)
        << r.warnings[0].msg;
    EXPECT_NE(progress.find("[警告] 合并点云保存失败("), std::string::npos);
    EXPECT_EQ(progress.find("已保存合并点云"), std::string::npos);
}

TEST(Calibrate, MergedCloudReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    writeFakeRig(dir / "data", connectedRig(), 1, 0.0f);
    writeTextFile(dir / "victim.txt", "keep me");
    // The link must be in place before the run: simply opening the path for writing would follow
    // it and overwrite victim.txt.
    fs::create_symlink(dir / "victim.txt", dir / "merged.pcd");
    CalibOptions options;
    options.merged_cloud_path = dir / "merged.pcd";
    ASSERT_EQ(run(dir / "data", "{}", options).status, "success");
    EXPECT_EQ(readFile(dir / "victim.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(dir / "merged.pcd"));
    pcl::PointCloud<pcl::PointXYZRGB> merged;
    EXPECT_EQ(pcl::io::loadPCDFile(dir / "merged.pcd", merged), 0);
    EXPECT_EQ(merged.size(), 24u);
    // Nothing but the two files and the data set is left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 3);
}

TEST(Calibrate, PoseResidualsCompareTheCamerasOfEachPose) {
    using trivance::detail::PoseResidualObservation;
    const Centres a = boardModel();
    Centres b = a;
    for (auto &p : b) p.x() += 2.0f;
    // The poses and cameras are out of order on purpose, as the result is expected sorted by pose
    // name. If both q3 entries of cam0 counted, they would form a pair 2 mm apart instead of
    // leaving q3 with one camera.
    const std::vector<PoseResidualObservation> obs{
        {"q2", "cam1", a}, {"q1", "cam2", a}, {"q1", "cam0", a}, {"q1", "cam1", a},
        {"q3", "cam0", a}, {"q2", "cam0", b}, {"q3", "cam0", b}, // replaces the earlier q3/cam0
    };
    const std::vector<trivance::CalibPoseResidual> r = trivance::detail::computePoseResiduals(obs);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[0].pose, "q1");
    EXPECT_EQ(r[0].usable_camera_count, 3);
    EXPECT_EQ(r[0].camera_pair_count, 3);
    EXPECT_EQ(r[0].point_pair_count, 9);
    EXPECT_EQ(r[0].rms_residual_mm, 0.0f);
    EXPECT_EQ(r[1].pose, "q2");
    // Each of the three hole pairs is 2 mm apart, so the rms is sqrt((4 + 4 + 4) / 3) = 2.
    EXPECT_FLOAT_EQ(r[1].rms_residual_mm, 2.0f);
    EXPECT_EQ(r[2].usable_camera_count, 1);
    EXPECT_EQ(r[2].camera_pair_count, 0);
    EXPECT_EQ(r[2].rms_residual_mm, -1.0f);
}

} // namespace
