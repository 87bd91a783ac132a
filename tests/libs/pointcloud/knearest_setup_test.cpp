// The grid search on clouds large enough for its set-up to run in chunks and to size its cells from a sample, held
// against PCL's kd-tree in the same run on every thread count; and its distance loops against a plain loop.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/kdtree/kdtree_flann.h>

#include "SyntheticClouds.h"
#include "pointcloud/DistanceKernel.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/OutlierFilters.h"
#include "pointcloud/Threads.h"

using namespace tarNel;

namespace {

std::uint32_t bitsOf(float f) {
    std::uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

} // namespace

// The suite runs a second time with the plain loops forced (CTest's "generic unit" runs): they must be the loops used.
TEST(DistanceKernel, AForcedUnitIsTheOneInUse) {
    const char *forced = std::getenv("DORASEL_VECTOR_UNIT");
    if (!forced) GTEST_SKIP() << "the processor's own choice: " << detail::squaredDistancesUnit();
    EXPECT_STREQ(detail::squaredDistancesUnit(), forced);
}

TEST(DistanceKernel, EqualsThePlainSumBitForBit) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> coordinate(-3000.f, 3000.f);
    const float point[3] = {coordinate(rng), coordinate(rng), coordinate(rng)};
    // Lengths around the vector width, and coordinates whose squares overflow to infinity.
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 37u, 300u}) {
        SCOPED_TRACE("length " + std::to_string(n) + ", " + detail::squaredDistancesUnit());
        std::vector<float> xs(n), ys(n), zs(n), out(n, -1.f);
        std::vector<int> position(n);
        for (std::size_t i = 0; i < n; ++i) {
            xs[i] = coordinate(rng);
            ys[i] = i % 13 == 5 ? 3e38f : coordinate(rng);
            zs[i] = coordinate(rng);
            position[i] = static_cast<int>(n - i);
        }
        detail::squaredDistances(point, xs.data(), ys.data(), zs.data(), n, out.data());
        std::vector<float> expected(n);
        for (std::size_t i = 0; i < n; ++i) {
            const float dx = point[0] - xs[i], dy = point[1] - ys[i], dz = point[2] - zs[i];
            float sum = dx * dx;
            sum += dy * dy;
            sum += dz * dz;
            expected[i] = sum;
            ASSERT_EQ(bitsOf(out[i]), bitsOf(sum)) << "candidate " << i;
        }

        // A bound that some distances equal exactly, none, all (infinite ones included).
        const float middle = n ? expected[n / 2] : 0.f;
        for (float limit : {middle, -1.f, std::numeric_limits<float>::infinity()}) {
            std::vector<std::uint64_t> keys(n), wanted;
            const std::size_t found = detail::collectWithin(out.data(), position.data(), n, limit, keys.data());
            for (std::size_t i = 0; i < n; ++i)
                if (out[i] <= limit)
                    wanted.push_back(std::uint64_t{bitsOf(out[i])} << 32 | static_cast<std::uint32_t>(position[i]));
            keys.resize(found);
            EXPECT_EQ(keys, wanted) << "limit " << limit;
        }
    }
}

