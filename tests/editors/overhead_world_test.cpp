// The world points, the top view, the boxes read from parameters and the write-back of a top-view result.
#include "editors/OverheadWorld.h"

#include "app/PoseConversions.h"
#include "pages/stock/StorageDocument.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using nlohmann::json;

namespace {

constexpr double kPi = 3.14159265358979323846;

// The reference the tests compare with, built by Eigen independently of the code under test. A
// point is turned about X first, then Y, then Z, and moved last; changing this order would change
// all expectations that combine several angles.
Eigen::Matrix4d eigenPose(double tx, double ty, double tz, double rxDeg, double ryDeg, double rzDeg)
{
    const double k = kPi / 180.0;
    Eigen::Affine3d a = Eigen::Translation3d(tx, ty, tz) * Eigen::AngleAxisd(rzDeg * k, Eigen::Vector3d::UnitZ()) *
                        Eigen::AngleAxisd(ryDeg * k, Eigen::Vector3d::UnitY()) *
                        Eigen::AngleAxisd(rxDeg * k, Eigen::Vector3d::UnitX());
    return a.matrix();
}

// The matrix under test is a flat list in row order, so element (r, c) sits at 4r + c and the
// translation at 3, 7 and 11. Eigen stores by column by default, so the copy goes element by
// element and not over the raw memory.
Eigen::Matrix4d toEigen(const OverheadMatrix &m)
{
    Eigen::Matrix4d e;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) e(r, c) = m[static_cast<size_t>(4 * r + c)];
    return e;
}

// The red value serves as a tag: after clouds have been merged, it tells which cloud a point came
// from. Zero and NaN coordinates are passed on unchanged, so a cloud can contain unmeasured
// pixels.
tarNel::ColorCloudPtr cloudOf(std::initializer_list<std::array<float, 3>> xyz, std::uint8_t red = 10)
{
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    for (const auto &p : xyz) {
        pcl::PointXYZRGB point;
        point.x = p[0];
        point.y = p[1];
        point.z = p[2];
        point.r = red;
        point.g = 20;
        point.b = 30;
        cloud->points.push_back(point);
    }
    return cloud;
}

// Arguments are the position, then the origin of the camera that saw the point, then a red value
// used as a tag.
OverheadPoint worldPoint(double x, double y, double z, double cx, double cy, double cz, int r)
{
    return {x, y, z, cx, cy, cz, r, 0, 0};
}

// The label stays empty, which is how a box drawn in the editor looks; a test that stands for an
// existing slot sets it to the stored id. The Y range is fixed at -50 to 50 and reappears in the
// expected bounds.
OverheadBox box(const QString &name, double x0, double x1, double z0 = 0.0, double z1 = 100.0)
{
    OverheadBox b;
    b.name = name;
    b.xMin = x0;
    b.xMax = x1;
    b.yMin = -50.0;
    b.yMax = 50.0;
    b.zMin = z0;
    b.zMax = z1;
    return b;
}

} // namespace

TEST(OverheadWorld, PoseTransformMatchesEigenOverATable)
{
    // The table covers no motion, turns about a single axis, the pitch of 90 degrees where X and Z
    // turns fall together, mixed angles and angles beyond 180.
    const std::vector<std::array<double, 6>> poses = {
        {0, 0, 0, 0, 0, 0},        {100, -20, 5, 90, 0, 0},  {0, 0, 0, 0, 90, 0},
        {-3, 7, 1200, 0, 0, -135}, {12, 34, 56, 10, 20, 30}, {-500, 250, 3000, 179, -45, 270}};
    for (const auto &p : poses) {
        // The pose goes through float, as in the parameters, while the reference is computed in
        // double. isApprox compares relative to the size of the matrix, so the rounding of a float
        // stays within its bound.
        const std::vector<float> wire(p.begin(), p.end());
        const Eigen::Matrix4d expected = eigenPose(p[0], p[1], p[2], p[3], p[4], p[5]);
        EXPECT_TRUE(toEigen(globalExtrinsicTransform(wire, false)).isApprox(expected, 1e-6))
            << p[3] << " " << p[4] << " " << p[5];
    }
    // Radians on the wire: 0.5 stands for 28.65 degrees.
    const std::vector<float> radians = {0, 0, 0, 0, 0, 0.5f};
    EXPECT_TRUE(toEigen(globalExtrinsicTransform(radians, true)).isApprox(eigenPose(0, 0, 0, 0, 0, 28.6478898), 1e-6));
    EXPECT_NEAR(poseFromVector(radians, 1).rz, 28.65, 0.01);
    // Fewer than six values is no pose at all.
    EXPECT_EQ(globalExtrinsicTransform({1, 2, 3, 4, 5}, false), overheadIdentityMatrix());
    EXPECT_EQ(overheadPoseText({1, 2, 3, 4, 5}, false, QStringLiteral("missing")), QStringLiteral("missing"));
    // The stored order is rx, ry, rz but the text names Rz first, so 4, 5, 6 is printed as 6, 5,
    // 4.
    EXPECT_EQ(overheadPoseText({1, 2, 3, 4, 5, 6}, false, {}),
              QStringLiteral("t=(1.0,2.0,3.0) mm, Rz/Ry/Rx=(6.00,5.00,4.00) deg"));
}

