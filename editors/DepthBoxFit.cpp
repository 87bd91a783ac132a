/*
 * Turns a depth cloud into a box that stray points at the ends of an axis hardly move.
 * fitDepthBoxToCloud thins the cloud by a fixed stride, drops unusable points, gets a low and a
 * high rank per axis from valuesAtRanks and widens them; depthBoxSceneScale then measures the
 * result. The functions keep no state between calls.
 */
#include "editors/DepthBoxFit.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {
constexpr std::size_t kMaxSampledPoints = 100000;
constexpr double kLowerQuantile = 0.02;
constexpr double kUpperQuantile = 0.98;

// An unsigned key that orders as the float does (NaN never reaches here).
std::uint32_t orderKey(float value) {
    // Setting the sign bit puts positives above negatives, and inverting a negative reverses its
    // order: -2 gives 0x3FFFFFFF, -1 gives 0x407FFFFF and 1 gives 0xBF800000.
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return (bits & 0x80000000u) ? ~bits : (bits | 0x80000000u);
}

// The values at ranks lo <= hi of `values` as if sorted: one counting pass over the keys' top 16 bits finds the
// bucket holding each rank, and only those buckets' few values are partially sorted. Two full selections over the
// sample cost several times more.
std::pair<float, float> valuesAtRanks(const std::vector<float> &values, std::size_t lo, std::size_t hi) {
    // hi must be below values.size(), or no bucket would be found for it.
    std::vector<std::uint32_t> counts(1u << 16, 0);
    for (float v : values) ++counts[orderKey(v) >> 16];
    std::uint32_t loBucket = 0, hiBucket = 0;
    std::size_t loBase = 0, hiBase = 0, seen = 0;
    bool loFound = false;
    for (std::uint32_t b = 0; b < counts.size(); ++b) {
        const std::size_t next = seen + counts[b];
        // With 3 values in the first filled bucket and 5 in the next, rank 4 falls in the second
        // one, with base 3 and local rank 1.
        if (!loFound && lo < next) loFound = true, loBucket = b, loBase = seen;
        if (hi < next) {
            hiBucket = b, hiBase = seen;
            break;
        }
        seen = next;
    }
    std::vector<float> inLo, inHi;
    inLo.reserve(counts[loBucket]);
    if (hiBucket != loBucket) inHi.reserve(counts[hiBucket]);
    for (float v : values) {
        const std::uint32_t b = orderKey(v) >> 16;
        // When both ranks share a bucket, all its values land in inLo and inHi stays empty.
        if (b == loBucket) inLo.push_back(v);
        else if (b == hiBucket) inHi.push_back(v);
    }
    const auto at = [](std::vector<float> &list, std::size_t from, std::size_t rank) {
        std::nth_element(list.begin() + std::ptrdiff_t(from), list.begin() + std::ptrdiff_t(rank), list.end());
        return list[rank];
    };
    const float low = at(inLo, 0, lo - loBase);
    // The first selection left nothing smaller behind its rank, so the second search in the same
    // list can start there.
    const float high = hiBucket == loBucket ? at(inLo, lo - loBase, hi - loBase) : at(inHi, 0, hi - hiBase);
    return {low, high};
}
} // namespace

double depthBoxPercentile(std::vector<double> values, double q) {
    if (values.empty()) return 0.0;
    const std::size_t last = values.size() - 1;
    // The min keeps a q above 1 on the largest value; q must not be negative.
    const std::size_t index = std::min(last, static_cast<std::size_t>(std::floor(static_cast<double>(last) * q)));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index), values.end());
    return values[index];
}

double depthBoxSceneScale(const DepthBox3D &box) {
    const DepthBoxPoint s = box.size();
    // A box of 300 x 400 x 0 gives 250.
    return std::max(0.5 * std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z), 50.0);
}

std::optional<DepthBoxFit> fitDepthBoxToCloud(const tarNel::ColorCloudPtr &cloud) {
    if (!cloud || cloud->points.empty()) return std::nullopt;
    const std::size_t n = cloud->points.size();
    // Rounding up keeps the sample within the limit: 250000 points give stride 3 and 83334
    // samples.
    const std::size_t stride = std::max<std::size_t>(1, (n + kMaxSampledPoints - 1) / kMaxSampledPoints);
    std::vector<float> xs, ys, zs;
    const std::size_t expected = n / stride + 1;
    xs.reserve(expected);
    ys.reserve(expected);
    zs.reserve(expected);
    for (std::size_t i = 0; i < n; i += stride) {
        const pcl::PointXYZRGB &p = cloud->points[i];
        // One bad coordinate drops the whole point, so the three lists stay equally long and
        // `last` fits each of them.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        if (p.x == 0.0f && p.y == 0.0f && p.z == 0.0f) continue;
        xs.push_back(p.x);
        ys.push_back(p.y);
        zs.push_back(p.z);
    }
    if (xs.empty()) return std::nullopt;

    DepthBoxFit fit;
    const std::size_t last = xs.size() - 1;
    const auto index = [last](double q) {
        return std::min(last, static_cast<std::size_t>(std::floor(static_cast<double>(last) * q)));
    };
    const auto axis = [&](const std::vector<float> &values, double &lo, double &hi) {
        const auto [low, high] = valuesAtRanks(values, index(kLowerQuantile), index(kUpperQuantile));
        lo = low;
        hi = high;
        // An axis from 100 to 1100 becomes 60 to 1140; a flat one with extent 10 still gets 2 on
        // both sides.
        const double margin = 0.04 * std::max(hi - lo, 50.0);
        lo -= margin;
        hi += margin;
    };
    axis(xs, fit.box.minX, fit.box.maxX);
    axis(ys, fit.box.minY, fit.box.maxY);
    axis(zs, fit.box.minZ, fit.box.maxZ);
    fit.sceneScale = depthBoxSceneScale(fit.box);
    return fit;
}
