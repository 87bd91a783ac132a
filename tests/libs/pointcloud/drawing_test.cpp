/*
 * Checks the helpers that draw lines, arrows, axes, boxes and polygons as coloured points in a
 * cloud, the small cloud and rotation helpers, and the projection of a cloud into images. The
 * drawing tests usually start from an empty cloud, draw into it, and then compare point counts,
 * positions by index and colours, so the order in which points are added is part of what is
 * tested. The projection tests build a view and read single pixels from its colour image and from
 * its point image, which holds coordinates.
 */
#include <cmath>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "SyntheticClouds.h"
#include "pointcloud/CloudHelpers.h"
#include "pointcloud/CloudProject.h"
#include "pointcloud/Drawing.h"

using Eigen::Vector3f;
using Eigen::Vector3i;
using tarNel::ColorCloud;
using tarNel::ColorCloudPtr;

namespace {

ColorCloudPtr emptyCloud() {
    return std::make_shared<ColorCloud>();
}

Vector3f at(const ColorCloud &cloud, std::size_t i) {
    return cloud.points[i].getVector3fMap();
}
// Widens the byte channels to int in red, green, blue order, so colours compare and print as
// numbers.
Vector3i colourOf(const pcl::PointXYZRGB &p) {
    return {p.r, p.g, p.b};
}

// What every drawn cloud must satisfy: a single row whose width is the point count, opaque points,
// and a fourth coordinate of 1, which homogeneous transforms rely on. An empty cloud may have any
// height, so there the height is compared with itself.
void expectWellFormed(const ColorCloud &cloud) {
    EXPECT_EQ(cloud.width, cloud.size());
    EXPECT_EQ(cloud.height, cloud.empty() ? cloud.height : 1u);
    for (const auto &p : cloud.points) {
        EXPECT_EQ(p.a, 255);
        EXPECT_EQ(p.data[3], 1.f);
    }
}

// Turns about all three axes and shifts as well, so a dropped rotation or translation would move
// the points visibly.
Eigen::Affine3f turnedPose() {
    Eigen::Affine3f pose = Eigen::Affine3f::Identity();
    pose.linear() = tarNel::fromEulers(0.3f, -0.2f, 1.1f);
    pose.translation() = Vector3f(10, -5, 3);
    return pose;
}

} // namespace

