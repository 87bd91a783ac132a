// One projection of the ground calibration dialog rendered at 540 x 340 (three render per spin-box change), against
// filling an image of the same size. Report the ratio of the two.
#include "calibration/GroundCloudView.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QApplication>
#include <QImage>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace rq6ui;

namespace {

QApplication &application() {
    static int argc = 1;
    static char name[] = "ground_cloud_view_bench";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

tarNel::ColorCloudPtr floorCloud(int n) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    const int side = int(std::sqrt(double(n)));
    for (int i = 0; i < n; ++i) {
        pcl::PointXYZRGB p;
        p.x = float(i % side) * 4.0f;
        p.y = float(i / side) * 4.0f;
        p.z = -1500.0f + 0.02f * p.y;
        p.r = std::uint8_t(i);
        p.g = 120;
        p.b = 200;
        cloud->push_back(p);
    }
    return cloud;
}

void BM_RenderView(benchmark::State &state) {
    application();
    GroundCloudView view(GroundCloudView::Front);
    view.resize(540, 340);
    view.setCloud(floorCloud(int(state.range(0))));
    double angle = 0.0;
    for (auto _ : state) {
        angle += 0.1;
        view.setPreviewPose(0, 0, 0, angle, 0, 0); // marks the cached image stale
        benchmark::DoNotOptimize(view.grab());
    }
}

void BM_FillImage(benchmark::State &state) {
    QImage image(540, 340, QImage::Format_RGB32);
    int shade = 0;
    for (auto _ : state) {
        image.fill(qRgb(11, 18, ++shade & 0xff));
        benchmark::DoNotOptimize(image.constBits());
    }
}

} // namespace

BENCHMARK(BM_RenderView)->Arg(60000)->Arg(120000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillImage)->Unit(benchmark::kMillisecond);
