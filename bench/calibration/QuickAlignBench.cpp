// The GUI-thread quick alignment of one camera at 36,000 points (thinned to 18,000), against PCL's ICP with the
// same settings on the same 18,000 points prepared outside the timing (the reference, same run). The alignment runs
// the library's ICP loop (one tree over the target, searches from the previous match), so the ratio is that loop's
// gain less the price of the thinning and the copies.
#include "calibration/QuickAlignment.h"

#include <pcl/common/transforms.h>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include "PlainIcp.h"

#include <Eigen/Geometry>

#include <benchmark/benchmark.h>

#include <random>

namespace {

tarNel::ColorCloudPtr scene(std::size_t n) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    std::mt19937 random(3);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (std::size_t i = 0; i < n; ++i) {
        pcl::PointXYZRGB p;
        switch (i % 3) {
        case 0: p.x = -800 + 1600 * u(random); p.y = -600 + 1200 * u(random); p.z = 2000; break;
        case 1: p.x = -800; p.y = -600 + 1200 * u(random); p.z = 1200 + 800 * u(random); break;
        default: p.x = -800 + 1600 * u(random); p.y = 600; p.z = 1200 + 800 * u(random); break;
        }
        cloud->points.push_back(p);
    }
    cloud->width = static_cast<std::uint32_t>(cloud->points.size());
    cloud->height = 1;
    return cloud;
}

std::map<int, tarNel::ColorCloudPtr> pair() {
    const auto reference = scene(36000);
    Eigen::Affine3f moved = Eigen::Affine3f::Identity();
    moved.translate(Eigen::Vector3f(50, 0, 0));
    moved.rotate(Eigen::AngleAxisf(0.05f, Eigen::Vector3f::UnitY()));
    auto copy = std::make_shared<tarNel::ColorCloud>();
    pcl::transformPointCloud(*reference, *copy, moved);
    return {{0, reference}, {1, copy}};
}

void BM_QuickAlignOneCamera(benchmark::State &state) {
    const auto clouds = pair();
    for (auto _ : state) {
        rq6ui::CalibrationMatrixMap out;
        QString message;
        if (!rq6ui::quickAlignClouds(clouds, 0, out, message)) state.SkipWithError("not aligned");
    }
}
BENCHMARK(BM_QuickAlignOneCamera)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReferencePlainIcp(benchmark::State &state) {
    const auto clouds = pair();
    const auto target = rq6ui::thinCloudForAlignment(clouds.at(0));
    const auto source = rq6ui::thinCloudForAlignment(clouds.at(1));
    rq6test::PlainIcpSettings settings;
    settings.maxCorrespondenceDistance = 1200.0;
    settings.transformationEpsilon = 1e-6;
    settings.maxIterations = 80;
    for (auto _ : state) {
        pcl::PointCloud<pcl::PointXYZ> aligned;
        benchmark::DoNotOptimize(rq6test::plainIcp(source, target, settings, aligned).transform);
    }
}
BENCHMARK(BM_ReferencePlainIcp)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
