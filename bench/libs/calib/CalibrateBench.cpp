// trivance::calibrate on a generated data set of 4 cameras x 12 board poses x 3 frames (640 x 512 depth frames with
// floor, wall and 1 mm noise), with 1, 2, 4 and 8 detection threads. The call's two costs are timed apart: detection
// (scan, board detection in every frame and the per-camera medians) and optimisation (camera graph, chain and joint
// optimisation). The reference in the same run is the single-thread case: speedup is its detection time over this
// run's.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <sstream>

#include "QuietLogger.h"

#include "BoardRigs.h"
#include "calib/CalibStages.h"
#include "calib/DetectParams.h"

namespace {

using Clock = std::chrono::steady_clock;

using calibbench::quietLogger;

// Twelve placements, three in front of each camera, so that some are seen by all cameras and some by a few.
std::vector<calibtest::Placement> placements() {
    std::vector<calibtest::Placement> out;
    for (int a = 0; a < 4; ++a) {
        out.push_back({a, 1700.0f, 15.0f, 90.0f, 10.0f, {0.0f, 0.0f}});
        out.push_back({a, 1900.0f, 25.0f, 0.0f, -15.0f, {200.0f, -100.0f}});
        out.push_back({a, 1600.0f, 30.0f, 45.0f, 5.0f, {-250.0f, 100.0f}});
    }
    return out;
}

const std::string &dataSet() {
    static const std::string root = [] {
        const std::string dir = (std::filesystem::temp_directory_path() / "trivance-calibrate-bench").string();
        std::filesystem::remove_all(dir);
        boardgen::writeDataSet(
            dir, calibtest::boardRig({-30.0f, -10.0f, 10.0f, 30.0f}, placements(), boardgen::DepthCamera(), 3, 1.0f));
        return dir;
    }();
    return root;
}

std::map<int, double> &detectionSeconds() {
    static std::map<int, double> seconds;
    return seconds;
}

void BM_Calibrate(benchmark::State &state) {
    quietLogger();
    const std::string &root = dataSet();
    const nlohmann::json params = trivance::mergeDetectParams("{}");
    trivance::CalibOptions options;
    options.workers = static_cast<int>(state.range(0));
    double detect = 0.0, optimise = 0.0;
    int calibrated = 0;
    for (auto _ : state) {
        std::ostringstream progress;
        const Clock::time_point t0 = Clock::now();
        trivance::detail::DataSet data;
        trivance::CalibrationResult failure;
        if (!trivance::detail::scanAndDetect(root, params, options, trivance::detail::boardDetectorFactory(), progress,
                                             &data, &failure)) {
            state.SkipWithError(failure.error_msg.c_str());
            return;
        }
        const Clock::time_point t1 = Clock::now();
        trivance::detail::CameraGraph graph;
        if (!trivance::detail::buildCameraGraph(data, params, "", progress, &graph, &failure)) {
            state.SkipWithError(failure.error_msg.c_str());
            return;
        }
        trivance::detail::Extrinsics T = graph.T_cam_to_ref;
        double rms = 0.0;
        trivance::detail::jointOptimize(data, graph.calibrated, graph.ref, T, &rms, progress, {});
        const Clock::time_point t2 = Clock::now();
        detect += std::chrono::duration<double>(t1 - t0).count();
        optimise += std::chrono::duration<double>(t2 - t1).count();
        calibrated = 0;
        for (bool c : graph.calibrated) calibrated += c ? 1 : 0;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["detect_s"] = detect / n;
    state.counters["optimise_s"] = optimise / n;
    state.counters["total_s"] = (detect + optimise) / n;
    state.counters["calibrated_cameras"] = calibrated;
    detectionSeconds()[options.workers] = detect / n;
    if (detectionSeconds().count(1) != 0) state.counters["speedup_vs_1"] = detectionSeconds()[1] / (detect / n);
}

BENCHMARK(BM_Calibrate)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