// Each row draws one shape into a fresh cloud and names the number of points it must add. Lines
// are sampled from their start in whole steps, so the counts follow from length and step.
TEST(Drawing, PointCountsOfEveryShape) {
    const Vector3i red(255, 0, 0);
    const Eigen::Affine3f identity = Eigen::Affine3f::Identity();
    struct Case {
        const char *name;
        std::function<void(ColorCloudPtr &)> draw;
        std::size_t points;
    };
    const Case cases[] = {
        {"line step 0.25",
         [&](ColorCloudPtr &c) {
             // Samples fall at 0, 0.25, 0.5, 0.75 and 1: five points, with both ends included.
             tarNel::add_line(c, {0, 0, 0}, {1, 0, 0}, red, 0.25f);
         },
         5},
        {"line step 0.3",
         [&](ColorCloudPtr &c) {
             // Samples fall at 0, 0.3, 0.6 and 0.9. The next would be past the end, and the end
             // itself is not added, which leaves four.
             tarNel::add_line(c, {0, 0, 0}, {1, 0, 0}, red, 0.3f);
         },
         4},
        {"line step 0",
         [&](ColorCloudPtr &c) {
             // A step of zero would never reach the end, so nothing may be drawn, not even the
             // start.
             tarNel::add_line(c, {0, 0, 0}, {1, 0, 0}, red, 0.f);
         },
         0},
        {"line step -1",
         [&](ColorCloudPtr &c) {
             tarNel::add_line(c, {0, 0, 0}, {1, 0, 0}, red, -1.f);
         },
         0},
        {"zero-length line",
         [&](ColorCloudPtr &c) {
             // Start and end coincide, and the start is still drawn, in contrast to the zero step.
             tarNel::add_line(c, {1, 1, 1}, {1, 1, 1}, red, 0.5f);
         },
         1},
        {"arrow",
         [&](ColorCloudPtr &c) {
             // The shaft of length 100 gives 101 points. The barb length of 0 selects the default
             // of 100 / 50 = 5, so each of the two barbs gives 6.
             tarNel::add_arrow(c, {100, 0, 0}, {0, 0, 0}, red, 1.f, 0.f, 30.f);
         },
         101 + 6 + 6},
        {"axis at a point", [](ColorCloudPtr &c) { tarNel::add_axis(c, pcl::PointXYZ(1, 2, 3), 1.f); }, 9},
        {"axis at a point, negative", [](ColorCloudPtr &c) { tarNel::add_axis(c, pcl::PointXYZ(0, 0, 0), -1.f); }, 9},
        {"axis at a point, tiny", [](ColorCloudPtr &c) { tarNel::add_axis(c, pcl::PointXYZ(0, 0, 0), 0.001f); }, 0},
        {"axis template", [](ColorCloudPtr &c) { tarNel::add_axis(c, Vector3f(1, 2, 3), 1.f); }, 9},
        {"axis over a pose", [&](ColorCloudPtr &c) { tarNel::add_axis(c, identity, 1.f); }, 9},
        {"axis2 over a pose", [&](ColorCloudPtr &c) { tarNel::add_axis2(c, identity, 1.f); }, 9},
        {"axis from vectors",
         [](ColorCloudPtr &c) {
             // The vectors have lengths 2, 3 and 4 but only give directions. Each axis has length
             // 1 and is sampled at 0, 0.5 and 1, so three axes give 9.
             tarNel::add_axis(c, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {0, 0, 0}, 1.f, 0.5f);
         },
         9},
        {"axis from vectors, step 0",
         [](ColorCloudPtr &c) {
             tarNel::add_axis(c, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}, 1.f, 0.f);
         },
         0},
        {"axis from a matrix",
         [](ColorCloudPtr &c) {
             // Length 1 at step 0.25 gives 5 samples on each of the three axes.
             tarNel::add_axis(c, Eigen::Matrix3f::Identity(), {0, 0, 0}, 1.f, 0.25f);
         },
         15},
        {"unit box",
         [&](ColorCloudPtr &c) {
             // Twelve edges with two points each. Corners are not merged: each of the 8 is drawn
             // by the 3 edges that meet there.
             tarNel::add_AABB(c, {0, 0, 0}, {1, 1, 1}, 1.f, red);
         },
         24},
        {"oriented unit box",
         [&](ColorCloudPtr &c) {
             // Turning a box leaves its edge lengths alone, so the count equals that of the
             // axis-aligned one.
             tarNel::OBB box;
             box.max_point = pcl::PointXYZ(1, 1, 1);
             box.rotation = tarNel::fromEulers(0.f, 0.f, 0.5f);
             tarNel::add_OBB(c, box, 1.f, red);
         },
         24},
        {"box helper", [](ColorCloudPtr &c) { tarNel::addBoxToCloud(c, Vector3f(0, 0, 0), Vector3f(2, 2, 2), 1.f); },
         36},
        {"box helper, 4-vectors",
         [](ColorCloudPtr &c) {
             // The fourth components are set to 9 to show that they have no influence: the count
             // is the same 36 as with 3-vectors, 12 edges of 3 points.
             tarNel::addBoxToCloud(c, Eigen::Vector4f(0, 0, 0, 9), Eigen::Vector4f(2, 2, 2, 9), 1.f);
         },
         36},
        {"box helper, step above an edge",
         [](ColorCloudPtr &c) { tarNel::addBoxToCloud(c, Vector3f(0, 0, 0), Vector3f(5, 5, 0.5f), 1.f); }, 0},
        {"box helper, step 0",
         [](ColorCloudPtr &c) { tarNel::addBoxToCloud(c, Vector3f(0, 0, 0), Vector3f(2, 2, 2), 0.f); }, 0},
        {"line helper, step 0",
         [&](ColorCloudPtr &c) {
             tarNel::addLine2Cloud(c, {0, 0, 0}, {1, 0, 0}, red, 0.f);
         },
         0},
        {"line helper",
         [&](ColorCloudPtr &c) {
             // Samples at 0, 0.5 and 1, the same rule as for add_line.
             tarNel::addLine2Cloud(c, {0, 0, 0}, {1, 0, 0}, red, 0.5f);
         },
         3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The helpers append, so a cloud shared between rows would add up their counts.
        ColorCloudPtr cloud = emptyCloud();
        c.draw(cloud);
        EXPECT_EQ(cloud->size(), c.points);
        expectWellFormed(*cloud);
    }
}

