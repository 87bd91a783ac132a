// The top view of four cameras at 1280 x 720: the build of the world points with their 800 px raster, and one
// correction step as the dialog runs it (recompute and raster, the canvas's display subset, the 3D editor's cloud and
// fit, both side profiles of the selected box, the point layer of the next paint). Goal: 200 ms per correction
// step. The reference transforms the same points by the same matrices into a preallocated list and nothing else;
// every row carries `ms` and `x_reference`, its time over the reference's (run first). The point lists' memory is
// reported in MB: the raw clouds, the world points, one corrected view and the 3D editor's copy of it (the editor
// keeps two, taking turns); `faults` counts the minor page faults per call, which decide the time where
// first-touching fresh memory is expensive.
#include "editors/DepthBoxFit.h"
#include "editors/OverheadCanvas.h"
#include "editors/OverheadDepthEditor.h"
#include "editors/OverheadGeometry.h"
#include "editors/OverheadSideProfile.h"
#include "editors/OverheadWorld.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <benchmark/benchmark.h>

#include <QGuiApplication>

#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr double kFocal = 900.0;
constexpr int kCameras = 4;
constexpr int kLeaf = 30;      // the default display leaf of the render settings
constexpr int kPointSize = 2;  // the default point size
constexpr double kMb = 1024.0 * 1024.0;

struct Crate {
    double x0, x1, y0, y1, height;
};

// A 5 m x 4 m floor at world z 0 with crates of 250 to 900 mm.
const std::array<Crate, 6> kCrates = {{{-1800, -1100, -1500, -900, 600},
                                       {-600, 200, -1300, -700, 900},
                                       {700, 1500, -1400, -600, 400},
                                       {-1700, -900, 300, 1200, 250},
                                       {-300, 500, 400, 1300, 750},
                                       {900, 1800, 200, 900, 500}}};

// Distance along the ray to the nearest crate face or the floor; infinity when it leaves the floor.
double hit(const OverheadPoint3 &origin, const OverheadPoint3 &d)
{
    double best = std::numeric_limits<double>::infinity();
    if (d[2] < 0) {
        const double t = -origin[2] / d[2];
        const double x = origin[0] + t * d[0], y = origin[1] + t * d[1];
        if (std::abs(x) <= 2500 && std::abs(y) <= 2000)
            best = t;
    }
    for (const Crate &c : kCrates) {
        const double lo[3] = {c.x0, c.y0, 0.0}, hi[3] = {c.x1, c.y1, c.height};
        double enter = 0.0, leave = best;
        bool inside = true;
        for (int k = 0; k < 3 && inside; ++k) {
            if (d[k] == 0.0) {
                inside = origin[k] >= lo[k] && origin[k] <= hi[k];
                continue;
            }
            double a = (lo[k] - origin[k]) / d[k], b = (hi[k] - origin[k]) / d[k];
            if (a > b)
                std::swap(a, b);
            enter = std::max(enter, a);
            leave = std::min(leave, b);
            inside = enter <= leave;
        }
        if (inside && enter < best)
            best = enter;
    }
    return best;
}

struct Scene {
    OverheadPoses poses;
    OverheadCloudSources sources;
    std::size_t rawPoints = 0;
    std::array<OverheadMatrix, kCameras> cameraToWorld{};
    OverheadWorldPointsPtr world;
    OverheadViewCorrection correction;
    OverheadBox selected;
};

