// Euclidean segmentation objects, sample-consensus fits, region growing and ICP.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <pcl/common/transforms.h>
#include "PlainIcp.h"

#include "SyntheticClouds.h"
#include "pointcloud/CloudHelpers.h"
#include "pointcloud/Fitting.h"
#include "pointcloud/SegmentEuclidean.h"

using Eigen::Vector3f;
using tarNel::ColorCloud;
using tarNel::ColorCloudPtr;

namespace {

// Points along x from `start`, `spacing` apart, in rows of `per_row` stacked along y.
void addPatch(ColorCloud &cloud, const Vector3f &start, int count, int per_row, float spacing) {
    // The row number comes from integer division and the column from the remainder, so points are
    // added row by row along x. With 25000 points, 250 per row and spacing 0.005, that is 100 rows
    // covering about 1.245 by 0.495. Insertion order matters, because the tests identify a patch
    // by its index range.
    for (int i = 0; i < count; ++i)
        cloud.push_back(synthetic::colouredPoint(start.x() + (i % per_row) * spacing,
                                                 start.y() + (i / per_row) * spacing, start.z(), 90, 90, 90));
}

// Points near the plane z = 0.1 x + 0.2 y + 5 (noise sigma 0.01), with a fifth of them scattered above it.
ColorCloudPtr noisyPlane(int points, std::uint32_t seed) {
    // The generator is local and seeded by the caller, so two calls with the same arguments in one
    // build give the same cloud.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coordinate(-10.f, 10.f);
    std::uniform_real_distribution<float> lift(1.f, 8.f);
    std::normal_distribution<float> noise(0.f, 0.01f);
    auto cloud = std::make_shared<ColorCloud>();
    for (int i = 0; i < points; ++i) {
        // As separate declarators, x is drawn before y; as two arguments of one call their order
        // would be unspecified and the cloud could differ between compilers.
        const float x = coordinate(rng), y = coordinate(rng);
        // Each point draws either a lift or noise, not both. The lifted ones are chosen by index,
        // so their share is exact: of 3000 points 600 rise by at least 1 and 2400 stay within
        // noise of the plane.
        const float z = 0.1f * x + 0.2f * y + 5.f + (i % 5 == 0 ? lift(rng) : noise(rng));
        cloud->push_back(synthetic::colouredPoint(x, y, z));
    }
    return cloud;
}

// Unit normal of a plane model, pointing up.
Vector3f upNormal(const pcl::ModelCoefficients &c) {
    // The first three plane coefficients are the normal and the fourth is the offset. A plane fit
    // may return either sign of the normal, so it is flipped here to make a dot product with an
    // upward normal meaningful. The cast in the conditional gives both branches the same type, as
    // a negated Eigen vector is an expression and not a Vector3f.
    Vector3f n(c.values[0], c.values[1], c.values[2]);
    n.normalize();
    return n.z() < 0 ? Vector3f(-n) : n;
}

// The plane of noisyPlane rearranged to -0.1 x - 0.2 y + z - 5 = 0, whose x, y and z factors form
// the normal. Changing the slopes there means changing them here.
const Vector3f kPlaneNormal = Vector3f(-0.1f, -0.2f, 1.f).normalized();

// Plain PCL's ICP set up as the library's parameters say, with its fitness score.
rq6test::PlainIcpRun plainIcpAsConfigured(const ColorCloudPtr &source, const ColorCloudPtr &target,
                                          const tarNel::ICP_Param &param, ColorCloud &aligned) {
    // The braces fill the settings by position, so the values must stay in the order in which
    // PlainIcpSettings declares its fields.
    const rq6test::PlainIcpSettings settings{param.max_correspondence_distance, param.transformation_epsilon,
                                             param.euclidean_fitness_epsilon, param.max_iterations, true};
    return rq6test::plainIcp(source, target, settings, aligned);
}

} // namespace

TEST(SegmentEuclidean, NewObjectHasNothingToSegment) {
    tarNel::SegmentEuclidean segmenter;
    EXPECT_EQ(segmenter.min_cluster_size, 20);
    EXPECT_EQ(segmenter.max_cluster_size, 20000);
    EXPECT_FLOAT_EQ(segmenter.tolerance, 0.01f);
    // A fresh object already holds a cloud, an empty one, so asking for clusters before any input
    // is set yields an empty list.
    ASSERT_TRUE(segmenter.input_cloud);
    EXPECT_TRUE(segmenter.getClusters().empty());
}

