// Neighbourhoods, resolution, centroid, bounds, normals, clustering, extraction and oriented boxes.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iostream>
#include <limits>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "SyntheticClouds.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/Obb.h"

using namespace tarNel;

namespace {

// The square is kept because the neighbour searches report squared distances too.
float squaredDistance(const pcl::PointXYZRGB &a, const pcl::PointXYZRGB &b) {
    return (a.getVector3fMap() - b.getVector3fMap()).squaredNorm();
}

// The candidates of a search: the subset's points, or the whole cloud.
IndexVector searchable(const ColorCloud &cloud, const IndexVector &subset) {
    // An empty subset stands for the whole cloud, the same convention as in the functions under
    // test.
    if (!subset.empty()) return subset;
    IndexVector all(cloud.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    return all;
}

// Brute-force k nearest: (squared distance, index) pairs, nearest first.
std::vector<std::pair<float, int>> bruteKNearest(const ColorCloud &cloud, const pcl::PointXYZRGB &query, int k,
                                                 const IndexVector &candidates) {
    // Sorting the pairs orders them by distance and then by index, so ties are settled in favour
    // of the lower index. The query point is among its own candidates and comes first with
    // distance 0.
    std::vector<std::pair<float, int>> all;
    for (int c : candidates) all.emplace_back(squaredDistance(cloud[c], query), c);
    std::sort(all.begin(), all.end());
    // With fewer than k candidates the list stays short; a plain resize to k would pad it with
    // false (0, 0) entries.
    all.resize(std::min<std::size_t>(all.size(), static_cast<std::size_t>(k)));
    return all;
}

std::set<int> bruteWithin(const ColorCloud &cloud, const pcl::PointXYZRGB &query, float radius,
                          const IndexVector &candidates) {
    // The boundary belongs to the neighbourhood, and comparing squares avoids the root.
    std::set<int> found;
    for (int c : candidates)
        if (squaredDistance(cloud[c], query) <= radius * radius) found.insert(c);
    return found;
}

// Clusters as sets, so two clusterings can be compared regardless of order.
std::set<std::set<int>> asSets(const ClusterList &clusters) {
    // Order is lost both among the clusters and inside them. Two identical clusters would merge
    // into one, which does not matter as long as the clusters share no points.
    std::set<std::set<int>> sets;
    for (const auto &c : clusters) sets.emplace(c.indices.begin(), c.indices.end());
    return sets;
}

ClusterList clustersOf(std::initializer_list<std::initializer_list<int>> lists) {
    ClusterList clusters;
    for (const auto &l : lists) {
        pcl::PointIndices c;
        c.indices = l;
        clusters.push_back(c);
    }
    return clusters;
}

PointIndicesPtr indicesOf(std::initializer_list<int> values) {
    auto p = std::make_shared<pcl::PointIndices>();
    p->indices = values;
    return p;
}

} // namespace

TEST(Neighbourhoods, KNearestMatchBruteForceWithAndWithoutSubset) {
    const auto cloud = synthetic::blobsWithOutliers(4, 80, 60, 11);
    const int k = 7;
    // The same checks run for the whole cloud and for 150 shuffled indices. In both cases entry i
    // of the result belongs to candidate i, not to cloud point i.
    for (const IndexVector &subset : {IndexVector{}, synthetic::shuffledSubset(cloud->size(), 150, 3)}) {
        SCOPED_TRACE(subset.empty() ? "whole cloud" : "subset");
        const auto candidates = searchable(*cloud, subset);
        Neighbourhoods sortedLists, unsortedLists;
        NeighbourDistances distances;
        calculateAdjacentPoints(cloud, k, sortedLists, distances, subset);
        // The overload without distances does not promise an order, so its lists are compared as
        // sets further down, while the other one is checked rank by rank.
        calculateAdjacentPoints(cloud, k, unsortedLists, subset);
        // These are assertions because the loop below indexes all three results by candidate.
        ASSERT_EQ(sortedLists.size(), candidates.size());
        ASSERT_EQ(distances.size(), candidates.size());
        ASSERT_EQ(unsortedLists.size(), candidates.size());
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto expected = bruteKNearest(*cloud, (*cloud)[candidates[i]], k, candidates);
            ASSERT_EQ(sortedLists[i].size(), expected.size());
            ASSERT_EQ(distances[i].size(), expected.size());
            for (std::size_t j = 0; j < expected.size(); ++j) {
                EXPECT_EQ(sortedLists[i][j], expected[j].second) << "query " << i << " rank " << j;
                // The tolerance is absolute and applies to squared distances.
                EXPECT_NEAR(distances[i][j], expected[j].first, 1e-3f);
            }
            std::set<int> unsortedSet(unsortedLists[i].begin(), unsortedLists[i].end());
            std::set<int> expectedSet;
            for (const auto &e : expected) expectedSet.insert(e.second);
            EXPECT_EQ(unsortedSet, expectedSet);
        }
    }
}