TEST(OverheadWorld, TwoPosedCamerasEachThroughTheirOwnTransform)
{
    OverheadPoses poses;
    // The global pose turns the view upside down from a height of 1000: Y and Z change sign. For
    // camera 0 the point (1, 2, 3) first moves to (101, 2, 3) and ends at (101, -2, 997).
    poses.global = {0, 0, 1000, 180, 0, 0};
    poses.cameras[0] = {100, 0, 0, 0, 0, 0};
    // A quarter turn takes the point (10, 0, 0) to (0, 10, 0), and the global pose then to (0,
    // -10, 1000). Using the wrong camera's pose or multiplying in the wrong order gives a
    // different place.
    poses.cameras[1] = {0, 0, 0, 0, 0, 90};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    OverheadCloudSources sources;
    sources.byCamera[0] = cloudOf({{1, 2, 3}, {0, 0, 0}, {nan, 1, 1}}, 50);
    sources.byCamera[1] = cloudOf({{10, 0, 0}}, 60);
    // The newest cloud carries no camera number of its own; cameraOfRecord says whose pose applies
    // to it.
    sources.latest = sources.byCamera[1];
    sources.cameraOfRecord = 1;

    const Eigen::Matrix4d g = eigenPose(0, 0, 1000, 180, 0, 0);
    const Eigen::Matrix4d m0 = g * eigenPose(100, 0, 0, 0, 0, 0);
    const Eigen::Matrix4d m1 = g * eigenPose(0, 0, 0, 0, 0, 90);
    const OverheadWorldPoints volume = buildOverheadWorldPoints(sources, poses, 6);
    ASSERT_EQ(volume.size(), 2u);  // the origin and the NaN point are dropped
    const Eigen::Vector4d w0 = m0 * Eigen::Vector4d(1, 2, 3, 1);
    const Eigen::Vector4d w1 = m1 * Eigen::Vector4d(10, 0, 0, 1);
    EXPECT_NEAR(volume[0].x, w0.x(), 1e-9);
    EXPECT_NEAR(volume[0].y, w0.y(), 1e-9);
    EXPECT_NEAR(volume[0].z, w0.z(), 1e-9);
    // The camera origin must travel through the same transform as its points, here to X 100 and Z
    // 1000, because the top view later compares distances between the two.
    EXPECT_NEAR(volume[0].cameraX, m0(0, 3), 1e-9);
    EXPECT_NEAR(volume[0].cameraZ, m0(2, 3), 1e-9);
    EXPECT_EQ(volume[0].r, 50);
    EXPECT_NEAR(volume[1].x, w1.x(), 1e-9);
    EXPECT_NEAR(volume[1].y, w1.y(), 1e-9);
    EXPECT_NEAR(volume[1].z, w1.z(), 1e-9);
    EXPECT_EQ(volume[1].r, 60);

    // Storage slotBoxes look through the newest cloud only; without it, the camera of record's cached cloud.
    const OverheadWorldPoints storage = buildOverheadWorldPoints(sources, poses, 5);
    ASSERT_EQ(storage.size(), 1u);
    EXPECT_EQ(storage[0].r, 60);
    // Without a newest cloud the storage view falls back to the cache, and the tag 50 shows that
    // it was camera 0's entry that was used.
    sources.latest.reset();
    sources.cameraOfRecord = 0;
    const OverheadWorldPoints cached = buildOverheadWorldPoints(sources, poses, 5);
    ASSERT_EQ(cached.size(), 1u);
    EXPECT_EQ(cached[0].r, 50);
    // Camera 7 has no cached cloud, so storage gets nothing and does not borrow another camera's
    // cloud. The availability check still says yes, as it asks whether there is any cloud at all;
    // an empty point list has to be expected even then.
    sources.cameraOfRecord = 7;
    EXPECT_TRUE(buildOverheadWorldPoints(sources, poses, 5).empty());
    EXPECT_TRUE(overheadCloudsAvailable(sources));
    EXPECT_FALSE(overheadCloudsAvailable(OverheadCloudSources{}));
}

