// Dorasel's filters, clustering and normals against the plain PCL classes doing the same work, on a floor with boxes
// and noise of 0.3 M and 1.3 M points. The parallel variants run on 1 and 4 OpenCV threads against their serial
// forms. At the end the ratios are printed beside their goals: wrappers within 10 % of PCL, parallel variants at
// least 3x faster than serial on 4 threads.
//
// Run from the build tree: OMP_NUM_THREADS=4 bench/dorasel_filters_bench
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <iostream>
#include <functional>
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <pcl/features/normal_3d_omp.h>
#include <pcl/filters/radius_outlier_removal.h>
#include <pcl/filters/statistical_outlier_removal.h>
#include <pcl/filters/voxel_grid.h>
#include <pcl/search/kdtree.h>
#include <pcl/segmentation/extract_clusters.h>

#include "QuietStdout.h"
#include "SyntheticClouds.h"
#include "pointcloud/Clustering.h"
#include "pointcloud/Filters.h"
#include "pointcloud/Neighbours.h"
#include "pointcloud/OutlierFilters.h"

using namespace tarNel;

namespace {

// The label goes into every benchmark name of that size; points is both the size asked of the
// generator and the cache key in sceneCloud.
struct Scene {
    const char *label;
    std::size_t points;
};
const Scene kScenes[] = {{"0.3M", 300000}, {"1.3M", 1300000}};

// Builds each size on first use and keeps it for the whole process, so all cases of one size work
// on the same cloud. A size whose cases are all filtered out is never generated. The returned
// reference stays valid when the other size is added, because std::map does not move its elements.
const ColorCloudPtr &sceneCloud(std::size_t points) {
    static std::map<std::size_t, ColorCloudPtr> clouds;
    // operator[] inserts a null pointer for a new size, which the next line takes as the sign to
    // build the cloud.
    auto &cloud = clouds[points];
    if (!cloud) cloud = synthetic::floorWithBoxes(points);
    return cloud;
}

// Settings scale with the floor's grid spacing so both sizes do comparable work per point.
struct Settings {
    float spacing;
    float leaf() const { return 4.f * spacing; }
    float radius() const { return 2.5f * spacing; }
    float tolerance() const { return 2.5f * spacing; }
};
// Spacing falls with the square root of the point count. For 300000 points, 0.79 * 300000 =
// 237000, its root is about 486.8 and the spacing about 4.11, giving a leaf of 16.4 and a radius
// of 10.3. For 1300000 points the spacing is about 1.97. The count must not be zero, as it ends up
// in the divisor.
Settings settingsFor(std::size_t points) {
    return {2000.f / std::sqrt(0.79f * static_cast<float>(points))};
}

// Shared by the rival cases of each filter, so a change here keeps both sides of a ratio on equal
// settings.
const int kMeanK = 20;
const float kStddevMul = 1.f;
const int kMinNeighbours = 5;
const int kMinCluster = 500;


// Registers one timed case. The body runs long after registerAll has returned, so the lambda
// captures name, threads, work and points by copy.
void registerCase(const std::string &name, int threads, std::function<void(const ColorCloudPtr &, Settings)> work,
                  std::size_t points) {
    // Wall time is what gets compared, since work done on other threads would not show in the main
    // thread's CPU time. The three repetitions are needed for the median that RatioReporter picks
    // up.
    benchmark::RegisterBenchmark(name.c_str(),
                                 [=](benchmark::State &state) {
                                     // Fetched before the loop, so generating the cloud is not
                                     // part of the measured time.
                                     const auto &cloud = sceneCloud(points);
                                     const auto settings = settingsFor(points);
                                     // This setting is process-wide, so every case sets it,
                                     // including the serial ones; otherwise a case would inherit
                                     // the 4 threads of the one before it. It does not govern
                                     // OpenMP threads.
                                     cv::setNumThreads(threads);
                                     for (auto _ : state) work(cloud, settings);
                                     // The generated size is reported, which need not equal the
                                     // number requested.
                                     state.counters["points"] = static_cast<double>(cloud->size());
                                 })
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(1.0)
        ->Repetitions(3)
        ->ReportAggregatesOnly(true);
}

// The names built here are looked up again in RatioReporter::Finalize, for example
// "radiusFilter/0.3M/PCL" or "parallel_radiusFilter/0.3M/threads:4". Rename a case in both places,
// or its ratio row silently disappears.
void registerAll() {
    for (const auto &scene : kScenes) {
        const std::string at = std::string("/") + scene.label;
        const auto n = scene.points;

        registerCase(
            "voxelFilter" + at + "/Dorasel", 1,
            [](const ColorCloudPtr &c, Settings s) {
                // The output is created inside the work on both sides, so allocating and freeing
                // it counts equally.
                ColorCloud out;
                benchmark::DoNotOptimize(voxelFilter(c, out, s.leaf()));
            },
            n);
        registerCase(
            "voxelFilter" + at + "/PCL", 1,
            [](const ColorCloudPtr &c, Settings s) {
                pcl::VoxelGrid<pcl::PointXYZRGB> grid;
                grid.setLeafSize(s.leaf(), s.leaf(), s.leaf());
                grid.setInputCloud(c);
                ColorCloud out;
                grid.filter(out);
                benchmark::DoNotOptimize(out.size());
            },
            n);

        registerCase(
            "statisticalFilter" + at + "/Dorasel", 1,
            [](const ColorCloudPtr &c, Settings) {
                IndexVector kept;
                statisticalFilter(c, kMeanK, kStddevMul, kept, {});
                benchmark::DoNotOptimize(kept.size());
            },
            n);
        registerCase(
            "statisticalFilter" + at + "/PCL", 1,
            [](const ColorCloudPtr &c, Settings) {
                pcl::StatisticalOutlierRemoval<pcl::PointXYZRGB> sor;
                sor.setMeanK(kMeanK);
                sor.setStddevMulThresh(kStddevMul);
                sor.setInputCloud(c);
                // Asking PCL for indices rather than a filtered cloud matches the index output of
                // statisticalFilter and leaves out the copying of points.
                pcl::Indices kept;
                sor.filter(kept);
                benchmark::DoNotOptimize(kept.size());
            },
            n);
        // One thread shows what the parallel form costs or gains by itself; four threads give the
        // figure held against the speed-up goal.
        for (int threads : {1, 4}) {
            registerCase(
                "parallel_statisticalFilter" + at + "/threads:" + std::to_string(threads), threads,
                [](const ColorCloudPtr &c, Settings) {
                    IndexVector kept;
                    parallel_statisticalFilter(c, kMeanK, kStddevMul, kept, {});
                    benchmark::DoNotOptimize(kept.size());
                },
                n);
        }

        registerCase(
            "radiusFilter" + at + "/Dorasel", 1,
            [](const ColorCloudPtr &c, Settings s) {
                IndexVector kept;
                radiusFilter(c, s.radius(), kMinNeighbours, kept, {});
                benchmark::DoNotOptimize(kept.size());
            },
            n);
        registerCase(
            "radiusFilter" + at + "/PCL", 1,
            [](const ColorCloudPtr &c, Settings s) {
                pcl::RadiusOutlierRemoval<pcl::PointXYZRGB> ror;
                ror.setRadiusSearch(s.radius());
                ror.setMinNeighborsInRadius(kMinNeighbours);
                ror.setInputCloud(c);
                pcl::Indices kept;
                ror.filter(kept);
                benchmark::DoNotOptimize(kept.size());
            },
            n);
        for (int threads : {1, 4}) {
            registerCase(
                "parallel_radiusFilter" + at + "/threads:" + std::to_string(threads), threads,
                [](const ColorCloudPtr &c, Settings s) {
                    IndexVector kept;
                    parallel_radiusFilter(c, s.radius(), kMinNeighbours, kept, {});
                    benchmark::DoNotOptimize(kept.size());
                },
                n);
        }

        registerCase(
            "euclideanCluster" + at + "/Dorasel", 1,
            [](const ColorCloudPtr &c, Settings s) {
                ClusterList clusters;
                // Declared after clusters, so it is destroyed first and standard output is back
                // before the iteration ends and the reporter prints.
                QuietStdout quiet;
                euclideanCluster(c, clusters, s.tolerance(), kMinCluster, 0, {});
                benchmark::DoNotOptimize(clusters.size());
            },
            n);
        registerCase(
            "euclideanCluster" + at + "/PCL", 1,
            [](const ColorCloudPtr &c, Settings s) {
                pcl::EuclideanClusterExtraction<pcl::PointXYZRGB> extraction;
                extraction.setClusterTolerance(s.tolerance());
                extraction.setMinClusterSize(kMinCluster);
                // With the whole cloud as the upper limit, no cluster can be dropped for being too
                // large; kMinCluster is the one size limit that bites.
                extraction.setMaxClusterSize(static_cast<int>(c->size()));
                // The argument true makes the tree return neighbours sorted by distance. The tree
                // is new in each iteration, so building it is timed too.
                extraction.setSearchMethod(std::make_shared<pcl::search::KdTree<pcl::PointXYZRGB>>(true));
                extraction.setInputCloud(c);
                std::vector<pcl::PointIndices> clusters;
                extraction.extract(clusters);
                benchmark::DoNotOptimize(clusters.size());
            },
            n);
        for (int threads : {1, 4}) {
            registerCase(
                "parallel_euclideanCluster" + at + "/threads:" + std::to_string(threads), threads,
                [](const ColorCloudPtr &c, Settings s) {
                    ClusterList clusters;
                    parallel_euclideanCluster(c, clusters, s.tolerance(), kMinCluster, 0, {});
                    benchmark::DoNotOptimize(clusters.size());
                },
                n);
        }

        registerCase(
            "computeNormals" + at + "/Dorasel", 1,
            [](const ColorCloudPtr &c, Settings) {
                NormalCloud normals;
                // The 10 has to stay equal to the setKSearch value in the PCL case below.
                computeNormals(c, normals, 0.f, 10);
                benchmark::DoNotOptimize(normals.size());
            },
            n);
        // The same work as the coloured overload: the copy to plain points, then PCL's estimator.
        registerCase(
            "computeNormals" + at + "/PCL", 1,
            [](const ColorCloudPtr &c, Settings) {
                auto xyz = std::make_shared<XyzCloud>();
                pcl::copyPointCloud(*c, *xyz);
                // Its threads come from OpenMP, not from the cv::setNumThreads call in
                // registerCase. No search tree is set, so PCL creates one during compute and that
                // time counts as well.
                pcl::NormalEstimationOMP<pcl::PointXYZ, pcl::Normal> estimator;
                estimator.setInputCloud(xyz);
                estimator.setKSearch(10);
                NormalCloud normals;
                estimator.compute(normals);
                benchmark::DoNotOptimize(normals.size());
            },
            n);
    }
}

// Prints the table as usual and, at the end, each measured ratio beside its goal.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colour is used on a terminal and dropped when the output goes to a file or pipe, which keeps
    // escape codes out of it.
    RatioReporter()
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

