// The merged preview of the multi-camera calibration dialog for 2, 4 and 6 cameras of 1280 x 720 (a tenth of the
// pixels without depth), against pcl::transformPointCloud per camera plus concatenation of the same clouds (the
// reference, same run). BM_MergedPreviewCloud is the cloud alone; BM_MergedPreviewDialog the dialog's whole GUI-thread
// rebuild (offscreen, so the engine is the label without 3D). Report the ratio to the reference per camera count.
#include "calibration/CalibrationPreview.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"

#include <pcl/common/io.h>
#include <pcl/common/transforms.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <Eigen/Geometry>

#include <QApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cmath>
#include <limits>

using namespace rq6ui;

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

// Freed clouds stay with the process: both sides then reuse their memory from one iteration to the next, and the
// figures measure the work rather than how quickly the kernel hands out fresh pages (slow on sandboxed machines).
[[maybe_unused]] const bool kKeepFreedMemory = [] {
    mallopt(M_MMAP_MAX, 0);
    mallopt(M_TRIM_THRESHOLD, -1);
    return true;
}();

QApplication &application() {
    static int argc = 1;
    static char name[] = "calibration_merged_preview_bench";
    static char *argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QApplication app(argc, argv);
    return app;
}

// An organised depth frame of a tilted wall; every tenth pixel has no depth (NaN or the origin, alternately).
tarNel::ColorCloudPtr depthFrame(int camera) {
    auto cloud = std::make_shared<tarNel::ColorCloud>(kWidth, kHeight);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int v = 0; v < kHeight; ++v) {
        for (int u = 0; u < kWidth; ++u) {
            pcl::PointXYZRGB &p = cloud->at(u, v);
            const int i = v * kWidth + u;
            if (i % 10 == 3) {
                p.x = p.y = p.z = (i / 10) % 2 ? nan : 0.0f;
                continue;
            }
            p.z = 1500.0f + 0.2f * float(u) + 30.0f * float(camera);
            p.x = (float(u) - kWidth / 2.0f) * p.z / 900.0f;
            p.y = (float(v) - kHeight / 2.0f) * p.z / 900.0f;
            p.r = p.g = p.b = 128;
        }
    }
    return cloud;
}

std::map<int, tarNel::ColorCloudPtr> frames(int cameras) {
    std::map<int, tarNel::ColorCloudPtr> out;
    for (int c = 0; c < cameras; ++c) out[c] = depthFrame(c);
    return out;
}

Eigen::Affine3f placement(int camera) {
    Eigen::Affine3f t = Eigen::Affine3f::Identity();
    t.translate(Eigen::Vector3f(400.0f * float(camera), -50.0f * float(camera), 20.0f));
    t.rotate(Eigen::AngleAxisf(0.1f * float(camera), Eigen::Vector3f(0.2f, 1.0f, 0.1f).normalized()));
    return t;
}

CalibrationMatrixMap placements(int cameras) {
    CalibrationMatrixMap out;
    for (int c = 0; c < cameras; ++c) {
        const Eigen::Matrix4f m = placement(c).matrix();
        CalibrationMatrix row{};
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) row[std::size_t(4 * r + k)] = m(r, k);
        out[c] = row;
    }
    return out;
}

void BM_MergedPreviewCloud(benchmark::State &state) {
    application();
    const int cameras = int(state.range(0));
    const auto clouds = frames(cameras);
    const auto matrices = placements(cameras);
    mergedPreviewCloud(clouds, matrices); // warms the heap, see kKeepFreedMemory
    for (auto _ : state) {
        tarNel::ColorCloudPtr merged = mergedPreviewCloud(clouds, matrices);
        benchmark::DoNotOptimize(merged->points.data());
    }
}
BENCHMARK(BM_MergedPreviewCloud)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MergedPreviewDialog(benchmark::State &state) {
    application();
    const int cameras = int(state.range(0));
    const auto clouds = frames(cameras);
    const auto matrices = placements(cameras);
    Rq6MultiCameraCalibrationDialog dialog;
    std::vector<CalibrationCameraEntry> entries;
    for (int c = 0; c < cameras; ++c) {
        CalibrationCameraEntry e;
        e.index = c;
        e.name = QStringLiteral("cam%1").arg(c);
        e.ip = QStringLiteral("10.0.0.%1").arg(c + 10);
        e.detail = e.ip;
        e.folderKey = e.name;
        entries.push_back(e);
    }
    dialog.setCameras(entries);
    dialog.setLatestClouds(clouds);
    if (dialog.currentClouds().size() != std::size_t(cameras)) state.SkipWithError("clouds not taken");
    dialog.setCurrentExtrinsics(matrices);
    for (auto _ : state) {
        // The dialog's rebuild runs each time the placements are handed over.
        dialog.setCurrentExtrinsics(matrices);
    }
}
BENCHMARK(BM_MergedPreviewDialog)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferenceTransformAndConcatenate(benchmark::State &state) {
    const int cameras = int(state.range(0));
    const auto clouds = frames(cameras);
    const auto placeAll = [&] {
        tarNel::ColorCloud merged;
        for (const auto &[index, cloud] : clouds) {
            tarNel::ColorCloud placed;
            pcl::transformPointCloud(*cloud, placed, placement(index));
            merged += placed;
        }
        return merged;
    };
    placeAll();
    for (auto _ : state) {
        tarNel::ColorCloud merged = placeAll();
        benchmark::DoNotOptimize(merged.points.data());
    }
}
BENCHMARK(BM_ReferenceTransformAndConcatenate)->Arg(2)->Arg(4)->Arg(6)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