TEST(OverheadWorld, TopViewShowsThePointNearestItsOwnCamera)
{
    // Extent 0..1000 x 0..500 plus 3 % margins: 800 x 400 px, north up.
    OverheadWorldPoints points = {worldPoint(0, 0, 0, 0, 0, 0, 1), worldPoint(1000, 500, 0, 0, 0, 0, 2)};
    // Two cameras see the same spot: the far camera's point comes last, yet the near one shows.
    points.push_back(worldPoint(500, 250, 0, 500, 250, 100, 200));
    points.push_back(worldPoint(500, 250, 5, 500, 250, 5000, 100));
    OverheadTopView view = rasterizeOverheadTopView(points);
    ASSERT_FALSE(view.image.isNull());
    EXPECT_EQ(view.image.width(), 800);
    EXPECT_EQ(view.image.height(), 400);
    // The extent of 1000 gets 3 % on each side, so X runs from -30 to 1030; Y likewise from -15 to
    // 515. The ratio 1060 to 530 is two to one, which gives 800 by 400.
    EXPECT_DOUBLE_EQ(view.xMin, -30.0);
    EXPECT_DOUBLE_EQ(view.yMax, 515.0);
    // Holds the view by reference, so after the view is rendered again the same helper reads the
    // new picture. For (500, 250) it gives column 530 / 1060 * 799, cut to 399, and row 265 / 530
    // * 399, cut to 199. Rows count downwards from the largest Y.
    const auto pixelAt = [&view](double x, double y) {
        const int column = static_cast<int>((x - view.xMin) / (view.xMax - view.xMin) * (view.image.width() - 1));
        const int row = static_cast<int>((view.yMax - y) / (view.yMax - view.yMin) * (view.image.height() - 1));
        return view.image.pixelColor(column, row);
    };
    EXPECT_EQ(pixelAt(500, 250).red(), 200);
    EXPECT_EQ(pixelAt(0, 0).red(), 1);      // south-west corner is at the bottom left
    EXPECT_EQ(pixelAt(1000, 500).red(), 2);
    // No point lies near this pixel, so it shows the background colour.
    EXPECT_EQ(view.image.pixelColor(400, 5), QColor(18, 20, 25));
    // Equal distances: the later point wins.
    points.push_back(worldPoint(500, 250, 0, 500, 250, 100, 77));
    view = rasterizeOverheadTopView(points);
    EXPECT_EQ(pixelAt(500, 250).red(), 77);

    // A tall extent takes 800 rows; a line has no extent and gives the blank ±1000 canvas.
    const OverheadTopView tall = rasterizeOverheadTopView(
        OverheadWorldPoints{worldPoint(0, 0, 0, 0, 0, 0, 1), worldPoint(100, 1000, 0, 0, 0, 0, 1)});
    EXPECT_EQ(tall.image.height(), 800);
    EXPECT_EQ(tall.image.width(), 80);
    // All points share X = 5. An extent of zero would leave nothing to scale by, so no picture is
    // made and the fixed range is reported.
    const OverheadTopView line = rasterizeOverheadTopView(
        OverheadWorldPoints{worldPoint(5, 0, 0, 0, 0, 0, 1), worldPoint(5, 900, 0, 0, 0, 0, 1)});
    EXPECT_TRUE(line.image.isNull());
    EXPECT_EQ(line.xMin, -1000.0);
    EXPECT_EQ(line.yMax, 1000.0);
    EXPECT_TRUE(rasterizeOverheadTopView(OverheadWorldPoints{}).image.isNull());
}

TEST(OverheadWorld, RecomputeTurnsPointsAndCamerasAndKeepsThem)
{
    auto points = std::make_shared<OverheadWorldPoints>(
        OverheadWorldPoints{worldPoint(0, 0, 0, 0, 0, 900, 1), worldPoint(1000, 500, 0, 0, 0, 900, 2)});
    // An empty correction must give the same picture as drawing the points directly, so opening
    // the editor and resetting its correction look alike.
    const OverheadViewData plain = recomputeOverheadView(points, {});
    const OverheadTopView reference = rasterizeOverheadTopView(*points);
    EXPECT_EQ(plain.image, reference.image);
    EXPECT_EQ(plain.xMax, reference.xMax);

    OverheadViewCorrection turn;
    // A quarter turn takes (1000, 500) to (-500, 1000). The offset is added to the camera heights
    // as well, 900 to 910; if just the points moved, their distances to the camera would be wrong.
    turn.rz = 90.0;
    turn.offsetZ = 10.0;
    const OverheadViewData turned = recomputeOverheadView(points, turn);
    ASSERT_EQ(turned.points->size(), 2u);
    EXPECT_NEAR((*turned.points)[1].x, -500.0, 1e-9);
    EXPECT_NEAR((*turned.points)[1].y, 1000.0, 1e-9);
    EXPECT_NEAR((*turned.points)[1].cameraZ, 910.0, 1e-9);
    EXPECT_EQ(turned.image.height(), 800);  // the long side is now north-south

    // Without points there is no picture, but the list pointer is still set, so a caller can ask
    // for its size without testing it for null.
    const OverheadViewData none = recomputeOverheadView(std::make_shared<OverheadWorldPoints>(), turn);
    EXPECT_TRUE(none.image.isNull());
    ASSERT_TRUE(none.points);
    EXPECT_TRUE(none.points->empty());
}

// A recycled list gives what a fresh one gives, and a list a view still holds is never written over.
TEST(OverheadWorld, RecomputeReusesOnlyListsNoViewHolds)
{
    // Compares the bits of each coordinate, so NaN equals NaN and -0.0 differs from 0.0, the
    // opposite of what == says. It goes field by field because padding bytes between the fields
    // have no defined value.
    const auto samePoints = [](const OverheadPointList &a, const OverheadPointList &b) {
        if (a.size() != b.size()) return false;
        for (std::size_t i = 0; i < a.size(); ++i) {
            const OverheadProfilePoint &p = a[i], &q = b[i];
            if (std::memcmp(&p.x, &q.x, sizeof p.x) || std::memcmp(&p.y, &q.y, sizeof p.y) ||
                std::memcmp(&p.z, &q.z, sizeof p.z) || p.r != q.r || p.g != q.g || p.b != q.b ||
                std::memcmp(&p.cameraX, &q.cameraX, sizeof p.cameraX) ||
                std::memcmp(&p.cameraY, &q.cameraY, sizeof p.cameraY) ||
                std::memcmp(&p.cameraZ, &q.cameraZ, sizeof p.cameraZ))
                return false;
        }
        return true;
    };
    auto points = std::make_shared<OverheadWorldPoints>(OverheadWorldPoints{
        worldPoint(0, 0, 0, 0, 0, 900, 1), worldPoint(1000, 500, 0, 0, 0, 900, 2), worldPoint(-40, 70, 5, 9, 9, 800, 3)});
    OverheadViewCorrection turn;
    turn.rz = 30.0;
    turn.offsetZ = 12.0;
    OverheadPointRecycler recycler;
    // This view is kept alive through the loop below, so its list counts as in use. The copy of
    // its contents and its address are what the checks compare with later.
    OverheadViewData held = recomputeOverheadView(points, {}, &recycler);
    const OverheadPointList heldCopy = *held.points;
    const OverheadPointList *firstList = held.points.get();
    // The angle differs in each step, 30, 31, 32 and 33 degrees, so a list handed out with old
    // contents would not match the fresh one. The reused view ends with its step, which frees its
    // list for the next.
    for (int step = 0; step < 4; ++step) {
        OverheadViewCorrection c = turn;
        c.rz += step;
        const OverheadViewData fresh = recomputeOverheadView(points, c);
        const OverheadViewData reused = recomputeOverheadView(points, c, &recycler);
        EXPECT_NE(reused.points.get(), firstList) << "a held list is not handed out again";
        EXPECT_TRUE(samePoints(*reused.points, *fresh.points)) << step;
        EXPECT_EQ(reused.image, fresh.image) << step;
    }
    EXPECT_TRUE(samePoints(*held.points, heldCopy));
    // Once released, a list is written again rather than a new one made.
    held = {};
    // Both results are held at once, so they cannot share a list. The recycler may hand out
    // another free list first, hence the released one is accepted in either of them.
    const OverheadViewData again = recomputeOverheadView(points, turn, &recycler);
    const OverheadViewData next = recomputeOverheadView(points, turn, &recycler);
    EXPECT_TRUE(again.points.get() == firstList || next.points.get() == firstList);
}

