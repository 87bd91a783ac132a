// Euclidean clustering against plain PCL, index for index, on clouds chosen to catch the rounding, duplicate,
// ordering and invalid-point cases a grid can get wrong.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <pcl/common/point_tests.h>
#include <pcl/search/kdtree.h>
#include <pcl/segmentation/extract_clusters.h>

#include "SyntheticClouds.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/SegmentEuclidean.h"

using namespace tarNel;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Plain PCL as the detection chain used it. PCL aborts on a query without coordinates, so it is given only the
// finite points of the candidates; that is what the library's clustering must equal on the whole input.
ClusterList pclClusters(const ColorCloudPtr &cloud, float tolerance, unsigned minSize, unsigned maxSize,
                        const IndexVector &subset) {
    IndexVector finite;
    const bool whole = subset.empty();
    for (std::size_t i = 0, n = whole ? cloud->size() : subset.size(); i < n; ++i) {
        const int index = whole ? static_cast<int>(i) : subset[i];
        if (pcl::isFinite((*cloud)[index])) finite.push_back(index);
    }
    ClusterList clusters;
    if (finite.empty()) return clusters;
    pcl::EuclideanClusterExtraction<pcl::PointXYZRGB> extraction;
    extraction.setClusterTolerance(static_cast<double>(tolerance));
    extraction.setMinClusterSize(minSize);
    extraction.setMaxClusterSize(maxSize);
    extraction.setSearchMethod(std::make_shared<pcl::search::KdTree<pcl::PointXYZRGB>>(true));
    extraction.setInputCloud(cloud);
    extraction.setIndices(std::make_shared<pcl::Indices>(finite));
    extraction.extract(clusters);
    return clusters;
}

void expectSameClusters(const ClusterList &actual, const ClusterList &expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("cluster " + std::to_string(i));
        EXPECT_EQ(actual[i].indices, expected[i].indices);
        EXPECT_EQ(actual[i].header.frame_id, expected[i].header.frame_id);
    }
}