// Four cameras 2.6 m above the floor, one over each quarter, each tilted 15 to 20 degrees towards the middle, under
// a global pose that turns and shifts the group. Clouds are organised and in camera coordinates; about 3 % of the
// pixels are dropouts (NaN), every 97th is the (0, 0, 0) a camera gives for no measurement, rays off the floor are
// NaN, depth noise is 1 mm.
const Scene &scene()
{
    static Scene s;
    if (s.world)
        return s;
    s.poses.global = {150.0f, -80.0f, 20.0f, 0.6f, -0.4f, 4.0f};
    s.poses.cameras[0] = {-1200.0f, -900.0f, 2600.0f, 163.0f, -17.0f, 2.0f};
    s.poses.cameras[1] = {1200.0f, -900.0f, 2600.0f, 163.0f, 17.0f, -3.0f};
    s.poses.cameras[2] = {-1200.0f, 900.0f, 2600.0f, -163.0f, -17.0f, 1.0f};
    s.poses.cameras[3] = {1200.0f, 900.0f, 2600.0f, -163.0f, 17.0f, 0.0f};
    std::mt19937 random(47);
    std::normal_distribution<double> noise(0.0, 1.0);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int camera = 0; camera < kCameras; ++camera) {
        const OverheadMatrix m = overheadCameraToWorld(s.poses, camera);
        s.cameraToWorld[static_cast<std::size_t>(camera)] = m;
        const OverheadPoint3 origin = {m[3], m[7], m[11]};
        auto cloud = std::make_shared<tarNel::ColorCloud>();
        cloud->width = kWidth;
        cloud->height = kHeight;
        cloud->is_dense = false;
        cloud->points.resize(static_cast<std::size_t>(kWidth) * kHeight);
        for (int v = 0; v < kHeight; ++v) {
            for (int u = 0; u < kWidth; ++u) {
                pcl::PointXYZRGB &p = cloud->points[static_cast<std::size_t>(v) * kWidth + u];
                const std::size_t index = static_cast<std::size_t>(v) * kWidth + u;
                const double ray[3] = {(u - kWidth / 2.0) / kFocal, (v - kHeight / 2.0) / kFocal, 1.0};
                const OverheadPoint3 d = {m[0] * ray[0] + m[1] * ray[1] + m[2] * ray[2],
                                          m[4] * ray[0] + m[5] * ray[1] + m[6] * ray[2],
                                          m[8] * ray[0] + m[9] * ray[1] + m[10] * ray[2]};
                const double t = hit(origin, d);
                if (index % 97 == 0) {
                    p.x = p.y = p.z = 0.0f;
                } else if (!std::isfinite(t) || unit(random) < 0.03) {
                    p.x = p.y = p.z = nan;
                } else {
                    // Depth along the optical axis is t (the ray's z is 1); the noise is along the axis too.
                    const double z = t + noise(random);
                    p.x = static_cast<float>(ray[0] * z);
                    p.y = static_cast<float>(ray[1] * z);
                    p.z = static_cast<float>(z);
                }
                p.r = static_cast<std::uint8_t>(60 + 40 * camera);
                p.g = static_cast<std::uint8_t>(u * 255 / kWidth);
                p.b = static_cast<std::uint8_t>(v * 255 / kHeight);
            }
        }
        s.rawPoints += cloud->points.size();
        s.sources.byCamera[camera] = cloud;
    }
    s.sources.latest = s.sources.byCamera[0];
    s.sources.cameraOfRecord = 0;
    s.world = std::make_shared<const OverheadWorldPoints>(buildOverheadWorldPoints(s.sources, s.poses, 6));
    // A small tilt about the middle of the floor, as a user's first nudge of the roll and pitch fields.
    s.correction.pivotX = 0.0;
    s.correction.pivotY = 0.0;
    s.correction.pivotZ = 0.0;
    s.correction.rx = 1.5;
    s.correction.ry = -0.8;
    s.correction.offsetZ = 20.0;
    // The selected box sits over the middle crate, as a storage slot would.
    s.selected.name = QStringLiteral("1");
    s.selected.xMin = -700;
    s.selected.xMax = 300;
    s.selected.yMin = 300;
    s.selected.yMax = 1400;
    s.selected.zMin = 0;
    s.selected.zMax = 1000;
    return s;
}

double g_referenceSeconds = 0.0;