TEST(Neighbourhoods, KNearestSmallCases) {
    const auto cloud = synthetic::blobsWithOutliers(1, 12, 0, 5);
    Neighbourhoods lists;
    NeighbourDistances distances;
    // With k = 1 each point finds itself at distance 0, which holds because no two points of the
    // fixture coincide.
    calculateAdjacentPoints(cloud, 1, lists, distances, {});
    ASSERT_EQ(lists.size(), cloud->size());
    for (std::size_t i = 0; i < lists.size(); ++i) {
        ASSERT_EQ(lists[i], IndexVector{static_cast<int>(i)});
        EXPECT_EQ(distances[i], std::vector<float>{0.f});
    }

    // Entries follow the subset and hold cloud indices of subset points only.
    calculateAdjacentPoints(cloud, 3, lists, distances, {5, 9});
    ASSERT_EQ(lists.size(), 2u);
    // Three neighbours are asked for but the subset has two points, so the list has two entries:
    // the point itself, then the other one.
    EXPECT_EQ(lists[0], (IndexVector{5, 9}));
    EXPECT_EQ(lists[1], (IndexVector{9, 5}));
}

TEST(Neighbourhoods, RadiusMatchesBruteForceAndHonoursTheLimit) {
    const auto cloud = synthetic::blobsWithOutliers(4, 80, 60, 12);
    const float radius = 1.2f;
    for (const IndexVector &subset : {IndexVector{}, synthetic::shuffledSubset(cloud->size(), 150, 4)}) {
        SCOPED_TRACE(subset.empty() ? "whole cloud" : "subset");
        const auto candidates = searchable(*cloud, subset);
        Neighbourhoods lists, limited;
        NeighbourDistances distances;
        // A limit of 0 means no limit; the call below caps the same search at 3.
        calculateAdjacentPoints(cloud, radius, lists, distances, 0, subset);
        calculateAdjacentPoints(cloud, radius, limited, 3, subset);
        ASSERT_EQ(lists.size(), candidates.size());
        ASSERT_EQ(limited.size(), candidates.size());
        std::size_t cappedEntries = 0;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const auto &query = (*cloud)[candidates[i]];
            // Pairs right on the radius may fall either way in single precision.
            const auto inner = bruteWithin(*cloud, query, radius * 0.9999f, candidates);
            const auto outer = bruteWithin(*cloud, query, radius * 1.0001f, candidates);
            // A set drops repeats, so a size that differs from the list's reveals duplicates. It
            // is also sorted, as std::includes requires.
            const std::set<int> found(lists[i].begin(), lists[i].end());
            EXPECT_EQ(found.size(), lists[i].size()) << "duplicates in entry " << i;
            EXPECT_TRUE(std::includes(found.begin(), found.end(), inner.begin(), inner.end())) << "entry " << i;
            EXPECT_TRUE(std::includes(outer.begin(), outer.end(), found.begin(), found.end())) << "entry " << i;
            EXPECT_TRUE(found.count(candidates[i])) << "a point is its own neighbour";
            ASSERT_EQ(distances[i].size(), lists[i].size());
            for (std::size_t j = 0; j < lists[i].size(); ++j)
                EXPECT_NEAR(distances[i][j], squaredDistance((*cloud)[lists[i][j]], query), 1e-3f);

            EXPECT_LE(limited[i].size(), 3u);
            // The cap must be used up when enough neighbours exist and must not cut anything when
            // there are fewer than three.
            EXPECT_EQ(limited[i].size(), std::min<std::size_t>(3, found.size()));
            // Which three neighbours are kept is left open; they just have to lie within the
            // radius.
            for (int n : limited[i]) EXPECT_TRUE(outer.count(n));
            // Counts the entries that the limit really shortened, as the comparison adds 0 or 1.
            cappedEntries += found.size() > 3;
        }
        EXPECT_GT(cappedEntries, 0u) << "the fixture must exercise the limit";
    }
}

