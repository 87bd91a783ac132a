// Region wireframes: 200 slot-sized boxes and the capped worst case, against filling the same number of points
// into a cloud directly.
#include "pages/stock/PageUtilities.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <benchmark/benchmark.h>

namespace {

void BM_SlotWireframes(benchmark::State &state) {
    std::size_t points = 0;
    for (auto _ : state) {
        points = 0;
        for (int i = 0; i < 200; ++i) {
            const float x = float(i % 20) * 700.0f, y = float(i / 20) * 700.0f;
            points += rq6ui::makeBoxWireframeCloud({x, y, 0}, {x + 600, y + 600, 1200}, 5.0f, {255, 32, 64})->size();
        }
        benchmark::DoNotOptimize(points);
    }
    state.counters["points"] = double(points);
}

void BM_CappedWorstCase(benchmark::State &state) {
    for (auto _ : state)
        for (int i = 0; i < 5; ++i)
            benchmark::DoNotOptimize(
                rq6ui::makeBoxWireframeCloud({-1e30f, -1e30f, -1e30f}, {1e30f, 1e30f, 1e30f}, 5.0f, {0, 80, 255}));
}

// The reference: the same number of points pushed into one cloud without any edge arithmetic.
void BM_PlainFillReference(benchmark::State &state) {
    const std::size_t n = std::size_t(state.range(0));
    for (auto _ : state) {
        tarNel::ColorCloud cloud;
        cloud.points.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            pcl::PointXYZRGB p;
            p.x = float(i), p.y = 0, p.z = 0;
            cloud.points.push_back(p);
        }
        benchmark::DoNotOptimize(cloud.points.data());
    }
}

} // namespace

BENCHMARK(BM_SlotWireframes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CappedWorstCase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainFillReference)->Arg(200 * (4 * 121 + 4 * 121 + 4 * 241))->Arg(5 * 12 * 1000)->Unit(benchmark::kMillisecond);