// Minor page faults so far: a list that is allocated afresh is paid for page by page when it is first written.
long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void report(benchmark::State &state, double seconds)
{
    const double perCall = seconds / double(state.iterations());
    state.counters["ms"] = perCall * 1000.0;
    if (g_referenceSeconds > 0.0)
        state.counters["x_reference"] = perCall / g_referenceSeconds;
}

// Every raw point, finite or not, through its camera's G * C into a list allocated once.
void reference(benchmark::State &state)
{
    const Scene &s = scene();
    OverheadWorldPoints out(s.rawPoints);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        std::size_t k = 0;
        for (const auto &[camera, cloud] : s.sources.byCamera) {
            const OverheadMatrix &m = s.cameraToWorld[static_cast<std::size_t>(camera)];
            for (const pcl::PointXYZRGB &p : cloud->points) {
                OverheadPoint &q = out[k++];
                q.x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
                q.y = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
                q.z = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
                q.cameraX = m[3];
                q.cameraY = m[7];
                q.cameraZ = m[11];
                q.r = p.r;
                q.g = p.g;
                q.b = p.b;
            }
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        seconds += secondsSince(start);
    }
    g_referenceSeconds = seconds / double(state.iterations());
    state.counters["ms"] = g_referenceSeconds * 1000.0;
    state.counters["points"] = double(s.rawPoints);
}

// What the opener does before the dialog shows: world points of every camera and the first top view.
void build(benchmark::State &state)
{
    const Scene &s = scene();
    std::size_t held = 0, count = 0;
    int width = 0;
    double seconds = 0.0;
    const long faults = minorFaults();
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        OverheadWorldPoints points = buildOverheadWorldPoints(s.sources, s.poses, 6);
        const OverheadTopView view = rasterizeOverheadTopView(points);
        seconds += secondsSince(start);
        benchmark::DoNotOptimize(view.image.constBits());
        held = points.capacity() * sizeof(OverheadPoint);
        count = points.size();
        width = view.image.width();
    }
    state.counters["faults"] = double(minorFaults() - faults) / double(state.iterations());
    report(state, seconds);
    state.counters["points"] = double(count);
    state.counters["raster_w"] = width;
    state.counters["world_MB"] = double(held) / kMb;
    std::size_t raw = 0;
    for (const auto &entry : s.sources.byCamera)
        raw += entry.second->points.capacity() * sizeof(pcl::PointXYZRGB);
    state.counters["raw_MB"] = double(raw) / kMb;
}

// The parts of one applied correction, each timed on its own, and their sum as the step.
struct StepTimes {
    double recompute = 0, subset = 0, editor = 0, profiles = 0, layer = 0;
    double convert = 0;  // the 3D editor's cloud alone, a part of editor
    double total() const { return recompute + subset + editor + profiles + layer; }
};

// The 3D editor's two clouds that take turns (the one shown and the one shown before it), and the view the dialog
// shows until the next one replaces it, with the point lists the recompute writes again.
struct EditorClouds {
    tarNel::ColorCloudPtr shown;
    tarNel::ColorCloudPtr previous;
    OverheadViewData shownView;
    OverheadPointRecycler recycler;
};

