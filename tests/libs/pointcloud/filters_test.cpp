// Crop, pass-through, voxel, sampling, condition, outlier and normal-direction filters.
#include <algorithm>
#include <array>
#include <map>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <pcl/filters/radius_outlier_removal.h>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/filters/voxel_grid.h>

#include "SyntheticClouds.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/Filters.h"
#include "pointcloud/OutlierFilters.h"

using namespace tarNel;

namespace {

// Marks a missing coordinate. NaN compares unequal even to itself, so tests that keep such a point
// check it with std::isnan or by count, not by value.
const float kNaN = std::numeric_limits<float>::quiet_NaN();

pcl::PointIndices pointIndicesOf(std::initializer_list<int> values) {
    pcl::PointIndices p;
    p.indices = values;
    return p;
}

// Keeps cloud order, so comparing two results of this helper checks which points were kept and
// also their sequence.
std::vector<float> xs(const ColorCloud &cloud) {
    std::vector<float> values;
    for (const auto &p : cloud) values.push_back(p.x);
    return values;
}

// A row of points at x = 0, 1, 2, ... with z = x.
ColorCloudPtr row(int count) {
    auto cloud = std::make_shared<ColorCloud>();
    // Red rises by 10 per point, so a colour bound can pick points just as x or z can. Red is an
    // 8-bit channel, so rows longer than 26 points would no longer fit it.
    for (int i = 0; i < count; ++i) cloud->push_back(synthetic::colouredPoint(i, 0, i, 10 * i, 20, 30));
    synthetic::finishUnorganised(*cloud);
    return cloud;
}

} // namespace

