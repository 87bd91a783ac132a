// Least-median-of-squares plane fits against PCL's own loop in the same run: the same winning sample, coefficients
// and inliers, bit for bit, on any thread count.
#include <cmath>
#include <limits>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <pcl/common/io.h>
#include <pcl/sample_consensus/lmeds.h>
#include <pcl/sample_consensus/sac_model_line.h>
#include <pcl/sample_consensus/sac_model_plane.h>
#include <pcl/segmentation/sac_segmentation.h>

#include "SyntheticClouds.h"
#include "pointcloud/Fitting.h"
#include "pointcloud/Geometry3D.h"
#include "pointcloud/MedianPlane.h"

using tarNel::ColorCloud;
using tarNel::ColorCloudPtr;

namespace {

struct Scene {
    std::string name;
    ColorCloudPtr cloud;
    pcl::IndicesPtr indices; // null: every point
};

// A wall and a tilted plate in front of it with sensor-like noise, plus scattered points: `count` points in all.
ColorCloudPtr wallAndPlate(int count, std::uint32_t seed) {
    // Of every 21 points, 3 are scattered, 6 lie on the plate and 12 on the wall. The wall thus
    // holds about 57 % of the cloud, more than the half that a least-median fit needs, so the
    // median distance to the wall's plane stays at the level of the noise. Changing the divisors
    // below can take that majority away.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-500.f, 500.f);
    std::normal_distribution<float> noise(0.f, 1.f);
    auto cloud = std::make_shared<ColorCloud>();
    for (int i = 0; i < count; ++i) {
        const float x = u(rng), y = u(rng);
        float z;
        // Tested first, so multiples of 21 count as scattered and not as plate. Scattered points
        // get z from 500 to 2500, in front of and behind the wall at 2000.
        if (i % 7 == 0)
            z = 1500.f + 2.f * u(rng);
        else if (i % 3 == 0)
            z = 1600.f + 0.3f * x - 0.1f * y + noise(rng);
        else
            z = 2000.f + noise(rng);
        cloud->push_back(synthetic::colouredPoint(x, y, z));
    }
    return cloud;
}

std::vector<Scene> scenes() {
    std::vector<Scene> all;
    // PCL takes the middle distance as the median when the count is odd and averages the two
    // middle ones when it is even, so both parities are needed.
    all.push_back({"odd count", wallAndPlate(4001, 1), nullptr});
    all.push_back({"even count", wallAndPlate(6000, 2), nullptr});
    // Every plane through three grid points lies exactly in z = 0, so every median is 0: the first sample must win.
    auto flat = std::make_shared<ColorCloud>();
    // The column is a whole number but i / 30.f is a float division, so y grows with every point:
    // i = 31 gives (1, 1.033, 0). No two points coincide.
    for (int i = 0; i < 900; ++i) flat->push_back(synthetic::colouredPoint(static_cast<float>(i % 30), i / 30.f, 0.f));
    all.push_back({"all medians tie", flat, nullptr});
    auto listed = wallAndPlate(5000, 3);
    auto subset = std::make_shared<pcl::Indices>();
    // Multiples of 3 are either plate or scattered points, never wall: 3 is on the plate, 21 is
    // scattered. The best plane of the list is therefore the plate, while the whole cloud favours
    // the wall, so a fit that ignored the indices would show up.
    for (int i = 0; i < 5000; i += 3) subset->push_back(i);
    all.push_back({"indices", listed, subset});
    // Points PCL's loop sets apart as NaN distances take PCL's own loop.
    auto holes = wallAndPlate(3000, 4);
    // Sixty points lose their z. Writing to the points directly does not update is_dense, so it
    // has to be cleared by hand.
    for (int i = 0; i < 3000; i += 50) holes->points[i].z = std::numeric_limits<float>::quiet_NaN();
    holes->is_dense = false;
    all.push_back({"NaN points", holes, nullptr});
    all.push_back({"three points", synthetic::cloudOf({{0, 0, 1}, {1, 0, 1}, {0, 1, 1}}), nullptr});
    // One point fewer than a plane sample needs. Neither loop can find a model, and the results of
    // that failure are compared as well.
    all.push_back({"two points", synthetic::cloudOf({{0, 0, 1}, {1, 0, 1}}), nullptr});
    return all;
}

// Shared by PCL's class and the library's, so both get the same iteration limit and are read out
// in the same way. The limit must be set before computeModel, and the getters return something
// useful only after it.
template <typename Method>
void run(Method &method, pcl::Indices &model, Eigen::VectorXf &coefficients, pcl::Indices &inliers, bool &found) {
    method.setMaxIterations(100);
    found = method.computeModel();
    method.getModel(model);
    method.getModelCoefficients(coefficients);
    method.getInliers(inliers);
}

} // namespace

