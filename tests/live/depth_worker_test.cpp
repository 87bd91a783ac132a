/*
 * Feeds synthetic depth frames to Rq6DepthWorker and checks the clouds it emits. The fixture
 * drives time through a variable, calls the worker directly and captures its signal, so results
 * can be read as soon as the call returns. The tests cover rejected frames, placement by extrinsic
 * poses, merging of two cameras until one grows stale, and thinning by voxel. Eigen serves as the
 * independent reference for pose arithmetic.
 */
#include "live/Rq6DepthWorker.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>

using namespace rq6ui;
using algPlatform::GrpcTypes::DepthFrame;
using algPlatform::GrpcTypes::RGBFrame;

namespace {

// A flat wall 1000 mm away, one invalid pixel in the corner.
DepthFrame wall(int camera, int w = 40, int h = 30) {
    DepthFrame f;
    f.camera_index = camera;
    f.intr.width = w;
    f.intr.height = h;
    f.intr.fx = f.intr.fy = 50.0f;
    f.intr.cx = w / 2.0f;
    f.intr.cy = h / 2.0f;
    f.format = "depth16";
    std::vector<std::uint16_t> d(std::size_t(w * h), 1000);
    d[0] = 0;
    // Two bytes per pixel: a 40 x 30 wall has 2,400 bytes, and one byte less makes the frame
    // invalid.
    f.data.assign(reinterpret_cast<const char *>(d.data()), d.size() * 2);
    return f;
}

// Camera -2 matches no frame used here, so a signal that never came shows up as a wrong camera.
struct Delivery {
    tarNel::ColorCloudPtr disp, raw;
    int camera = -2;
    qulonglong epoch = 0;
};

struct WorkerFixture : ::testing::Test {
    std::int64_t nowMs = 0;
    // The clock reads nowMs at each call, so a test moves time by assigning to it. nowMs is
    // declared first so that it is initialised before the worker gets the clock.
    Rq6DepthWorker worker{[this] { return nowMs; }};
    Delivery last;
    void SetUp() override {
        // The worker lives in the test's thread, so the default connection calls the slot
        // directly, without an event loop.
        QObject::connect(&worker, &Rq6DepthWorker::pointCloudReady, &worker,
                         [this](tarNel::ColorCloudPtr d, tarNel::ColorCloudPtr r, int c, qulonglong e) {
                             last = {d, r, c, e};
                         });
    }
    // Returns the latest delivery. If a call emitted nothing, that would be the previous one, so
    // tests of failing frames reset last first.
    Delivery process(const DepthFrame &f, qulonglong epoch = 1) {
        worker.processDepthFrame(f, RGBFrame{}, false, false, epoch);
        return last;
    }
};

// Angles are in degrees and apply about x, then y, then z; the translation comes last. Changing
// the order of the factors changes the expected placement.
Eigen::Matrix4d eigenPose(const ExtrinsicPose &p) {
    const double k = M_PI / 180.0;
    Eigen::Affine3d a = Eigen::Translation3d(p.tx, p.ty, p.tz) * Eigen::AngleAxisd(p.rz * k, Eigen::Vector3d::UnitZ()) *
                        Eigen::AngleAxisd(p.ry * k, Eigen::Vector3d::UnitY()) *
                        Eigen::AngleAxisd(p.rx * k, Eigen::Vector3d::UnitX());
    return a.matrix();
}

} // namespace

TEST_F(WorkerFixture, BadFramesGiveNullCloudsWithCameraAndEpoch) {
    DepthFrame zeroWidth = wall(3);
    zeroWidth.intr.width = 0;
    DepthFrame empty = wall(3);
    empty.data.clear();
    DepthFrame shortPayload = wall(3);
    shortPayload.data.resize(shortPayload.data.size() - 1);
    DepthFrame noFocal = wall(3);
    noFocal.intr.fx = 0;
    for (const DepthFrame &f : {zeroWidth, empty, shortPayload, noFocal}) {
        last = {};
        const Delivery d = process(f, 42);
        EXPECT_FALSE(d.disp);
        EXPECT_FALSE(d.raw);
        EXPECT_EQ(d.camera, 3);
        EXPECT_EQ(d.epoch, 42u);
    }
}

TEST_F(WorkerFixture, SingleCameraIsOrganisedAndPlacedWhileRawStaysInCameraFrame) {
    Rq6DepthWorker::ExtrinsicMap m;
    m.enabled = true;
    m.hasGlobal = true;
    m.global.tz = 500;
    worker.setExtrinsics(m);
    const Delivery d = process(wall(0));
    ASSERT_TRUE(d.disp && d.raw);
    EXPECT_EQ(d.disp->width, 40u);
    EXPECT_EQ(d.disp->height, 30u);
    EXPECT_FLOAT_EQ(d.disp->points[5].z, 1500.0f); // no entry for the camera: the global pose applies
    EXPECT_FLOAT_EQ(d.raw->points[5].z, 1000.0f);
    // Had the pose been applied to the invalid pixel, its z would be 500 and it would pass for a
    // real point.
    EXPECT_EQ(d.disp->points[0].z, 0.0f); // invalid points stay at the origin

    m.enabled = false; // poses present but switched off
    worker.setExtrinsics(m);
    EXPECT_FLOAT_EQ(process(wall(0)).disp->points[5].z, 1000.0f);
}