TEST(CropFilter, RejectsThinBoxesAndCropsOthers) {
    // The first point lies inside every box tried on x, the second falls outside the narrow ones,
    // and the third fails on y (6 against a maximum of 5).
    const auto cloud = synthetic::cloudOf({{0.005f, 1, 1}, {0.5f, 1, 1}, {0.005f, 6, 1}});
    auto xyz = synthetic::xyzCloudOf({{0.005f, 1, 1}, {0.5f, 1, 1}});

    ColorCloud output = *row(2); // untouched on rejection
    // GoogleTest allows one stderr capture at a time, so each capture has to be closed by
    // GetCapturedStderr before the next one starts.
    testing::internal::CaptureStderr();
    // An x extent of 0.01 is refused while 0.011 further down is accepted, so the two calls pin
    // the limit from both sides. Rejection is reported as -1 cast to size_t, the largest value,
    // which cannot be confused with an empty crop returning 0.
    EXPECT_EQ(cropByMinMax(cloud, output, Eigen::Vector4f(0, 0, 0, 1), Eigen::Vector4f(0.01f, 5, 5, 1)),
              static_cast<std::size_t>(-1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid bound box!!\n");
    EXPECT_EQ(output.size(), 2u);

    // Rejection is checked on the other axes too: a y extent of 0.005, then a z range running from
    // 3 down to 1, whose extent is negative.
    for (const auto &corners : {std::make_pair(Eigen::Vector4f(0, 0, 0, 0), Eigen::Vector4f(5, 0.005f, 5, 0)),
                                std::make_pair(Eigen::Vector4f(0, 0, 3, 0), Eigen::Vector4f(5, 5, 1, 0))}) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(cropByMinMax(cloud, output, corners.first, corners.second), static_cast<std::size_t>(-1));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid bound box!!\n");
    }

    EXPECT_EQ(cropByMinMax(cloud, output, Eigen::Vector4f(0, 0, 0, 1), Eigen::Vector4f(0.011f, 5, 5, 1)), 1u);
    ASSERT_EQ(output.size(), 1u);
    EXPECT_FLOAT_EQ(output[0].x, 0.005f);

    XyzCloud xyzOut;
    // The same XYZ points pass once the box is 1 wide in x, which shows that the refusal below
    // comes from the box and not from the points.
    EXPECT_EQ(cropByMinMax(xyz, xyzOut, Eigen::Vector4f(0, 0, 0, 1), Eigen::Vector4f(1, 5, 5, 1)), 2u);
    testing::internal::CaptureStderr();
    EXPECT_EQ(cropByMinMax(xyz, xyzOut, Eigen::Vector4f(0, 0, 0, 1), Eigen::Vector4f(0.01f, 5, 5, 1)),
              static_cast<std::size_t>(-1));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Invalid bound box!!\n");
}

TEST(PassThrough, ZBandAsGiven) {
    const auto cloud = row(5);
    ColorCloud output;
    // Both limits are inclusive: z = 1 and z = 3 are kept along with z = 2.
    EXPECT_EQ(filterCloudZ(cloud, output, 1.f, 3.f), 3u);
    EXPECT_EQ(xs(output), (std::vector<float>{1, 2, 3}));
    // The limits are not put in order: an inverted band keeps nothing.
    EXPECT_EQ(filterCloudZ(cloud, output, 3.f, 1.f), 0u);

    auto xyz = synthetic::xyzCloudOf({{0, 0, 0}, {0, 0, 2}, {0, 0, 4}});
    XyzCloud xyzOut;
    EXPECT_EQ(filterCloudZ(xyz, xyzOut, 1.f, 5.f), 2u);
}

TEST(Voxel, AveragesPerCellAndDownsamplingMatchesIt) {
    // With a leaf of 1 the first two points share a cell and merge to x = (0.1 + 0.3) / 2 = 0.2,
    // while the third sits alone in the next cell along x.
    const auto cloud = synthetic::cloudOf({{0.1f, 0.1f, 0.1f}, {0.3f, 0.3f, 0.3f}, {1.5f, 0.1f, 0.1f}});
    ColorCloud output;
    EXPECT_EQ(voxelFilter(cloud, output, 1.f), 2u);
    std::vector<float> cellX = xs(output);
    // Sorted first, so the check does not depend on the order in which cells are written out.
    std::sort(cellX.begin(), cellX.end());
    EXPECT_FLOAT_EQ(cellX[0], 0.2f);
    EXPECT_FLOAT_EQ(cellX[1], 1.5f);

    auto xyz = synthetic::xyzCloudOf({{0.1f, 0.1f, 0.1f}, {0.3f, 0.3f, 0.3f}});
    XyzCloud xyzOut;
    EXPECT_EQ(voxelFilter(xyz, xyzOut, 1.f), 1u);

    // A frame with no valid depth at all: its bounds are inverted (+max..-max), which must not be taken for a grid
    // too large to filter at once (the sanitizer trees report the overflow such a count had).
    auto blank = synthetic::xyzCloudOf({{kNaN, kNaN, kNaN}, {kNaN, 0.f, 1.f}});
    // PCL tests coordinates for NaN just when is_dense is false. Left true, the blank points would
    // be taken as valid.
    blank->is_dense = false;
    EXPECT_EQ(voxelFilter(blank, xyzOut, 1.f), 0u);
    // A tiny leaf multiplies any cell count worked out from the bounds, so this is the harsher of
    // the two blank cases.
    EXPECT_EQ(voxelFilter(blank, xyzOut, 1e-6f), 0u);

    const auto scene = synthetic::floorWithBoxes(5000);
    // A deep copy, since scene is a shared pointer and a change made through it would otherwise
    // show in both sides of the comparison.
    const auto before = *scene;
    // A leaf of zero or below yields an empty cloud instead of a division by it.
    EXPECT_TRUE(downsampling(scene, 0.f, 5.f, 7.f).empty());
    EXPECT_TRUE(downsampling(scene, -1.f, 5.f, 7.f).empty());
    EXPECT_EQ(xs(*scene), xs(before)) << "input untouched";
    ColorCloud reference;
    voxelFilter(scene, reference, 40.f);
    // The result must equal voxelFilter at the same leaf of 40, in the same order, with 5 and 7
    // passed as the remaining arguments.
    const auto sampled = downsampling(scene, 40.f, 5.f, 7.f);
    ASSERT_GT(sampled.size(), 0u);
    EXPECT_EQ(xs(sampled), xs(reference));
}

// A room-sized cloud at a fine leaf has more cells than PCL's grid can number; it must still be thinned, to the
// centroids a grid without that limit gives.
TEST(Voxel, CloudsWithMoreCellsThanPclCanNumberAreStillThinned) {
    std::mt19937 random(7);
    // Every base coordinate below is a multiple of the 0.5 leaf, and the jitter stays within 0.05
    // to 0.45, so the four points around one base share a cell. That gives 3 x 2 x 2 = 12 cells
    // from 48 points. A wider jitter would spill into neighbouring cells.
    std::uniform_real_distribution<float> jitter(0.05f, 0.45f);
    std::vector<Eigen::Vector3f> points;
    for (float x : {-3000.f, 0.f, 4000.f})
        for (float y : {-1500.f, 2000.f})
            for (float z : {500.f, 3800.f})
                for (int k = 0; k < 4; ++k)
                    points.emplace_back(x + jitter(random), y + jitter(random), z + jitter(random));
    auto cloud = std::make_shared<ColorCloud>();
    for (const auto &p : points) cloud->push_back(synthetic::colouredPoint(p.x(), p.y(), p.z(), 1, 2, 3));
    // Added last, so that indices into points are also valid indices into the cloud. It must not
    // add a cell or disturb a centroid.
    cloud->push_back(synthetic::colouredPoint(kNaN, 0, 0, 1, 2, 3));
    cloud->is_dense = false;
    const float leaf = 0.5f; // 14000 x 7000 x 6600 cells: beyond 32-bit cell numbers

    pcl::VoxelGrid<pcl::PointXYZRGB> plain;
    plain.setLeafSize(leaf, leaf, leaf);
    plain.setInputCloud(cloud);
    ColorCloud unchanged;
    // When its cell numbers would overflow, PCL's grid hands back the input unfiltered, so an
    // equal size proves that the limit was reached.
    plain.filter(unchanged);
    ASSERT_EQ(unchanged.size(), cloud->size()) << "the fixture must exceed what PCL's grid can number";

    // An independent reference: cells are keyed by three separate integers, so no combined number
    // can overflow, and sums are held in double.
    std::map<std::array<long, 3>, std::pair<Eigen::Vector3d, int>> cells;
    for (const auto &p : points) {
        // floor is needed for negative coordinates: -2999.9 / 0.5 = -5999.8 belongs to cell -6000,
        // where truncation would give -5999 and merge cells around zero.
        const std::array<long, 3> key{std::lround(std::floor(p.x() / leaf)), std::lround(std::floor(p.y() / leaf)),
                                      std::lround(std::floor(p.z() / leaf))};
        // try_emplace starts a cell at a zero sum and count on its first point and returns the
        // existing entry afterwards.
        auto &cell = cells.try_emplace(key, Eigen::Vector3d::Zero(), 0).first->second;
        cell.first += p.cast<double>();
        ++cell.second;
    }
    ColorCloud output;
    // This has to be an ASSERT, because the loop below indexes the actual centroids by the
    // expected count.
    ASSERT_EQ(voxelFilter(cloud, output, leaf), cells.size());
    std::vector<std::array<float, 3>> expected, actual;
    for (const auto &[key, cell] : cells) {
        const Eigen::Vector3d c = cell.first / cell.second;
        expected.push_back({float(c.x()), float(c.y()), float(c.z())});
    }
    for (const auto &p : output) actual.push_back({p.x, p.y, p.z});
    // The map and the filter list cells in different orders, so both sides are sorted before being
    // paired. The tolerance covers single-precision centroids against double ones.
    std::sort(expected.begin(), expected.end());
    std::sort(actual.begin(), actual.end());
    for (std::size_t i = 0; i < expected.size(); ++i)
        for (int axis = 0; axis < 3; ++axis) EXPECT_NEAR(actual[i][axis], expected[i][axis], 1e-3f);
    EXPECT_EQ(output.width, output.size());
    EXPECT_EQ(output.height, 1u);

    // Bit for bit and in order: PCL's own grid over each of the two depths alone (each within its numbering), joined.
    ColorCloud reference;
    // The shallow slab goes first because PCL numbers cells with z as the most significant axis,
    // so joining slabs by rising depth gives the order of one large grid. One slab is a single
    // layer of about 14000 x 7000 = 98 million cells, which fits in 32 bits.
    for (float depth : {500.f, 3800.f}) {
        auto part_indices = std::make_shared<pcl::Indices>();
        for (std::size_t i = 0; i < points.size(); ++i)
            if (std::abs(points[i].z() - depth) < 1.f) part_indices->push_back(static_cast<int>(i));
        // The indices restrict the grid's bounds as well as its points. Without them the full
        // depth range would overflow again.
        plain.setIndices(part_indices);
        ColorCloud part;
        plain.filter(part);
        reference += part;
    }
    ASSERT_EQ(output.size(), reference.size());
    for (std::size_t i = 0; i < output.size(); ++i) {
        SCOPED_TRACE(i);
        // Exact equality is intended here, unlike the tolerance above: the centroids must come
        // from the same arithmetic in the same order as PCL's.
        EXPECT_EQ(output[i].x, reference[i].x);
        EXPECT_EQ(output[i].y, reference[i].y);
        EXPECT_EQ(output[i].z, reference[i].z);
        EXPECT_EQ(output[i].rgba, reference[i].rgba);
    }

    // In place, as the detection chain thins its outlier cloud.
    ColorCloudPtr same = std::make_shared<ColorCloud>(*cloud);
    // Input and output are the same cloud, so the filter must finish reading the points before it
    // replaces them.
    EXPECT_EQ(voxelFilter(same, *same, leaf), cells.size());
}

TEST(UniformSampling, GreedyInCandidateOrder) {
    const auto line = synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    // Starts with four points and a frame id: the points, width and height must be replaced while
    // the header survives.
    ColorCloud output = *row(4);
    output.header.frame_id = "kept";
    // Point 0 is taken first and removes point 1 at distance 1. Point 2 is 2 away, beyond the 1.5
    // radius, and stays. An empty candidate list means the whole cloud.
    EXPECT_EQ(uniformsampling(line, 1.5f, output, {}), 2);
    EXPECT_EQ(xs(output), (std::vector<float>{0, 2}));
    EXPECT_EQ(output.width, 2u);
    EXPECT_EQ(output.height, 1u);
    EXPECT_EQ(output.header.frame_id, "kept");

    // Reversing the candidates makes point 2 the first pick, and the output follows the order of
    // picking.
    EXPECT_EQ(uniformsampling(line, 1.5f, output, {2, 1, 0}), 2);
    EXPECT_EQ(xs(output), (std::vector<float>{2, 0}));

    // The search spans the whole cloud: point 1 outside the list still removes point 2.
    EXPECT_EQ(uniformsampling(line, 1.5f, output, {1, 2}), 1);
    // Point 1 is picked first and takes out point 2, which lies 1 away.
    EXPECT_EQ(xs(output), (std::vector<float>{1}));

    // Index 3 is one past the end of the three-point cloud.
    EXPECT_THROW(uniformsampling(line, 1.5f, output, {0, 3}), std::out_of_range);

    // A point without coordinates has no neighbours: it is kept and removes nothing.
    auto holes = synthetic::cloudOf({{0, 0, 0}, {1, 0, 0}});
    holes->push_back(synthetic::colouredPoint(kNaN, 0, 0));
    synthetic::finishUnorganised(*holes);
    holes->is_dense = false;
    // The NaN point comes first in the list, so any removal it caused would show: point 0 is still
    // kept, and it is point 0 that removes point 1.
    EXPECT_EQ(uniformsampling(holes, 1.5f, output, {2, 0, 1}), 2);
    EXPECT_TRUE(std::isnan(output[0].x));
    EXPECT_EQ(output[1].x, 0.f);
}

TEST(ConditionFilter, PointBounds) {
    auto cloud = row(4); // red 0, 10, 20, 30
    // Its red of 0 puts this point outside the red band used below, although its missing x fails
    // no bound.
    cloud->push_back(synthetic::colouredPoint(kNaN, 0, 1, 0, 20, 30));
    synthetic::finishUnorganised(*cloud);
    cloud->is_dense = false;

    const auto lowAll = synthetic::colouredPoint(-10, -10, -10, 0, 0, 0);
    const auto highAll = synthetic::colouredPoint(10, 10, 10, 255, 255, 255);
    EXPECT_EQ(condFilter(cloud, lowAll, highAll, false).size(), 5u) << "a coordinate that is not a number passes";
    // Negation returns the exact complement, so the NaN point that passed above is now dropped.
    EXPECT_EQ(condFilter(cloud, lowAll, highAll, true).size(), 0u);

    auto lowRed = lowAll, highRed = highAll;
    lowRed.r = 5;
    highRed.r = 25;
    // The band 5 to 25 admits red 10 and 20, the points at x = 1 and 2. The negated call then
    // returns x = 0, x = 3 and the NaN point.
    const auto reds = condFilter(cloud, lowRed, highRed, false);
    EXPECT_EQ(xs(reds), (std::vector<float>{1, 2}));
    EXPECT_EQ(reds.width, 2u);
    EXPECT_EQ(reds.height, 1u);
    EXPECT_EQ(condFilter(cloud, lowRed, highRed, true).size(), 3u);

    auto lowX = lowAll;
    lowX.x = 2;
    EXPECT_EQ(condFilter(cloud, lowX, highAll, false).size(), 3u) << "bounds are inclusive; NaN passes";
}

TEST(ConditionFilter, IndexResult) {
    const auto cloud = row(5);
    const Eigen::Vector3f lo(1, -1, 1), hi(3, 1, 3);
    // Bounds are inclusive on each axis, and a null candidate list means the whole cloud.
    EXPECT_EQ(condFilter(cloud, lo, hi, false, nullptr), (IndexVector{1, 2, 3}));
    EXPECT_EQ(condFilter(cloud, lo, hi, true, nullptr), (IndexVector{0, 4}));
    auto candidates = std::make_shared<pcl::PointIndices>(pointIndicesOf({4, 2, 0, 3}));
    // The result holds cloud indices in candidate order, not positions within the list. The
    // negated call likewise gives 4 before 0, and points not listed appear in neither.
    EXPECT_EQ(condFilter(cloud, lo, hi, false, candidates), (IndexVector{2, 3}));
    EXPECT_EQ(condFilter(cloud, lo, hi, true, candidates), (IndexVector{4, 0}));
    candidates->indices.push_back(9);
    EXPECT_THROW(condFilter(cloud, lo, hi, false, candidates), std::out_of_range);
}

TEST(SubCloudAndColour, CopyAndPaint) {
    const auto cloud = row(4);
    ColorCloud output = *row(3);
    output.header.frame_id = "kept";
    // An empty list here selects nothing, unlike in the outlier filters, where it stands for the
    // whole cloud.
    getSubCloud(cloud, output, pointIndicesOf({}));
    EXPECT_TRUE(output.empty());
    EXPECT_EQ(output.width, 0u);
    EXPECT_EQ(output.height, 0u);
    // Order and duplicates are preserved: point 3 is copied twice.
    getSubCloud(cloud, output, pointIndicesOf({3, 1, 3}));
    EXPECT_EQ(xs(output), (std::vector<float>{3, 1, 3}));
    EXPECT_EQ(output.width, 3u);
    EXPECT_EQ(output.header.frame_id, "kept");

    const auto xyz = synthetic::xyzCloudOf({{1, 2, 3}, {4, 5, 6}});
    XyzCloud xyzOut;
    getSubCloud(xyz, xyzOut, pointIndicesOf({1}));
    ASSERT_EQ(xyzOut.size(), 1u);
    EXPECT_EQ(xyzOut[0].z, 6.f);

    ColorCloud painted;
    painted.push_back(synthetic::colouredPoint(0, 0, 0));
    painted[0].a = 7;
    // Colours wrap to 8 bits instead of clamping: 300 becomes 300 - 256 = 44 and -1 becomes 255.
    // The painted cloud also grows from one point to two and takes its positions from xyz.
    giveCloudColor(xyz, painted, 300, 20, -1);
    ASSERT_EQ(painted.size(), 2u);
    EXPECT_EQ(painted.width, 2u);
    EXPECT_EQ(painted[1].getVector3fMap(), Eigen::Vector3f(4, 5, 6));
    for (const auto &p : painted) {
        EXPECT_EQ(p.r, 44);
        EXPECT_EQ(p.g, 20);
        EXPECT_EQ(p.b, 255);
    }
    EXPECT_EQ(painted[0].a, 7) << "points already held keep their alpha";
    EXPECT_EQ(painted[1].a, 255);
}

namespace {

// The serial PCL filter run on the subset alone, mapped back to cloud indices: what the parallel variants compute,
// since they search neighbours among the subset only.
template <typename Filter>
IndexVector pclOnSubset(Filter &filter, const ColorCloudPtr &cloud, const IndexVector &subset) {
    auto part = std::make_shared<ColorCloud>();
    getSubCloud(cloud, *part, [&] {
        pcl::PointIndices p;
        p.indices = subset;
        return p;
    }());
    filter.setInputCloud(part);
    IndexVector kept;
    filter.filter(kept);
    // The filter reports positions within the extracted part, so position k is translated back to
    // cloud index subset[k]. The subset's order is kept.
    for (int &k : kept) k = subset[k];
    return kept;
}

} // namespace

TEST(OutlierFilters, ParallelVariantsEqualPclOnRandomClouds) {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const auto cloud = synthetic::blobsWithOutliers(5, 80, 100, seed);

        // Both start with a stale entry, which must be gone from the results.
        IndexVector serial{99}, parallel{99};
        statisticalFilter(cloud, 8, 1.f, serial, {});
        parallel_statisticalFilter(cloud, 8, 1.f, parallel, {});
        EXPECT_EQ(parallel, serial);
        // Together with the next check this ensures that the filter removed some points and kept
        // many, so equality is not met by two trivial results.
        EXPECT_LT(serial.size(), cloud->size());
        EXPECT_GT(serial.size(), 400u);

        radiusFilter(cloud, 1.5f, 4, serial, {});
        parallel_radiusFilter(cloud, 1.5f, 4, parallel, {});
        EXPECT_EQ(parallel, serial);
        EXPECT_LT(serial.size(), cloud->size());

        // Shuffled, so a variant that returned positions, or sorted its output, would differ from
        // the reference.
        const auto subset = synthetic::shuffledSubset(cloud->size(), 300, seed);
        pcl::StatisticalOutlierRemoval<pcl::PointXYZRGB> sor;
        sor.setMeanK(8);
        sor.setStddevMulThresh(1.0);
        parallel_statisticalFilter(cloud, 8, 1.f, parallel, subset);
        EXPECT_EQ(parallel, pclOnSubset(sor, cloud, subset));

        // Points without coordinates: PCL's filter keeps them and leaves them out of its statistics.
        auto holes = std::make_shared<ColorCloud>(*cloud);
        // Touches indices 0, 23, up to 437, so the cloud must hold at least 438 points.
        for (int i = 0; i < 20; ++i) (*holes)[i * 23].x = kNaN;
        holes->is_dense = false;
        statisticalFilter(holes, 8, 1.f, serial, {});
        parallel_statisticalFilter(holes, 8, 1.f, parallel, {});
        EXPECT_EQ(parallel, serial);

        pcl::RadiusOutlierRemoval<pcl::PointXYZRGB> ror;
        ror.setRadiusSearch(1.5);
        ror.setMinNeighborsInRadius(4);
        parallel_radiusFilter(cloud, 1.5f, 4, parallel, subset);
        EXPECT_EQ(parallel, pclOnSubset(ror, cloud, subset));
    }
}