TEST(KNearestSetup, LargeCloudsEqualPclOnAnyThreadCount) {
    // A room-sized scene and a dense blob, each above the sizes at which cells are sized from a sample.
    struct Case {
        std::string name;
        ColorCloudPtr cloud;
    };
    const std::vector<Case> cases = {{"floor with boxes", synthetic::floorWithBoxes(140000, 5)},
                                     {"blobs", synthetic::blobsWithOutliers(4, 34000, 2000, 9)}};
    constexpr int k = 24;
    for (const Case &c : cases) {
        pcl::StatisticalOutlierRemoval<pcl::PointXYZRGB> filter;
        filter.setMeanK(k);
        filter.setStddevMulThresh(1.0);
        filter.setInputCloud(c.cloud);
        IndexVector expectedKept;
        filter.filter(expectedKept);

        pcl::KdTreeFLANN<pcl::PointXYZRGB> tree(true);
        tree.setInputCloud(c.cloud);
        Neighbourhoods firstNeighbours;
        for (int threads : {1, 4, 0}) {
            // 0: four threads asked for, inside a scope that keeps the loops serial.
            SCOPED_TRACE(c.name + ", threads " + std::to_string(threads));
            cv::setNumThreads(threads == 0 ? 4 : threads);
            std::unique_ptr<SerialLoops> serial;
            if (threads == 0) serial = std::make_unique<SerialLoops>();

            IndexVector kept;
            statisticalFilter(c.cloud, k, 1.f, kept, IndexVector());
            EXPECT_EQ(kept, expectedKept);

            Neighbourhoods neighbours;
            NeighbourDistances distances;
            calculateAdjacentPoints(c.cloud, k, neighbours, distances, IndexVector());
            ASSERT_EQ(distances.size(), c.cloud->size());
            pcl::Indices found;
            std::vector<float> expected;
            for (std::size_t i = 0; i < c.cloud->size(); i += 41) {
                tree.nearestKSearch((*c.cloud)[i], k, found, expected);
                ASSERT_EQ(distances[i], expected) << "query " << i;
            }
            // The lists themselves, ties included, do not depend on the threads.
            if (firstNeighbours.empty())
                firstNeighbours = neighbours;
            else
                EXPECT_TRUE(neighbours == firstNeighbours);
        }
    }
    cv::setNumThreads(-1);
}

TEST(KNearestSetup, QueriesFarFromTheirCellsEqualAPlainSearch) {
    // A dense blob sets a small cell size; points scattered around it at every distance need blocks wider than the
    // nearest ring, up to the tree's for the farthest. Each scattered point is there twice, so that distances tie.
    std::mt19937 rng(23);
    std::normal_distribution<float> blob(0.f, 20.f);
    std::uniform_real_distribution<float> around(-2000.f, 2000.f);
    auto cloud = std::make_shared<ColorCloud>();
    for (int i = 0; i < 6000; ++i) {
        pcl::PointXYZRGB p;
        p.x = blob(rng);
        p.y = blob(rng);
        p.z = blob(rng);
        cloud->push_back(p);
    }
    for (int i = 0; i < 150; ++i) {
        pcl::PointXYZRGB p;
        const float scale = 1.f / static_cast<float>(1 + i % 10); // from the blob's rim to far away
        p.x = around(rng) * scale;
        p.y = around(rng) * scale;
        p.z = around(rng) * scale;
        cloud->push_back(p);
        cloud->push_back(p);
    }
    constexpr int k = 12;
    Neighbourhoods neighbours;
    NeighbourDistances distances;
    calculateAdjacentPoints(cloud, k, neighbours, distances, IndexVector());
    ASSERT_EQ(neighbours.size(), cloud->size());
    std::vector<std::pair<float, int>> all(cloud->size());
    for (std::size_t q = 6000; q < cloud->size(); ++q) {
        const auto &query = (*cloud)[q];
        for (std::size_t i = 0; i < cloud->size(); ++i) {
            const auto &p = (*cloud)[i];
            float d = query.x - p.x, sum = d * d;
            d = query.y - p.y;
            sum += d * d;
            d = query.z - p.z;
            sum += d * d;
            all[i] = {sum, static_cast<int>(i)};
        }
        std::partial_sort(all.begin(), all.begin() + k, all.end());
        std::vector<int> expectedNeighbours;
        std::vector<float> expectedDistances;
        for (int j = 0; j < k; ++j) {
            expectedDistances.push_back(all[j].first);
            expectedNeighbours.push_back(all[j].second);
        }
        ASSERT_EQ(distances[q], expectedDistances) << "query " << q;
        ASSERT_EQ(neighbours[q], expectedNeighbours) << "query " << q;
    }
}
