// The ground fit at 0.3, 1 and 4 million points against its floor: 200 plain passes of one dot product per point
// over the same points (what the sampling must at least cost). Report the ratio of the two.
#include "calibration/GroundFit.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace rq6ui;

namespace {

GroundPointSet floorScene(std::size_t n) {
    GroundPointSet set;
    set.points.reserve(n);
    const std::size_t side = std::size_t(std::sqrt(double(n)));
    for (std::size_t i = 0; i < n; ++i) {
        const double x = double(i % side) * 2.0 - double(side), y = double(i / side) * 2.0 - double(side);
        // Every fifth point is clutter well above the floor.
        const double z = i % 5 == 0 ? -600.0 + double(i % 97) * 3.0 : -1500.0 + 0.05 * y;
        set.points.push_back({{x, y, z}});
    }
    return set;
}

void BM_GroundFit(benchmark::State &state) {
    const GroundPointSet set = floorScene(std::size_t(state.range(0)));
    for (auto _ : state) {
        std::vector<float> pose;
        GroundFitStats stats;
        QString error;
        benchmark::DoNotOptimize(fitGroundPlaneInPoints(set, 0, 0, pose, stats, error));
    }
}

void BM_PlainDotPasses(benchmark::State &state) {
    const GroundPointSet set = floorScene(std::size_t(state.range(0)));
    for (auto _ : state) {
        std::size_t count = 0;
        for (int pass = 0; pass < 200; ++pass) {
            const double u[3] = {0.0, 0.01 * pass, 1.0};
            for (const GroundPoint &p : set.points)
                count += std::fabs(u[0] * p[0] + u[1] * p[1] + u[2] * p[2] + 1500.0) < 5.0 ? 1 : 0;
        }
        benchmark::DoNotOptimize(count);
    }
}

} // namespace

BENCHMARK(BM_GroundFit)->Arg(300000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainDotPasses)->Arg(300000)->Arg(1000000)->Arg(4000000)->Unit(benchmark::kMillisecond);