TEST(Neighbourhoods, NonFinitePointsHaveNoNeighbourhood) {
    // PCL aborts on a query that is not finite; such points get an empty entry and are nobody's neighbour.
    auto cloud = synthetic::cloudOf({{0, 0, 0}, {0.5f, 0, 0}, {0, 0.5f, 0}});
    cloud->push_back(synthetic::colouredPoint(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    synthetic::finishUnorganised(*cloud);
    // Adding a point does not change this flag. It tells PCL that coordinates may be non-finite
    // and have to be checked.
    cloud->is_dense = false;
    Neighbourhoods lists;
    NeighbourDistances distances;
    calculateAdjacentPoints(cloud, 1.f, lists, 0, {});
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(lists[0].size(), 3u);
    EXPECT_TRUE(lists[3].empty());
    for (const IndexVector &subset : {IndexVector{}, IndexVector{3, 1, 0}}) {
        // Five neighbours are requested although three points at most are finite, so short lists
        // are covered as well.
        calculateAdjacentPoints(cloud, 5, lists, distances, subset);
        // The entry to look at depends on the position in the subset: point 3 comes first in {3,
        // 1, 0} and therefore has entry 0.
        const std::size_t nan = subset.empty() ? 3 : 0;
        ASSERT_EQ(lists.size(), subset.empty() ? 4u : 3u);
        EXPECT_TRUE(lists[nan].empty());
        EXPECT_TRUE(distances[nan].empty());
        for (std::size_t i = 0; i < lists.size(); ++i) {
            if (i == nan) continue;
            // The value 3 is the cloud index of the NaN point and must not turn up in a list, even
            // when the request exceeds the number of finite points.
            EXPECT_EQ(std::count(lists[i].begin(), lists[i].end(), 3), 0);
        }
    }
}

TEST(Resolution, MeanNearestSpacingSkipsOriginAsQueryOnly) {
    // With no point or a single one there is no spacing to average, and the result is 0.
    EXPECT_EQ(computeCloudResolution(std::make_shared<ColorCloud>()), 0.f);
    EXPECT_EQ(computeCloudResolution(synthetic::cloudOf({{1, 2, 3}})), 0.f);
    // The origin gets no spacing of its own but still serves as a neighbour: (1 + 2) / 2.
    EXPECT_FLOAT_EQ(computeCloudResolution(synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}})), 1.5f);
    // The nearest spacings are 2 for x = 1, 2 for x = 3 and 4 for x = 7, which average to about
    // 2.67. A distance shared by two points counts once for each.
    EXPECT_FLOAT_EQ(computeCloudResolution(synthetic::cloudOf({{1, 0, 0}, {3, 0, 0}, {7, 0, 0}})),
                    (2.f + 2.f + 4.f) / 3.f);
    // Both points lie at the origin and are skipped as queries, so nothing is left to average and
    // the result must be 0 and not a division by zero.
    EXPECT_EQ(computeCloudResolution(synthetic::cloudOf({{0, 0, 0}, {0, 0, 0}})), 0.f);
}

TEST(CentroidAndBounds, AllPointsOrSubsetAndEmptyCases) {
    const auto cloud = synthetic::cloudOf({{0, 0, 0}, {2, 4, 6}, {4, -2, 0}, {10, 10, 10}});
    // The x values 0, 2, 4 and 10 average to 4. The subset below takes points 1 and 2, where x
    // gives (2 + 4) / 2 = 3 and y gives (4 - 2) / 2 = 1.
    EXPECT_TRUE(computeCentroid(*cloud, {}).isApprox(Eigen::Vector3f(4, 3, 4)));
    EXPECT_TRUE(computeCentroid(*cloud, {1, 2}).isApprox(Eigen::Vector3f(3, 1, 3)));
    // An empty cloud gives the zero vector, which a caller cannot tell from a real centroid at the
    // origin.
    EXPECT_EQ(computeCentroid(ColorCloud(), {}), Eigen::Vector3f::Zero());

    Eigen::Vector3f lo, hi;
    getMinMax3D(*cloud, lo, hi, {});
    EXPECT_EQ(lo, Eigen::Vector3f(0, -2, 0));
    EXPECT_EQ(hi, Eigen::Vector3f(10, 10, 10));
    getMinMax3D(*cloud, lo, hi, {1, 2});
    EXPECT_EQ(lo, Eigen::Vector3f(2, -2, 0));
    EXPECT_EQ(hi, Eigen::Vector3f(4, 4, 6));
    // Without points the bounds come out inverted, with the lower one above the upper one. They
    // must also overwrite what the previous call left in lo and hi.
    getMinMax3D(ColorCloud(), lo, hi, {});
    EXPECT_EQ(lo, Eigen::Vector3f::Constant(FLT_MAX));
    EXPECT_EQ(hi, Eigen::Vector3f::Constant(-FLT_MAX));

    // A cloud that is not dense counts only finite points.
    auto holes = synthetic::cloudOf({{1, 1, 1}, {3, 3, 3}});
    holes->push_back(synthetic::colouredPoint(std::numeric_limits<float>::quiet_NaN(), 0, 0));
    holes->is_dense = false;
    // The sum is divided by the two finite points, not by the cloud size of three.
    EXPECT_TRUE(computeCentroid(*holes, {}).isApprox(Eigen::Vector3f(2, 2, 2)));
    getMinMax3D(*holes, lo, hi, {});
    EXPECT_EQ(hi, Eigen::Vector3f(3, 3, 3));
}

