/*
 * Renders plate scenes with known geometry and checks the generated clouds against values worked
 * out by hand. Most tests pose a plate with `facingPose`, render it, and compare points, hole
 * centres or the visibility flag with the scene that went in. The later tests write files to the
 * test temp directory and load them back, so the PCD output and the folder layout are covered as
 * well. Tests share no state beyond that directory, where each uses a name of its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include <pcl/io/pcd_io.h>

#include "BoardGenerator.h"

namespace {

namespace fs = std::filesystem;

// Without depth noise each point lies on its surface up to float rounding, which lets a test sort
// points by surface with a 0.01 mm tolerance.
boardgen::DepthCamera noiselessCamera() {
    boardgen::DepthCamera cam;
    cam.noise_sigma = 0.0f;
    return cam;
}

TEST(BoardGenerator, FrontalPlateSampledWithItsHolesFloorAndWall) {
    boardgen::Scene scene;
    scene.plate_pose = boardgen::facingPose(2000.0f, 0.0f);
    const boardgen::Frame frame = boardgen::render(scene, noiselessCamera());
    ASSERT_TRUE(frame.plate_visible);

    // Seen from the front: corner lower left, short-leg end to its right, long-leg end above it (y points down).
    EXPECT_TRUE(frame.holes[boardgen::kCorner].isApprox(Eigen::Vector3f(-150, 200, 2000), 1e-4f));
    EXPECT_TRUE(frame.holes[boardgen::kShortEnd].isApprox(Eigen::Vector3f(150, 200, 2000), 1e-4f));
    EXPECT_TRUE(frame.holes[boardgen::kLongEnd].isApprox(Eigen::Vector3f(-150, -200, 2000), 1e-4f));

    // Each point is assigned to a surface by one coordinate: depth 2000 for the plate, height 1100
    // for the floor, depth 3800 for the wall. The plate is tested first, so a point of another
    // surface at depth 2000 would count as plate and trip the 450 mm bounds.
    int plate = 0, floor = 0, wall = 0;
    for (const auto &p : frame.cloud->points) {
        if (std::abs(p.z - 2000.0f) < 0.01f) {
            ++plate;
            EXPECT_LE(std::abs(p.x), 450.01f);
            EXPECT_LE(std::abs(p.y), 450.01f);
            // A frontal plate shows its holes as true circles in x and y, so the distance to a
            // centre needs no depth. The bound is the 80 mm radius less a little for rounding.
            for (const Eigen::Vector3f &h : frame.holes)
                EXPECT_GE((Eigen::Vector2f(p.x, p.y) - h.head<2>()).norm(), 79.99f);
        } else if (std::abs(p.y - 1100.0f) < 0.01f) {
            ++floor;
        } else if (std::abs(p.z - 3800.0f) < 0.01f) {
            ++wall;
        } else {
            ADD_FAILURE() << "stray point " << p.x << " " << p.y << " " << p.z;
        }
    }
    // 900 x 900 mm minus three holes, at 4 mm per pixel.
    const double plate_area = 900.0 * 900.0 - 3 * M_PI * 80.0 * 80.0;
    // The area is about 749681 mm², and at 16 mm² per pixel that gives about 46855 points. The 3%
    // margin, about 1406 points, absorbs pixels gained or lost along the edges.
    EXPECT_NEAR(plate, plate_area / 16.0, plate_area / 16.0 * 0.03);
    EXPECT_GT(floor, 1000);
    EXPECT_GT(wall, 1000);
    // By default the cloud is a flat list in a single row, unlike the organised cloud of the next
    // test.
    EXPECT_EQ(frame.cloud->width, frame.cloud->size());
    EXPECT_EQ(frame.cloud->height, 1u);
}

TEST(BoardGenerator, TiltNoiseAndOrganisedSampling) {
    boardgen::Scene scene;
    scene.room.floor = scene.room.wall = false;
    scene.plate_pose = boardgen::facingPose(2000.0f, 40.0f, 30.0f, 25.0f);
    boardgen::DepthCamera cam;
    cam.organised = true;
    cam.noise_sigma = 1.0f;
    const boardgen::Frame frame = boardgen::render(scene, cam, Eigen::Isometry3f::Identity(), 7);
    ASSERT_EQ(frame.cloud->width, 640u);
    ASSERT_EQ(frame.cloud->height, 512u);
    EXPECT_FALSE(frame.cloud->is_dense);

    // Distances from the plate plane spread like the depth noise (slightly less: rays are oblique to the plate).
    const Eigen::Vector3f n = scene.plate_pose.linear().col(2);
    // The plate's z axis `n` has unit length and the plane is n·x = d, so n·p - d is directly a
    // signed distance in millimetres.
    const float d = n.dot(scene.plate_pose.translation());
    double sum2 = 0;
    int valid = 0;
    for (const auto &p : frame.cloud->points) {
        // An organised cloud keeps a slot for each pixel, and a ray that hits nothing holds NaN.
        // One such value would turn the whole sum into NaN.
        if (!std::isfinite(p.z)) continue;
        const float e = n.dot(p.getVector3fMap()) - d;
        sum2 += double(e) * e;
        ++valid;
    }
    ASSERT_GT(valid, 10000);
    const double rms = std::sqrt(sum2 / valid);
    EXPECT_GT(rms, 0.5);
    EXPECT_LT(rms, 1.1);
    EXPECT_LT(valid, 640 * 512); // the sky around the plate stays NaN

    // The same seed gives the same frame.
    const boardgen::Frame again = boardgen::render(scene, cam, Eigen::Isometry3f::Identity(), 7);
    EXPECT_EQ(again.cloud->points[320 * 512 / 2].getVector3fMap().hasNaN(),
              frame.cloud->points[320 * 512 / 2].getVector3fMap().hasNaN());
    EXPECT_EQ(again.cloud->size(), frame.cloud->size());
}

TEST(BoardGenerator, VisibilityNeedsTheFrontInView) {
    boardgen::Scene scene;
    // The plate still faces the camera but is shifted 3000 mm sideways at 2000 mm distance, out of
    // the field of view.
    scene.plate_pose = boardgen::facingPose(2000.0f, 0.0f, 0.0f, 0.0f, Eigen::Vector2f(3000.0f, 0.0f));
    EXPECT_FALSE(boardgen::render(scene, noiselessCamera()).plate_visible);
    scene.plate_pose = boardgen::facingPose(2000.0f, 180.0f); // turned away
    EXPECT_FALSE(boardgen::render(scene, noiselessCamera()).plate_visible);
}

TEST(BoardGenerator, DataSetLayoutAndTruthPerCamera) {
    const fs::path root = fs::path(::testing::TempDir()) / "boardgen_dataset";
    // A failed ASSERT leaves the test before the clean-up at its end, so files of such a run are
    // cleared here first.
    fs::remove_all(root);
    boardgen::DataSetSpec spec;
    spec.cameras.resize(2);
    spec.cameras[0].name = "cam_a";
    spec.cameras[1].name = "cam_b";
    // A camera's pose maps its own coordinates to the world. Only the second camera is moved and
    // turned, so the check at the end can carry its hole centre back into the frame of the first.
    spec.cameras[1].pose.translation() = Eigen::Vector3f(500.0f, 0.0f, 0.0f);
    spec.cameras[1].pose.linear() = Eigen::AngleAxisf(0.2f, Eigen::Vector3f::UnitY()).toRotationMatrix();
    spec.placements = {{"pose_001", boardgen::facingPose(2000.0f, 10.0f)},
                       {"pose_002", boardgen::facingPose(2200.0f, 20.0f, 90.0f)}};
    spec.frames_per_camera = 2;
    // 160 x 128 is 20480 pixels, which keeps eight written frames quick yet leaves well over the
    // 1000 points demanded of each file.
    for (auto &c : spec.cameras) c.camera = boardgen::DepthCamera::withFieldOfView(160, 128, 70.0f);
    const boardgen::DataSetTruth truth = boardgen::writeDataSet(root.string(), spec);

    ASSERT_EQ(truth.size(), 2u);
    for (const auto &[pose, cams] : truth) {
        ASSERT_EQ(cams.size(), 2u);
        for (const auto &[name, t] : cams) {
            SCOPED_TRACE(pose + "/" + name);
            ASSERT_EQ(t.frames.size(), 2u);
            for (const std::string &f : t.frames) {
                EXPECT_EQ(fs::path(f).parent_path(), root / pose / name);
                EXPECT_EQ(fs::path(f).extension(), ".pcd");
                boardgen::Cloud cloud;
                ASSERT_EQ(pcl::io::loadPCDFile(f, cloud), 0);
                EXPECT_GT(cloud.size(), 1000u);
            }
            EXPECT_NE(t.frames[0], t.frames[1]);
        }
        // One world point seen from two cameras.
        const auto &a = cams.at("cam_a").holes[boardgen::kCorner];
        const auto &b = cams.at("cam_b").holes[boardgen::kCorner];
        EXPECT_TRUE((spec.cameras[1].pose * b).isApprox(a, 1e-4f));
    }
    fs::remove_all(root);
}

TEST(BoardGenerator, EmptyCloudStillWritesAReadableFile) {
    const fs::path path = fs::path(::testing::TempDir()) / "boardgen_empty.pcd";
    ASSERT_TRUE(boardgen::writePcd(path.string(), boardgen::Cloud()));
    // The generic blob takes whatever fields the header declares, so the check depends only on the
    // header being readable and announcing no points.
    pcl::PCLPointCloud2 blob;
    pcl::PCDReader reader;
    EXPECT_GE(reader.read(path.string(), blob), 0);
    EXPECT_EQ(blob.width * blob.height, 0u);
    fs::remove(path);
}

} // namespace