TEST(SegmentEuclidean, KeepsClustersWithinTheSizeLimitsAndPaintsThem) {
    auto cloud = std::make_shared<ColorCloud>();
    // The spacing is half the default tolerance of 0.01, so each patch links up into one cluster,
    // while the patches lie about 10 apart and cannot join. This one takes indices 0 to 24999.
    addPatch(*cloud, {0, 0, 0}, 25000, 250, 0.005f); // too large for the default maximum
    // Indices 25000 to 25029, the one patch that fits the default limits of 20 and 20000.
    addPatch(*cloud, {10, 0, 0}, 30, 30, 0.005f);
    // Indices 25030 to 25039, which stay outside every cluster throughout the test.
    addPatch(*cloud, {20, 0, 0}, 10, 10, 0.005f); // too small
    tarNel::SegmentEuclidean segmenter;
    segmenter.setInputCloud(cloud);

    // Rendering before the first segmentation must work too: with no clusters found yet, every
    // point gets the background grey. The three channels collapse to the one-element set {48} when
    // they are equal.
    ColorCloud painted;
    segmenter.getRenderResult(painted);
    for (const auto &p : painted.points) ASSERT_EQ(std::set<int>({p.r, p.g, p.b}), std::set<int>{48});

    const tarNel::ClusterList clusters = segmenter.getClusters();
    ASSERT_EQ(clusters.size(), 1u);
    EXPECT_EQ(clusters[0].indices.size(), 30u);
    // The smallest index shows which patch was kept without relying on the order of indices inside
    // the cluster.
    EXPECT_EQ(*std::min_element(clusters[0].indices.begin(), clusters[0].indices.end()), 25000);
    // getClusters also stores its result in the public member, which the render methods read
    // afterwards.
    EXPECT_EQ(segmenter.clusters.size(), 1u);

    // With room for it, the large patch comes first.
    segmenter.setParameter(20, 30000, 0.01f);
    // The ten-point patch is still below the minimum of 20, so raising the maximum adds one
    // cluster and not two.
    ASSERT_EQ(segmenter.getClusters().size(), 2u);
    EXPECT_EQ(segmenter.clusters[0].indices.size(), 25000u);

    // The same cloud is passed again, so its size shows that getRenderResult replaces the contents
    // where appendRenderResult extends them.
    segmenter.getRenderResult(painted);
    ASSERT_EQ(painted.size(), cloud->size());
    for (const auto &cluster : segmenter.clusters) {
        // One point of the cluster serves as the reference, since the colour itself is not fixed;
        // the test requires a single colour per cluster with no channel above 254.
        const auto &first = painted.points[cluster.indices[0]];
        EXPECT_LE(std::max({first.r, first.g, first.b}), 254);
        for (const int i : cluster.indices) {
            EXPECT_EQ(painted.points[i].rgba, first.rgba);
        }
    }
    EXPECT_EQ(painted.points[25030].r, 48); // outside every kept cluster

    // Appended behind points already there, which stay as they were: the same geometry, painted the same way.
    const pcl::PointXYZRGB before(1.f, 2.f, 3.f, 7, 8, 9);
    ColorCloud joined;
    // This one point shifts every appended index by one, which is why the checks below read joined
    // at i + 1.
    joined.push_back(before);
    segmenter.appendRenderResult(joined);
    ASSERT_EQ(joined.size(), painted.size() + 1);
    EXPECT_EQ(joined.width, joined.size());
    EXPECT_EQ(joined.points[0].rgba, before.rgba);
    // Positions are compared with the earlier rendering, but colours are compared within joined
    // alone, so two renderings need not pick the same colour for a cluster.
    for (std::size_t i = 0; i < painted.size(); ++i)
        ASSERT_EQ(joined.points[i + 1].getVector3fMap(), painted.points[i].getVector3fMap());
    for (const auto &cluster : segmenter.clusters)
        for (const int i : cluster.indices)
            EXPECT_EQ(joined.points[i + 1].rgba, joined.points[cluster.indices[0] + 1].rgba);
    EXPECT_EQ(joined.points[25031].r, 48);

    // Index 25040 is one past the last point. The clusters member can be edited from outside, so
    // both render methods have to check each index against the cloud and throw instead of reading
    // beyond it.
    segmenter.clusters[0].indices.push_back(static_cast<int>(cloud->size()));
    EXPECT_THROW(segmenter.getRenderResult(painted), std::out_of_range);
    EXPECT_THROW(segmenter.appendRenderResult(joined), std::out_of_range);
}

