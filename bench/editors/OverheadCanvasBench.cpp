// The top view's display subset against PCL's VoxelGrid with the same leaf, and a full redraw of the point layer at
// 1280 x 720. Each subset row carries `x_voxelgrid`, its time over VoxelGrid's for the same cloud (run first); each
// redraw row carries `ms`.
#include "../live/SceneCloud.h"

#include "editors/OverheadCanvas.h"

#include <pcl/filters/voxel_grid.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>

namespace {

// Times the top view's point thinning and point drawing on generated scenes of three sizes. Each
// benchmark takes its input from sceneOf, which builds a scene at the first request for its size
// and keeps it, so building stays outside the timed loops. voxelGrid leaves its mean time per pass
// in g_voxelGridSeconds, and subset divides its own mean by that entry, so the two have to run in
// that order.
constexpr float kLeafMm = 5.0f;

struct Scene {
    std::shared_ptr<pcl::PointCloud<pcl::PointXYZRGB>> cloud;
    OverheadPointsPtr points;
};

std::map<std::size_t, Scene> g_scenes;
std::map<std::size_t, double> g_voxelGridSeconds;

// The scene as top-view points seen by one camera three metres above the middle.
const Scene &sceneOf(std::size_t count)
{
    // operator[] inserts an empty Scene for a new count, and the null cloud marks it as not yet
    // built. References into a std::map survive later insertions, so a returned scene stays valid
    // when other sizes are added.
    Scene &scene = g_scenes[count];
    if (!scene.cloud) {
        scene.cloud = sceneCloud(count);
        auto list = std::make_shared<OverheadPointList>();
        list->reserve(count);
        for (const auto &p : scene.cloud->points) {
            OverheadProfilePoint q;
            q.x = p.x;
            q.y = p.y;
            q.z = p.z;
            q.r = p.r;
            q.g = p.g;
            q.b = p.b;
            q.cameraZ = 3000;
            list->push_back(q);
        }
        scene.points = list;
    }
    return scene;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void voxelGrid(benchmark::State &state, std::size_t count)
{
    const Scene &scene = sceneOf(count);
    pcl::VoxelGrid<pcl::PointXYZRGB> grid;
    grid.setLeafSize(kLeafMm, kLeafMm, kLeafMm);
    pcl::PointCloud<pcl::PointXYZRGB> out;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        grid.setInputCloud(scene.cloud);
        grid.filter(out);
        benchmark::DoNotOptimize(out.points.data());
        seconds += secondsSince(start);
    }
    // The library may call this function several times while it settles on an iteration count;
    // each call overwrites the entry, so the last run gives the reference.
    g_voxelGridSeconds[count] = seconds / double(state.iterations());
    state.counters["kept"] = double(out.size());
}

void subset(benchmark::State &state, std::size_t count)
{
    const Scene &scene = sceneOf(count);
    std::vector<std::size_t> kept;
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        kept = overheadVoxelSubset(*scene.points, static_cast<int>(kLeafMm));
        benchmark::DoNotOptimize(kept.data());
        seconds += secondsSince(start);
    }
    state.counters["kept"] = double(kept.size());
    // Without a reference for this size, for example when a command-line filter leaves out the
    // voxelgrid row, the counter is omitted; operator[] would otherwise insert a zero divisor.
    if (g_voxelGridSeconds.count(count))
        state.counters["x_voxelgrid"] = seconds / double(state.iterations()) / g_voxelGridSeconds[count];
}

void redraw(benchmark::State &state, std::size_t count)
{
    const Scene &scene = sceneOf(count);
    const std::vector<std::size_t> all = overheadVoxelSubset(*scene.points, 0);
    // The extents start at 0, so the view includes the origin even if the cloud lies to one side
    // of it.
    double xMin = 0, xMax = 0, yMin = 0, yMax = 0;
    for (const OverheadProfilePoint &p : *scene.points) {
        xMin = std::min(xMin, p.x);
        xMax = std::max(xMax, p.x);
        yMin = std::min(yMin, p.y);
        yMax = std::max(yMax, p.y);
    }
    const QRectF view(xMin, yMin, xMax - xMin, yMax - yMin);
    // The view letter-boxed into 1280 x 720 as the canvas does it.
    const double scale = std::min(1280 / view.width(), 720 / view.height());
    // A view of 4000 x 3000 gets the scale min(0.32, 0.24) = 0.24, so the plot is 960 x 720 with
    // its left edge at (1280 - 960) / 2 = 160 and its top at 0.
    const QRectF plot((1280 - scale * view.width()) / 2, (720 - scale * view.height()) / 2, scale * view.width(),
                      scale * view.height());
    double seconds = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        QImage image = renderOverheadPointLayer(*scene.points, all, view, plot, QSize(1280, 720), 1.0, 2);
        benchmark::DoNotOptimize(image.constBits());
        seconds += secondsSince(start);
    }
    state.counters["ms"] = seconds / double(state.iterations()) * 1000;
}

const bool registered = [] {
    // For each size the voxelgrid row is registered before the subset row that divides by its
    // time.
    for (std::size_t count : {300000, 1300000, 4000000}) {
        char size[16];
        std::snprintf(size, sizeof size, "%.1fM", double(count) / 1e6);
        benchmark::RegisterBenchmark((std::string("voxelgrid/") + size).c_str(), voxelGrid, count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("subset/") + size).c_str(), subset, count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark((std::string("redraw_1280x720/") + size).c_str(), redraw, count)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return true;
}();

} // namespace
