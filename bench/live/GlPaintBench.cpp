// Frames painted per second by the OpenGL engine at 1280 x 720 with point size 2 and no display thinning. Needs a
// display; run it under `xvfb-run -a -s "-screen 0 1920x1080x24"` for Mesa's software renderer. The first paint after
// a build uploads the vertices and is timed on its own row.
#include "SceneCloud.h"

#include "live/render/LightweightGlEngine.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

namespace {

// Paints one frame into the widget's framebuffer and waits until the GPU (llvmpipe) has finished it. The compositing
// of the window is left out: it costs the same whatever the cloud.
class TimedEngine : public LightweightGlEngine {
public:
    void renderFrame() {
        makeCurrent();
        paintGL();
        context()->functions()->glFinish();
        doneCurrent();
    }
};

struct Viewer {
    QWidget window;
    TimedEngine *engine = new TimedEngine;

    Viewer() {
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(engine);
        window.resize(1280, 720);
        window.show();
        QElapsedTimer timer;
        timer.start();
        while (!(window.windowHandle() && window.windowHandle()->isExposed()) && timer.elapsed() < 10000)
            QApplication::processEvents();
        engine->setDownsampleLeafSize(0);
        engine->setStatsCallback([](const QString &) {});
    }

    // Hands the cloud over and waits for its build; the next frame uploads it.
    void show(std::size_t points) {
        engine->clear();
        engine->setCloud(sceneCloud(points), QStringLiteral("stream_cloud"));
        QElapsedTimer timer;
        timer.start();
        while (engine->cloudNames().empty() && timer.elapsed() < 60000) QApplication::processEvents();
    }
};

Viewer *g_viewer = nullptr;

void upload(benchmark::State &state) {
    for (auto _ : state) {
        state.PauseTiming();
        g_viewer->show(std::size_t(state.range(0)));
        state.ResumeTiming();
        g_viewer->engine->renderFrame();
    }
}

// Arguments: points, point size in pixels.
void paint(benchmark::State &state) {
    g_viewer->engine->setPointSize(float(state.range(1)));
    g_viewer->show(std::size_t(state.range(0)));
    g_viewer->engine->renderFrame(); // the upload
    for (auto _ : state) g_viewer->engine->renderFrame();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(upload)->Arg(1300000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(paint)
    ->Args({300000, 2})
    ->Args({1300000, 2})
    ->Args({1500000, 2})
    ->Args({1300000, 1})
    ->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);

} // namespace

int main(int argc, char **argv) {
    QApplication app(argc, argv);
    Viewer viewer;
    g_viewer = &viewer;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_viewer = nullptr;
    return 0;
}