TEST(OverheadWorld, EveryPointKeepsItsOwnCameraAndTheListIsSizedOnce)
{
    OverheadPoses poses;
    poses.global = {0, 0, 1000, 180, 0, 0};
    poses.cameras[0] = {100, 0, 0, 0, 0, 0};
    poses.cameras[1] = {0, 0, 0, 0, 0, 90};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    OverheadCloudSources sources;
    // Of the six points in the two clouds three are usable. The others are a zero point and two
    // with NaN, and the list must be no larger than what remains.
    sources.byCamera[0] = cloudOf({{1, 2, 3}, {0, 0, 0}, {nan, 1, 1}, {4, 5, 6}}, 50);
    sources.byCamera[1] = cloudOf({{nan, nan, nan}, {10, 0, 0}}, 60);
    const OverheadWorldPoints built = buildOverheadWorldPoints(sources, poses, 6);
    ASSERT_EQ(built.size(), 3u);
    EXPECT_EQ(built.capacity(), built.size());  // unmeasured pixels hold no memory

    // Origins change back and forth and one is not finite: each point is seen from its own camera.
    auto points = std::make_shared<OverheadWorldPoints>(built);
    // Goes back to the origin of the first camera after a point of the second, so an origin
    // remembered from an earlier point must be replaced at each change and not just once.
    points->push_back(worldPoint(7, 8, 9, built[0].cameraX, built[0].cameraY, built[0].cameraZ, 3));
    // NaN is unequal even to itself, and -0.0 counts as equal to 0.0 further down. These are the
    // two cases in which noticing a change of origin by comparison could go wrong.
    points->push_back(worldPoint(1, 1, 1, 0.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 4));
    points->push_back(worldPoint(2, 2, 2, 0.0, std::numeric_limits<double>::quiet_NaN(), 0.0, 5));
    points->push_back(worldPoint(3, 3, 3, -0.0, 0.0, 0.0, 6));
    points->push_back(worldPoint(4, 4, 4, 0.0, 0.0, 0.0, 7));
    // Turns about all three axes together with a pivot and an offset, so that each coordinate of a
    // camera origin changes and a wrong origin cannot match by accident.
    OverheadViewCorrection turn;
    turn.pivotX = 30.0;
    turn.rx = 3.0;
    turn.ry = -2.0;
    turn.rz = 40.0;
    turn.offsetZ = 15.0;
    const OverheadMatrix k = overheadCorrectionMatrix(turn);
    const OverheadViewData view = recomputeOverheadView(points, turn);
    ASSERT_EQ(view.points->size(), points->size());
    for (std::size_t i = 0; i < points->size(); ++i) {
        const OverheadPoint &p = (*points)[i];
        const OverheadProfilePoint &q = (*view.points)[i];
        OverheadPoint3 w{}, c{};
        transformPoint(k, {p.x, p.y, p.z}, w);
        // Returns false for the origin with NaN, and the point itself must still be transformed as
        // usual. The comparisons are exact, so the recompute has to follow the same arithmetic as
        // transformPoint; a faster but differently rounded formula would fail here.
        const bool finiteCamera = transformPoint(k, {p.cameraX, p.cameraY, p.cameraZ}, c);
        EXPECT_EQ(q.x, w[0]) << i;
        EXPECT_EQ(q.y, w[1]) << i;
        EXPECT_EQ(q.z, w[2]) << i;
        EXPECT_EQ(q.r, p.r) << i;
        if (finiteCamera) {
            EXPECT_EQ(q.cameraX, c[0]) << i;
            EXPECT_EQ(q.cameraY, c[1]) << i;
            EXPECT_EQ(q.cameraZ, c[2]) << i;
        } else {
            EXPECT_TRUE(std::isnan(q.cameraY)) << i;
        }
    }
}