TEST(SegmentEuclidean, CopiesShareTheInputAndPlainCloudsKeepOldColours) {
    tarNel::SegmentEuclidean first;
    auto coloured = std::make_shared<ColorCloud>();
    addPatch(*coloured, {0, 0, 0}, 25, 25, 0.005f);
    first.setInputCloud(coloured);

    // The copy holds the same cloud pointer, so the plain cloud set through it below is written
    // into the cloud that first sees as well.
    tarNel::SegmentEuclidean copy = first;
    auto plain = std::make_shared<tarNel::XyzCloud>();
    // A chain of 40 points 0.005 apart, longer than the 25 coloured points before it. Points 0 to
    // 24 can therefore keep an old colour, while 25 to 39 have none to keep and get the default.
    for (int i = 0; i < 40; ++i) plain->push_back(pcl::PointXYZ(0.005f * i, 5, 5));
    copy.setInputCloud(plain);
    // Segmenting through first finds the points given to copy, which shows that the sharing works
    // in both directions.
    ASSERT_EQ(first.getClusters().size(), 1u);
    EXPECT_EQ(first.clusters[0].indices.size(), 40u);
    EXPECT_EQ(first.input_cloud->points[0].r, 90);                          // colour of the earlier cloud
    EXPECT_EQ(first.input_cloud->points[39].rgba, pcl::PointXYZRGB().rgba); // a new point's colour
    EXPECT_EQ(first.input_cloud->points[39].y, 5.f);

    tarNel::SegmentEuclidean moved = std::move(copy);
    // Moving hands over the shared pointer itself and makes no new cloud.
    EXPECT_EQ(moved.input_cloud, first.input_cloud);
    EXPECT_FALSE(copy.input_cloud); // NOLINT(bugprone-use-after-move): the move leaves the source without a cloud
}

TEST(Fitting, PlaneAndLineAreDeterministicOnNoisyData) {
    const ColorCloudPtr cloud = noisyPlane(3000, 11);
    pcl::PointIndices inliers, again;
    pcl::ModelCoefficients coefficients, same;
    tarNel::extractPlane(cloud, 0.05f, 0, inliers, coefficients, nullptr); // 0 iterations: PCL's 50
    // The fit samples points at random, so equal indices and coefficients below require each call
    // to draw the same samples. With a null index list the whole cloud takes part.
    tarNel::extractPlane(cloud, 0.05f, 0, again, same, nullptr);
    ASSERT_EQ(coefficients.values.size(), 4u);
    EXPECT_EQ(inliers.indices, again.indices);
    EXPECT_EQ(coefficients.values, same.values);
    // A dot product of 0.9999 between unit vectors allows an angle of about 0.8 degrees.
    EXPECT_GT(upNormal(coefficients).dot(kPlaneNormal), 0.9999f);
    // The 2400 unlifted points are expected. The threshold of 0.05 is five sigmas of the noise,
    // and the slack of 60 covers a fitted plane that is slightly tilted.
    EXPECT_NEAR(inliers.indices.size(), 2400u, 60u);

    // Only the listed points take part: half a second plane among them.
    auto two = std::make_shared<ColorCloud>(*cloud);
    // The listed points are 3000 to 3399, a flat 20 by 20 grid at z = -30. The first plane does
    // not drop below z = 2, so no point is near both.
    pcl::PointIndices::Ptr listed(new pcl::PointIndices);
    for (int i = 0; i < 400; ++i) {
        listed->indices.push_back(static_cast<int>(two->size()));
        two->push_back(synthetic::colouredPoint(0.05f * (i % 20), 0.05f * (i / 20), -30.f));
    }
    tarNel::extractPlane(two, 0.05f, 100, inliers, coefficients, listed);
    // The first plane has about 2400 points and would win if the list were ignored. The exact
    // count also shows that the inliers of the earlier call are replaced and not extended.
    EXPECT_EQ(inliers.indices.size(), 400u);
    EXPECT_GT(upNormal(coefficients).z(), 0.9999f);

    // A line along (1, 1, 0) through (0, 0, 2), with noise and scattered points.
    std::mt19937 rng(5);
    std::normal_distribution<float> noise(0.f, 0.005f);
    std::uniform_real_distribution<float> anywhere(-5.f, 5.f);
    auto line = std::make_shared<ColorCloud>();
    for (int i = 0; i < 500; ++i) {
        // The parameter runs from 0 to 4.99, and every fourth step adds a scattered point, giving
        // 500 line points and 125 others.
        const float t = 0.01f * i;
        line->push_back(synthetic::colouredPoint(t + noise(rng), t + noise(rng), 2 + noise(rng)));
        if (i % 4 == 0) line->push_back(synthetic::colouredPoint(anywhere(rng), anywhere(rng), anywhere(rng)));
    }
    tarNel::extractLine(line, 0.03f, 200, inliers, coefficients, nullptr);
    tarNel::extractLine(line, 0.03f, 200, again, same, nullptr);
    // A line model is a point on the line followed by its direction, three values each.
    ASSERT_EQ(coefficients.values.size(), 6u);
    EXPECT_EQ(inliers.indices, again.indices);
    const Vector3f direction = Vector3f(coefficients.values[3], coefficients.values[4], coefficients.values[5]);
    // The direction may come out with either sign, hence the absolute value.
    EXPECT_GT(std::fabs(direction.normalized().dot(Vector3f(1, 1, 0).normalized())), 0.999f);
    // The line has constant height, so whichever of its points the fit returns must have z near 2.
    // Its x and y are not determined and so are not checked.
    EXPECT_NEAR(coefficients.values[2], 2.f, 0.01f);
    // The threshold is six sigmas of the noise, so nearly all 500 line points count. There is no
    // upper bound, because a scattered point may happen to lie close to the line.
    EXPECT_GE(inliers.indices.size(), 490u);
}

