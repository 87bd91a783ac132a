// ICP registration and plane extraction of Dorasel against the plain PCL classes configured the same way, on a floor
// with boxes of 0.3 M points. Each iteration runs both, in alternating order, so that both see the same machine state;
// the counters give the mean time of each and their ratio (below 1: Dorasel is faster).
//
// Run from the build tree: bench/dorasel_fitting_bench
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <iostream>
#include <limits>

#include <benchmark/benchmark.h>
#include <pcl/common/transforms.h>
#include "PlainIcp.h"
#include <pcl/sample_consensus/method_types.h>
#include <pcl/sample_consensus/model_types.h>
#include <pcl/segmentation/sac_segmentation.h>

#include "SyntheticClouds.h"
#include "pointcloud/CloudHelpers.h"
#include "pointcloud/Fitting.h"

namespace {

constexpr std::size_t kPoints = 300000;

const tarNel::ColorCloudPtr &target() {
    static const tarNel::ColorCloudPtr cloud = synthetic::floorWithBoxes(kPoints);
    return cloud;
}

// The target seen from a camera that moved a little: what ICP has to undo.
const tarNel::ColorCloudPtr &source() {
    static const tarNel::ColorCloudPtr cloud = [] {
        Eigen::Affine3f moved = Eigen::Affine3f::Identity();
        moved.linear() = tarNel::fromEulers(0.005f, -0.004f, 0.015f);
        moved.translation() = Eigen::Vector3f(15.f, -10.f, 6.f);
        auto out = std::make_shared<tarNel::ColorCloud>();
        pcl::transformPointCloud(*target(), *out, moved);
        return out;
    }();
    return cloud;
}

const tarNel::ICP_Param kIcp{60.f, 1e-6f, 1e-4f, 20};
constexpr float kPlaneThreshold = 5.f;
constexpr int kPlaneIterations = 100;

// icpMatch reports on standard output; keep it out of the table.
class QuietOutput {
public:
    QuietOutput()
        : saved_(dup(STDOUT_FILENO)) {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietOutput() {
        std::cout.flush();
        std::fflush(stdout);
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

struct IcpResult {
    Eigen::Matrix4f transform = Eigen::Matrix4f::Identity();
    float score = 0.f;
};

IcpResult doraselIcp() {
    IcpResult r;
    auto aligned = std::make_shared<tarNel::ColorCloud>();
    QuietOutput quiet;
    tarNel::icpMatch(source(), target(), kIcp, r.transform, r.score, aligned);
    return r;
}

// What a caller of plain PCL writes for the same answer: align, then the fitness score.
IcpResult pclIcp() {
    const rq6test::PlainIcpSettings settings{kIcp.max_correspondence_distance, kIcp.transformation_epsilon,
                                             kIcp.euclidean_fitness_epsilon, kIcp.max_iterations, true};
    tarNel::ColorCloud aligned;
    const rq6test::PlainIcpRun plain = rq6test::plainIcp(source(), target(), settings, aligned);
    IcpResult r;
    if (plain.converged) r.transform = plain.transform;
    r.score = static_cast<float>(plain.fitness);
    return r;
}

std::size_t doraselPlane() {
    pcl::PointIndices inliers;
    pcl::ModelCoefficients coefficients;
    tarNel::extractPlane(target(), kPlaneThreshold, kPlaneIterations, inliers, coefficients, nullptr);
    return inliers.indices.size();
}

std::size_t pclPlane() {
    pcl::SACSegmentation<pcl::PointXYZRGB> segmentation;
    segmentation.setOptimizeCoefficients(true);
    segmentation.setModelType(pcl::SACMODEL_PLANE);
    segmentation.setMethodType(pcl::SAC_LMEDS);
    segmentation.setDistanceThreshold(kPlaneThreshold);
    segmentation.setMaxIterations(kPlaneIterations);
    segmentation.setInputCloud(target());
    pcl::PointIndices inliers;
    pcl::ModelCoefficients coefficients;
    segmentation.segment(inliers, coefficients);
    return inliers.indices.size();
}

double secondsOf(const std::function<void()> &work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Times both sides in every iteration, swapping their order each time.
void compare(benchmark::State &state, const std::function<void()> &dorasel, const std::function<void()> &pcl) {
    double dorasel_s = 0, pcl_s = 0;
    bool dorasel_first = true;
    for (auto _ : state) {
        if (dorasel_first) {
            dorasel_s += secondsOf(dorasel);
            pcl_s += secondsOf(pcl);
        } else {
            pcl_s += secondsOf(pcl);
            dorasel_s += secondsOf(dorasel);
        }
        dorasel_first = !dorasel_first;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["Dorasel_ms"] = 1e3 * dorasel_s / n;
    state.counters["PCL_ms"] = 1e3 * pcl_s / n;
    state.counters["ratio"] = dorasel_s / pcl_s;
}

void BM_IcpMatch(benchmark::State &state) {
    const IcpResult a = doraselIcp(), b = pclIcp();
    if (!a.transform.isApprox(b.transform) || a.transform.isIdentity()) {
        state.SkipWithError("icpMatch and PCL disagree, or did not converge");
        return;
    }
    compare(
        state, [] { benchmark::DoNotOptimize(doraselIcp()); }, [] { benchmark::DoNotOptimize(pclIcp()); });
}

void BM_ExtractPlane(benchmark::State &state) {
    if (doraselPlane() != pclPlane()) {
        state.SkipWithError("extractPlane and PCL disagree");
        return;
    }
    compare(
        state, [] { benchmark::DoNotOptimize(doraselPlane()); }, [] { benchmark::DoNotOptimize(pclPlane()); });
}

} // namespace

BENCHMARK(BM_IcpMatch)->Name("icpMatch/0.3M")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(6);
BENCHMARK(BM_ExtractPlane)->Name("extractPlane/0.3M")->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);
