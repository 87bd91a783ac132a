// Euclidean clustering against plain PCL, index for index, on clouds chosen to catch the rounding, duplicate,
// ordering and invalid-point cases a grid can get wrong.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <pcl/common/point_tests.h>
#include <pcl/search/kdtree.h>
#include <pcl/segmentation/extract_clusters.h>

#include "ReferenceClouds.h"
#include "SyntheticClouds.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/SegmentEuclidean.h"

using namespace tarNel;
using reference::CloudCase;

namespace {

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

} // namespace

TEST(ClusteringReference, ToleranceOverloadEqualsPcl) {
    struct Sizes {
        int min, max;
    };
    const Sizes sizeTable[] = {{1, 1 << 30}, {3, 40}, {10, 5} /* maximum below minimum: the cloud's size */,
                               {-1, 100} /* PCL's unsigned minimum admits nothing */};
    for (const auto &c : reference::cloudTable()) {
        for (float tolerance : c.tolerances) {
            for (const auto &subset : reference::subsetsOf(*c.cloud)) {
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
    for (const auto &c : reference::cloudTable()) {
        for (float tolerance : c.tolerances) {
            SCOPED_TRACE(c.what + ", tolerance " + std::to_string(tolerance));
            for (const auto &subset : reference::subsetsOf(*c.cloud)) {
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