TEST(Fitting, ModelAndMethodTable) {
    const ColorCloudPtr plane = noisyPlane(1500, 3);
    struct Case {
        int model;
        int method;
        bool accepted;
        std::string out; // standard output
        std::string err; // PCL's warning
    };
    // The first four rows fit the same plane with different methods. Method 9 is not recognised:
    // it prints no method line, yet the fit still goes ahead. An unknown model is refused, with
    // nothing on standard output and a warning on the error stream.
    const Case cases[] = {
        {0, 0, true, "[Set] use model_type: SACSegmentation\n[Set] use method type: SAC_RANSAC\n", ""},
        {0, 1, true, "[Set] use model_type: SACSegmentation\n[Set] use method type: SAC_LMEDS\n", ""},
        {0, 6, true, "[Set] use model_type: SACSegmentation\n[Set] use method type: SAC_PROSAC\n", ""},
        {0, 9, true, "[Set] use model_type: SACSegmentation\n", ""},
        {7, 0, false, "", "Type - 7 NOT implemented! \n"},
        {-1, 0, false, "", "Type - -1 NOT implemented! \n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.model) + "/" + std::to_string(c.method));
        tarNel::FITTING_Param param;
        param.distance_threshold = 0.05f;
        param.max_iterations = 200;
        param.model_type = c.model;
        param.method_type = c.method;
        pcl::PointIndices inliers;
        pcl::ModelCoefficients coefficients;
        // GoogleTest permits one capture per stream at a time, so both are collected again in each
        // round before the continue below can skip the rest.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const bool accepted = tarNel::sacModelFit(plane, param, inliers, coefficients);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.out);
        EXPECT_EQ(accepted, c.accepted);
        if (!c.accepted) {
            // The warning is searched for as a part of the text, so a prefix around it does no
            // harm, whereas standard output must match in full.
            EXPECT_NE(err.find(c.err), std::string::npos) << err;
            continue;
        }
        ASSERT_EQ(coefficients.values.size(), 4u);
        // About 2.6 degrees are allowed here, so that a single bound serves all the accepted
        // methods.
        EXPECT_GT(upNormal(coefficients).dot(kPlaneNormal), 0.999f);
    }
}

TEST(Fitting, SphereAndCylinderFitWithNormals) {
    std::mt19937 rng(9);
    std::normal_distribution<float> gauss(0.f, 1.f);
    auto sphere = std::make_shared<ColorCloud>();
    for (int i = 0; i < 2000; ++i) {
        // Normalising three independent Gaussian values gives directions spread evenly over the
        // sphere. Scaling to radius 3 must come before the shift to the centre (1, 2, 3).
        const Vector3f p = Vector3f(gauss(rng), gauss(rng), gauss(rng)).normalized() * 3.f + Vector3f(1, 2, 3);
        sphere->push_back(synthetic::colouredPoint(p.x(), p.y(), p.z()));
    }
    tarNel::FITTING_Param param;
    param.distance_threshold = 0.05f;
    param.max_iterations = 500;
    param.normal_distance_weight = 0.1f;
    param.model_type = 4;
    pcl::PointIndices inliers;
    pcl::ModelCoefficients coefficients;
    ASSERT_TRUE(tarNel::sacModelFit(sphere, param, inliers, coefficients));
    // Model 4 yields the centre in the first three values and the radius in the last.
    ASSERT_EQ(coefficients.values.size(), 4u);
    // The tolerance of isApprox is relative: the centre has length about 3.74, so it may be off by
    // about 0.037.
    EXPECT_TRUE(Vector3f(coefficients.values[0], coefficients.values[1], coefficients.values[2])
                    .isApprox(Vector3f(1, 2, 3), 1e-2f));
    EXPECT_NEAR(coefficients.values[3], 3.f, 0.02f);

    // A cylinder of radius 2 along z; the radius limits keep the fit to it.
    auto cylinder = std::make_shared<ColorCloud>();
    for (int i = 0; i < 60; ++i)
        for (int j = 0; j < 40; ++j) {
            // The angle stops one step short of a full turn, so no point is doubled. Sixty rings
            // of 40 points make 2400.
            const float a = static_cast<float>(2 * M_PI * j / 40);
            cylinder->push_back(synthetic::colouredPoint(2 * std::cos(a), 2 * std::sin(a), 0.1f * i));
        }
    // The threshold, iteration limit and normal weight set for the sphere stay in force.
    param.model_type = 5;
    param.radius_min = 1.5f;
    param.radius_max = 2.5f;
    ASSERT_TRUE(tarNel::sacModelFit(cylinder, param, inliers, coefficients));
    // Model 5 yields a point on the axis, the axis direction and the radius, in that order.
    ASSERT_EQ(coefficients.values.size(), 7u);
    EXPECT_NEAR(coefficients.values[6], 2.f, 0.02f);
    EXPECT_GT(
        std::fabs(Vector3f(coefficients.values[3], coefficients.values[4], coefficients.values[5]).normalized().z()),
        0.999f);
    EXPECT_GT(inliers.indices.size(), 2300u);
}

TEST(Fitting, RegionGrowingSplitsSmoothSurfaces) {
    auto cloud = std::make_shared<ColorCloud>();
    for (int i = 0; i < 30; ++i)
        for (int j = 0; j < 30; ++j) {
            // Floor and wall points alternate, so index order gives no hint of the regions. The
            // surfaces are at least 2.3 apart, over twenty times the point spacing, and each has
            // 900 points.
            cloud->push_back(synthetic::colouredPoint(0.1f * i, 0.1f * j, 0.f));     // floor
            cloud->push_back(synthetic::colouredPoint(0.1f * i, 5.f, 1 + 0.1f * j)); // wall apart from it
        }
    tarNel::CLUSTER_Param param{16, 5.f, 50, 100000, 16, 1};
    tarNel::ClusterList regions;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarNel::regionGrowCluster(cloud, param, regions), 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Number of clusters is equal to 2\nFirst cluster has 900 points.\n"
              "These are the indices of the points of the initial\ncloud that belong to the first cluster:\n");
    // The printed text covers the size of the first region and the check below that of the second,
    // so together they account for all 1800 points.
    ASSERT_EQ(regions.size(), 2u);
    EXPECT_EQ(regions[1].indices.size(), 900u);

    // Both regions have 900 points and now fall below the minimum. The line about the first
    // cluster disappears from the output, the line after it stays, and the regions left from the
    // previous call must be cleared.
    param.min_cluster_size = 5000;
    testing::internal::CaptureStdout();
    EXPECT_EQ(tarNel::regionGrowCluster(cloud, param, regions), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Number of clusters is equal to 0\n"
              "These are the indices of the points of the initial\ncloud that belong to the first cluster:\n");
    EXPECT_TRUE(regions.empty());
}