TEST(OverheadWorld, BoxesFromVolumeAndStorageParameters)
{
    // A short box_min takes its defaults; the floor is the default Z minimum less the 80 mm offset.
    const json volume = json::parse(R"({"regions": {"1": {"box_min": [100, 100], "box_max": [900, 900, 1051]}}})");
    const std::vector<OverheadBox> regions = overheadBoxesFromParams(volume, 6);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].name, QStringLiteral("1"));
    EXPECT_DOUBLE_EQ(regions[0].xMin, -1200.0);
    EXPECT_DOUBLE_EQ(regions[0].xMax, 900.0);
    EXPECT_DOUBLE_EQ(regions[0].yMin, -138.0);
    EXPECT_DOUBLE_EQ(regions[0].yMax, 900.0);
    EXPECT_DOUBLE_EQ(regions[0].zMin, -180.0);
    EXPECT_DOUBLE_EQ(regions[0].zMax, 1051.0);
    // With an install height the box stands on it.
    const json standing = json::parse(
        R"({"regions": {"2": {"box_min": [0, 0, 500], "box_max": [10, 10, 900], "install_height": 420}}})");
    EXPECT_DOUBLE_EQ(overheadBoxesFromParams(standing, 6).at(0).zMin, 420.0);

    // "A" has X and Z bounds in reverse order and a class that is no number; "B" is a 2D slot by
    // its rule; "C" has five bounds in place of six; "D" names no rule. Just "A" and "D" become
    // boxes.
    const json storage = json::parse(R"({"storage_targets": {
        "A": {"rule": 2, "coord3d": [50, -50, 0, 10, 300, 200], "color": [1, 2, 3], "target_semantic_types": [4, "x", 7]},
        "B": {"rule": 0, "coord3d": [0, 1, 0, 1, 0, 1]},
        "C": {"coord3d": [0, 1, 0, 1, 0]},
        "D": {"coord3d": [0, 1, 0, 1, 0, 1]}}})");
    const std::vector<OverheadBox> slotBoxes = overheadBoxesFromParams(storage, 5);
    ASSERT_EQ(slotBoxes.size(), 2u);
    EXPECT_EQ(slotBoxes[0].name, QStringLiteral("A"));
    // The label keeps the stored id while the name may be edited, so the write-back can still find
    // the entry of a renamed slot.
    EXPECT_EQ(slotBoxes[0].label, QStringLiteral("A"));
    EXPECT_EQ(slotBoxes[0].mode, 2);
    EXPECT_EQ(slotBoxes[0].classIds, (std::vector<int>{4, 7}));
    // The bounds come as pairs for X, Y and Z, and each pair is sorted: 50 and -50 become -50 to
    // 50, and 300 and 200 become 200 to 300.
    EXPECT_DOUBLE_EQ(slotBoxes[0].xMin, -50.0);
    EXPECT_DOUBLE_EQ(slotBoxes[0].zMin, 200.0);
    EXPECT_DOUBLE_EQ(slotBoxes[0].zMax, 300.0);
    EXPECT_EQ(slotBoxes[0].r, 1);
    EXPECT_EQ(slotBoxes[0].b, 3);
    EXPECT_EQ(slotBoxes[1].name, QStringLiteral("D"));
    // A slot without a rule still counts as a 3D slot and gets mode 1.
    EXPECT_EQ(slotBoxes[1].mode, 1);
    EXPECT_EQ(slotBoxes[1].g, 120);  // default colour

    EXPECT_TRUE(overheadBoxesFromParams(json::array(), 5).empty());
    // An algorithm that is neither volume nor storage has no boxes, even if the document happens
    // to hold storage slots.
    EXPECT_TRUE(overheadBoxesFromParams(storage, 3).empty());
}

TEST(OverheadWorld, MergedCorrectionPutsAFloorAtZeroAndSkipsNoMove)
{
    // The camera frame's floor z = 0 reaches the world tilted and lifted; the correction undoes both.
    const std::vector<float> global = {20, -30, 400, 12, -7, 33};
    const Eigen::Matrix4d g = eigenPose(20, -30, 400, 12, -7, 33);
    // A rotation matrix is inverted by transposing it. The angles are then taken in the order Z,
    // Y, X, the same order the pose is built in, so they can be entered in the correction one by
    // one.
    const Eigen::Matrix3d inverse = g.block<3, 3>(0, 0).transpose();
    const Eigen::Vector3d zyx = inverse.eulerAngles(2, 1, 0) * 180.0 / kPi;
    OverheadViewCorrection c;
    c.rz = zyx[0];
    c.ry = zyx[1];
    c.rx = zyx[2];
    c.pivotX = 5.0;  // a pivot moves the offset, not the result
    const Eigen::Vector3d pivot(5, 0, 0);
    // The correction turns about the pivot and then adds the offset. Solving for the offset that
    // brings the moved origin back to zero cancels the whole pose, whatever pivot is chosen.
    const Eigen::Vector3d offset = -(inverse * (g.block<3, 1>(0, 3) - pivot) + pivot);
    c.offsetX = offset.x();
    c.offsetY = offset.y();
    c.offsetZ = offset.z();
    ASSERT_TRUE(overheadCorrectionMoves(c));
    // Runs once with degrees and once with radians on the wire. The last three values alone are
    // converted, the first three being distances, and the merged pose must come back in the unit
    // it was given in.
    for (const bool radians : {false, true}) {
        std::vector<float> wire = global;
        if (radians)
            for (size_t i = 3; i < 6; ++i) wire[i] = static_cast<float>(wire[i] * kPi / 180.0);
        const std::vector<float> merged = mergeCorrectionIntoPose(wire, c, radians);
        ASSERT_EQ(merged.size(), 6u);
        const Eigen::Matrix4d n = toEigen(globalExtrinsicTransform(merged, radians));
        // The origin shows whether the lift is gone, the point far from it whether the tilt is.
        // The tolerance leaves room for the merged pose being stored as float.
        for (const Eigen::Vector4d &floor : {Eigen::Vector4d(0, 0, 0, 1), Eigen::Vector4d(800, -300, 0, 1)})
            EXPECT_NEAR((n * floor).z(), 0.0, 0.05) << radians;
    }

    // A pivot without a turn moves no point, and a turn of 1e-7 is too small to count. Treating
    // either as a correction would rewrite the global pose for nothing.
    OverheadViewCorrection pivotOnly;
    pivotOnly.pivotX = 100.0;
    pivotOnly.pivotZ = -4.0;
    pivotOnly.rx = 1e-7;
    EXPECT_FALSE(overheadCorrectionMoves(pivotOnly));
}

