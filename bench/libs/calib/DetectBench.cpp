// BoardDetector::detect on a generated 1280 x 1024 depth frame (plate tilted 30 degrees, floor, wall, 1 mm noise),
// alone and on 8 threads with a detector each, against the 66 ms interval of the depth stream. The reference in the
// same run is the chain's first step done by plain PCL: a 2 mm voxel grid over the same frame. Over a whole room PCL
// refuses a 2 mm grid in one piece (its voxel index would overflow) and hands the cloud back unchanged, so the
// reference cuts the frame into slabs along x, each small enough for PCL, and grids each with PCL: the same voxels
// a single grid would give. ms_per_frame is wall time: for the parallel case, the wall time of 8 frames divided by 8.
// The single-detector cases also report each step of the chain (ms_<step>, as the detector timed it).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>

#include <opencv2/core.hpp>
#include <pcl/common/common.h>
#include <pcl/filters/voxel_grid.h>
#include "QuietLogger.h"

#include "BoardGenerator.h"
#include "calib/BoardDetector.h"
#include "calib/DetectParams.h"
#include "calib/Parallel.h"

namespace {

constexpr double kDepthIntervalMs = 66.0;

using calibbench::quietLogger;

const boardgen::Frame &frame() {
    static const boardgen::Frame f = [] {
        boardgen::Scene scene;
        scene.plate_pose = boardgen::facingPose(2000.0f, 30.0f, 60.0f, 15.0f);
        return boardgen::render(scene, boardgen::DepthCamera::withFieldOfView(1280, 1024, 65.0f),
                                Eigen::Isometry3f::Identity(), 3);
    }();
    return f;
}

const std::string &params() {
    static const std::string p = trivance::mergeDetectParams("{}").dump();
    return p;
}

using Clock = std::chrono::steady_clock;

// Wall time per frame over all iterations, and how many depth intervals of 66 ms one frame takes.
void report(benchmark::State &state, Clock::duration elapsed, double frames) {
    const double ms = std::chrono::duration<double, std::milli>(elapsed).count() / frames;
    state.counters["ms_per_frame"] = ms;
    state.counters["depth_intervals_per_frame"] = ms / kDepthIntervalMs;
    state.counters["points"] = static_cast<double>(frame().cloud->size());
}

// "ms_" and the stage's name with spaces as underscores: one counter per step of the chain.
std::string counterName(const std::string &stage) {
    std::string name = "ms_" + stage;
    std::replace(name.begin(), name.end(), ' ', '_');
    return name;
}

// A 2 mm voxel grid by plain PCL over slabs of the cloud along x, each within PCL's voxel index range; slab edges
// lie on the grid, so no voxel is split.
std::size_t voxelGridBySlabs(const pcl::PointCloud<pcl::PointXYZRGB>::Ptr &cloud, float leaf,
                             pcl::PointCloud<pcl::PointXYZRGB> &out) {
    Eigen::Vector4f lower, upper;
    pcl::getMinMax3D(*cloud, lower, upper);
    const double cross = (std::floor(upper[1] / leaf) - std::floor(lower[1] / leaf) + 2) *
                         (std::floor(upper[2] / leaf) - std::floor(lower[2] / leaf) + 2);
    const auto columns = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::numeric_limits<int>::max() / cross) - 2);
    const double first = std::floor(lower[0] / leaf);
    std::vector<pcl::IndicesPtr> slabs;
    for (std::size_t i = 0; i < cloud->size(); ++i) {
        const float x = (*cloud)[i].x;
        if (!std::isfinite(x) || !std::isfinite((*cloud)[i].y) || !std::isfinite((*cloud)[i].z)) continue;
        const auto slab = static_cast<std::size_t>((std::floor(x / leaf) - first) / static_cast<double>(columns));
        while (slabs.size() <= slab) slabs.push_back(std::make_shared<pcl::Indices>());
        slabs[slab]->push_back(static_cast<int>(i));
    }
    out.clear();
    pcl::PointCloud<pcl::PointXYZRGB> part;
    pcl::VoxelGrid<pcl::PointXYZRGB> grid;
    grid.setInputCloud(cloud);
    grid.setLeafSize(leaf, leaf, leaf);
    for (const pcl::IndicesPtr &slab : slabs) {
        if (slab->empty()) continue;
        grid.setIndices(slab);
        grid.filter(part);
        out += part;
    }
    return out.size();
}

void BM_VoxelGridReference(benchmark::State &state) {
    const auto cloud = frame().cloud;
    pcl::PointCloud<pcl::PointXYZRGB> out;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) benchmark::DoNotOptimize(voxelGridBySlabs(cloud, 2.0f, out));
    report(state, Clock::now() - start, static_cast<double>(state.iterations()));
    state.counters["kept"] = static_cast<double>(out.size());
}

// One detector, its library's loops on state.range(0) threads.
void BM_DetectSingle(benchmark::State &state) {
    quietLogger();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    trivance::BoardDetector detector;
    detector.updatePara(params());
    const auto cloud = frame().cloud;
    int found = 0;
    std::map<std::string, double> stages;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        found += detector.detect(cloud).found;
        for (const auto &[stage, ms] : detector.stage_ms) stages[stage] += ms;
    }
    const Clock::duration elapsed = Clock::now() - start;
    if (found != static_cast<int>(state.iterations())) state.SkipWithError("board not found");
    report(state, elapsed, static_cast<double>(state.iterations()));
    for (const auto &[stage, ms] : stages)
        state.counters[counterName(stage)] = ms / static_cast<double>(state.iterations());
    cv::setNumThreads(-1);
}

void BM_DetectParallel8(benchmark::State &state) {
    quietLogger();
    constexpr int kThreads = 8;
    const auto cloud = frame().cloud;
    std::atomic<int> found{0};
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        trivance::parallel::JoiningThreadGroup group;
        group.Spawn(kThreads, [&] {
            trivance::BoardDetector detector;
            detector.updatePara(params());
            found += detector.detect(cloud).found;
        });
    }
    const Clock::duration elapsed = Clock::now() - start;
    if (found.load() != kThreads * static_cast<int>(state.iterations())) state.SkipWithError("board not found");
    report(state, elapsed, static_cast<double>(state.iterations()) * kThreads);
}

BENCHMARK(BM_VoxelGridReference)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectSingle)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DetectParallel8)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