    // Stores the medians by the registered name, without the suffixes the library adds for
    // display, such as the one for real time. That is why Finalize can look them up with the plain
    // strings from registerAll.
    void ReportRuns(const std::vector<Run> &runs) override {
        // The median of the repetitions: the machine may be shared, and one slow run should not set the ratio.
        for (const auto &run : runs)
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median")
                times_[run.run_name.function_name] = run.GetAdjustedRealTime();
        // The base class prints the rows, so without this call the table would be missing.
        ConsoleReporter::ReportRuns(runs);
    }

    // The library calls this after the last benchmark, when times_ holds everything that ran.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-58s %8s   %s\n", "comparison", "ratio", "goal");
        for (const auto &scene : kScenes) {
            const std::string at = std::string("/") + scene.label;
            for (const char *f :
                 {"voxelFilter", "statisticalFilter", "radiusFilter", "euclideanCluster", "computeNormals"})
                ratio(std::string(f) + at + " Dorasel/PCL", f + at + "/Dorasel", f + at + "/PCL", "<= 1.10");
            // Here the serial time is divided by the parallel one, the reverse sense of the rows
            // above: a serial median of 900 ms and a parallel one of 300 ms give 3.00, and higher
            // is better.
            for (const char *f : {"statisticalFilter", "radiusFilter", "euclideanCluster"}) {
                const std::string parallel = std::string("parallel_") + f + at;
                ratio(parallel + " speed-up (4 threads)", f + at + "/Dorasel", parallel + "/threads:4", ">= 3.00");
                ratio(parallel + " speed-up (1 thread)", f + at + "/Dorasel", parallel + "/threads:1", "");
            }
        }
    }

private:
    void ratio(const std::string &label, const std::string &numerator, const std::string &denominator,
               const char *goal) {
        const auto a = times_.find(numerator), b = times_.find(denominator);
        // A case left out by a benchmark filter has no entry, so its row is skipped. The test for
        // a positive divisor comes last because b may be dereferenced only once it is known to
        // exist.
        if (a == times_.end() || b == times_.end() || b->second <= 0.0) return;
        std::printf("%-58s %8.2f   %s\n", label.c_str(), a->second / b->second, goal);
    }

    // Median wall time per iteration. Every case reports in milliseconds, so the unit cancels in
    // the ratios.
    std::map<std::string, double> times_;
};

} // namespace

// Registration must precede RunSpecifiedBenchmarks. Initialize takes the flags it knows out of
// argv, and whatever remains ends the program with status 1.
int main(int argc, char **argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