void correctionStep(const Scene &s, const OverheadViewCorrection &c, StepTimes &times, EditorClouds &editor,
                    std::size_t &viewBytes, std::size_t &editorBytes)
{
    auto start = std::chrono::steady_clock::now();
    const OverheadViewData data = recomputeOverheadView(s.world, c, &editor.recycler);
    times.recompute += secondsSince(start);

    start = std::chrono::steady_clock::now();
    const std::vector<std::size_t> shown = overheadVoxelSubset(*data.points, kLeaf);
    times.subset += secondsSince(start);

    start = std::chrono::steady_clock::now();
    // As the editor does: the cloud shown two steps ago is written over, nobody else holding it.
    tarNel::ColorCloudPtr spare = std::move(editor.previous);
    editor.previous = std::move(editor.shown);
    editor.shown = overheadColorCloud(data.points, std::move(spare));
    const tarNel::ColorCloudPtr &cloud = editor.shown;
    times.convert += secondsSince(start);
    const auto fit = fitDepthBoxToCloud(cloud);
    benchmark::DoNotOptimize(fit);
    times.editor += secondsSince(start);

    start = std::chrono::steady_clock::now();
    // The dialog's profiles draw the subset the canvas has just thinned.
    const QImage front = renderSideProfile(data.points, shown, s.selected, true, kPointSize);
    const QImage side = renderSideProfile(data.points, shown, s.selected, false, kPointSize);
    benchmark::DoNotOptimize(front.constBits());
    benchmark::DoNotOptimize(side.constBits());
    times.profiles += secondsSince(start);

    // The canvas's next paint at 1280 x 720, letter-boxed as the canvas does.
    start = std::chrono::steady_clock::now();
    const QRectF view(data.xMin, data.yMin, data.xMax - data.xMin, data.yMax - data.yMin);
    const double scale = std::min(1280 / view.width(), 720 / view.height());
    const QRectF plot((1280 - scale * view.width()) / 2, (720 - scale * view.height()) / 2, scale * view.width(),
                      scale * view.height());
    const QImage layer = renderOverheadPointLayer(*data.points, shown, view, plot, QSize(1280, 720), 1.0, kPointSize);
    benchmark::DoNotOptimize(layer.constBits());
    times.layer += secondsSince(start);

    viewBytes = data.points->capacity() * sizeof(OverheadProfilePoint);
    editorBytes = cloud->points.capacity() * sizeof(pcl::PointXYZRGB);
    editor.shownView = data;
}

void step(benchmark::State &state)
{
    const Scene &s = scene();
    StepTimes times;
    std::size_t viewBytes = 0, editorBytes = 0;
    EditorClouds editor;
    bool flip = false;
    // Alternate between two corrections so no step repeats the previous one.
    auto next = [&] {
        OverheadViewCorrection c = s.correction;
        if (flip)
            c.rx = -c.rx;
        flip = !flip;
        return c;
    };
    // An open dialog has shown two views before the steps that count: its 3D editor already holds both clouds.
    for (int i = 0; i < 2; ++i) {
        StepTimes untimed;
        correctionStep(s, next(), untimed, editor, viewBytes, editorBytes);
    }
    const long faults = minorFaults();
    for (auto _ : state)
        correctionStep(s, next(), times, editor, viewBytes, editorBytes);
    const double n = double(state.iterations());
    state.counters["faults"] = double(minorFaults() - faults) / n;
    report(state, times.total());
    state.counters["recompute_ms"] = times.recompute / n * 1000.0;
    state.counters["subset_ms"] = times.subset / n * 1000.0;
    state.counters["editor_ms"] = times.editor / n * 1000.0;
    state.counters["convert_ms"] = times.convert / n * 1000.0;
    state.counters["profiles_ms"] = times.profiles / n * 1000.0;
    state.counters["layer_ms"] = times.layer / n * 1000.0;
    state.counters["view_MB"] = double(viewBytes) / kMb;
    state.counters["editor_MB"] = double(editorBytes) / kMb;
}

// The raster alone over one corrected view, to separate it from the transform in the recompute.
void raster(benchmark::State &state)
{
    const Scene &s = scene();
    const OverheadViewData data = recomputeOverheadView(s.world, s.correction);
    double seconds = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const OverheadTopView view = rasterizeOverheadTopView(*data.points);
        seconds += secondsSince(start);
        benchmark::DoNotOptimize(view.image.constBits());
    }
    report(state, seconds);
}

} // namespace

int main(int argc, char **argv)
{
    // The side profiles draw their labels, which needs fonts; no window is shown.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::RegisterBenchmark("reference_transform/4x1280x720", reference)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("build_world_and_raster/4x1280x720", build)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("correction_step/4x1280x720", step)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("raster_only/4x1280x720", raster)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
