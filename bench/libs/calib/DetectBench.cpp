// BoardDetector::detect on a generated 1280 x 1024 depth frame (plate tilted 30 degrees, floor, wall, 1 mm noise),
// alone and on 8 threads with a detector each, against the 66 ms interval of the depth stream. The reference in the
// same run is the chain's first step done by plain PCL: a 2 mm voxel grid over the same frame. (Over a whole room PCL
// refuses a 2 mm grid, its voxel index would overflow, and hands the cloud back unchanged; the chain then works on
// every point.) ms_per_frame is wall time: for the parallel case, the wall time of 8 frames divided by 8.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>

#include <opencv2/core.hpp>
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

void BM_VoxelGridReference(benchmark::State &state) {
    const auto cloud = frame().cloud;
    pcl::PointCloud<pcl::PointXYZRGB> out;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) {
        pcl::VoxelGrid<pcl::PointXYZRGB> grid;
        grid.setInputCloud(cloud);
        grid.setLeafSize(2.0f, 2.0f, 2.0f);
        grid.filter(out);
        benchmark::DoNotOptimize(out.size());
    }
    report(state, Clock::now() - start, static_cast<double>(state.iterations()));
}

// One detector, its library's loops on state.range(0) threads.
void BM_DetectSingle(benchmark::State &state) {
    quietLogger();
    cv::setNumThreads(static_cast<int>(state.range(0)));
    trivance::BoardDetector detector;
    detector.updatePara(params());
    const auto cloud = frame().cloud;
    int found = 0;
    const Clock::time_point start = Clock::now();
    for (auto _ : state) found += detector.detect(cloud).found;
    const Clock::duration elapsed = Clock::now() - start;
    if (found != static_cast<int>(state.iterations())) state.SkipWithError("board not found");
    report(state, elapsed, static_cast<double>(state.iterations()));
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
