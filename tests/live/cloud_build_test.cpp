/*
 * Checks buildCloudVertices against a plain single-threaded model of the same result, across
 * several cloud sizes, leaf sizes and thread counts. Seeded random clouds go through both paths
 * and the flat float arrays must match element for element, so the number of workers may not
 * change which points survive or their order. Further tests pin the stride and worker tables, the
 * treatment of invalid points and colours, and the bit layout of voxel keys.
 */
#include "LiveTestSupport.h"

#include "live/render/CloudBuild.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <unordered_set>

namespace {

// What a build must equal: one walk in index order keeping the first valid point of every voxel (or every
// stride-th point without voxels), then every a-th of those when there are too many.
std::vector<float> referenceVertices(const tarNel::ColorCloud &cloud, int leaf) {
    const std::uint64_t n = cloud.size();
    // The stride applies only without voxels and counts cloud indices, not valid points: 2,000,000
    // points give 2000000 / 1500000 + 1 = 2, so odd indices are dropped whatever they hold.
    const std::uint64_t stride = leaf <= 0 && n > 1500000 ? n / 1500000 + 1 : 1;
    std::unordered_set<std::uint64_t> seen;
    std::vector<float> kept;
    for (std::uint64_t k = 0; k < n; ++k) {
        const auto &p = cloud.points[k];
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        if (p.x == 0 && p.y == 0 && p.z == 0) continue;
        if (k % stride != 0) continue;
        // Invalid points were skipped above, so they cannot claim a voxel. The insert reports
        // false once an earlier point holds the key.
        if (leaf > 0 && !seen.insert(voxelKey(p.x, p.y, p.z, leaf)).second) continue;
        kept.insert(kept.end(), {p.x, p.y, p.z, p.r / 255.0f, p.g / 255.0f, p.b / 255.0f});
    }
    // Each vertex is six floats: position, then colour scaled to 0..1.
    const std::uint64_t h = kept.size() / 6;
    if (h <= 1500000) return kept;
    // With 1,649,000 kept points a is 2 and 824,500 remain, so the capped result stays within
    // 1,500,000 vertices.
    const std::uint64_t a = h / 1500000 + 1;
    std::vector<float> capped;
    for (std::uint64_t v = 0; v < h; v += a) capped.insert(capped.end(), &kept[6 * v], &kept[6 * v + 6]);
    return capped;
}

// Points in a cube of the given half edge, with NaN, infinite and (0, 0, 0) points mixed in.
tarNel::ColorCloudPtr randomCloud(std::size_t n, float halfEdge, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> coord(-halfEdge, halfEdge);
    std::uniform_int_distribution<int> colour(0, 255), kind(0, 99);
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->resize(n);
    for (auto &p : cloud->points) {
        // Values 0, 1 and 2 out of 100 spoil the point, about 3 percent in total. The 1,700,000
        // point case therefore still has about 1,649,000 valid points, enough to reach the cap.
        const int k = kind(rng);
        p.x = coord(rng), p.y = coord(rng), p.z = coord(rng);
        if (k == 0) p.y = std::numeric_limits<float>::quiet_NaN();
        if (k == 1) p.z = std::numeric_limits<float>::infinity();
        if (k == 2) p.x = p.y = p.z = 0;
        p.r = std::uint8_t(colour(rng)), p.g = std::uint8_t(colour(rng)), p.b = std::uint8_t(colour(rng));
    }
    return cloud;
}

TEST(CloudBuild, EqualsSingleThreadedReferenceForAnyWorkerCount) {
    struct Case {
        const char *what;
        std::size_t points;
        float halfEdge;
        int leaf;
    };
    const Case cases[] = {
        {"voxels shared across slice borders", 600000, 600, 30},
        {"no thinning", 600000, 3000, 0},
        {"negative leaf is no thinning", 200000, 3000, -4},
        {"stride 2 above 1.5 million points", 2000000, 3000, 0},
        {"cap on more than 1.5 million voxels", 1700000, 100000, 1},
    };
    for (const Case &c : cases) {
        const auto cloud = randomCloud(c.points, c.halfEdge, 7u + unsigned(c.points));
        const std::vector<float> expected = referenceVertices(*cloud, c.leaf);
        // Bounds cover every valid point, kept or not.
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        for (const auto &p : cloud->points) {
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
            if (p.x == 0 && p.y == 0 && p.z == 0) continue;
            const float v[3] = {p.x, p.y, p.z};
            for (int a = 0; a < 3; ++a) lo[a] = std::min(lo[a], v[a]), hi[a] = std::max(hi[a], v[a]);
        }
        for (unsigned threads : {1u, 2u, 3u, 4u, 8u}) {
            CloudBuild build;
            buildCloudVertices(cloud, c.leaf, threads, build);
            SCOPED_TRACE(std::string(c.what) + ", threads " + std::to_string(threads));
            ASSERT_EQ(build.vertexCount, int(expected.size() / 6));
            // Exact equality also fails when the right points arrive in another order. NaN cannot
            // upset the comparison, since the reference filters it out.
            EXPECT_TRUE(build.vertices == expected);
            EXPECT_TRUE(build.hasPoints && build.uploadPending);
            EXPECT_EQ(build.buffer, 0u);
            // Voxel duplicates inside a slice may lie outside the kept points' bounds, but never beyond one leaf.
            const float slack = c.leaf > 0 ? float(c.leaf) : 0.0f;
            // With leaf 30 and a true minimum of -600, minX may lie anywhere from -600 to -570.
            EXPECT_LE(build.minX, lo[0] + slack);
            EXPECT_GE(build.minX, lo[0]);
            EXPECT_GE(build.maxZ, hi[2] - slack);
            EXPECT_LE(build.maxZ, hi[2]);
        }
    }
}

// The expected workers fit one per 65,536 points, limited by the hardware count and by 8: 131071
// points give 1, 131072 give 2, 500000 give 7. A hardware count of 0 still yields one worker.
TEST(CloudBuild, StrideAndWorkerTable) {
    struct Case {
        std::uint64_t points;
        int leaf;
        unsigned hardware;
        std::uint64_t stride;
        int workers;
    };
    const Case cases[] = {
        {100000, 30, 8, 1, 1},     {131071, 30, 8, 1, 1},  {131072, 30, 8, 1, 2},   {2000000, 0, 4, 2, 4},
        {10000000, 0, 16, 7, 8},   {1500000, 0, 8, 1, 8},  {1500001, 0, 8, 2, 8},   {2000000, 30, 8, 1, 8},
        {2000000, 0, 0, 2, 1},     {600000, 0, 8, 1, 8},   {500000, 0, 8, 1, 7},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(buildStride(c.points, c.leaf), c.stride) << c.points << " points, leaf " << c.leaf;
        EXPECT_EQ(buildWorkerCount(c.points, c.hardware), c.workers) << c.points << " points, " << c.hardware;
    }
}

TEST(CloudBuild, InvalidPointsColoursAndHugeCoordinates) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    CloudBuild build;
    buildCloudVertices(makeCloud({{0, 0, 0}, {nan, 1, 1}, {1e30f, 1, 1}}), 30, 4, build);
    EXPECT_EQ(build.vertexCount, 1); // huge but finite is still a point
    // Reuses the build that just held one vertex, so stale counts and flags must be reset when
    // nothing valid is left.
    buildCloudVertices(makeCloud({{0, 0, 0}, {nan, 1, 1}, {0, 0, 0}}), 30, 4, build);
    EXPECT_FALSE(build.hasPoints);
    EXPECT_EQ(build.vertexCount, 0);