TEST(Icp, RecoversAKnownOffset) {
    const ColorCloudPtr target = synthetic::floorWithBoxes(6000, 3);
    Eigen::Affine3f offset = Eigen::Affine3f::Identity();
    offset.linear() = tarNel::fromEulers(0.f, 0.f, 0.02f);
    offset.translation() = Vector3f(12, -8, 5);
    // The source is the target moved by the inverse offset, so ICP must find the offset itself.
    auto source = std::make_shared<ColorCloud>();
    // With source = offset^-1 * target, applying the offset to the source gives the target back,
    // so the expected result is the offset and not its inverse.
    pcl::transformPointCloud(*target, *source, offset.inverse());

    tarNel::ICP_Param param{100.f, 1e-8f, 1e-6f, 100};
    // Neither starting value can pass for a result: a rigid transform has 1 in its last corner,
    // and a mean of squared distances is not negative.
    Eigen::Matrix4f found = Eigen::Matrix4f::Zero();
    float score = -1.f;
    auto aligned = std::make_shared<ColorCloud>();
    testing::internal::CaptureStdout();
    const bool converged = tarNel::icpMatch(source, target, param, found, score, aligned);
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(converged) << out;
    // Where float ICP stops depends on how the machine's Eigen blocks the covariance product, so the exact figures
    // come from plain PCL in the same run and the offset itself only within what any stopping point gives.
    ColorCloud reference;
    const rq6test::PlainIcpRun plain = plainIcpAsConfigured(source, target, param, reference);
    // Exact equality is intended: with the same input and settings, icpMatch must reproduce every
    // bit of the plain run.
    EXPECT_EQ(found, plain.transform);
    EXPECT_EQ(score, static_cast<float>(plain.fitness));
    EXPECT_LT((found.block<3, 1>(0, 3) - offset.translation()).norm(), 0.25f) << found;
    // A rotation times the transpose of an equal one is the identity, so the angle of this product
    // is the remaining rotation error. The bound of 0.001 radians is about 0.06 degrees.
    const Eigen::AngleAxisf rotation_error(Eigen::Matrix3f(found.block<3, 3>(0, 0) * offset.linear().transpose()));
    EXPECT_LT(std::abs(rotation_error.angle()), 1e-3f) << found;
    EXPECT_LT(score, 1.f);
    EXPECT_EQ(aligned->size(), source->size());
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test of the prefix.
    EXPECT_EQ(out.rfind("icp.hasconverged: 1\nicp.score: ", 0), 0u) << out;
    EXPECT_NE(out.find("Rotation final_transform :\n    | "), std::string::npos);
    EXPECT_NE(out.find("Translation vector :\nt = < "), std::string::npos) << out;
}

