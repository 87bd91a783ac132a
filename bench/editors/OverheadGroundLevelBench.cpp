// Ground levelling of the top view against PCL's plane consensus (SACSegmentation, RANSAC, 320 iterations, the same
// inlier threshold) on the same samples of a tilted floor with crates. Goals: under 50 ms per call, and a levelled
// ground within 0.1 degrees of PCL's plane. Reports the time ratio and both planes' angles to the true floor.
#include "editors/OverheadGroundLevel.h"

#include <pcl/ModelCoefficients.h>
#include <pcl/point_types.h>
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/segmentation/sac_segmentation.h>

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <array>
#include <chrono>
#include <cmath>
#include <map>
#include <random>

namespace {

// Measures how fast and how exactly the ground plane of a generated, tilted floor is found, once
// by PCL and once by autoLevelOverheadGround. Both benchmarks share one cached scene per point
// count: PCL gets the thinned samples, the leveller the full point list. pclPlane stores its time
// and unit normal per count, and autoLevel compares itself with them afterwards, so main registers
// the PCL row first for each size.
constexpr double kPi = 3.14159265358979323846;
constexpr double kTiltX = 3.0, kTiltY = -2.0;

struct Scene {
    OverheadPointList points;
    pcl::PointCloud<pcl::PointXYZ>::Ptr samples{new pcl::PointCloud<pcl::PointXYZ>};
    double threshold = 2.0;
    double normal[3];
};

// A 4 m x 3 m floor tilted by (3, -2) degrees, 1 mm noise, 35 % of the points on crates up to 700 mm high.
const Scene &scene(std::size_t count)
{
    static std::map<std::size_t, Scene> scenes;
    auto found = scenes.find(count);
    if (found != scenes.end())
        return found->second;
    Scene &s = scenes[count];
    // The floor is z = 600 + x * sx + y * sy, so its upward normal is (-sx, -sy, 1) divided by its
    // length. Here sx is about -0.0349 and sy about -0.0524, which gives a normal near (0.0349,
    // 0.0523, 0.998).
    const double sx = std::tan(kTiltY * kPi / 180.0), sy = -std::tan(kTiltX * kPi / 180.0);
    const double length = std::sqrt(sx * sx + sy * sy + 1.0);
    s.normal[0] = -sx / length;
    s.normal[1] = -sy / length;
    s.normal[2] = 1.0 / length;
    // The fixed seed repeats the same cloud in every run, which keeps the angles comparable
    // between runs.
    std::mt19937 random(3);
    std::uniform_real_distribution<double> across(-2000.0, 2000.0), along(-1500.0, 1500.0), noise(-1.0, 1.0),
        unit(0.0, 1.0), crate(50.0, 700.0);
    s.points.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        OverheadProfilePoint p;
        p.x = across(random);
        p.y = along(random);
        p.z = 600.0 + p.x * sx + p.y * sy + (unit(random) < 0.35 ? crate(random) : noise(random));
        s.points.push_back(p);
    }
    // The same samples and threshold the leveller uses.
    const std::size_t step = std::max<std::size_t>(1, count / 40000);
    double low[3] = {1e300, 1e300, 1e300}, high[3] = {-1e300, -1e300, -1e300};
    for (std::size_t i = 0; i < count; i += step) {
        const OverheadProfilePoint &p = s.points[i];
        s.samples->push_back(pcl::PointXYZ(float(p.x), float(p.y), float(p.z)));
        const double v[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            low[k] = std::min(low[k], v[k]);
            high[k] = std::max(high[k], v[k]);
        }
    }
    const double dx = high[0] - low[0], dy = high[1] - low[1], dz = high[2] - low[2];
    // 0.4 % of the diagonal of the samples' bounding box, but at least 2 mm. This scene spans
    // about 4 x 3 x 1 m, a diagonal near 5.1 m, so the threshold is about 20 mm.
    s.threshold = std::max(0.004 * std::sqrt(dx * dx + dy * dy + dz * dz), 2.0);
    return s;
}

double angleDeg(const double a[3], const double b[3])
{
    // Both vectors must have unit length. The absolute value makes a normal and its opposite count
    // as the same plane, and the cap at 1 stops rounding from pushing acos out of its domain,
    // where it returns NaN.
    const double dot = std::abs(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    return std::acos(std::min(dot, 1.0)) * 180.0 / kPi;
}

std::map<std::size_t, double> g_pclSeconds;
std::map<std::size_t, std::array<double, 3>> g_pclNormal;

void pclPlane(benchmark::State &state, std::size_t count)
{
    const Scene &s = scene(count);
    pcl::SACSegmentation<pcl::PointXYZ> segmentation;
    segmentation.setModelType(pcl::SACMODEL_PLANE);
    segmentation.setMethodType(pcl::SAC_RANSAC);
    segmentation.setMaxIterations(320);
    segmentation.setDistanceThreshold(s.threshold);
    segmentation.setOptimizeCoefficients(false);
    segmentation.setInputCloud(s.samples);
    pcl::ModelCoefficients coefficients;
    pcl::PointIndices inliers;
    // The clock starts after the setup, so only the segment calls enter the mean.
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        segmentation.segment(inliers, coefficients);
        benchmark::DoNotOptimize(inliers.indices.data());
    }
    g_pclSeconds[count] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                          double(state.iterations());
    // The first three plane coefficients are the normal; it is scaled to unit length because
    // angleDeg does not divide by lengths.
    std::array<double, 3> n{coefficients.values[0], coefficients.values[1], coefficients.values[2]};
    const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    for (double &v : n)
        v /= length;
    g_pclNormal[count] = n;
    state.counters["deg_to_floor"] = angleDeg(n.data(), s.normal);
    state.counters["inliers"] = double(inliers.indices.size());
}

void autoLevel(benchmark::State &state, std::size_t count)
{
    const Scene &s = scene(count);
    OverheadViewCorrection c;
    QString message;
    bool levelled = false;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        levelled = autoLevelOverheadGround(s.points, c, message);
        benchmark::DoNotOptimize(c);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                           double(state.iterations());
    if (!levelled) {
        state.SkipWithError(message.toStdString().c_str());
        return;
    }
    // The ground normal that the correction turns upright: the third row of Ry(ry) * Rx(rx).
    const double rx = c.rx * kPi / 180.0, ry = c.ry * kPi / 180.0;
    // A rotation R turns n upright when R * n = (0, 0, 1), and then n is the third row of R. With
    // rx = 3 and ry = -2 this gives about (0.0349, 0.0523, 0.998), the normal of the generated
    // floor.
    const double normal[3] = {-std::sin(ry), std::sin(rx) * std::cos(ry), std::cos(rx) * std::cos(ry)};
    state.counters["ms"] = seconds * 1000.0;
    state.counters["deg_to_floor"] = angleDeg(normal, s.normal);
    // Both PCL comparisons are left out when pclPlane has not run for this count, as with a filter
    // that selects only the auto_level rows.
    if (g_pclSeconds.count(count)) {
        state.counters["x_pcl"] = seconds / g_pclSeconds[count];
        state.counters["deg_to_pcl"] = angleDeg(normal, g_pclNormal[count].data());
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    for (std::size_t count : {300000u, 1300000u, 3700000u}) {
        const std::string size = std::to_string(count / 1000) + "k";
        benchmark::RegisterBenchmark(("pcl_sac_plane/" + size).c_str(), pclPlane, count)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("auto_level/" + size).c_str(), autoLevel, count)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