TEST(Drawing, LinePointsRunFromStartToEnd) {
    ColorCloudPtr cloud = emptyCloud();
    tarNel::add_line(cloud, {0, 0, 0}, {1, 0, 0}, {300, -1, 7}, 0.25f);
    ASSERT_EQ(cloud->size(), 5u);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(cloud->points[i].x, 0.25f * i);
    // Colours keep the low byte of each component.
    EXPECT_EQ(colourOf(cloud->points[0]), Vector3i(300 & 0xff, 255, 7));
}

TEST(Drawing, AxesAtAPointAndOverAPose) {
    ColorCloudPtr cloud = emptyCloud();
    tarNel::add_axis(cloud, pcl::PointXYZ(0, 0, 0), -1.f);
    ASSERT_EQ(cloud->size(), 9u);
    // The three axes are drawn in turn for each sample: index i belongs to axis i % 3 and sample i
    // / 3. Index 7 is thus the third sample on y. The negative length flips the direction, and
    // samples start 0.001 away from the origin.
    EXPECT_TRUE(at(*cloud, 0).isApprox(Vector3f(-0.001f, 0, 0)));
    EXPECT_TRUE(at(*cloud, 7).isApprox(Vector3f(0, -0.801f, 0)));
    EXPECT_EQ(colourOf(cloud->points[0]), Vector3i(255, 1, 1));
    EXPECT_EQ(colourOf(cloud->points[4]), Vector3i(1, 255, 1));
    EXPECT_EQ(colourOf(cloud->points[8]), Vector3i(1, 1, 255));

    ColorCloudPtr posed = emptyCloud();
    Eigen::Affine3f pose = Eigen::Affine3f::Identity();
    pose.linear() = 2 * Eigen::Matrix3f::Identity(); // the columns are used as they are
    pose.translation() = Vector3f(5, 0, 0);
    tarNel::add_axis2(posed, pose, 1.f);
    ASSERT_EQ(posed->size(), 9u);
    // The first sample lies at 0.1 and the last at 0.9 along the axis. The column length of 2
    // doubles them to 0.2 and 1.8 from the origin; normalised columns would give 5.1 and 0.9 here.
    EXPECT_TRUE(at(*posed, 0).isApprox(Vector3f(5.2f, 0, 0)));
    EXPECT_TRUE(at(*posed, 8).isApprox(Vector3f(5, 0, 1.8f)));
    EXPECT_EQ(colourOf(posed->points[0]), Vector3i(225, 215, 10));
    EXPECT_EQ(colourOf(posed->points[1]), Vector3i(81, 225, 81));
    EXPECT_EQ(colourOf(posed->points[2]), Vector3i(81, 81, 225));

    ColorCloudPtr vectors = emptyCloud();
    tarNel::add_axis(vectors, {2, 0, 0}, {0, 3, 0}, {0, 0, 4}, {1, 1, 1}, 1.f, 0.5f);
    // Index 6 is the third sample on x, at the full length of 1 from the origin (1, 1, 1). With
    // the vector used as given it would be at x = 3.
    EXPECT_TRUE(at(*vectors, 6).isApprox(Vector3f(2, 1, 1))); // normalised axis
    EXPECT_EQ(colourOf(vectors->points[6]), Vector3i(255, 0, 0));
    EXPECT_EQ(colourOf(vectors->points[8]), Vector3i(0, 0, 255));
}