    buildCloudVertices(makeCloud({{10, 20, 30, 255, 0, 128}, {0, 0, 0}}), 0, 1, build);
    ASSERT_EQ(build.vertexCount, 1);
    EXPECT_FLOAT_EQ(build.vertices[3], 1.0f);
    EXPECT_FLOAT_EQ(build.vertices[4], 0.0f);
    EXPECT_NEAR(build.vertices[5], 0.50196f, 1e-5);
    EXPECT_EQ(build.minX, 10.0f);
    EXPECT_EQ(build.maxZ, 30.0f);

    // Cells that do not fit 64 bits count as cell 0; no conversion is undefined.
    EXPECT_EQ(voxelKey(3e38f, -3e38f, nan, 1), voxelKey(0.5f, 0.5f, 0.5f, 1));
    // -1 / 30 rounds down to cell -1, whose low 21 bits are all ones. The x cell sits at bit 42
    // and the z cell at bit 0.
    EXPECT_EQ(voxelKey(-1, 0, 0, 30), std::uint64_t(0x1FFFFF) << 42);
    EXPECT_EQ(voxelKey(0, 0, -1, 30), std::uint64_t(0x1FFFFF));
    EXPECT_NE(voxelKey(29.9f, 0, 0, 30), voxelKey(30, 0, 0, 30));
    EXPECT_EQ(voxelKey(1, 0, 0, 30), voxelKey(29.9f, 0, 0, 30));
}

} // namespace