TEST(OutlierFilters, SerialWrappersHonourTheSubsetAndCloudResults) {
    const auto cloud = synthetic::blobsWithOutliers(3, 60, 40, 8);
    cloud->header.frame_id = "camera";
    const IndexVector subset = synthetic::shuffledSubset(cloud->size(), 120, 8);
    auto subsetPtr = std::make_shared<pcl::PointIndices>();
    subsetPtr->indices = subset;

    IndexVector kept{42};
    statisticalFilter(cloud, 6, 1.f, kept, subset);
    // Each kept value must be a member of the subset, which catches positions returned in place of
    // cloud indices.
    for (int k : kept) EXPECT_NE(std::find(subset.begin(), subset.end(), k), subset.end());
    const auto keptCloud = statisticalFilter(cloud, 6, 1.f, subsetPtr);
    EXPECT_EQ(keptCloud.size(), kept.size());
    EXPECT_EQ(keptCloud.header.frame_id, "camera");
    // A null subset in the cloud-returning overload must match an empty index list in the other
    // one.
    EXPECT_EQ(statisticalFilter(cloud, 6, 1.f, nullptr).size(), [&] {
        IndexVector all;
        statisticalFilter(cloud, 6, 1.f, all, {});
        return all.size();
    }());

    radiusFilter(cloud, 1.5f, 3, kept, subset);
    for (int k : kept) EXPECT_NE(std::find(subset.begin(), subset.end(), k), subset.end());
    EXPECT_EQ(radiusFilter(cloud, 1.5f, 3, subsetPtr).size(), kept.size());
    EXPECT_EQ(radiusFilter(cloud, 1.5f, 3, std::make_shared<pcl::PointIndices>()).size(), [&] {
        IndexVector all;
        radiusFilter(cloud, 1.5f, 3, all, {});
        return all.size();
    }()) << "an empty subset means the whole cloud";

    // A failed set-up (no radius) leaves the output empty rather than stale.
    kept = {1, 2, 3};
    radiusFilter(cloud, 0.f, 3, kept, {});
    EXPECT_TRUE(kept.empty());
}