TEST(OverheadWorld, VolumeWriteBackKeepsSettingsAndUsesTrimmedIds)
{
    json doc = json::parse(R"({"threshold": 3, "regions": {
        "1": {"box_min": [0, 0, 100], "box_max": [10, 10, 200], "filter": "first"},
        "2": {"box_min": [0, 0, 100], "box_max": [10, 10, 200], "filter": "second", "install_height_offset": 50}}})");
    // Five boxes for three regions: one new with blanks in its name, one existing, one without a
    // name and two sharing the name "7". Region "1" has no box and must go.
    std::vector<OverheadBox> boxes = {box(" 3 ", 0, 100, 20, 500), box("2", 5, 6, 10, 90), box("", 0, 1),
                                      box("7", 0, 1), box("7", 40, 60)};
    writeOverheadVolumeRegions(doc, boxes);
    const json &regions = doc["regions"];
    EXPECT_EQ(doc["threshold"], 3);
    ASSERT_EQ(regions.size(), 3u);  // "1" dropped, "" skipped, "7" once
    EXPECT_TRUE(regions.contains("3"));
    // Region "1" is itself removed by this write, so its settings have to be picked up before the
    // old regions are replaced.
    EXPECT_EQ(regions["3"]["filter"], "first");  // new regions inherit the first region's settings
    EXPECT_EQ(regions["3"]["install_height"].get<double>(), 20.0);
    EXPECT_EQ(regions["3"]["box_min"][2].get<double>(), 100.0);  // 80 mm above the floor
    EXPECT_EQ(regions["3"]["box_max"][2].get<double>(), 500.0);
    EXPECT_EQ(regions["2"]["filter"], "second");
    // This region has its own offset of 50, so the floor of 10 gives a box_min of 60 and not the
    // 90 that the usual 80 would give.
    EXPECT_EQ(regions["2"]["box_min"][2].get<double>(), 60.0);
    EXPECT_EQ(regions["7"]["box_min"][0].get<double>(), 40.0);  // the later box wins
}

TEST(OverheadWorld, StorageWriteBackKeepsRenamedSlotKeysAnd2dSlots)
{
    json doc = json::parse(R"({"interval": 5, "storage_targets": {
        "A": {"rule": 1, "coord3d": [0, 1, 0, 1, 0, 1], "coord2d": [1, 2, 3, 4], "flip_result": true},
        "P": {"rule": 0, "coord2d": [5, 6, 7, 8]},
        "Q": {"coord3d": [0, 1]},
        "Z": {"rule": 2, "coord3d": [0, 1, 0, 1, 0, 1]}}})");
    // Stands for slot "A" renamed in the editor: the label leads to the old entry and the name
    // says where it goes. The 2D rectangle and the flip flag can therefore be checked under "A2".
    OverheadBox renamed = box("A2", 10, 20);
    renamed.label = QStringLiteral("A");
    renamed.mode = 1;
    renamed.classIds = {3, 1};
    OverheadBox fresh = box("N", 0, 5);  // drawn in the editor: no label, default mode
    fresh.r = 9;
    // An empty answer means that no box collides with a 2D slot; otherwise the name in conflict
    // comes back, so that it can be shown to the user.
    EXPECT_EQ(overheadBoxNamedLike2dSlot(doc, {renamed, fresh}), QString());
    EXPECT_EQ(overheadBoxNamedLike2dSlot(doc, {fresh, box("P", 0, 1)}), QStringLiteral("P"));

    // The last argument is the rule for boxes whose mode was not set, so "N" ends up with rule 2.
    writeOverheadStorageTargets(doc, {renamed, fresh}, 2);
    const json &targets = doc["storage_targets"];
    EXPECT_EQ(doc["interval"], 5);
    EXPECT_FALSE(targets.contains("A"));
    EXPECT_FALSE(targets.contains("Z"));  // a 3D slot left out of the boxes is gone
    EXPECT_EQ(targets["P"], json::parse(R"({"rule": 0, "coord2d": [5, 6, 7, 8]})"));
    // Two numbers are no box, so the editor could not have shown this slot, and its absence from
    // the boxes must not be read as a deletion. "Z" above was drawable, and there the absence does
    // mean deletion.
    EXPECT_EQ(targets["Q"], json::parse(R"({"coord3d": [0, 1]})"));
    const json &a2 = targets["A2"];
    EXPECT_EQ(a2["coord2d"], json::parse("[1, 2, 3, 4]"));
    EXPECT_EQ(a2["coord3d"], json::parse("[10.0, 20.0, -50.0, 50.0, 0.0, 100.0]"));
    EXPECT_EQ(a2["flip_result"], true);
    EXPECT_EQ(a2["target_semantic_types"], json::parse("[3, 1]"));
    const json &n = targets["N"];
    EXPECT_EQ(n["rule"], 2);
    // A new slot has no entry to inherit from, so the flags get defaults: no flip, and position
    // validation on. The colour mixes the red set on the box with the default green and blue.
    EXPECT_EQ(n["flip_result"], false);
    EXPECT_EQ(n["position_validate"], true);
    EXPECT_EQ(n["color"], json::parse("[9, 120, 0]"));
}