TEST(Icp, EqualsPlainPclOnAnyThreadCount) {
    // Two views of one scene: different samples of it, moved apart, so correspondences are not one to one.
    const ColorCloudPtr scene = synthetic::floorWithBoxes(12000, 5);
    auto target = std::make_shared<ColorCloud>(), moved = std::make_shared<ColorCloud>();
    // Every third point goes to the cloud to be moved, giving 4000 points against 8000. No sample
    // is in both clouds, so even a perfect alignment leaves distances above zero.
    for (std::size_t i = 0; i < scene->size(); ++i) (i % 3 == 0 ? *moved : *target).push_back((*scene)[i]);
    Eigen::Affine3f offset = Eigen::Affine3f::Identity();
    offset.linear() = tarNel::fromEulers(0.01f, -0.02f, 0.03f);
    offset.translation() = Vector3f(9, -6, 4);
    auto source = std::make_shared<ColorCloud>();
    pcl::transformPointCloud(*moved, *source, offset);

    // Stopped by the epsilons, and by the iteration limit.
    for (const tarNel::ICP_Param &param :
         {tarNel::ICP_Param{60.f, 1e-9f, 1e-7f, 200}, tarNel::ICP_Param{60.f, 1e-9f, 1e-7f, 3}}) {
        ColorCloud reference;
        // The plain run is done once per parameter set, and the results for both thread counts are
        // held to it exactly.
        const rq6test::PlainIcpRun plain = plainIcpAsConfigured(source, target, param, reference);
        for (int threads : {1, 4}) {
            SCOPED_TRACE("iterations " + std::to_string(param.max_iterations) + ", threads " + std::to_string(threads));
            // This setting is global to the process, so it outlives the loop and is put back at
            // the end of the test.
            cv::setNumThreads(threads);
            Eigen::Matrix4f found = Eigen::Matrix4f::Zero();
            float score = -1.f;
            testing::internal::CaptureStdout();
            const bool converged =
                tarNel::icpMatch(source, target, param, found, score, std::make_shared<ColorCloud>());
            const std::string printed = testing::internal::GetCapturedStdout();
            EXPECT_EQ(converged, plain.converged);
            // A run that has not converged must leave the matrix as it was passed in, here zero.
            EXPECT_EQ(found, converged ? plain.transform : Eigen::Matrix4f::Zero());
            EXPECT_EQ(printed.rfind(std::string("icp.hasconverged: ") + (converged ? "1" : "0"), 0), 0u);
            // Unlike the matrix, the score is written whether or not the run converged.
            EXPECT_EQ(score, static_cast<float>(plain.fitness));
        }
    }
    // A negative count returns OpenCV to its default; otherwise later tests in the process would
    // run with four threads. The checks above do not leave the test on failure, so this line is
    // still reached.
    cv::setNumThreads(-1);
}

