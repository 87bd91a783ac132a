// The neighbourhood searches of the detection chain on its real input: a generated 1280 x 1024 frame (plate at 2 m
// tilted 30 degrees, floor, wall, 1 mm noise) after the 2 mm voxel grid. Dorasel against plain PCL in the same run,
// on 1 and 4 threads, and against Open3D timed in its own /usr/bin/python3 process on the same points (Debian's
// python3-open3d; skipped with a note when it is missing).
//
// Run from the build tree, each reference once:  bench/trivance_search_bench --benchmark_repetitions=3
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <omp.h>
#include <opencv2/core.hpp>
#include <pcl/features/normal_3d_omp.h>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/io/pcd_io.h>
#include <pcl/search/kdtree.h>
#include <pcl/segmentation/extract_clusters.h>

#include <pcl/common/transforms.h>
#include "PlainIcp.h"

#include "BoardGenerator.h"
#include "SyntheticClouds.h"
#include "pointcloud/CloudHelpers.h"
#include "pointcloud/Fitting.h"
#include "QuietStdout.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/Filters.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/OutlierFilters.h"

// Heap bytes in use and their peak, counted in the global allocation functions (containers of the library and of
// PCL; Eigen's aligned blocks bypass them).
namespace {
// Compares clustering, outlier filtering, normal estimation and ICP between the tarNel functions,
// PCL and Open3D, and measures the heap growth of the parallel clustering. The inputs come from
// chainInput and icpViews, which build their clouds once and share them, so the implementations
// see the same points. The replaced allocation operators keep liveBytes and peakBytes for the
// whole process and all its threads, and BM_ClusterMemory_Parallel resets the peak before each
// call. Open3D runs in a child process that gets its clouds as files and reports its times as
// text.
std::atomic<long long> liveBytes{0}, peakBytes{0};

// Turns a failed allocation into the bad_alloc that operator new must throw, then adds the block's
// usable size. That size can be read again from the pointer at release, so no header has to be
// stored with the block.
void *counted(void *p) {
    if (!p) throw std::bad_alloc();
    const long long now = liveBytes += static_cast<long long>(malloc_usable_size(p));
    long long peak = peakBytes.load();
    // When the exchange fails, it loads the current peak into `peak`. The loop then ends as soon
    // as another thread has recorded a value at least as high, so the peak is never lowered here.
    while (now > peak && !peakBytes.compare_exchange_weak(peak, now)) {
    }
    return p;
}

void uncounted(void *p) {
    // Deleting a null pointer is allowed and must leave the counter alone. The usable size is read
    // before the free, while the block still exists.
    if (!p) return;
    liveBytes -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

// malloc(0) may return null, which counted would take for exhausted memory, so an empty request
// asks for one byte.
void *operator new(std::size_t size) { return counted(std::malloc(size ? size : 1)); }
void *operator new[](std::size_t size) { return counted(std::malloc(size ? size : 1)); }
// aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
// bytes at alignment 64 become (100 + 63) & ~63 = 128. The mask works because alignments are
// powers of two.
void *operator new(std::size_t size, std::align_val_t align) {
    return counted(std::aligned_alloc(static_cast<std::size_t>(align),
                                      (size + static_cast<std::size_t>(align) - 1) & ~(static_cast<std::size_t>(align) - 1)));
}
void operator delete(void *p) noexcept { uncounted(p); }
void operator delete[](void *p) noexcept { uncounted(p); }
// The sized forms ignore the size they are given. uncounted must subtract the usable size that
// counted added, which can be larger than the size requested.
void operator delete(void *p, std::size_t) noexcept { uncounted(p); }
void operator delete[](void *p, std::size_t) noexcept { uncounted(p); }
void operator delete(void *p, std::align_val_t) noexcept { uncounted(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { uncounted(p); }

namespace {

constexpr float kTolerance = 50.f; // the detection chain's default
// BM_FilterThenNormals takes normals over kNormalK neighbours from lists gathered with kMeanK, so
// check that path before changing only one of the two.
constexpr int kMeanK = 24;
constexpr int kNormalK = 24;

// The first caller pays for rendering and thinning. Benchmarks fetch the cloud before their loop
// to keep that cost out of the timing.
const tarNel::ColorCloudPtr &chainInput() {
    static const tarNel::ColorCloudPtr cloud = [] {
        boardgen::Scene scene;
        scene.plate_pose = boardgen::facingPose(2000.0f, 30.0f, 60.0f, 15.0f);
        const auto frame = boardgen::render(scene, boardgen::DepthCamera::withFieldOfView(1280, 1024, 65.0f),
                                            Eigen::Isometry3f::Identity(), 3);
        auto thinned = std::make_shared<tarNel::ColorCloud>();
        tarNel::voxelFilter(frame.cloud, *thinned, 2.f);
        return thinned;
    }();
    return cloud;
}

// Sets both OpenCV's and OpenMP's thread counts. They hold for the whole process and are not put
// back, so a benchmark that depends on a thread count has to set its own.
void setThreads(int threads) {
    cv::setNumThreads(threads);
    omp_set_num_threads(threads);
}


void countPoints(benchmark::State &state) { state.counters["points"] = static_cast<double>(chainInput()->size()); }

void BM_Cluster_Dorasel(benchmark::State &state) {
    const auto &cloud = chainInput();
    tarNel::ClusterList clusters;
    QuietStdout quiet;
    for (auto _ : state) tarNel::euclideanCluster(cloud, clusters, kTolerance, 1, 0, {});
    state.counters["clusters"] = static_cast<double>(clusters.size());
    countPoints(state);
}

void BM_Cluster_Pcl(benchmark::State &state) {
    const auto &cloud = chainInput();
    tarNel::ClusterList clusters;
    for (auto _ : state) {
        clusters.clear();
        pcl::EuclideanClusterExtraction<pcl::PointXYZRGB> extraction;
        extraction.setClusterTolerance(kTolerance);
        extraction.setMinClusterSize(1);
        // With a minimum of 1 and the whole cloud as the maximum, PCL drops no cluster for its
        // size, and the cluster count covers single points too.
        extraction.setMaxClusterSize(static_cast<pcl::uindex_t>(cloud->size()));
        extraction.setSearchMethod(std::make_shared<pcl::search::KdTree<pcl::PointXYZRGB>>(true));
        extraction.setInputCloud(cloud);
        extraction.extract(clusters);
    }
    state.counters["clusters"] = static_cast<double>(clusters.size());
    countPoints(state);
}

// Peak heap growth over the call, against the cloud's own size.
void BM_ClusterMemory_Parallel(benchmark::State &state) {
    const auto &cloud = chainInput();
    tarNel::ClusterList clusters;
    long long growth = 0;
    for (auto _ : state) {
        // The previous pass's clusters are released before the baseline is read, so each pass is
        // charged for the clusters it returns. The peak is then lowered to that baseline;
        // otherwise an earlier, higher peak would be reported as growth of this call.
        clusters = {};
        const long long before = liveBytes.load();
        peakBytes = before;
        tarNel::parallel_euclideanCluster(cloud, clusters, kTolerance, 1, 0, {});
        growth = std::max(growth, peakBytes.load() - before);
    }
    state.counters["peak_growth_MB"] = static_cast<double>(growth) / (1024.0 * 1024.0);
    state.counters["cloud_MB"] = static_cast<double>(cloud->size() * sizeof(pcl::PointXYZRGB)) / (1024.0 * 1024.0);
    countPoints(state);
}

void BM_Statistical_Dorasel(benchmark::State &state) {
    setThreads(static_cast<int>(state.range(0)));
    const auto &cloud = chainInput();
    tarNel::IndexVector kept;
    for (auto _ : state) tarNel::statisticalFilter(cloud, kMeanK, 1.f, kept, {});
    state.counters["kept"] = static_cast<double>(kept.size());
    countPoints(state);
}

void BM_Statistical_Pcl(benchmark::State &state) {
    const auto &cloud = chainInput();
    pcl::Indices kept;
    for (auto _ : state) {
        pcl::StatisticalOutlierRemoval<pcl::PointXYZRGB> filter;
        filter.setMeanK(kMeanK);
        filter.setStddevMulThresh(1.0);
        filter.setInputCloud(cloud);
        filter.filter(kept);
    }
    state.counters["kept"] = static_cast<double>(kept.size());
    countPoints(state);
}

void BM_Normals_Dorasel(benchmark::State &state) {
    setThreads(static_cast<int>(state.range(0)));
    const auto &cloud = chainInput();
    tarNel::NormalCloud normals;
    for (auto _ : state) tarNel::computeNormals(cloud, normals, 0.f, kNormalK);
    countPoints(state);
}

void BM_Normals_Pcl(benchmark::State &state) {
    const int threads = static_cast<int>(state.range(0));
    const auto &cloud = chainInput();
    auto xyz = std::make_shared<pcl::PointCloud<pcl::PointXYZ>>();
    // The colours are dropped before the loop, so the conversion is not part of PCL's time.
    pcl::copyPointCloud(*cloud, *xyz);
    pcl::PointCloud<pcl::Normal> normals;
    for (auto _ : state) {
        pcl::NormalEstimationOMP<pcl::PointXYZ, pcl::Normal> estimator(static_cast<unsigned>(threads));
        estimator.setInputCloud(xyz);
        estimator.setKSearch(kNormalK);
        estimator.compute(normals);
    }
    countPoints(state);
}

// The chain's two filters in a row: the statistical filter, then the normals of what it kept. Arg 0 is the thread
// count; arg 1 chooses the normals from the filter's own neighbour lists (1) or from a search of their own (0).
void BM_FilterThenNormals(benchmark::State &state) {
    setThreads(static_cast<int>(state.range(0)));
    const bool shared = state.range(1) != 0;
    const auto &cloud = chainInput();
    tarNel::IndexVector kept;
    tarNel::NeighbourLists lists;
    tarNel::NormalCloud normals;
    auto filtered = std::make_shared<tarNel::ColorCloud>();
    for (auto _ : state) {
        if (shared)
            tarNel::statisticalFilter(cloud, kMeanK, 1.f, kept, lists);
        else
            tarNel::statisticalFilter(cloud, kMeanK, 1.f, kept, {});
        // Point i of `filtered` is point kept[i] of `cloud`. The shared variant needs `kept` for
        // this link, because the lists were gathered on the unfiltered cloud. Both variants pay
        // for this copy, so the rows differ only in how the neighbours are obtained.
        pcl::copyPointCloud(*cloud, kept, *filtered);
        if (shared)
            tarNel::computeNormals(filtered, normals, kNormalK, kept, lists);
        else
            tarNel::computeNormals(filtered, normals, 0.f, kNormalK);
    }
    countPoints(state);
}

// Two views of a 0.3 M-point floor with boxes: alternate points, the second set moved by a small rotation and shift.
struct Views {
    tarNel::ColorCloudPtr source, target;
};
const Views &icpViews() {
    static const Views views = [] {
        const auto scene = synthetic::floorWithBoxes(600000, 21);
        Views v{std::make_shared<tarNel::ColorCloud>(), std::make_shared<tarNel::ColorCloud>()};
        tarNel::ColorCloud moved;
        // Even indices go to the target and odd ones to the source, so the views show the same
        // surfaces without sharing samples. ICP has to match neighbouring points, not exact
        // copies.
        for (std::size_t i = 0; i < scene->size(); ++i) (i % 2 ? moved : *v.target).push_back((*scene)[i]);
        Eigen::Affine3f offset = Eigen::Affine3f::Identity();
        offset.linear() = tarNel::fromEulers(0.01f, -0.015f, 0.02f);
        offset.translation() = Eigen::Vector3f(8, -5, 3);
        // The offset is applied to the source, so aligning it with the target means finding the
        // inverse of this transform. The shift alone is about 9.9 long, against a match distance
        // of 40.
        pcl::transformPointCloud(moved, *v.source, offset);
        return v;
    }();
    return views;
}
// All three ICP rows use this iteration limit and the distance below; Open3D receives them as text
// in its script.
constexpr int kIcpIterations = 50;
constexpr float kIcpDistance = 40.f;

// Open3D's statistical outlier removal and normal estimation, timed inside its own python3 process on the same
// points, and its point-to-point ICP on the same two views; the process prints "sor", "normals" and "icp", each with
// the median of three runs in seconds.
std::map<std::string, double> open3dSeconds(int threads) {
    // Results are kept per thread count, even an empty one from a failed Python run. Repetitions
    // of BM_Open3D therefore report the first run's figures again without starting Python.
    static std::map<int, std::map<std::string, double>> cache;
    auto found = cache.find(threads);
    if (found != cache.end()) return found->second;
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
    char folder[] = "/tmp/searchbench.XXXXXX";
    std::map<std::string, double> seconds;
    if (!mkdtemp(folder)) return seconds;
    const std::string pcd = std::string(folder) + "/input.pcd";
    const std::string source = std::string(folder) + "/source.pcd", target = std::string(folder) + "/target.pcd";
    pcl::io::savePCDFileBinary(source, *icpViews().source);
    pcl::io::savePCDFileBinary(target, *icpViews().target);
    const std::string script = std::string(folder) + "/time.py";
    pcl::io::savePCDFileBinary(pcd, *chainInput());
    // The stream is a temporary that closes at the end of this statement, so the script is
    // completely written before Python starts. The neighbour counts are streamed in from the
    // constants above, which keeps Open3D on the same settings as the other rows.
    std::ofstream(script) << "import sys, time, statistics\n"
                             "import open3d as o3d\n"
                             "cloud = o3d.io.read_point_cloud(sys.argv[1])\n"
                             "def best(f):\n"
                             "    times = []\n"
                             "    for _ in range(3):\n"
                             "        start = time.perf_counter(); f(); times.append(time.perf_counter() - start)\n"
                             "    return statistics.median(times)\n"
                             "print('sor', best(lambda: cloud.remove_statistical_outlier(nb_neighbors="
                          << kMeanK
                          << ", std_ratio=1.0)))\n"
                             "print('normals', best(lambda: cloud.estimate_normals("
                             "o3d.geometry.KDTreeSearchParamKNN(knn="
                          << kNormalK
                          << "))))\n"
                             "source = o3d.io.read_point_cloud(sys.argv[2])\n"
                             "target = o3d.io.read_point_cloud(sys.argv[3])\n"
                             "reg = o3d.pipelines.registration\n"
                             "print('icp', best(lambda: reg.registration_icp(source, target, "
                          << kIcpDistance
                          << ", init=__import__('numpy').identity(4), "
                             "estimation_method=reg.TransformationEstimationPointToPoint(), "
                             "criteria=reg.ICPConvergenceCriteria(0.0, 0.0, "
                          << kIcpIterations << "))))\n";
    // The variable is set for the child only and before it starts, since OpenMP reads it at
    // start-up. The file order must match sys.argv[1] to [3] in the script.
    const std::string command = "OMP_NUM_THREADS=" + std::to_string(threads) + " /usr/bin/python3 " + script + " " + pcd + " " + source + " " + target;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (fgets(line, sizeof line, pipe)) {
            std::istringstream in(line);
            std::string name;
            double value = 0;
            // Only lines that begin with a word followed by a number are taken, such as "sor
            // 0.52"; other output is ignored.
            if (in >> name >> value) seconds[name] = value;
        }
        pclose(pipe);
    }
    std::remove(pcd.c_str());
    std::remove(source.c_str());
    std::remove(target.c_str());
    std::remove(script.c_str());
    // rmdir removes only an empty directory, so the four files have to go first.
    rmdir(folder);
    cache[threads] = seconds;
    return seconds;
}

void BM_Icp_Dorasel(benchmark::State &state) {
    setThreads(static_cast<int>(state.range(0)));
    const auto &v = icpViews();
    const tarNel::ICP_Param param{kIcpDistance, 0.f, 0.f, kIcpIterations};
    Eigen::Matrix4f found = Eigen::Matrix4f::Identity();
    float score = 0;
    QuietStdout quiet;
    for (auto _ : state)
        tarNel::icpMatch(v.source, v.target, param, found, score, std::make_shared<tarNel::ColorCloud>());
    state.counters["points"] = static_cast<double>(v.source->size());
}

void BM_Icp_Pcl(benchmark::State &state) {
    const auto &v = icpViews();
    tarNel::ColorCloud aligned;
    // The same distance, zeros and iteration limit as in BM_Icp_Dorasel; change both together to
    // keep the rows comparable.
    const rq6test::PlainIcpSettings settings{kIcpDistance, 0.0, 0.0, kIcpIterations};
    for (auto _ : state) rq6test::plainIcp(v.source, v.target, settings, aligned);
    state.counters["points"] = static_cast<double>(v.source->size());
}

void BM_Open3D(benchmark::State &state) {
    const int threads = static_cast<int>(state.range(0));
    std::map<std::string, double> seconds;
    // This row's own time includes writing the files, starting Python and three runs of each step,
    // and possibly building the clouds. The figures to compare are the counters.
    for (auto _ : state) seconds = open3dSeconds(threads);
    // Fewer than three entries means that Python, the module or one of the steps failed; the row
    // is then skipped instead of showing a zero time.
    if (seconds.size() != 3) {
        state.SkipWithError("python3-open3d not available");
        return;
    }
    state.counters["sor_ms"] = seconds["sor"] * 1000.0;
    state.counters["normals_ms"] = seconds["normals"] * 1000.0;
    state.counters["icp_ms"] = seconds["icp"] * 1000.0;
    countPoints(state);
}

} // namespace

BENCHMARK(BM_Cluster_Dorasel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Cluster_Pcl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ClusterMemory_Parallel)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Statistical_Dorasel)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Statistical_Pcl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Normals_Dorasel)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
// Each pair is the thread count and the shared-lists switch, so every thread count gets one row
// with separate searches and one with shared lists.
BENCHMARK(BM_FilterThenNormals)->Args({1, 0})->Args({1, 1})->Args({4, 0})->Args({4, 1})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Normals_Pcl)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Icp_Dorasel)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Icp_Pcl)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Open3D)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