TEST(OutlierFilters, ParallelEdgeCases) {
    const auto cloud = synthetic::cloudOf({{0, 0, 0}, {0.1f, 0, 0}, {0.2f, 0, 0}, {5, 5, 5}});
    IndexVector output{7};
    // A mean-k of 0, like the zero multiplier below, yields an empty output and clears the stale
    // entry.
    parallel_statisticalFilter(cloud, 0, 1.f, output, {});
    EXPECT_TRUE(output.empty());
    output = {7};
    parallel_statisticalFilter(cloud, 2, 0.f, output, {});
    EXPECT_TRUE(output.empty());
    output = {7};
    parallel_statisticalFilter(cloud, 4, 1.f, output, {});
    EXPECT_TRUE(output.empty()) << "fewer points than mean-k + 1";
    // The three close points have mean neighbour distances of 0.15, 0.1 and 0.15, the far one
    // about 8.57. The average is about 2.24, and one standard deviation more gives about 6.5, so
    // point 3 alone is dropped.
    parallel_statisticalFilter(cloud, 2, 1.f, output, {});
    EXPECT_EQ(output, (IndexVector{0, 1, 2}));

    // Minimum 0 keeps exactly the finite points.
    auto holes = synthetic::cloudOf({{0, 0, 0}, {9, 9, 9}});
    holes->push_back(synthetic::colouredPoint(kNaN, 0, 0));
    holes->is_dense = false;
    holes->width = 3;
    parallel_radiusFilter(holes, 0.5f, 0, output, {});
    EXPECT_EQ(output, (IndexVector{0, 1}));

    // Point 3 is close only to point 0, which the subset leaves out.
    const auto pair = synthetic::cloudOf({{0, 0, 0}, {5, 0, 0}, {5.1f, 0, 0}, {0.1f, 0, 0}});
    // The points form two pairs 0.1 apart, so each has exactly one neighbour. A minimum of 1 is
    // met by that partner, because the point itself is not counted.
    parallel_radiusFilter(pair, 0.5f, 1, output, {});
    EXPECT_EQ(output, (IndexVector{0, 1, 2, 3}));
    parallel_radiusFilter(pair, 0.5f, 1, output, {1, 2, 3});
    EXPECT_EQ(output, (IndexVector{1, 2}));
}