// The arrow runs from (100, 0, 0) to its tip at the origin. Indices 0 to 100 are the shaft, 101 to
// 106 the first barb and 107 to 112 the second.
TEST(Drawing, ArrowBarbsDefaultToAFiftiethOfTheShaft) {
    ColorCloudPtr cloud = emptyCloud();
    tarNel::add_arrow(cloud, {100, 0, 0}, {0, 0, 0}, {1, 2, 3}, 1.f, 0.f, 30.f);
    ASSERT_EQ(cloud->size(), 113u);
    // Each barb starts 5 away from the tip at 30 degrees off the shaft and ends at the tip.
    for (const std::size_t start : {std::size_t(101), std::size_t(107)}) {
        EXPECT_NEAR(at(*cloud, start).norm(), 5.f, 1e-4f);
        // The height above the shaft is 5 * sin(30 degrees) = 2.5. The absolute value is taken so
        // that the side on which a barb lies does not matter.
        EXPECT_NEAR(std::fabs(at(*cloud, start).y()), 2.5f, 1e-4f);
    }
    // The tip is the zero vector, where the relative tolerance of isApprox would be of no use;
    // isZero compares against an absolute bound.
    EXPECT_TRUE(at(*cloud, 112).isZero(1e-4f));
}

TEST(Drawing, BoxesFollowTheirEdgesAndColours) {
    ColorCloudPtr box = emptyCloud();
    // The step of 10 is longer than every edge. Here that still draws each edge's start, whereas
    // addBoxToCloud draws nothing when the step exceeds an edge.
    tarNel::add_AABB(box, {0, 0, 0}, {1, 2, 3}, 10.f, {9, 8, 7});
    ASSERT_EQ(box->size(), 12u); // one point per edge: each edge's start
    EXPECT_TRUE(at(*box, 0).isZero());
    EXPECT_TRUE(at(*box, 11).isApprox(Vector3f(1, 0, 3)));

    ColorCloud obb;
    obb.push_back(pcl::PointXYZRGB(7, 7, 7, 1, 1, 1)); // cleared first
    // Unlike the add functions, this one replaces the contents of the cloud. The box is centred on
    // the pose, so edges of 2 put the corners at plus and minus 1.
    tarNel::createOBBCloud({2, 2, 2}, Eigen::Affine3f::Identity(), obb, 1.f);
    ASSERT_EQ(obb.size(), 36u);
    EXPECT_EQ(colourOf(obb.points[0]), Vector3i(222, 2, 2));
    EXPECT_EQ(colourOf(obb.points[6]), Vector3i(2, 222, 2));
    EXPECT_EQ(colourOf(obb.points[35]), Vector3i(104, 38, 244));
    EXPECT_TRUE(at(obb, 0).isApprox(Vector3f(-1, 1, 1)));

    // The pose moves the whole wireframe.
    ColorCloud moved;
    tarNel::createOBBCloud({2, 2, 2}, turnedPose(), moved, 1.f);
    ASSERT_EQ(moved.size(), 36u);
    // Comparing index by index also demands that the pose leaves the drawing order unchanged.
    for (std::size_t i = 0; i < moved.size(); ++i) EXPECT_TRUE(at(moved, i).isApprox(turnedPose() * at(obb, i)));

    ColorCloudPtr helper = emptyCloud();
    tarNel::addBoxToCloud(helper, Vector3f(10, 10, 10), Vector3f(12, 12, 12), 1.f);
    ASSERT_EQ(helper->size(), 36u);
    // The first point is the corner with lowest x and highest y and z, the same corner at which
    // the wireframe above begins.
    EXPECT_TRUE(at(*helper, 0).isApprox(Vector3f(10, 12, 12)));
    EXPECT_EQ(colourOf(helper->points[20]), Vector3i(255, 248, 220));
}

