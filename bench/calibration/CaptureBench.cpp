// The GUI-thread part of one capture: four cameras of 1280 x 1024 points written as binary PCD into a new pose
// folder, against one plain QFile::write of the same number of bytes per camera (the reference, same run).
// Pose folders are removed outside the timing, so every round writes fresh files.
#include "calibration/CalibrationDataSet.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

constexpr int kCameras = 4;

std::map<int, tarNel::ColorCloudPtr> cameraClouds() {
    std::map<int, tarNel::ColorCloudPtr> clouds;
    for (int c = 0; c < kCameras; ++c) {
        auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>(1280, 1024);
        for (std::size_t i = 0; i < cloud->size(); ++i) {
            auto &p = (*cloud)[i];
            p.x = float(i % 1280);
            p.y = float(i / 1280);
            p.z = 1500.0f + float(i % 97);
            p.r = p.g = p.b = std::uint8_t(i);
        }
        clouds[c] = cloud;
    }
    return clouds;
}

void BM_CaptureFourCameras(benchmark::State &state) {
    const auto clouds = cameraClouds();
    const std::map<int, QString> folders = {{0, "c0"}, {1, "c1"}, {2, "c2"}, {3, "c3"}};
    QTemporaryDir dir;
    int pose = 0;
    for (auto _ : state) {
        const QString poseDir = QDir(dir.path()).filePath(rq6ui::poseFolderName(++pose));
        QDir().mkpath(poseDir);
        const auto outcome = rq6ui::writeCapture(poseDir, clouds, folders, "20260101_000000_000", rq6ui::binaryPcdWriter());
        if (outcome.saved != kCameras) state.SkipWithError("write failed");
        state.PauseTiming();
        QDir(poseDir).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_CaptureFourCameras)->Unit(benchmark::kMillisecond)->UseRealTime();

// Binary PCD stores x, y, z and the packed colour: 16 bytes a point. The reference writes as many bytes.
void BM_ReferenceQFileWrite(benchmark::State &state) {
    const auto clouds = cameraClouds();
    const QByteArray bytes(int(1280 * 1024 * 16), '\x5a');
    QTemporaryDir dir;
    int pose = 0;
    for (auto _ : state) {
        const QString poseDir = QDir(dir.path()).filePath(QString::number(++pose));
        for (const auto &[index, cloud] : clouds) {
            const QString camDir = QDir(poseDir).filePath(QString("c%1").arg(index));
            QDir().mkpath(camDir);
            QFile file(QDir(camDir).filePath("frame.bin"));
            file.open(QIODevice::WriteOnly);
            file.write(bytes);
        }
        state.PauseTiming();
        QDir(poseDir).removeRecursively();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ReferenceQFileWrite)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
