// The hand-eye tool's two costs that users feel: the feed on every depth delivery while the tool is open (deep copy,
// point and colour images, preview) against a memcpy of the same points, and a detection click against the tag
// detector alone on the same grey image. Each reports its reference from the same run and the ratio.
#include "handeye/Brisklynx.h"
#include "handeye/HandEyeImages.h"
#include "handeye/HandEyeMarkers.h"
#include "live/FrameDecoding.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <apriltag/apriltag.h>
#include <apriltag/tag36h11.h>
#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

tarNel::ColorCloudPtr planeCloud(const cv::Mat &colour) {
    auto cloud = std::make_shared<tarNel::ColorCloud>();
    cloud->width = std::uint32_t(colour.cols);
    cloud->height = std::uint32_t(colour.rows);
    cloud->points.resize(std::size_t(colour.cols) * std::size_t(colour.rows));
    for (int v = 0; v < colour.rows; ++v)
        for (int u = 0; u < colour.cols; ++u) {
            pcl::PointXYZRGB &p = cloud->points[std::size_t(v) * std::size_t(colour.cols) + std::size_t(u)];
            p.z = 1000.0f;
            p.x = float(u - colour.cols / 2);
            p.y = float(v - colour.rows / 2);
            const cv::Vec3b bgr = colour.at<cv::Vec3b>(v, u);
            p.b = bgr[0];
            p.g = bgr[1];
            p.r = bgr[2];
        }
    return cloud;
}

// Four tags near the corners of a white image, 12 pixels a cell.
cv::Mat fourTags(int width, int height) {
    cv::Mat image(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    apriltag_family_t *family = tag36h11_create();
    const int cell = 12;
    const cv::Point places[] = {{200, 150}, {width - 320, 150}, {width - 320, height - 270}, {200, height - 270}};
    for (int id = 0; id < 4; ++id) {
        image_u8_t *tag = apriltag_to_image(family, id);
        for (int r = 0; r < tag->height; ++r)
            for (int c = 0; c < tag->width; ++c) {
                const uint8_t v = tag->buf[r * tag->stride + c];
                image(cv::Rect(places[id].x + c * cell, places[id].y + r * cell, cell, cell)).setTo(cv::Scalar(v, v, v));
            }
        // The library exports no destructor for its images; they are two plain allocations.
        std::free(tag->buf);
        std::free(tag);
    }
    tag36h11_destroy(family);
    return image;
}

void FeedPerDelivery(benchmark::State &state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const tarNel::ColorCloudPtr cloud = planeCloud(cv::Mat(height, width, CV_8UC3, cv::Scalar(30, 120, 200)));
    Brisklynx tool(0, {});
    std::vector<pcl::PointXYZRGB> target(cloud->size());
    double feed = 0.0, copy = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        tool.onReceivedCloud2(rq6ui::recycledCopy(*cloud));
        feed += since(start);
        start = Clock::now();
        std::memcpy(target.data(), cloud->points.data(), cloud->size() * sizeof(pcl::PointXYZRGB));
        benchmark::DoNotOptimize(target.data());
        copy += since(start);
    }
    const double n = double(state.iterations());
    state.counters["feed_ms"] = feed / n * 1e3;
    state.counters["memcpy_ms"] = copy / n * 1e3;
    state.counters["ratio"] = feed / copy;
}
BENCHMARK(FeedPerDelivery)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

void DetectionPerClick(benchmark::State &state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    const cv::Mat colour = fourTags(width, height);
    const tarNel::ColorCloudPtr cloud = planeCloud(colour);
    cv::Mat points(height, width, CV_32FC3), colours = colour.clone();
    for (int v = 0; v < height; ++v)
        for (int u = 0; u < width; ++u) {
            const auto &p = cloud->points[std::size_t(v) * std::size_t(width) + std::size_t(u)];
            points.at<cv::Vec3f>(v, u) = cv::Vec3f(p.x, p.y, p.z);
        }
    cv::Mat grey;
    cv::cvtColor(colour, grey, cv::COLOR_BGR2GRAY);
    Brisklynx tool(0, {});
    tool.setQuestions({[](const QString &, int) {}, [](const QString &, const QString &) { return false; }, {}});
    // The tool makes its detector at its first click and keeps it: that click is not one of the measured ones (the
    // making is measured on its own below).
    bool found = tool.detectMarkers(points, colours);
    // The reference: the bare library call with the tool's own detector settings.
    apriltag_detector_t *detector = apriltag_detector_create();
    apriltag_family_t *family = tag36h11_create();
    rq6handeye::configureTag36h11Detector(detector, family);
    image_u8_t image{grey.cols, grey.rows, grey.cols, grey.data};
    double click = 0.0, alone = 0.0, lifecycle = 0.0, png = 0.0, store = 0.0;
    for (auto _ : state) {
        auto start = Clock::now();
        found = tool.detectMarkers(points, colours) && found;
        click += since(start);
        // The click's writes run after it returns; let them end outside the timing, as a user's next click would.
        rq6handeye::finishQueuedWrites();
        start = Clock::now();
        zarray_t *detections = apriltag_detector_detect(detector, &image);
        alone += since(start);
        apriltag_detections_destroy(detections);
        // The detector as a click once made it: created, given its family, run and freed.
        start = Clock::now();
        benchmark::DoNotOptimize(rq6handeye::detectTags36h11(grey));
        lifecycle += since(start);
        // The two writes that every successful click owes: the marked image and the stored inputs.
        start = Clock::now();
        rq6handeye::writePngReplacing(QStringLiteral("bench_marked.png"), colours);
        png += since(start);
        start = Clock::now();
        tool.saveInputs();
        store += since(start);
    }
    apriltag_detector_destroy(detector);
    tag36h11_destroy(family);
    if (!found) state.SkipWithError("the four tags were not found");
    const double n = double(state.iterations());
    state.counters["click_ms"] = click / n * 1e3;
    state.counters["detector_ms"] = alone / n * 1e3;
    state.counters["detector_made_per_run_ms"] = lifecycle / n * 1e3;
    state.counters["png_write_ms"] = png / n * 1e3;
    state.counters["inputs_save_ms"] = store / n * 1e3;
    state.counters["ratio"] = click / alone;
    state.counters["ratio_to_made_per_run"] = click / lifecycle;
    // The goal: a click within 1.2 times the detector call plus 2 ms (the table row and the preview).
    state.counters["click_over_goal"] = (click / n * 1e3) / (1.2 * alone / n * 1e3 + 2.0);
}
BENCHMARK(DetectionPerClick)->Args({1280, 720})->Args({1920, 1080})->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    // The click writes its marked image and its stored inputs: keep both out of the caller's folders.
    QTemporaryDir dir;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.path()));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QDir::setCurrent(dir.path());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
