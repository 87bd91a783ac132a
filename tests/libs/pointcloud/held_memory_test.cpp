// Buffers the neighbour searches keep between calls: reused without being cleared, let go when a call needs far
// less, freed on request; and searches on reused (unclean) buffers give what searches on fresh memory give.
#include <algorithm>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <pcl/common/io.h>

#include "SyntheticClouds.h"
#include "pointcloud/DistanceKernel.h"
#include "pointcloud/HeldMemory.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/OutlierFilters.h"

using namespace tarNel;

namespace {

using Held = detail::HeldVector<int, detail::HeldKind::Renumbered>;

constexpr std::size_t kLarge = 4u << 20; // elements: well above the size from which blocks are held

// The first `count` entries of each point's list: the rest of a row is whatever the buffer held.
struct Lists {
    std::vector<std::vector<int>> neighbours;
    std::vector<std::vector<float>> distances;
    bool operator==(const Lists &o) const { return neighbours == o.neighbours && distances == o.distances; }
};

Lists listsOf(const NeighbourLists &lists) {
    Lists out;
    const auto width = static_cast<std::size_t>(lists.k);
    for (std::size_t i = 0; i < lists.count.size(); ++i) {
        const auto row = i * width;
        out.neighbours.emplace_back(lists.neighbours.begin() + row, lists.neighbours.begin() + row + lists.count[i]);
        out.distances.emplace_back(lists.sqrDistances.begin() + row,
                                   lists.sqrDistances.begin() + row + lists.count[i]);
    }
    return out;
}

} // namespace

TEST(HeldMemory, BlocksAreReusedUnclearedUntilACallNeedsLessThanAQuarter) {
    releaseScratch();
    ASSERT_EQ(heldScratchBytes(), 0u);
    const int *first = nullptr;
    {
        Held buffer;
        buffer.resize(kLarge);
        for (std::size_t i = 0; i < buffer.size(); i += 4096) buffer[i] = static_cast<int>(i);
        first = buffer.data();
    }
    EXPECT_GE(heldScratchBytes(), kLarge * sizeof(int));
    {
        // A slightly smaller call takes the same block, as the last call left it.
        Held again;
        again.resize(kLarge - 1000);
        EXPECT_EQ(again.data(), first);
        EXPECT_EQ(heldScratchBytes(), 0u);
        for (std::size_t i = 0; i < again.size(); i += 4096) ASSERT_EQ(again[i], static_cast<int>(i));
    }
    {
        // Less than a quarter: the held block goes instead of serving it.
        Held small;
        small.resize(kLarge / 5);
        EXPECT_NE(small.data(), first);
        EXPECT_EQ(heldScratchBytes(), 0u);
    }
    EXPECT_GT(heldScratchBytes(), 0u);
    {
        // A value asked for is still written, in a block the last call left unclean.
        Held filled(kLarge / 5, 7);
        EXPECT_TRUE(std::all_of(filled.begin(), filled.end(), [](int v) { return v == 7; }));
    }
    releaseScratch();
    EXPECT_EQ(heldScratchBytes(), 0u);
    // Small buffers never enter the held blocks.
    { Held tiny(1000, 1); }
    EXPECT_EQ(heldScratchBytes(), 0u);
}