TEST(Drawing, StepsThatCannotAdvanceDrawNothingMoreInsteadOfHanging) {
    ColorCloud box;
    box.push_back(pcl::PointXYZRGB(7, 7, 7, 1, 1, 1));
    // The old point must go even though nothing is drawn: the cloud is cleared before the step can
    // stop the drawing.
    tarNel::createOBBCloud({2, 2, 2}, Eigen::Affine3f::Identity(), box, 0.f);
    EXPECT_EQ(box.size(), 0u);
    tarNel::createOBBCloud({2, 2, 2}, Eigen::Affine3f::Identity(), box, -1.f);
    EXPECT_EQ(box.size(), 0u);
    // A step below the float spacing of the edge's coordinates stops after the first point of each walk.
    tarNel::createOBBCloud({2e6f, 2e6f, 2e6f}, Eigen::Affine3f::Identity(), box, 0.01f);
    // The corners lie at plus and minus 1e6, where neighbouring floats are 0.0625 apart. Adding
    // 0.01 rounds back to the same value, so a walk along an edge cannot progress. One point for
    // each of the 12 edges remains.
    EXPECT_EQ(box.size(), 12u);

    ColorCloudPtr source = synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}});
    ColorCloudPtr target = synthetic::cloudOf({{0, 1, 0}, {1, 1, 0}});
    const pcl::Correspondences pairs = {pcl::Correspondence(0, 0, 0.f), pcl::Correspondence(1, 1, 0.f)};
    // The pairs are step and stride. The first two have a step that cannot advance along a line,
    // the last two a stride that is less than one whole correspondence.
    for (const auto &[step, stride] : {std::pair{0.f, 1.f}, {-1.f, 1.f}, {0.5f, 0.f}, {0.5f, 0.5f}}) {
        ColorCloudPtr out = emptyCloud();
        tarNel::addCorrespondences(out, source, target, pairs, step, stride, {-1, -1, -1});
        EXPECT_EQ(out->size(), 0u) << step << " " << stride;
    }
}

TEST(Drawing, PolygonsCorrespondencesAndRecolouring) {
    ColorCloudPtr vertices = synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}});
    pcl::Vertices triangle;
    triangle.vertices = {0, 1, 2};
    ColorCloudPtr drawn = emptyCloud();
    // The outline is closed: the edge from the last vertex back to the first is drawn too, which
    // makes three edges.
    tarNel::add_polygons(drawn, {triangle}, vertices, {5, 6, 7}, 1.f);
    EXPECT_EQ(drawn->size(), 2u + 2u + 2u); // the diagonal of length 1.41 gets 2 points
    pcl::Vertices broken;
    // Index 3 is one past the three vertices and must raise an exception instead of reading beyond
    // the cloud.
    broken.vertices = {0, 3};
    EXPECT_THROW(tarNel::add_polygons(drawn, {broken}, vertices, {5, 6, 7}, 1.f), std::out_of_range);

    ColorCloudPtr target = synthetic::cloudOf({{0, 2, 0}, {1, 2, 0}, {0, 3, 0}});
    const pcl::Correspondences pairs = {pcl::Correspondence(0, 0, 0.f), pcl::Correspondence(1, 1, 0.f),
                                        pcl::Correspondence(2, 2, 0.f)};
    ColorCloudPtr lines = emptyCloud();
    // A stride of 2 takes every second correspondence. Each line is 2 long and gives 3 points at
    // step 1. The negative colour asks for the built-in one, checked below.
    tarNel::addCorrespondences(lines, vertices, target, pairs, 1.f, 2.f, {-1, -1, -1});
    ASSERT_EQ(lines->size(), 3u + 3u); // correspondences 0 and 2
    EXPECT_TRUE(at(*lines, 3).isApprox(Vector3f(0, 1, 0)));
    EXPECT_EQ(colourOf(lines->points[0]), Vector3i(255, 255, 153));
    const pcl::Correspondences bad = {pcl::Correspondence(0, 7, 0.f)};
    EXPECT_THROW(tarNel::addCorrespondences(lines, vertices, target, bad, 1.f, 1.f, {1, 1, 1}), std::out_of_range);

    ColorCloudPtr cover = emptyCloud();
    ColorCloudPtr other = synthetic::cloudOf({{1, 2, 3}});
    // An unusual alpha, to show below that recolouring replaces red, green and blue only.
    other->points[0].a = 77;
    // With a negative colour the points keep their own, here the grey of 200 that cloudOf gives
    // them. The second call appends, so both versions end up in the cloud.
    tarNel::addCoverPointCloud(cover, other, {-1, -1, -1});
    EXPECT_EQ(colourOf(cover->points[0]), Vector3i(200, 200, 200));
    tarNel::addCoverPointCloud(cover, other, {10, 20, 30});
    ASSERT_EQ(cover->size(), 2u);
    EXPECT_EQ(colourOf(cover->points[1]), Vector3i(10, 20, 30));
    EXPECT_EQ(cover->points[1].a, 77);

    // Only the listed points are recoloured. An empty list, as in the next call, stands for the
    // whole cloud and not for no points.
    tarNel::renderCloud(vertices, {1, 2, 3}, {1});
    EXPECT_EQ(colourOf(vertices->points[0]), Vector3i(200, 200, 200));
    EXPECT_EQ(colourOf(vertices->points[1]), Vector3i(1, 2, 3));
    tarNel::renderCloud(vertices, {4, 5, 6}, {});
    for (const auto &p : vertices->points) EXPECT_EQ(colourOf(p), Vector3i(4, 5, 6));
    EXPECT_THROW(tarNel::renderCloud(vertices, {4, 5, 6}, {3}), std::out_of_range);
}