ColorCloudPtr withPoints(ColorCloudPtr cloud, std::initializer_list<Eigen::Vector3f> extra) {
    for (const auto &p : extra) cloud->push_back(synthetic::colouredPoint(p.x(), p.y(), p.z()));
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

// Points 0.5 apart along x: the spacing equals the tolerance in the table, and PCL's strict test splits them.
ColorCloudPtr lineAtTolerance() {
    auto cloud = std::make_shared<ColorCloud>();
    for (int i = 0; i < 12; ++i) cloud->push_back(synthetic::colouredPoint(100.f + 0.5f * i, -3.f, 7.25f));
    // A diagonal step whose rounded squared length lands just on either side of the tolerance's square.
    for (int i = 0; i < 12; ++i) cloud->push_back(synthetic::colouredPoint(0.3f * i, 0.4f * i, 50.f));
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

// Isolated pairs and triples of coincident points, and coincident points inside a blob: many clusters of one size,
// so their order after the size sort shows too.
ColorCloudPtr duplicates() {
    auto cloud = synthetic::blobsWithOutliers(2, 40, 0, 17);
    const auto copy = *cloud;
    for (int i = 0; i < 10; ++i) cloud->push_back(copy[i]);
    for (int i = 0; i < 30; ++i) {
        const auto p = synthetic::colouredPoint(200.f + 10.f * i, 0.f, 0.f);
        for (int k = 0; k < 2 + i % 2; ++k) cloud->push_back(p);
    }
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

ColorCloudPtr nanAndOrigin() {
    auto cloud = synthetic::blobsWithOutliers(3, 30, 20, 5);
    for (std::size_t i = 0; i < cloud->size(); i += 7) (*cloud)[i].x = kNaN;
    (*cloud)[3].z = std::numeric_limits<float>::infinity();
    for (int i = 0; i < 6; ++i) cloud->push_back(synthetic::colouredPoint(0.f, 0.f, 0.f));
    cloud->push_back(synthetic::colouredPoint(0.2f, 0.f, 0.f));
    synthetic::finishUnorganised(*cloud);
    cloud->is_dense = false;
    return cloud;
}

struct CloudCase {
    std::string what;
    ColorCloudPtr cloud;
    std::vector<float> tolerances;
};

std::vector<CloudCase> cloudTable() {
    auto scene = synthetic::floorWithBoxes(30000, 11);
    scene->header.frame_id = "scene";
    return {
        {"scene with floor, boxes and outliers", scene, {30.f, 8.f, 3.f}},
        {"blobs with outliers", synthetic::blobsWithOutliers(8, 80, 200, 3), {1.5f, 4.f, -1.5f}},
        {"line at the tolerance", lineAtTolerance(), {0.5f, 0.50001f}},
        {"duplicates", duplicates(), {1.f, 0.f, 0.01f}},
        {"NaN and origin points", nanAndOrigin(), {1.5f, 0.25f}},
        {"far apart with a tiny tolerance",
         withPoints(std::make_shared<ColorCloud>(), {{0, 0, 0}, {1e-7f, 0, 0}, {3e30f, 0, 0}, {3e30f, -2e30f, 1}}),
         {1e-6f}},
        {"one point", synthetic::cloudOf({{1, 2, 3}}), {1.f}},
        {"empty", std::make_shared<ColorCloud>(), {1.f}},
    };
}

std::vector<IndexVector> subsetsOf(const ColorCloud &cloud) {
    if (cloud.size() < 4) return {{}};
    IndexVector shuffled = synthetic::shuffledSubset(cloud.size(), cloud.size() * 2 / 3, 9);
    IndexVector repeated = shuffled;
    repeated.insert(repeated.end(), shuffled.begin(), shuffled.begin() + shuffled.size() / 4);
    return {{}, shuffled, repeated};
}

} // namespace

TEST(ClusteringReference, ToleranceOverloadEqualsPcl) {
    struct Sizes {
        int min, max;
    };
    const Sizes sizeTable[] = {{1, 1 << 30}, {3, 40}, {10, 5} /* maximum below minimum: the cloud's size */,
                               {-1, 100} /* PCL's unsigned minimum admits nothing */};
    for (const auto &c : cloudTable()) {
        for (float tolerance : c.tolerances) {
            for (const auto &subset : subsetsOf(*c.cloud)) {
                for (const auto &s : sizeTable) {
                    SCOPED_TRACE(c.what + ", tolerance " + std::to_string(tolerance) + ", subset of " +
                                 std::to_string(subset.size()) + ", sizes " + std::to_string(s.min) + ".." +
                                 std::to_string(s.max));
                    const auto maxSize = static_cast<unsigned>(s.max < s.min ? static_cast<int>(c.cloud->size())
                                                                             : s.max);
                    ClusterList clusters(2);
                    testing::internal::CaptureStdout();
                    euclideanCluster(c.cloud, clusters, tolerance, s.min, s.max, subset);
                    testing::internal::GetCapturedStdout();
                    expectSameClusters(clusters,
                                       pclClusters(c.cloud, tolerance, static_cast<unsigned>(s.min), maxSize, subset));
                }
            }
        }
    }
}

TEST(ClusteringReference, ParallelFormAndSegmenterEqualPcl) {
    for (const auto &c : cloudTable()) {
        for (float tolerance : c.tolerances) {
            SCOPED_TRACE(c.what + ", tolerance " + std::to_string(tolerance));
            for (const auto &subset : subsetsOf(*c.cloud)) {
                ClusterList clusters;
                // Its own size rule: a maximum of 0 sets no bound.
                parallel_euclideanCluster(c.cloud, clusters, tolerance, 2, 0, subset);
                expectSameClusters(clusters, pclClusters(c.cloud, tolerance, 2, UINT_MAX, subset));
            }

            SegmentEuclidean segmenter;
            segmenter.setInputCloud(c.cloud);
            segmenter.setParameter(2, 60, tolerance);
            ClusterList expected;
            for (auto &cluster : pclClusters(c.cloud, tolerance, 2, static_cast<unsigned>(c.cloud->size()), {}))
                if (cluster.indices.size() <= 60) expected.push_back(cluster);
            expectSameClusters(segmenter.getClusters(), expected);
        }
    }
}

TEST(ClusteringReference, SceneClustersAreNotTrivial) {
    // Guards the table above against clouds that fall apart into single points or one lump at every tolerance.
    const auto scene = synthetic::floorWithBoxes(30000, 11);
    ClusterList clusters;
    parallel_euclideanCluster(scene, clusters, 30.f, 1, 0, {});
    ASSERT_GE(clusters.size(), 3u);
    EXPECT_GT(clusters[0].indices.size(), 20000u);
    EXPECT_EQ(clusters.back().indices.size(), 1u);
}