namespace {

// A jittered planar grid at z = 0 with spacing 10: a radius of 5 holds only the point itself.
ColorCloudPtr sparsePlane() {
    std::mt19937 rng(9);
    std::uniform_real_distribution<float> jitter(-0.5f, 0.5f);
    auto cloud = std::make_shared<ColorCloud>();
    // The jitter keeps neighbours at least 9 apart, so radius 5 finds nothing else. Neighbours
    // along an axis are at most about 11.05 apart, so with radius 15 even a corner has two of
    // them, and with itself the three points a plane needs.
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j)
            cloud->push_back(synthetic::colouredPoint(i * 10.f + jitter(rng), j * 10.f + jitter(rng), 0));
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

std::size_t finiteNormals(const NormalCloud &normals) {
    // A point with too few neighbours gets a NaN normal, so counting the finite ones shows how
    // many estimates succeeded.
    return static_cast<std::size_t>(std::count_if(normals.begin(), normals.end(), [](const pcl::Normal &n) {
        return std::isfinite(n.normal_x) && std::isfinite(n.normal_y) && std::isfinite(n.normal_z);
    }));
}

} // namespace

TEST(Normals, NeighbourhoodChoiceTable) {
    const auto plane = sparsePlane();
    const pcl::PointXYZ above(0, 0, 100);
    struct Case {
        const char *what;
        int k;
        float radius;
        bool estimate; // estimateNormals, else computeNormals
        std::size_t expectedPoints;
        bool expectFinite;
    };
    // The two functions pick their neighbourhood differently. estimateNormals takes the count when
    // it is positive, and computeNormals when it is at least 3; otherwise both turn to the radius.
    // With neither given the result is empty, whereas a neighbourhood that is too small still
    // yields 64 normals, all of them NaN.
    const Case cases[] = {
        {"estimate: k 10 wins over radius 5", 10, 5.f, true, 64, true},
        {"estimate: k 0 falls back to radius 5 (only the point itself)", 0, 5.f, true, 64, false},
        {"estimate: neither gives nothing", 0, 0.f, true, 0, false},
        {"compute: k 3 ignores the radius", 3, 0.5f, false, 64, true},
        {"compute: k 2 uses the radius", 2, 0.5f, false, 64, false},
        {"compute: k 2 with radius 15 finds neighbours", 2, 15.f, false, 64, true},
        {"compute: neither fails and empties", 0, 0.f, false, 0, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        NormalCloud normals;
        if (c.estimate) {
            normals = estimateNormals(plane, c.k, c.radius, nullptr, nullptr, above);
        } else {
            normals.push_back(pcl::Normal(1, 0, 0)); // must be replaced
            computeNormals(plane, normals, c.radius, c.k);
        }
        ASSERT_EQ(normals.size(), c.expectedPoints);
        // The cloud's dimensions must follow its size, also when the result is empty or replaces
        // earlier contents.
        EXPECT_EQ(normals.width * normals.height, c.expectedPoints);
        EXPECT_EQ(finiteNormals(normals), c.expectFinite ? c.expectedPoints : 0u);
    }
}

TEST(Normals, FaceTheViewpointAndFollowTheSubset) {
    const auto plane = sparsePlane();
    for (float side : {1.f, -1.f}) {
        // The viewpoint is placed above and then below the plane. Its points have z = 0 exactly,
        // so the normal is vertical and just its sign depends on the side.
        const auto normals = estimateNormals(plane, 8, 0.f, nullptr, nullptr, pcl::PointXYZ(30, 30, side * 100));
        ASSERT_EQ(normals.size(), plane->size());
        for (const auto &n : normals) EXPECT_NEAR(n.normal_z, side, 1e-2f);
    }
    // The result has one normal per listed index, not one per cloud point.
    const auto subset = estimateNormals(plane, 8, 0.f, indicesOf({3, 7, 11}), nullptr, pcl::PointXYZ(0, 0, 100));
    EXPECT_EQ(subset.size(), 3u);
    // A search surface lends neighbours to points that have none of their own.
    const auto lone = synthetic::cloudOf({{30, 30, 0}});
    const auto withSurface = estimateNormals(lone, 8, 0.f, nullptr, plane, pcl::PointXYZ(0, 0, 100));
    // The search surface has 64 points, but the output follows the input cloud and holds a single
    // normal.
    ASSERT_EQ(withSurface.size(), 1u);
    EXPECT_NEAR(withSurface[0].normal_z, 1.f, 1e-2f);

    // The plain-point overload gives the same normals as the coloured one.
    auto xyz = std::make_shared<XyzCloud>();
    for (const auto &p : *plane) xyz->push_back(pcl::PointXYZ(p.x, p.y, p.z));
    NormalCloud fromXyz, fromColour;
    computeNormals(xyz, fromXyz, 0.f, 6);
    computeNormals(plane, fromColour, 0.f, 6);
    ASSERT_EQ(fromXyz.size(), fromColour.size());
    // computeNormals is given no viewpoint here, so the magnitudes are compared and the sign is
    // left out.
    for (std::size_t i = 0; i < fromXyz.size(); ++i)
        EXPECT_NEAR(std::fabs(fromXyz[i].normal_z), std::fabs(fromColour[i].normal_z), 1e-6f);
}

namespace {

// Points 0 to 4: 0-1-2 linked, 3-4 linked.
const Neighbourhoods kLinkedLists = {{0, 1}, {1, 0, 2}, {2, 1}, {3, 4}, {4, 3}};

} // namespace

TEST(Clustering, NeighbourListGroupingTable) {
    const auto cloud = synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {10, 0, 0}, {11, 0, 0}});
    struct Case {
        const char *what;
        Neighbourhoods lists;
        int minSize, maxSize;
        IndexVector subset;
        std::vector<IndexVector> expected; // in order, indices in visit order
    };
    // A maximum of 0 means no upper limit. The number of lists decides how they are read: as many
    // as cloud points means by cloud index, otherwise as many as subset points means by position
    // in the subset, and with any other number nothing is grouped. Where subset and cloud both
    // have five entries the cloud index wins: point 3 reads list 3, {3, 4}, although it comes
    // first in the subset. That pair is also found first, yet the sorting puts it last.
    const Case cases[] = {
        {"both groups", kLinkedLists, 2, 0, {}, {{0, 1, 2}, {3, 4}}},
        {"maximum 2 drops the larger", kLinkedLists, 2, 2, {}, {{3, 4}}},
        {"minimum 4 drops both", kLinkedLists, 4, 0, {}, {}},
        {"subset order, lists read by cloud index, sorted by size",
         kLinkedLists,
         2,
         0,
         {3, 4, 0, 1, 2},
         {{0, 1, 2}, {3, 4}}},
        {"points outside the subset never join", kLinkedLists, 1, 0, {0, 1}, {{0, 1}}},
        {"lists by subset position", {{3, 4}, {4, 3}}, 1, 0, {3, 4}, {{3, 4}}},
        {"list count matching nothing forms no cluster", {{0, 1}, {1, 0}, {2}}, 1, 0, {}, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        ClusterList clusters = clustersOf({{9, 9}}); // must be emptied
        euclideanCluster(cloud, clusters, c.lists, c.minSize, c.maxSize, c.subset);
        // The sizes must agree before the loop reads the expected entries by position.
        ASSERT_EQ(clusters.size(), c.expected.size());
        // Vectors are compared directly, so the visit order inside a cluster is part of what is
        // tested.
        for (std::size_t i = 0; i < clusters.size(); ++i) EXPECT_EQ(clusters[i].indices, c.expected[i]);
    }
}