TEST(Drawing, VocPalette) {
    std::vector<Vector3i> colours{{1, 1, 1}};
    // Asking for zero colours must still remove the entry that was there before.
    tarNel::getVOCColor(0, colours);
    EXPECT_TRUE(colours.empty());
    tarNel::getVOCColor(9, colours);
    // The index bits are dealt out to red, green and blue in turn, highest colour bit first. Index
    // 3 has bits 0 and 1, giving red 128 and green 128; index 8 has only bit 3, which comes round
    // to red again with the next lower value, 64.
    const std::vector<Vector3i> expected = {{0, 0, 0},     {128, 0, 0},   {0, 128, 0},     {128, 128, 0}, {0, 0, 128},
                                            {128, 0, 128}, {0, 128, 128}, {128, 128, 128}, {64, 0, 0}};
    EXPECT_EQ(colours, expected);
}

TEST(InlineHelpers, SmallFunctions) {
    // The range is open: neither bound belongs to it.
    EXPECT_FALSE(tarNel::in_range(1.f, 1.f, 2.f));
    EXPECT_FALSE(tarNel::in_range(2.f, 1.f, 2.f));
    EXPECT_TRUE(tarNel::in_range(1.5f, 1.f, 2.f));

    EXPECT_TRUE((tarNel::fromEulers(0, 0, float(M_PI / 2)) * Vector3f(1, 0, 0)).isApprox(Vector3f(0, 1, 0), 1e-6f));
    // The arguments are the angles about x, y and z, and x is applied to a vector first. Three
    // different angles are used because rotations do not commute, so a changed order would show.
    const Eigen::Matrix3f expected =
        (Eigen::AngleAxisf(0.7f, Vector3f::UnitZ()) * Eigen::AngleAxisf(-0.4f, Vector3f::UnitY()) *
         Eigen::AngleAxisf(0.2f, Vector3f::UnitX()))
            .toRotationMatrix();
    EXPECT_TRUE(tarNel::fromEulers(0.2f, -0.4f, 0.7f).isApprox(expected, 1e-6f));

    const pcl::PointXYZRGB p = tarNel::getColorPoint(1, 2, 3, 4, 5, 6);
    EXPECT_EQ(colourOf(p), Vector3i(4, 5, 6));
    EXPECT_EQ(p.a, 255);
    EXPECT_EQ(p.data[3], 1.f);

    tarNel::XyzCloud cloud;
    cloud.push_back(pcl::PointXYZ(1, 1, 1));
    // An empty list gives height 0, not an empty row of height 1, and the point from before is
    // gone.
    tarNel::convert2PointCloud({}, cloud);
    EXPECT_EQ(cloud.size(), 0u);
    EXPECT_EQ(cloud.width, 0u);
    EXPECT_EQ(cloud.height, 0u);
    tarNel::convert2PointCloud({{1, 2, 3}, {4, 5, 6}}, cloud);
    ASSERT_EQ(cloud.size(), 2u);
    EXPECT_EQ(cloud.width, 2u);
    EXPECT_EQ(cloud.height, 1u);
    EXPECT_EQ(cloud.points[1].z, 6.f);
    EXPECT_EQ(cloud.points[1].data[3], 1.f);

    const ColorCloudPtr source = synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    const ColorCloud kept = tarNel::extractPointCloud(source, std::vector<int>{2, 0}, false);
    ASSERT_EQ(kept.size(), 2u);
    // The sum together with the inequality accepts the points 0 and 2 in either order, so the test
    // does not demand that the order of the indices is kept.
    EXPECT_EQ(kept.points[0].x + kept.points[1].x, 2.f);
    EXPECT_NE(kept.points[0].x, kept.points[1].x);
    // With the last argument true the indices name the points to leave out, so only point 1
    // remains.
    const ColorCloud rest = tarNel::extractPointCloud(source, std::vector<int>{2, 0}, true);
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest.points[0].x, 1.f);
}

