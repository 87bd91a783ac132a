// Cloud building against the plainest possible conversion: one thread copying every point into six floats. Each
// build row carries `x_loop`, its time over the loop's time for the same cloud (run first).
#include "SceneCloud.h"

#include "live/render/CloudBuild.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <vector>

namespace {

// Kept between calls because the library may enter a benchmark function several times while it
// settles the iteration count.
std::map<std::size_t, std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>>> g_clouds;
// Mean seconds per pass of the plain loop by cloud size, written by plainLoop and read by build.
std::map<std::size_t, double> g_loopSeconds;

const std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>> &cloudOf(std::size_t points) {
    auto &cloud = g_clouds[points];
    if (!cloud) cloud = sceneCloud(points);
    return cloud;
}

// Keeps its own clock beside the library's, because build needs the result as a number.
void plainLoop(benchmark::State &state, std::size_t points) {
    const auto &cloud = cloudOf(points);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<float> vertices;
        // Six floats per point are reserved up front, so the loop never pays for regrowing the
        // vector.
        vertices.reserve(6 * cloud->size());
        for (const auto &p : cloud->points)
            vertices.insert(vertices.end(), {p.x, p.y, p.z, p.r / 255.0f, p.g / 255.0f, p.b / 255.0f});
        benchmark::DoNotOptimize(vertices.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // A later call with more iterations overwrites the earlier estimate.
    g_loopSeconds[points] = seconds / double(state.iterations());
    state.SetItemsProcessed(std::int64_t(state.iterations() * points));
}

void build(benchmark::State &state, std::size_t points, int leaf, unsigned workers) {
    const auto &cloud = cloudOf(points);
    // Lives across iterations, unlike the vector in plainLoop, which is new each time.
    CloudBuild out;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        buildCloudVertices(cloud, leaf, workers, out);
        benchmark::DoNotOptimize(out.vertices.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetItemsProcessed(std::int64_t(state.iterations() * points));
    state.counters["vertices"] = out.vertexCount;
    state.counters["ms"] = seconds / double(state.iterations()) * 1000;
    // Below 1 the build beats the loop: 5 ms against 10 ms gives 0.5. Using count avoids inserting
    // a zero divisor when the loop was filtered out.
    if (g_loopSeconds.count(points)) state.counters["x_loop"] = seconds / double(state.iterations()) / g_loopSeconds[points];
}

// Registered in this order so that every size's loop runs before its builds.
const bool registered = [] {
    // Runs during static initialisation, before main. Each size gets one loop and eight builds,
    // two leaf values times four worker counts.
    for (std::size_t points : {300000, 1300000, 2000000, 10000000}) {
        char size[16];
        // One decimal suffices to tell the sizes apart: 300000 becomes "0.3M" and 10000000 becomes
        // "10.0M".
        std::snprintf(size, sizeof size, "%.1fM", double(points) / 1e6);
        benchmark::RegisterBenchmark((std::string("plain_loop/") + size).c_str(), plainLoop, points)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        for (int leaf : {30, 0})
            for (unsigned workers : {1u, 2u, 4u, 8u})
                benchmark::RegisterBenchmark(
                    (std::string("build/") + size + "/leaf" + std::to_string(leaf) + "/workers" + std::to_string(workers)).c_str(),
                    build, points, leaf, workers)
                    ->Unit(benchmark::kMillisecond)
                    ->UseRealTime();
    }
    return true;
}();

} // namespace