TEST(HeldMemory, SearchesOnReusedBuffersEqualSearchesOnFreshMemory) {
    // The large cloud leaves its buffers full of its own lists; the smaller one (more than a quarter of it) then
    // searches in them, and must not see any of it.
    const ColorCloudPtr large = synthetic::floorWithBoxes(200000, 13);
    const ColorCloudPtr smaller = synthetic::blobsWithOutliers(4, 18000, 1500, 14);
    // Points without coordinates have no list and a mean distance of 0, whatever the buffer held there.
    for (std::size_t i = 0; i < smaller->size(); i += 97) smaller->points[i].z = std::numeric_limits<float>::quiet_NaN();
    smaller->is_dense = false;
    constexpr int k = 24;
    for (int threads : {1, 4}) {
        SCOPED_TRACE("threads " + std::to_string(threads));
        cv::setNumThreads(threads);
        auto run = [&](const ColorCloudPtr &cloud, IndexVector &kept, NormalCloud &normals) {
            NeighbourLists lists;
            statisticalFilter(cloud, k, 1.f, kept, lists);
            auto filtered = std::make_shared<ColorCloud>();
            pcl::copyPointCloud(*cloud, kept, *filtered);
            computeNormals(filtered, normals, k, kept, lists);
            return listsOf(lists);
        };
        releaseScratch();
        IndexVector freshKept, reusedKept, largeKept;
        NormalCloud freshNormals, reusedNormals, largeNormals;
        const Lists fresh = run(smaller, freshKept, freshNormals);
        run(large, largeKept, largeNormals);
        EXPECT_GT(heldScratchBytes(), 0u);
        const Lists reused = run(smaller, reusedKept, reusedNormals);
        EXPECT_TRUE(reused == fresh);
        EXPECT_EQ(reusedKept, freshKept);
        ASSERT_EQ(reusedNormals.size(), freshNormals.size());
        EXPECT_EQ(std::memcmp(reusedNormals.data(), freshNormals.data(), freshNormals.size() * sizeof(pcl::Normal)),
                  0);
    }
    cv::setNumThreads(-1);
    releaseScratch();
}

TEST(HeldMemory, NormalsKeepTheirCopyOfTheCoordinatesUntilReleased) {
    const ColorCloudPtr cloud = synthetic::floorWithBoxes(120000, 17);
    releaseScratch();
    NormalCloud first, second;
    computeNormals(cloud, first, 0.f, 16);
    EXPECT_GE(detail::heldCloudBytes(), cloud->size() * sizeof(pcl::PointXYZ));
    computeNormals(cloud, second, 0.f, 16);
    ASSERT_EQ(second.size(), first.size());
    EXPECT_EQ(std::memcmp(second.data(), first.data(), first.size() * sizeof(pcl::Normal)), 0);
    releaseScratch();
    EXPECT_EQ(detail::heldCloudBytes(), 0u);
    EXPECT_EQ(heldScratchBytes(), 0u);
}

TEST(RankNearest, GivesTheSortedPrefixOfTheKeys) {
    std::mt19937 rng(5);
    // Few distinct distances, so that many keys tie on distance and are ordered by position.
    std::uniform_int_distribution<int> level(0, 9);
    for (std::size_t n : {0u, 1u, 7u, 8u, 9u, 25u, 40u, 75u}) {
        for (std::size_t k : {std::size_t{1}, std::size_t{25}, n}) {
            SCOPED_TRACE("n " + std::to_string(n) + ", k " + std::to_string(k) + ", " +
                         detail::squaredDistancesUnit());
            std::vector<float> sqr(n), spread(n);
            std::vector<int> position(n);
            for (std::size_t i = 0; i < n; ++i) {
                sqr[i] = static_cast<float>(level(rng)) * 0.25f;
                position[i] = static_cast<int>((i * 7919) % 1000);
            }
            std::vector<std::uint64_t> keys(n);
            const std::size_t found =
                detail::collectWithin(sqr.data(), position.data(), n, HUGE_VALF, keys.data());
            ASSERT_EQ(found, n);
            for (std::size_t i = 0; i < n; ++i) {
                const auto bits = static_cast<std::uint32_t>(keys[i] >> 32);
                std::memcpy(&spread[i], &bits, sizeof bits);
            }
            const std::size_t wanted = std::min(k, n);
            std::vector<std::uint64_t> nearest(wanted, 0), expected = keys;
            std::sort(expected.begin(), expected.end());
            expected.resize(wanted);
            detail::rankNearest(spread.data(), keys.data(), n, k, nearest.data());
            EXPECT_EQ(nearest, expected);
        }
    }
}