namespace {

using Project = tarNel::CloudProject;

// OpenCV's at takes the row first; this takes the column first, like the pixel coordinates in the
// tables. The channels come back as blue, green, red.
cv::Vec3b pixel(const Project &view, int column, int row) {
    return view.image.at<cv::Vec3b>(row, column);
}

} // namespace

TEST(CloudProject, PixelTable) {
    struct Case {
        Project::PROJECT_COORD_TYPE type;
        Vector3f centre;
        Vector3f point;
        cv::Point2f pixel;
    };
    // At 2 units per pixel, an offset of 10 is 5 pixels from the image centre (320, 240). In the
    // XY view y points up, so the row shrinks to 235. A half goes to the even neighbour. The
    // coordinate of 99 lies on the axis a view drops and must not matter, and an unknown type maps
    // to the centre.
    const Case cases[] = {
        {Project::PROJECT_XY, {0, 0, 0}, {10, 10, 0}, {325, 235}},
        {Project::PROJECT_XY, {0, 0, 0}, {3, 0, 0}, {322, 240}},    // 1.5 rounds to 2
        {Project::PROJECT_XY, {0, 0, 0}, {5, 0, 0}, {322, 240}},    // 2.5 rounds to 2
        {Project::PROJECT_XY, {0, 0, 0}, {2.6f, 0, 0}, {322, 240}}, // 2.6 is 3 units first, then 1.5 pixels
        {Project::PROJECT_XY, {100, 50, 0}, {110, 40, 0}, {325, 245}},
        {Project::PROJECT_XY_DOWN, {0, 0, 0}, {10, 10, 0}, {325, 245}},
        {Project::PROJECT_XZ, {0, 0, 0}, {10, 99, 10}, {325, 235}},
        {Project::PROJECT_ZY, {0, 0, 0}, {99, 10, 10}, {315, 245}},
        {static_cast<Project::PROJECT_COORD_TYPE>(7), {0, 0, 0}, {10, 10, 10}, {320, 240}},
    };
    for (const Case &c : cases) {
        // The cloud can be empty because the mapping depends only on the centre, image size, type
        // and scale.
        const Project view(emptyCloud(), c.centre, 640, 480, c.type, 2.f);
        EXPECT_EQ(view.project(c.point), c.pixel) << c.type << " " << c.point.transpose();
        EXPECT_EQ(view.project(Eigen::Vector4f(c.point.x(), c.point.y(), c.point.z(), 1)), c.pixel);
        EXPECT_EQ(view.project(cv::Point3f(c.point.x(), c.point.y(), c.point.z())), c.pixel);
    }
}

// The two images settle a shared pixel differently: the point image keeps the smaller z, while the
// colour image takes whichever point was drawn last, even if it lies farther away.
TEST(CloudProject, NearestPointWinsThePointImageLatestColourWinsTheImage) {
    ColorCloudPtr cloud = emptyCloud();
    cloud->push_back(pcl::PointXYZRGB(10, 10, 3, 255, 0, 0));
    cloud->push_back(pcl::PointXYZRGB(10, 10, 5, 0, 0, 255));
    // Column 2 lies on the border band, column 3 just inside it.
    cloud->push_back(pcl::PointXYZRGB(-318, 0, 1, 0, 255, 0));
    // Off the row of the other border point, so the two cannot overlap: this one lands at column
    // 320 - 317 = 3, row 240 - 100 = 140.
    cloud->push_back(pcl::PointXYZRGB(-317, 100, 1, 0, 255, 0));
    const Project view(cloud, Vector3f::Zero(), 640, 480, Project::PROJECT_XY, 1.f);

    // (10, 10) maps to column 330, row 230; the point also covers the pixels right of and below it.
    for (const cv::Point spot : {cv::Point(330, 230), cv::Point(331, 230), cv::Point(330, 231)}) {
        EXPECT_EQ(pixel(view, spot.x, spot.y), cv::Vec3b(255, 0, 0)); // B G R of the later point
        EXPECT_EQ(view.point_image.at<cv::Vec3f>(spot), cv::Vec3f(10, 10, 3));
    }
    // A z of 0 in the point image means that no point was recorded, so a point on the border band
    // is dropped from both images.
    EXPECT_EQ(view.point_image.at<cv::Vec3f>(240, 2)[2], 0.f);
    EXPECT_EQ(pixel(view, 2, 240), cv::Vec3b(102, 102, 102));
    EXPECT_EQ(view.point_image.at<cv::Vec3f>(140, 3)[2], 1.f);
    EXPECT_EQ(pixel(view, 3, 140), cv::Vec3b(0, 255, 0));
}