TEST(MedianPlane, SameSampleCoefficientsAndInliersAsPcl) {
    for (const Scene &scene : scenes()) {
        // PCL's loop on fresh model objects, so both draw the same samples from the same seed.
        auto reference_model = scene.indices
                                   ? std::make_shared<pcl::SampleConsensusModelPlane<pcl::PointXYZRGB>>(
                                         scene.cloud, *scene.indices, false)
                                   : std::make_shared<pcl::SampleConsensusModelPlane<pcl::PointXYZRGB>>(scene.cloud,
                                                                                                      false);
        // The threshold of 2.0 has no part in choosing the winning sample, which the median alone
        // decides. It only separates inliers from the rest once the winner is known.
        pcl::LeastMedianSquares<pcl::PointXYZRGB> reference(reference_model, 2.0);
        pcl::Indices expected_model, expected_inliers;
        Eigen::VectorXf expected_coefficients;
        bool expected_found = false;
        run(reference, expected_model, expected_coefficients, expected_inliers, expected_found);

        // The reference is computed once per scene and serves both thread counts. The model for
        // the fast loop is built anew inside, because a model object carries its random
        // generator's state from one run to the next and a reused one would draw other samples.
        for (int threads : {1, 4}) {
            SCOPED_TRACE(scene.name + ", threads " + std::to_string(threads));
            cv::setNumThreads(threads);
            auto model = scene.indices ? std::make_shared<pcl::SampleConsensusModelPlane<pcl::PointXYZRGB>>(
                                             scene.cloud, *scene.indices, false)
                                       : std::make_shared<pcl::SampleConsensusModelPlane<pcl::PointXYZRGB>>(
                                             scene.cloud, false);
            tarNel::detail::EarlyExitLmeds<pcl::PointXYZRGB> fast(model, 2.0);
            pcl::Indices found_model, found_inliers;
            Eigen::VectorXf found_coefficients;
            bool found = false;
            run(fast, found_model, found_coefficients, found_inliers, found);
            EXPECT_EQ(found, expected_found);
            EXPECT_EQ(found_model, expected_model);
            // Eigen compares exactly here, with no tolerance, so a difference in the last bit
            // fails. So would a NaN coefficient, even with NaN on both sides.
            EXPECT_EQ(found_coefficients, expected_coefficients);
            EXPECT_EQ(found_inliers, expected_inliers);
        }
    }
    // A negative count gives OpenCV its default back, so that later tests in the same process do
    // not inherit the last count set here.
    cv::setNumThreads(-1);
}

TEST(MedianPlane, OtherModelsKeepPclsLoop) {
    const ColorCloudPtr cloud = wallAndPlate(2000, 5);
    pcl::LeastMedianSquares<pcl::PointXYZRGB> reference(
        std::make_shared<pcl::SampleConsensusModelLine<pcl::PointXYZRGB>>(cloud, false), 1.0);
    tarNel::detail::EarlyExitLmeds<pcl::PointXYZRGB> fast(
        std::make_shared<pcl::SampleConsensusModelLine<pcl::PointXYZRGB>>(cloud, false), 1.0);
    pcl::Indices expected_model, expected_inliers, model, inliers;
    Eigen::VectorXf expected_coefficients, coefficients;
    bool expected_found = false, found = false;
    run(reference, expected_model, expected_coefficients, expected_inliers, expected_found);
    run(fast, model, coefficients, inliers, found);
    // Demanded outright and not just compared with the reference, since two failed fits would
    // leave empty results that pass the comparisons below.
    EXPECT_TRUE(found);
    EXPECT_EQ(model, expected_model);
    EXPECT_EQ(coefficients, expected_coefficients);
    EXPECT_EQ(inliers, expected_inliers);
}

// The library's entry points against a plain PCL segmentation configured as they configure theirs.
TEST(MedianPlane, LibraryFitsEqualPlainPclSegmentation) {
    for (const Scene &scene : scenes()) {
        // Zero stands for the library's default: extractPlane is given 0 while the plain
        // segmentation gets 50, and both must give the same plane.
        for (int iterations : {0, 100}) {
            SCOPED_TRACE(scene.name + ", iterations " + std::to_string(iterations));
            // Stays null for scenes without indices and is handed to extractPlane like that, which
            // must then use the whole cloud.
            pcl::PointIndices::Ptr listed;
            pcl::SACSegmentation<pcl::PointXYZRGB> plain(false);
            plain.setOptimizeCoefficients(true);
            plain.setModelType(pcl::SACMODEL_PLANE);
            plain.setMethodType(pcl::SAC_LMEDS);
            plain.setDistanceThreshold(3.0);
            plain.setMaxIterations(iterations > 0 ? iterations : 50);
            plain.setInputCloud(scene.cloud);
            if (scene.indices) {
                listed.reset(new pcl::PointIndices);
                listed->indices = *scene.indices;
                plain.setIndices(listed);
            }
            pcl::PointIndices expected_inliers, inliers;
            pcl::ModelCoefficients expected_coefficients, coefficients;
            plain.segment(expected_inliers, expected_coefficients);
            tarNel::extractPlane(scene.cloud, 3.f, iterations, inliers, coefficients, listed);
            EXPECT_EQ(inliers.indices, expected_inliers.indices);
            // Also compared when no plane exists, as with two points: PCL then clears its inliers
            // and coefficients, and extractPlane has to end up with the same.
            EXPECT_EQ(coefficients.values, expected_coefficients.values);
        }
    }

    // The point-only plane fit of the geometry helpers: PCL's configuration there, by least median.
    auto xyz = std::make_shared<tarNel::XyzCloud>();
    // Copies the coordinates and leaves the colours behind, as the target type has no field for
    // them.
    pcl::copyPointCloud(*wallAndPlate(3001, 6), *xyz);
    pcl::SACSegmentation<pcl::PointXYZ> plain(false);
    plain.setModelType(pcl::SACMODEL_PLANE);
    plain.setMethodType(pcl::SAC_LMEDS);
    plain.setDistanceThreshold(2.0);
    plain.setOptimizeCoefficients(true);
    plain.setMaxIterations(50);
    plain.setProbability(0.99);
    plain.setInputCloud(xyz);
    pcl::PointIndices expected_inliers;
    pcl::ModelCoefficients expected_coefficients;
    plain.segment(expected_inliers, expected_coefficients);
    const Eigen::VectorXf fitted = tarNel::planeFitting(xyz, 2.f, false);
    // The loop below reads four values, so a reference without a plane must stop the test here and
    // not be indexed past its end.
    ASSERT_EQ(expected_coefficients.values.size(), 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(fitted[i], expected_coefficients.values[i]) << i;
}