TEST(OverheadWorld, StorageSlotsReadBackUnchangedKeepEverySlotTheViewDidNotDraw)
{
    // The bounds of "text" contain a string, so the slot is not drawn although it has six entries.
    // An entry that cannot be shown must outlive the accept, just like the 2D slot.
    json doc = json::parse(R"({"storage_targets": {
        "box": {"rule": 1, "coord3d": [0, 1, 0, 1, 0, 1], "color": [1, 2, 3], "target_semantic_types": [4],
                "flip_result": false, "position_validate": true},
        "text": {"rule": 1, "coord3d": [0, "1", 0, 1, 0, 1], "color": [1, 2, 3]},
        "flat": {"rule": 0, "coord2d": [5, 6, 7, 8]}}})");
    const json before = doc;
    // The boxes are complete before the write starts, as they are an argument of the call, so
    // reading from and writing to the same document do not mix.
    writeOverheadStorageTargets(doc, overheadBoxesFromParams(doc, 5), 1);
    EXPECT_EQ(doc["storage_targets"]["text"], before["storage_targets"]["text"]);
    EXPECT_EQ(doc["storage_targets"]["flat"], before["storage_targets"]["flat"]);
    EXPECT_EQ(doc["storage_targets"]["box"]["coord3d"], before["storage_targets"]["box"]["coord3d"]);
    EXPECT_EQ(doc["storage_targets"].size(), 3u);
}

TEST(OverheadWorld, StorageSlotNumbersBeyondIntAreShownHeldAndGoBackAsTheyCame)
{
    const int intMax = std::numeric_limits<int>::max();
    // Three ways of dealing with a number that does not fit: a colour is limited to 0 to 255, a
    // class is left out of the list, and a rule is limited to the range of int. 300 fits as class
    // and rule but shows as red 255. Values written with an exponent or a fraction are no
    // integers, so they give no class.
    const struct {
        const char *value;
        int colour;                // the slot's red channel after the round trip
        std::vector<int> classIds; // the class list read from [value]
        int rule;                  // the mode read from "rule": value (integers only)
    } cases[] = {
        {"3e38", 255, {}, 1},
        {"-3e38", 0, {}, 1},
        {"1e10", 255, {}, 1},
        {"2147483648", 255, {}, intMax},
        {"4294967297", 255, {}, intMax},
        {"5000000000", 255, {}, intMax},
        {"-2147483649", 0, {}, std::numeric_limits<int>::min()},
        {"300", 255, {300}, 300},
        {"255.9", 255, {}, 1},
        {"2", 2, {2}, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.value);
        const json value = json::parse(c.value);
        json slot = {{"coord3d", {value, 1, 0, 1, 0, 1}}, {"color", {value, 0, 0}}, {"target_semantic_types", {value}}};
        // Values that are not integers leave the rule out, and the box then reads as mode 1.
        if (value.is_number_integer()) slot["rule"] = value;
        json doc = {{"storage_targets", {{"S", slot}}}};
        const std::vector<OverheadBox> boxes = overheadBoxesFromParams(doc, 5);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].r, c.colour);
        EXPECT_EQ(boxes[0].classIds, c.classIds);
        EXPECT_EQ(boxes[0].mode, c.rule);
        // The bounds are doubles and keep even the largest value; it merely changes places with
        // the 1 if it is the greater of the two.
        EXPECT_EQ(boxes[0].xMin, std::min(value.get<double>(), 1.0));
        writeOverheadStorageTargets(doc, boxes, 1);
        // The slot has no flags, and the comparison covers the whole entry, so an accept may
        // neither replace a stored value by its limited form nor add keys that were missing.
        EXPECT_EQ(doc["storage_targets"]["S"], slot) << "an accept without edits gives the slot back as it came";
    }
}

TEST(OverheadWorld, AnEditedStorageBoxKeepsWhatTheViewCannotShow)
{
    const json slot = json::parse(R"({"rule": 4294967297, "coord3d": [10, 0, 0, 10, 0, 10], "color": [300, 0, 0],
        "target_semantic_types": [5000000000, 2], "flip_result": 1})");
    const json doc = {{"storage_targets", {{"A3", slot}}}};
    const std::vector<OverheadBox> read = overheadBoxesFromParams(doc, 5);
    ASSERT_EQ(read.size(), 1u);

    std::vector<OverheadBox> moved = read;
    // One edited bound rewrites all six: the stored 10, 0 comes out sorted as 0, 20. The rule,
    // colour, classes and the flag stored as 1 still have to stay as they were, since nothing the
    // box shows of them has changed.
    moved[0].xMax = 20.0;
    json afterMove = doc;
    writeOverheadStorageTargets(afterMove, moved, 1);
    json expected = slot;
    expected["coord3d"] = json::parse("[0.0, 20.0, 0.0, 10.0, 0.0, 10.0]");
    EXPECT_EQ(afterMove["storage_targets"]["A3"], expected) << "only the bounds the user moved change";

    std::vector<OverheadBox> reclassed = read;
    // The list showed just class 2, so replacing it by 7 says nothing about 5000000000. The hidden
    // class is kept and put after the visible ones, giving 7, 5000000000.
    reclassed[0].classIds = {7};
    reclassed[0].mode = 2;
    json afterClasses = doc;
    writeOverheadStorageTargets(afterClasses, reclassed, 1);
    const json &a3 = afterClasses["storage_targets"]["A3"];
    EXPECT_EQ(a3["target_semantic_types"], json::parse("[7, 5000000000]"));
    // The box showed the rule limited to the largest int. A mode that differs from that is a real
    // edit and replaces the stored number, while the untouched colour keeps its 300.
    EXPECT_EQ(a3["rule"], 2);
    EXPECT_EQ(a3["color"], slot["color"]);
}