namespace {

// Directions are stored as given, without normalising, so callers pass unit vectors.
NormalCloudPtr normalsOf(std::initializer_list<Eigen::Vector3f> directions) {
    auto normals = std::make_shared<NormalCloud>();
    for (const auto &d : directions) normals->push_back(pcl::Normal(d.x(), d.y(), d.z()));
    return normals;
}

} // namespace

TEST(NormalFilter, ConeTable) {
    // Index 3 is tilted by 0.5 radians, about 28.6 degrees, from the z axis.
    const auto normals = normalsOf({{0, 0, -1}, {1, 0, 0}, {kNaN, 0, 1}, {0, std::sin(0.5f), std::cos(0.5f)}});
    // Angles are in degrees, and expected holds normal indices. The references of length 2 check
    // that the filter normalises them.
    struct Case {
        float maxAngle;
        Eigen::Vector3f reference;
        bool negative;
        IndexVector expected;
    };
    const Case cases[] = {
        {60.f, {0, 0, 2}, false, {0, 3}}, // opposite normals count alike; NaN never inside
        {60.f, {0, 0, 2}, true, {1, 2}},  {90.f, {0, 0, 1}, false, {0, 3}}, // 90 degrees exactly is outside
        {28.f, {0, 0, 1}, false, {0}},                                      // the tilted normal sits at 28.6 degrees
        {29.f, {0, 0, 1}, false, {0, 3}}, {10.f, {1, 0, 0}, false, {1}},
        {10.f, {0, 0, 0}, false, {}}, // a zero reference stays zero: every angle is 90
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "angle " << c.maxAngle << " negative " << c.negative);
        IndexVector output{99};
        EXPECT_EQ(normalFilter(normals, output, c.maxAngle, c.reference, c.negative),
                  static_cast<int>(c.expected.size()));
        EXPECT_EQ(output, c.expected);
    }

    const auto cloud = row(4);
    ColorCloud selected = *row(2);
    // Matches the negated 60-degree row of the table: the NaN normal counts as outside the cone,
    // so its point is selected.
    EXPECT_EQ(normalFilter(cloud, normals, selected, 60.f, Eigen::Vector3f(0, 0, 2), true), 2);
    EXPECT_EQ(xs(selected), (std::vector<float>{1, 2}));
    EXPECT_EQ(selected.width, 2u);
    EXPECT_EQ(selected.height, 1u);
    // The selected indices are 1 and 2, but this cloud has just two points, so index 2 is out of
    // range.
    EXPECT_THROW(normalFilter(row(2), normals, selected, 60.f, Eigen::Vector3f(0, 0, 2), true), std::out_of_range);
}