TEST(Clustering, ToleranceOverloadUsesCloudSizeWhenMaximumBelowMinimumAndPrintsSizes) {
    const auto cloud = synthetic::blobsWithOutliers(3, 30, 0, 21);
    ClusterList clusters;
    testing::internal::CaptureStdout();
    // The maximum of 5 is below the minimum of 10, so no cluster could satisfy both. The cloud
    // size replaces it as the upper limit.
    euclideanCluster(cloud, clusters, 6.f, 10, 5, {});
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_GE(clusters.size(), 1u);
    std::string expected;
    std::size_t total = 0;
    // One line is expected per cluster, in the order in which the clusters are returned.
    for (const auto &c : clusters) {
        expected += "s: " + std::to_string(c.indices.size()) + "\n";
        total += c.indices.size();
    }
    EXPECT_EQ(printed, expected);
    // A full total also means that no point was lost in a group below the minimum of 10.
    EXPECT_EQ(total, cloud->size()) << "no cluster may be cut off by the maximum of 5";
}

TEST(Clustering, ParallelEqualsPclOnRandomClouds) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        const auto cloud = synthetic::blobsWithOutliers(6, 60, 80, seed);
        // The same seed drives the cloud and the shuffle, so a failing round can be repeated from
        // its trace.
        for (const IndexVector &subset : {IndexVector{}, synthetic::shuffledSubset(cloud->size(), 250, seed)}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (subset.empty() ? " whole cloud" : " subset"));
            ClusterList serial, parallel;
            testing::internal::CaptureStdout();
            euclideanCluster(cloud, serial, 1.5f, 3, 200, subset);
            // The serial version prints its cluster sizes, which are dropped here; the parallel
            // one is required to print nothing.
            testing::internal::GetCapturedStdout();
            testing::internal::CaptureStdout();
            parallel_euclideanCluster(cloud, parallel, 1.5f, 3, 200, subset);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
            // Guards against a comparison of two empty results, which would pass without testing
            // anything.
            ASSERT_FALSE(serial.empty());
            // Members must agree exactly, but clusters of equal size may come in a different
            // order, so both results are compared as sets.
            EXPECT_EQ(asSets(parallel), asSets(serial));
            // As the set comparison ignores order, the descending sizes of the parallel result
            // need a check of their own.
            for (std::size_t i = 1; i < parallel.size(); ++i)
                EXPECT_GE(parallel[i - 1].indices.size(), parallel[i].indices.size());
        }
    }
}