// The storage page and the top view write the same slots; what neither was asked to change comes back as it came
// through both: a depth slot whose box no float holds stays a depth slot, a rule stored as 2.0 stays 2.0, and an
// entry that is no object at all stays where it was.
TEST(OverheadWorld, StorageSlotShapesGoBackAsTheyCameThroughBothWriters)
{
    const char *const shapes[] = {
        R"({"rule": 2, "coord3d": [-1e40, 1e40, -1e40, 1e40, -1e40, 1e40], "color": [1, 2, 3],
            "target_semantic_types": [4], "flip_result": false, "position_validate": true})",
        R"({"rule": 2.0})",
        "7",
        R"("shelf")",
    };
    // Takes the document through reading and writing as the page does. The writer is also given
    // the original text, from which it can restore what the page does not hold.
    const auto storagePage = [](json &doc) {
        const std::string text = doc.dump();
        const auto read = rq6ui::readStorageDocument(text);
        ASSERT_TRUE(read);
        doc = json::parse(rq6ui::writeStorageDocument(text, read->options, read->slotList, 3));
    };
    // The same round trip by way of the boxes, so both writers can be run over the same shapes.
    const auto topView = [](json &doc) { writeOverheadStorageTargets(doc, overheadBoxesFromParams(doc, 5), 1); };
    const std::pair<const char *, std::function<void(json &)>> writers[] = {{"storage page", storagePage},
                                                                            {"top view", topView}};
    for (const auto &[writer, write] : writers) {
        for (const char *shape : shapes) {
            SCOPED_TRACE(std::string(writer) + ": " + shape);
            const json stored = json::parse(shape);
            json doc = {{"storage_targets", {{"S", stored}}}};
            write(doc);
            // Has to come before the lookup, since indexing a missing key would quietly create it
            // as null. Reporting and going on lets the other shapes be tested too.
            if (!doc["storage_targets"].contains("S")) {
                ADD_FAILURE() << "the slot is gone";
                continue;
            }
            const json &back = doc["storage_targets"]["S"];
            if (!stored.is_object()) {
                EXPECT_EQ(back, stored);
                continue;
            }
            // The storage page may add the keys it always writes; what was stored stays as it was.
            for (const auto &[key, value] : stored.items()) EXPECT_EQ(back.value(key, json()).dump(), value.dump()) << key;
        }
    }

    // An edit elsewhere in the slot leaves its rule alone: the box the page shows as zeros is still in the entry.
    const std::string text = R"({"storage_targets": {"S": )" + std::string(shapes[0]) + "}}";
    auto read = rq6ui::readStorageDocument(text);
    ASSERT_TRUE(read);
    // Only the classes change. The page cannot hold bounds of 1e40, and a writer that judged the
    // slot by the zeros it shows would take it for one without a box.
    read->slotList.at(0).targetSemanticTypes = {5};
    const json edited = json::parse(rq6ui::writeStorageDocument(text, read->options, read->slotList, 3));
    EXPECT_EQ(edited["storage_targets"]["S"]["rule"], 2);
    EXPECT_EQ(edited["storage_targets"]["S"]["coord3d"], json::parse(shapes[0])["coord3d"]);
    EXPECT_EQ(edited["storage_targets"]["S"]["target_semantic_types"], json::parse("[5]"));
}

// A `storage_targets` the center sent as no object shows no slots; an accept with nothing drawn gives it back as it
// came through the top view as through the storage page, and a box drawn over it makes an object of it.
TEST(OverheadWorld, StorageTargetsThatAreNoObjectGoBackAsTheyCame)
{
    // Covers both an empty and a filled array, simple values and null; for null the key must stay
    // in the document and not be dropped or turned into an empty object.
    for (const char *shape : {"[]", R"([{"rule": 1}])", R"("slots")", "3", "null", "false"}) {
        SCOPED_TRACE(shape);
        const json stored = json::parse(shape);
        json doc = {{"storage_targets", stored}, {"other", 1}};
        writeOverheadStorageTargets(doc, overheadBoxesFromParams(doc, 5), 1);
        EXPECT_EQ(doc["storage_targets"], stored);
        EXPECT_EQ(doc["other"], 1);

        OverheadBox drawn;
        drawn.name = QStringLiteral("N");
        drawn.xMax = drawn.yMax = drawn.zMax = 10.0;
        // The document still holds the odd shape at this point. With a box to store there is no
        // way to keep it, so it is replaced by an object with the new slot in it.
        writeOverheadStorageTargets(doc, {drawn}, 1);
        ASSERT_TRUE(doc["storage_targets"].is_object());
        EXPECT_TRUE(doc["storage_targets"].contains("N"));
    }
}