TEST(Icp, IdenticalCloudsGiveIdentityAndTintTheResult) {
    const ColorCloudPtr cloud = synthetic::floorWithBoxes(3000, 4);
    // The result has 20 taken from its red channel, so a value below 20 is planted to show what
    // happens on underflow.
    cloud->points[0].r = 10;
    tarNel::ICP_Param param{50.f, 1e-8f, 1e-6f, 30};
    Eigen::Matrix4f found = Eigen::Matrix4f::Zero();
    float score = -1.f;
    auto aligned = std::make_shared<ColorCloud>();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(tarNel::icpMatch(cloud, cloud, param, found, score, aligned));
    testing::internal::GetCapturedStdout();
    // Coordinates run to 2000, so float rounding leaves a few ten-thousandths in the translation.
    EXPECT_TRUE(found.block(0, 0, 3, 3).isIdentity(1e-5f)) << found;
    EXPECT_LT(found.block(0, 3, 3, 1).norm(), 1e-2f) << found;
    // The bottom row is compared exactly, as rounding in a rigid transform does not touch it.
    EXPECT_EQ(found.row(3), Eigen::RowVector4f(0, 0, 0, 1));
    EXPECT_NEAR(score, 0.f, 1e-6f);
    ASSERT_EQ(aligned->size(), cloud->size());
    for (std::size_t i = 0; i < cloud->size(); ++i) {
        // The tint sets green to 250 and lowers red by 20, while blue passes through.
        EXPECT_EQ(aligned->points[i].g, 250);
        EXPECT_EQ(aligned->points[i].b, cloud->points[i].b);
    }
    EXPECT_EQ(aligned->points[0].r, 246); // 10 - 20 wraps
    // The subtraction here is done in int and would not wrap, so it suits a point whose red is at
    // least 20. It also shows that the input cloud is not tinted along with the result.
    EXPECT_EQ(aligned->points[1].r, cloud->points[1].r - 20);
}

TEST(Icp, WithoutCorrespondencesTheMatrixStaysAsGiven) {
    const ColorCloudPtr target = synthetic::floorWithBoxes(2000, 5);
    auto source = std::make_shared<ColorCloud>();
    Eigen::Affine3f far = Eigen::Affine3f::Identity();
    // The shift is larger than the scene, and pairs may be at most 1 apart, so not a single
    // correspondence exists.
    far.translation() = Vector3f(5000, 0, 0);
    pcl::transformPointCloud(*target, *source, far);
    tarNel::ICP_Param param{1.f, 1e-8f, 1e-6f, 10};
    // No rigid transform is filled with sevens, so any write to the matrix would show.
    const Eigen::Matrix4f given = Eigen::Matrix4f::Constant(7.f);
    Eigen::Matrix4f found = given;
    float score = 0.f;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(tarNel::icpMatch(source, target, param, found, score, std::make_shared<ColorCloud>()));
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("icp.hasconverged: 0\n", 0), 0u);
    EXPECT_EQ(found, given);
}
