// depthFrameToColorCloud per frame against a plain loop that only turns pixels into points (no undistortion, no
// colour, no organised output). Each conversion row carries `x_loop`, its time over the loop's for the same size.
#include "live/FrameDecoding.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <vector>

using algPlatform::GrpcTypes::DepthFrame;
using algPlatform::GrpcTypes::RGBFrame;

namespace {

// Mean seconds per frame of the plain loop, keyed by image width alone, so two sizes of equal
// width would overwrite each other. plainLoop fills it and convert divides by it, so the loop's
// row has to run before the conversion rows of that size.
std::map<int, double> g_loopSeconds;

DepthFrame frameOf(int w, int h) {
    DepthFrame f;
    f.intr.width = w;
    f.intr.height = h;
    f.intr.fx = f.intr.fy = 0.9f * float(w);
    f.intr.cx = w / 2.0f;
    f.intr.cy = h / 2.0f;
    f.intr.dist = {-0.12f, 0.05f, 0.001f, -0.0015f, 0.01f};
    f.format = "depth16";
    std::vector<std::uint16_t> depth(std::size_t(w) * std::size_t(h));
    // Every 97th column is zero and the rest run from 1500 to 1899: row 1, column 398 gives 1500 +
    // 399 = 1899, and column 399 wraps back to 1500.
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < w; ++c) depth[std::size_t(r * w + c)] = std::uint16_t(c % 97 == 0 ? 0 : 1500 + (r + c) % 400);
    f.data.assign(reinterpret_cast<const char *>(depth.data()), depth.size() * 2);
    return f;
}

void plainLoop(benchmark::State &state, int w, int h) {
    const DepthFrame f = frameOf(w, h);
    const auto *d = reinterpret_cast<const std::uint16_t *>(f.data.data());
    double seconds = 0;
    // The clock stops before points is destroyed, so allocation and filling count but freeing does
    // not. convert times its cloud the same way, which keeps the ratio fair.
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::vector<float> points;
        points.reserve(std::size_t(w) * std::size_t(h) * 3);
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c) {
                const float z = d[r * w + c];
                points.insert(points.end(), {z * (c - f.intr.cx) / f.intr.fx, z * (r - f.intr.cy) / f.intr.fy, z});
            }
        benchmark::DoNotOptimize(points.data());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // The library may call this function several times while it settles the iteration count; each
    // call overwrites the entry, so the last one stands.
    g_loopSeconds[w] = seconds / double(state.iterations());
    state.counters["ms"] = g_loopSeconds[w] * 1000;
}

void convert(benchmark::State &state, int w, int h, bool colour) {
    const DepthFrame f = frameOf(w, h);
    RGBFrame rgb;
    rgb.intr = f.intr;
    rgb.intr.width = w / 2;
    rgb.intr.height = h / 2;
    rgb.format = "bgr8";
    // Three bytes per pixel at half the width and height: 640 x 480 depth gets 320 x 240 x 3 =
    // 230400 bytes.
    rgb.data.assign(std::size_t(w / 2) * std::size_t(h / 2) * 3, '\x50');
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto cloud = rq6ui::depthFrameToColorCloud(f, rgb, colour, colour);
        benchmark::DoNotOptimize(cloud.get());
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    const double perFrame = seconds / double(state.iterations());
    state.counters["ms"] = perFrame * 1000;
    // With the loop's row filtered out there is no entry, and the counter is left off instead of
    // dividing by a zero that operator[] would insert.
    if (g_loopSeconds.count(w)) state.counters["x_loop"] = perFrame / g_loopSeconds[w];
}

// The initialiser registers the rows before main starts. Benchmarks run in registration order by
// default, so the loop comes first for each size.
const bool registered = [] {
    for (const auto &[w, h] : {std::pair{640, 480}, std::pair{1280, 1024}}) {
        const std::string size = std::to_string(w) + "x" + std::to_string(h);
        benchmark::RegisterBenchmark(("BM_PlainLoop/" + size).c_str(), plainLoop, w, h)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DepthToCloud/" + size).c_str(), convert, w, h, false)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("BM_DepthToCloudColoured/" + size).c_str(), convert, w, h, true)
            ->Unit(benchmark::kMillisecond);
    }
    return true;
}();

} // namespace
