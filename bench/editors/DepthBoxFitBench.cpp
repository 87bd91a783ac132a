// The editor's fit box (strided sampling, a counting selection) against the obvious reference: every point, full sorts.
#include "editors/DepthBoxFit.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

tarNel::ColorCloudPtr randomCloud(std::size_t n) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->resize(n);
    // The fixed seed gives the same cloud in every run, so timings stay comparable.
    std::mt19937 rng(3);
    std::normal_distribution<float> d(0.0f, 400.0f);
    for (auto &p : cloud->points) p.x = d(rng), p.y = d(rng), p.z = 1500.0f + d(rng);
    return cloud;
}

// Both benchmarks get the same cloud for a given size. The returned reference stays valid when
// other sizes are added, because std::map does not move its entries.
const tarNel::ColorCloudPtr &cloudOf(std::size_t n) {
    static std::map<std::size_t, tarNel::ColorCloudPtr> clouds;
    auto &c = clouds[n];
    if (!c) c = randomCloud(n);
    return c;
}

// Every usable point, each axis fully sorted twice (once per percentile, as a copy each).
DepthBox3D fullSortFit(const tarNel::ColorCloud &cloud) {
    std::vector<double> axes[3];
    for (const auto &p : cloud.points) {
        // A point with one bad coordinate is dropped from all three axes; NaN would also break the
        // ordering std::sort relies on.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z)) continue;
        axes[0].push_back(p.x), axes[1].push_back(p.y), axes[2].push_back(p.z);
    }
    double out[6];
    for (int a = 0; a < 3; ++a) {
        for (int k = 0; k < 2; ++k) {
            std::vector<double> copy = axes[a];
            std::sort(copy.begin(), copy.end());
            // Needs at least one finite point, as size() - 1 is unsigned. For 300000 points the
            // ranks are 5999 and 293999. Slots run min, max per axis, so the upper y lands in
            // out[3].
            out[2 * a + k] = copy[std::size_t(std::floor((copy.size() - 1) * (k ? 0.98 : 0.02)))];
        }
    }
    DepthBox3D box;
    box.minX = out[0], box.maxX = out[1], box.minY = out[2], box.maxY = out[3], box.minZ = out[4], box.maxZ = out[5];
    return box;
}

void BM_FitBox(benchmark::State &state) {
    // Looked up outside the loop, which keeps generating the points out of the timing.
    const auto &cloud = cloudOf(std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(fitDepthBoxToCloud(cloud));
}

void BM_FullSortReference(benchmark::State &state) {
    const auto &cloud = cloudOf(std::size_t(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(fullSortFit(*cloud));
}

} // namespace

// Keep these sizes equal to those of the reference below, so that each row has its counterpart.
BENCHMARK(BM_FitBox)->Arg(300000)->Arg(1300000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullSortReference)->Arg(300000)->Arg(1300000)->Arg(4000000)->Unit(benchmark::kMillisecond);