TEST(CloudProject, EmptyCloudShowsBackgroundFrameCrossAndMarker) {
    struct Case {
        Project::PROJECT_COORD_TYPE type;
        cv::Point arrow_pixel;
        cv::Vec3b arrow_colour;
    };
    // The axis marker sits in a different corner for each view: top right for XY, top left for
    // XY_DOWN, bottom left for XZ. The ZY row expects plain background at the XY spot. Colours are
    // in blue, green, red order, so {0, 0, 255} is red.
    const Case cases[] = {
        {Project::PROJECT_XY, {620, 4}, {0, 0, 255}},     {Project::PROJECT_XY, {636, 20}, {0, 220, 55}},
        {Project::PROJECT_XY_DOWN, {20, 4}, {0, 0, 255}}, {Project::PROJECT_XY_DOWN, {4, 20}, {0, 220, 55}},
        {Project::PROJECT_XZ, {20, 476}, {0, 0, 255}},    {Project::PROJECT_XZ, {4, 460}, {220, 11, 11}},
        {Project::PROJECT_ZY, {620, 4}, {102, 102, 102}},
    };
    for (const Case &c : cases) {
        const Project view(emptyCloud(), Vector3f::Zero(), 640, 480, c.type, 2.f);
        ASSERT_EQ(view.image.type(), CV_8UC3);
        ASSERT_EQ(view.point_image.type(), CV_32FC3);
        EXPECT_EQ(view.image.size(), cv::Size(640, 480));
        EXPECT_EQ(pixel(view, 0, 0), cv::Vec3b(102, 102, 102));
        EXPECT_EQ(pixel(view, 1, 1), cv::Vec3b(110, 110, 110));
        EXPECT_EQ(pixel(view, 100, 478), cv::Vec3b(110, 110, 110));
        // The division is of integers, 480 / 50 = 9, so the cross still covers the ninth pixel
        // from the centre and the tenth is background again.
        EXPECT_EQ(pixel(view, 320 + 9, 240), cv::Vec3b(200, 200, 200)); // half size 480 / 50 = 9
        EXPECT_EQ(pixel(view, 320 + 10, 240), cv::Vec3b(102, 102, 102));
        EXPECT_EQ(pixel(view, c.arrow_pixel.x, c.arrow_pixel.y), c.arrow_colour) << c.type;
        // countNonZero takes single-channel images only, so the three channels are laid out as one
        // first. None of the decoration may reach the point image.
        EXPECT_EQ(cv::countNonZero(view.point_image.reshape(1)), 0);
    }
}

TEST(CloudProject, UpdateRedrawsFromTheNewCloud) {
    Project view(synthetic::cloudOf({{10, 10, 5}}), Vector3f::Zero(), 64, 48, Project::PROJECT_XY, 1.f);
    EXPECT_EQ(view.point_image.at<cv::Vec3f>(14, 42)[2], 5.f);
    view.update(synthetic::cloudOf({{-10, -10, 7}}));
    // The centre is (32, 24), so the old point was at column 42, row 14. That pixel must be back
    // to 0: update starts from blank images and does not draw over the previous ones.
    EXPECT_EQ(view.point_image.at<cv::Vec3f>(14, 42)[2], 0.f);
    EXPECT_EQ(view.point_image.at<cv::Vec3f>(34, 22)[2], 7.f);
}
