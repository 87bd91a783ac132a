// Four cameras of one group at 30 fps from the fake center through the whole live road: stream threads, the GUI
// thread's routing and the real depth worker on its own thread. Counters: clouds per second of each camera and the
// spread of the shares (least and most over the equal share).
#include "app/BackgroundRunner.h"
#include "app/QueuedCall.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/Rq6DepthWorker.h"
#include "support/FakeCenter.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>

namespace {

// Polls done on the calling thread while delivering its Qt events, and returns false once
// timeoutMs has passed. The condition is tested before the time, so a late success still counts.
// The 1 ms sleep keeps the wait from taking a whole core.
bool spin(const std::function<bool()> &done, int timeoutMs) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > timeoutMs) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

void BM_FourCamerasThirtyFps(benchmark::State &state) {
    const int width = int(state.range(0)), height = int(state.range(1));
    rq6test::FakeCenterOptions options;
    options.groups = 1;
    options.camerasPerGroup = 4;
    options.stream.intervalMs = 33;
    options.stream.width = width;
    options.stream.height = height;
    options.stream.stillScene = true;
    rq6test::FakeCenter center(options);
    if (!center.start()) {
        state.SkipWithError("the fake center did not start");
        return;
    }

    // Belongs to the main thread. Used as the receiver below, it brings work from the stream and
    // worker threads back to this one.
    QObject context;
    rq6ui::BackgroundRunner runner(&context, {});
    rq6ui::LiveViewState live;
    QThread thread;
    auto *worker = new rq6ui::Rq6DepthWorker();
    worker->moveToThread(&thread);
    // The worker has no parent, as moveToThread requires, so this connection is what frees it once
    // its thread ends.
    QObject::connect(&thread, &QThread::finished, worker, &QObject::deleteLater);
    thread.start();

    std::map<int, int> clouds;
    // With context as receiver, a signal emitted on the worker's thread is queued to this one, so
    // clouds and live need no lock.
    QObject::connect(worker, &rq6ui::Rq6DepthWorker::pointCloudReady, &context,
                     [&](tarNel::ColorCloudPtr disp, tarNel::ColorCloudPtr raw, int camera, qulonglong epoch) {
                         if (raw) ++clouds[camera];
                         live.onPointCloudReady(disp, raw, camera, epoch);
                     });

    rq6ui::LiveConnection::Hooks hooks;
    hooks.wantedStreams = [] {
        rq6ui::StreamWants w;
        w.depth = true;
        return w;
    };
    hooks.depthFrameArrived = [&](const algPlatform::GrpcTypes::DepthFrame &frame, std::uint64_t epoch) {
        // The frame is copied into the call because the call runs later, when the reference may no
        // longer be valid.
        postQueued(&context, [&live, frame, epoch] { live.acceptDepthFrame(frame, epoch); });
    };
    rq6ui::LiveConnection connection(runner, hooks);

    rq6ui::LiveRoutingHooks routing;
    // A frame counts as current only while streaming is on and its epoch equals the connection's;
    // frames left over from an earlier stream fail the test.
    routing.isStreamCurrent = [&](std::uint64_t e) { return connection.streaming && connection.streamEpoch == e; };
    routing.depthFrameArrived = [worker](const algPlatform::GrpcTypes::DepthFrame &d,
                                         const algPlatform::GrpcTypes::RGBFrame &rgb, bool hasRgb, bool colorize,
                                         std::uint64_t epoch) {
        // Queued, so the routing returns at once and the conversion runs in the worker thread's
        // event loop on its own copies.
        QMetaObject::invokeMethod(
            worker, [worker, d, rgb, hasRgb, colorize, epoch] { worker->processDepthFrame(d, rgb, hasRgb, colorize, epoch); },
            Qt::QueuedConnection);
    };
    live.setRoutingHooks(routing);

    connection.connectCenter(QString::fromStdString(center.host()), quint16(center.port()), QString());
    // Waits up to 20 s for the connection, then up to 20 s for a first cloud from four different
    // cameras, which keeps the start-up out of the measurement.
    if (!spin([&] { return connection.cameraConnected; }, 20000) || !spin([&] { return clouds.size() == 4; }, 20000)) {
        state.SkipWithError("no clouds from every camera");
    } else {
        double seconds = 0;
        for (auto _ : state) {
            // Drops the warm-up clouds, so the counts cover the window alone.
            clouds.clear();
            QElapsedTimer t;
            t.start();
            // The condition is never true, so this simply runs the event loop for about 5 s.
            spin([] { return false; }, 5000);
            seconds += t.elapsed() / 1000.0;
        }
        const double perIteration = seconds / double(state.iterations());
        int least = 1 << 30, most = 0, total = 0;
        for (int camera = 0; camera < 4; ++camera) {
            // operator[] yields 0 for a camera that sent nothing, which then pulls least down to
            // 0.
            const int n = clouds[camera];
            state.counters["cam" + std::to_string(camera) + "_per_s"] = n / perIteration;
            least = std::min(least, n), most = std::max(most, n), total += n;
        }
        // Counts of 150, 150, 120 and 180 total 600 and give a share of 150, so least reads 0.8
        // and most 1.2.
        const double share = total / 4.0;
        state.counters["least_over_share"] = share > 0 ? least / share : 0;
        state.counters["most_over_share"] = share > 0 ? most / share : 0;
        state.counters["total_per_s"] = total / perIteration;
    }
    // The sources of work stop before the worker's thread does, and all of it happens before the
    // locals that the hooks hold by reference go away. A QThread must not be destroyed while
    // running.
    connection.cancelCalls();
    runner.shutdown();
    thread.quit();
    thread.wait();
}

// One iteration, since each lasts 5 s and clears the counts that the rates are computed from.
BENCHMARK(BM_FourCamerasThirtyFps)->Args({640, 480})->Args({1280, 1024})->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char **argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