TEST(NormalFilter, BandTable) {
    const auto cloud = row(4);
    // Against the +z reference these sit at 0, 180 and 90 degrees, and the last has no angle.
    const auto normals = normalsOf({{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {kNaN, 0, 1}});
    struct Case {
        float lower, upper;
        bool negative;
        std::vector<float> expected; // x of the kept points
    };
    // Both band limits are inclusive, so the normal at exactly 90 degrees is kept, while the cone
    // test leaves it out. An inverted band stays empty even when negated.
    const Case cases[] = {
        {0.f, 90.f, false, {0, 2}},                           // signed: the opposite normal is at 180 degrees
        {0.f, 90.f, true, {1}},                               // NaN is neither inside nor outside
        {90.f, 180.f, false, {1, 2}}, {90.f, 0.f, false, {}}, // inverted band
        {90.f, 0.f, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lower << " to " << c.upper << " negative " << c.negative);
        const auto kept = normalFilter(cloud, normals, c.lower, c.upper, Eigen::Vector3f(0, 0, 3), c.negative);
        EXPECT_EQ(xs(kept), c.expected);
        EXPECT_EQ(kept.width, c.expected.size());
    }
}

TEST(NormalFilter, NormalsAlongTheReferenceAreInsideDespiteRounding) {
    // Unit vectors whose single-precision dot product with themselves exceeds 1 would have no arc cosine.
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> unit(-1.f, 1.f);
    int overshooting = 0;
    for (int i = 0; i < 300; ++i) {
        Eigen::Vector3f d(unit(rng), unit(rng), unit(rng));
        d.normalize();
        const auto normals = normalsOf({d});
        // Counts the directions whose float dot product rounds above 1. An arc cosine taken
        // without clamping would be NaN for these, and the normal would be dropped.
        overshooting += d.x() * d.x() + d.y() * d.y() + d.z() * d.z() > 1.f;
        IndexVector output;
        // The normal is its own reference, so the angle is zero and even a 0.1-degree cone must
        // contain it.
        EXPECT_EQ(normalFilter(normals, output, 0.1f, d, false), 1) << d.transpose();
        const auto kept = normalFilter(synthetic::cloudOf({{0, 0, 0}}), normals, 0.f, 0.1f, d, false);
        EXPECT_EQ(kept.size(), 1u) << d.transpose();
    }
    EXPECT_GT(overshooting, 0) << "the fixture must contain the rounding case";
}

TEST(Reentrancy, TwoThreadsOnOneInputEqualSequentialCalls) {
    // ThreadSanitizer cannot see the synchronisation inside OpenCV's TBB pool and reports every parallel loop. Its
    // runs set DORASEL_TEST_CV_THREADS=1 so that the loops stay on the calling threads and only what the two callers
    // share is checked.
    if (const char *threads = std::getenv("DORASEL_TEST_CV_THREADS")) cv::setNumThreads(std::atoi(threads));
    // Built before any thread starts, then used by both threads as the same input.
    const auto cloud = synthetic::floorWithBoxes(20000, 3);
    const IndexVector subset = synthetic::shuffledSubset(cloud->size(), 8000, 5);
    // Each run writes to its own instance, so the cloud and the subset are all that the two
    // threads have in common.
    struct Results {
        ColorCloud voxels;
        IndexVector statistical, parallelStatistical, parallelRadius;
        ClusterList clusters;
    };
    auto run = [&](Results &r, const IndexVector &which) {
        voxelFilter(cloud, r.voxels, 30.f);
        statisticalFilter(cloud, 10, 1.f, r.statistical, which);
        parallel_statisticalFilter(cloud, 10, 1.f, r.parallelStatistical, which);
        parallel_radiusFilter(cloud, 25.f, 3, r.parallelRadius, which);
        parallel_euclideanCluster(cloud, r.clusters, 25.f, 20, 0, which);
    };
    Results sequentialA, sequentialB, threadA, threadB;
    // The sequential results are computed first and serve as the reference for the threaded ones.
    run(sequentialA, {});
    run(sequentialB, subset);
    std::thread first([&] { run(threadA, {}); });
    std::thread second([&] { run(threadB, subset); });
    // Both joins must come before the comparison, which reads what the threads wrote.
    first.join();
    second.join();
    // Pairs of pointers avoid copying the result sets.
    for (const auto &pair : {std::make_pair(&sequentialA, &threadA), std::make_pair(&sequentialB, &threadB)}) {
        EXPECT_EQ(xs(pair.first->voxels), xs(pair.second->voxels));
        EXPECT_EQ(pair.first->statistical, pair.second->statistical);
        EXPECT_EQ(pair.first->parallelStatistical, pair.second->parallelStatistical);
        EXPECT_EQ(pair.first->parallelRadius, pair.second->parallelRadius);
        // Asserted before the loop indexes both lists. Clusters are then compared by size, not by
        // member indices.
        ASSERT_EQ(pair.first->clusters.size(), pair.second->clusters.size());
        for (std::size_t i = 0; i < pair.first->clusters.size(); ++i)
            EXPECT_EQ(pair.first->clusters[i].indices.size(), pair.second->clusters[i].indices.size());
    }
    // Guards against a comparison that passes because both sides are empty.
    EXPECT_FALSE(sequentialA.parallelRadius.empty());
    EXPECT_FALSE(sequentialB.clusters.empty());
}