TEST_F(WorkerFixture, PairMergesThinnedCloudsUntilOneExpires) {
    process(wall(0));
    nowMs = 1000;
    Delivery d = process(wall(1));
    ASSERT_TRUE(d.disp);
    // A merged cloud is one row high, while a single camera keeps its 30 image rows. The tests use
    // height to tell the two apart.
    EXPECT_EQ(d.disp->height, 1u);
    const auto thinned = thinCloudByVoxel(d.raw, Rq6DepthWorker::kThinLeafSize)->size();
    // Both walls are identical and unplaced, yet the result is twice one thinned cloud: each
    // camera is thinned on its own and overlap between cameras is kept.
    EXPECT_EQ(d.disp->size(), 2 * thinned);

    nowMs = 3000; // camera 0 is exactly 3000 ms old: kept
    EXPECT_EQ(process(wall(1)).disp->height, 1u);
    nowMs = 3001; // now 3001 ms: gone, camera 1 alone again at full resolution
    d = process(wall(1));
    EXPECT_EQ(d.disp->height, 30u);

    // Camera 0 is fresh again here, so only the cleared cache can explain camera 1 standing alone.
    process(wall(0));
    worker.clearCloudCache();
    EXPECT_EQ(process(wall(1)).disp->height, 30u);
}

TEST(DepthWorkerPose, PlacementMatchesEigenAtPitchNinetyAndElsewhere) {
    // At a pitch of 90 or -90 degrees Euler angles lose a degree of freedom, so composing by
    // adding or extracting angles would go wrong. Comparing whole matrices avoids that ambiguity.
    const ExtrinsicPose globals[] = {{100, -20, 300, 35, 90, 10}, {0, 0, 0, -60, -90, 45}, {5, 6, 7, 10, 20, 30}};
    const ExtrinsicPose camera{-40, 15, 80, 120, -90, 75};
    for (const auto &g : globals) {
        const PoseMatrix m = composeExtrinsicPoses(g, camera);
        const Eigen::Matrix4d expected = eigenPose(g) * eigenPose(camera);
        // PoseMatrix is read row by row: i = 7 is row 1, column 3, the y translation.
        for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[std::size_t(i)], expected(i / 4, i % 4), 1e-9) << i;
    }

    // The worker applies that product to every valid point.
    std::int64_t now = 0;
    Rq6DepthWorker worker([&] { return now; });
    tarNel::ColorCloudPtr placed;
    QObject::connect(&worker, &Rq6DepthWorker::pointCloudReady, &worker,
                     [&](tarNel::ColorCloudPtr d, tarNel::ColorCloudPtr, int, qulonglong) { placed = d; });
    Rq6DepthWorker::ExtrinsicMap map;
    map.enabled = map.hasGlobal = true;
    map.global = globals[0];
    map.perCamera.insert(2, camera);
    worker.setExtrinsics(map);
    worker.processDepthFrame(wall(2), RGBFrame{}, false, false, 0);
    ASSERT_TRUE(placed);
    const Eigen::Matrix4d t = eigenPose(globals[0]) * eigenPose(camera);
    const float fx = 50.0f, cx = 20.0f, cy = 15.0f;
    const int col = 7, row = 4;
    // Pixel (7, 4) at depth 1000 back-projects to x = 1000 * (7 - 20) / 50 = -260 and y = 1000 *
    // (4 - 15) / 50 = -220.
    const Eigen::Vector4d p(1000.0 * (col - cx) / fx, 1000.0 * (row - cy) / fx, 1000.0, 1.0);
    const Eigen::Vector4d q = t * p;
    const auto &got = placed->points[std::size_t(row * 40 + col)];
    // The cloud stores floats, so the tolerance is much wider than for the double matrices above.
    EXPECT_NEAR(got.x, q.x(), 1e-2);
    EXPECT_NEAR(got.y, q.y(), 1e-2);
    EXPECT_NEAR(got.z, q.z(), 1e-2);
    EXPECT_EQ(placed->points[0].x, 0.0f);
}

TEST(DepthWorkerThinning, FirstPointPerVoxelAndInvalidPointsDropped) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    const auto add = [&](float x, float y, float z, std::uint8_t r) {
        pcl::PointXYZRGB p;
        p.x = x, p.y = y, p.z = z, p.r = r;
        cloud->push_back(p);
    };
    add(1, 1, 1, 1);
    add(29, 29, 29, 2);  // same voxel: dropped
    add(31, 1, 1, 3);    // next voxel
    // Rounding down puts -1 in cell -1; truncating toward zero would merge it with the first
    // voxel.
    add(-1, 1, 1, 4);    // negative side: its own voxel
    add(0, 0, 0, 5);     // invalid
    add(NAN, 1, 1, 6);   // invalid
    add(1e30f, 1, 1, 7); // cell index beyond 64 bits counts as cell 0: shares the first voxel
    const auto thin = thinCloudByVoxel(cloud, 30);
    ASSERT_EQ(thin->size(), 3u);
    // Survivors keep input order, and the red value identifies each: 1, 3, 4.
    EXPECT_EQ(thin->points[1].r, 3);
    EXPECT_EQ(thin->points[2].r, 4);
    EXPECT_EQ(thin->height, 1u);

    auto invalid = std::make_shared<tarNel::ColorCloud>();
    invalid->push_back(pcl::PointXYZRGB());
    const auto none = thinCloudByVoxel(invalid, 30);
    EXPECT_EQ(none->width, 0u);
    EXPECT_EQ(none->height, 1u);
    // A leaf of 0 returns the very same cloud object, not a copy.
    EXPECT_EQ(thinCloudByVoxel(cloud, 0), cloud);
}