TEST(Extraction, NegativeIndices) {
    const auto cloud = synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}, {5, 0, 0}});
    // The result lists the remaining indices in ascending order, whatever the order of those
    // removed.
    EXPECT_EQ(extractNegativeIndices(cloud, indicesOf({1, 4}), nullptr), (IndexVector{0, 2, 3, 5}));
    const auto within = indicesOf({5, 3, 4});
    // Of the points 3, 4 and 5, index 4 is removed. Index 1 is removed as well but was not among
    // them, so it has no effect.
    EXPECT_EQ(extractNegativeIndices(cloud, indicesOf({1, 4}), within), (IndexVector{3, 5}));
    EXPECT_EQ(within->indices, (IndexVector{3, 4, 5})) << "the keep-within set is sorted in place";

    const auto clusters = clustersOf({{0, 1}, {2}});
    // The number names the cluster that is spared. With 1, the points of cluster 0 are removed and
    // 2 to 5 remain; with 0, point 2 alone is removed.
    EXPECT_EQ(extractNegativeIndices(cloud, clusters, 1, nullptr), (IndexVector{2, 3, 4, 5}));
    EXPECT_EQ(extractNegativeIndices(cloud, clusters, 0, nullptr), (IndexVector{0, 1, 3, 4, 5}));
    EXPECT_EQ(extractNegativeIndices(cloud, clusters, 7, nullptr), (IndexVector{3, 4, 5})) << "no cluster left out";
}

TEST(Extraction, PointClouds) {
    auto cloud = synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}});
    // The frame name tells the overloads apart: joining clusters starts with a fresh header, while
    // extracting by indices carries the header over.
    cloud->header.frame_id = "camera";

    ClusterList none;
    const auto empty = extractPointCloud(cloud, none);
    EXPECT_TRUE(empty.empty());
    // An empty result has height 0 as well, not a single row of width 0.
    EXPECT_EQ(empty.width, 0u);
    EXPECT_EQ(empty.height, 0u);

    // Point 1 is in both clusters and is copied twice, giving x values 3, 1, 1 in the order of the
    // lists, with no sorting or merging.
    ClusterList clusters = clustersOf({{3, 1}, {1}});
    const auto joined = extractPointCloud(cloud, clusters);
    ASSERT_EQ(joined.size(), 3u);
    EXPECT_EQ(joined.width, 3u);
    EXPECT_EQ(joined.height, 1u);
    EXPECT_EQ(joined[0].x, 3.f);
    EXPECT_EQ(joined[2].x, 1.f);
    EXPECT_EQ(joined.header.frame_id, "");

    // Index 4 equals the cloud size and is the first invalid one, so the bounds check is tested
    // right at its edge.
    ClusterList beyond = clustersOf({{0, 4}});
    EXPECT_THROW(extractPointCloud(cloud, beyond), std::out_of_range);

    const auto kept = extractPointCloud(cloud, indicesOf({2, 0}), false);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept.header.frame_id, "camera");
    // With the flag set, the listed points are left out and the others follow in cloud order.
    const auto rest = extractPointCloud(cloud, indicesOf({2, 0}), true);
    ASSERT_EQ(rest.size(), 2u);
    EXPECT_EQ(rest[0].x, 1.f);
    EXPECT_EQ(rest[1].x, 3.f);
}

namespace {

// Points filling a box spanning [0, 4] x [0, 2] x [0, 1], corners included.
std::vector<Eigen::Vector3f> boxPoints() {
    // The grid has 9 by 5 by 3 points, 135 in all, half a unit apart. Its centre is (2, 1, 0.5),
    // which also equals its half extents; the tests below use that vector for both.
    std::vector<Eigen::Vector3f> points;
    for (int i = 0; i <= 8; ++i)
        for (int j = 0; j <= 4; ++j)
            for (int k = 0; k <= 2; ++k) points.emplace_back(i * 0.5f, j * 0.5f, k * 0.5f);
    return points;
}

ColorCloudPtr transformed(const std::vector<Eigen::Vector3f> &points, const Eigen::Matrix3f &r,
                          const Eigen::Vector3f &t) {
    auto cloud = std::make_shared<ColorCloud>();
    for (const auto &p : points) {
        // The rotation about the origin comes before the shift, so the box corner at the origin
        // ends up at t.
        const Eigen::Vector3f q = r * p + t;
        cloud->push_back(synthetic::colouredPoint(q.x(), q.y(), q.z()));
    }
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

void expectEncloses(const OBB &box, const ColorCloud &cloud, const IndexVector &which) {
    for (int i : which) {
        // The columns of the rotation are the box axes, so its transpose takes an offset from the
        // centre into box coordinates, where min_point and max_point are given.
        const Eigen::Vector3f local =
            box.rotation.transpose() * (cloud[i].getVector3fMap() - box.position.getVector3fMap());
        EXPECT_TRUE((local.array() >= box.min_point.getVector3fMap().array() - 1e-4f).all() &&
                    (local.array() <= box.max_point.getVector3fMap().array() + 1e-4f).all())
            << "point " << i << " local " << local.transpose();
    }
}

Eigen::Matrix3f aboutZ(float degrees) {
    // Eigen expects radians; a positive angle turns x towards y.
    return Eigen::AngleAxisf(degrees * static_cast<float>(M_PI) / 180.f, Eigen::Vector3f::UnitZ()).toRotationMatrix();
}

} // namespace

TEST(OrientedBox, AxisAlignedBox) {
    const auto cloud = transformed(boxPoints(), Eigen::Matrix3f::Identity(), Eigen::Vector3f::Zero());
    // The references differ in length alone, so both must give the same box.
    for (const Eigen::Vector3f &reference : {Eigen::Vector3f(0, 0, 1), Eigen::Vector3f(0, 0, 5)}) {
        const OBB box = getOBB(cloud, 0, nullptr, reference);
        // The corners are relative to the box centre, not to the cloud: a length of 4 along x
        // becomes -2 to 2, and the centre itself is in position.
        EXPECT_TRUE(box.max_point.getVector3fMap().isApprox(Eigen::Vector3f(2, 1, 0.5f), 1e-5f));
        EXPECT_TRUE(box.min_point.getVector3fMap().isApprox(Eigen::Vector3f(-2, -1, -0.5f), 1e-5f));
        EXPECT_TRUE(box.position.getVector3fMap().isApprox(Eigen::Vector3f(2, 1, 0.5f), 1e-5f));
        // The fourth component must stay 1 for the point to work as a homogeneous vector.
        EXPECT_EQ(box.max_point.data[3], 1.f);
        EXPECT_TRUE(box.rotation.col(2).isApprox(Eigen::Vector3f::UnitZ(), 1e-6f));
        // The axis may run either way along the long side, so its sign is ignored.
        EXPECT_NEAR(std::fabs(box.rotation.col(0).x()), 1.f, 1e-5f) << "x runs along the long side";
    }
}

TEST(OrientedBox, RotatedBoxesKeepExtentsWhateverAngleConventionOpenCvUses) {
    const auto points = boxPoints();
    const Eigen::Vector3f offset(10, -5, 3);
    // OpenCV 4.5.1 and later report these rectangles with angles in (0, 90]; the box must not care.
    for (float degrees : {30.f, -30.f, 45.f, 60.f, 89.f, 90.f, 120.f, 170.f, 0.f}) {
        SCOPED_TRACE("rotated by " + std::to_string(degrees));
        // The rotation serves twice: it turns the points, and its first column is the direction in
        // which the long side then lies.
        const Eigen::Matrix3f r = aboutZ(degrees);
        const auto cloud = transformed(points, r, offset);
        const OBB box = getOBB(cloud, 0, nullptr, Eigen::Vector3f::UnitZ());
        // Length, width and height must keep their places for every angle. If the rectangle's
        // sides were swapped, this would read (1, 2, 0.5).
        EXPECT_TRUE(box.max_point.getVector3fMap().isApprox(Eigen::Vector3f(2, 1, 0.5f), 1e-4f))
            << box.max_point.getVector3fMap().transpose();
        // The centre of the untouched box, put through the same rotation and shift as its points.
        const Eigen::Vector3f centre = r * Eigen::Vector3f(2, 1, 0.5f) + offset;
        EXPECT_TRUE(box.position.getVector3fMap().isApprox(centre, 1e-4f)) << box.position.getVector3fMap().transpose();
        const Eigen::Vector3f longSide = r.col(0);
        EXPECT_NEAR(std::fabs(box.rotation.col(0).dot(longSide)), 1.f, 1e-4f);
        EXPECT_TRUE(box.rotation.col(2).isApprox(Eigen::Vector3f::UnitZ(), 1e-5f));
        // A determinant of 1 rules out a mirrored set of axes, which could still enclose all the
        // points.
        EXPECT_NEAR(box.rotation.determinant(), 1.f, 1e-4f);
        IndexVector all(cloud->size());
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
        expectEncloses(box, *cloud, all);
    }
    // The fixture really exercises the newer convention on this OpenCV.
    std::vector<cv::Point2f> square;
    const auto turned = transformed(points, aboutZ(30.f), offset);
    // Height is dropped, leaving the view from above; the three layers of the box fall on the same
    // places.
    for (const auto &p : *turned) square.emplace_back(p.x, p.y);
    const auto rect = cv::minAreaRect(square);
    // The angle depends on the OpenCV version, so it is printed for the reader and not checked.
    std::cout << "cv::minAreaRect angle for a box turned by 30 degrees: " << rect.angle << "\n";
}

TEST(OrientedBox, TiltedAndDownwardReferences) {
    const auto points = boxPoints();
    // A box whose thin axis lies along a tilted direction: the reference becomes its third axis.
    const Eigen::Matrix3f tilt =
        Eigen::AngleAxisf(0.6f, Eigen::Vector3f(1, 1, 0).normalized()).toRotationMatrix() * aboutZ(25.f);
    const auto cloud = transformed(points, tilt, Eigen::Vector3f(1, 2, 3));
    // The turn about z leaves the z axis alone, so this column is the tilted thin axis. The factor
    // 3 shows that the reference need not have unit length.
    const Eigen::Vector3f reference = tilt.col(2) * 3.f;
    const OBB box = getOBB(cloud, 0, nullptr, reference);
    EXPECT_TRUE(box.rotation.col(2).isApprox(tilt.col(2), 1e-5f));
    EXPECT_TRUE(box.max_point.getVector3fMap().isApprox(Eigen::Vector3f(2, 1, 0.5f), 1e-4f));
    // The list is used again for the upright cloud below, which works because both clouds are
    // built from the same 135 points.
    IndexVector all(cloud->size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    expectEncloses(box, *cloud, all);

    // Straight down: a proper rotation that still encloses the points.
    const auto upright = transformed(points, Eigen::Matrix3f::Identity(), Eigen::Vector3f::Zero());
    // For opposite vectors the axis of the turn from one to the other is not unique, so a rotation
    // built from their cross product would break down in this case.
    const OBB down = getOBB(upright, 0, nullptr, Eigen::Vector3f(0, 0, -2));
    EXPECT_TRUE(down.rotation.col(2).isApprox(-Eigen::Vector3f::UnitZ(), 1e-6f));
    // Flipping the z axis alone would give a determinant of -1, so another axis has to turn with
    // it.
    EXPECT_NEAR(down.rotation.determinant(), 1.f, 1e-5f);
    EXPECT_TRUE(down.max_point.getVector3fMap().isApprox(Eigen::Vector3f(2, 1, 0.5f), 1e-4f));
    expectEncloses(down, *upright, all);
}

TEST(OrientedBox, OnlyTheSelectionCounts) {
    const auto cloud = transformed(boxPoints(), Eigen::Matrix3f::Identity(), Eigen::Vector3f::Zero());
    // The distant point takes index 135, behind the points of the box.
    cloud->push_back(synthetic::colouredPoint(100, 100, 100));
    synthetic::finishUnorganised(*cloud);
    auto selection = std::make_shared<pcl::PointIndices>();
    // Writing the bound as i + 1 leaves out the last point, the distant one, without subtracting
    // from an unsigned size.
    for (std::size_t i = 0; i + 1 < cloud->size(); ++i) selection->indices.push_back(static_cast<int>(i));
    const OBB box = getOBB(cloud, 0, selection, Eigen::Vector3f::UnitZ());
    // The same half extents as for the box alone, so the distant point had no influence on size or
    // position.
    EXPECT_TRUE(box.max_point.getVector3fMap().isApprox(Eigen::Vector3f(2, 1, 0.5f), 1e-5f));
    const Eigen::Vector3f far =
        box.rotation.transpose() * (cloud->back().getVector3fMap() - box.position.getVector3fMap());
    // The rotation keeps lengths, so a point this far from the centre must stand out along at
    // least one box axis, whatever the axes are.
    EXPECT_GT(far.cwiseAbs().maxCoeff(), 10.f);
}
