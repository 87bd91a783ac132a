// Export to disk through the export dialog (chunks written to the save file on the worker, progress posted to the
// GUI thread) against the client's export stream into a sink that drops the bytes, at 64 KiB and 1 MiB chunks.
// The dialog runs also report the longest gap between two turns of the GUI thread's event loop.

#include "bench/client/RateComparison.h"
#include "maintenance/ExportDialog.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

constexpr std::size_t kArchiveBytes = 128u << 20;

// One center per chunk size, holding one file of kArchiveBytes.
rq6test::FakeCenter &centerFor(std::uint32_t chunkBytes) {
    static std::map<std::uint32_t, std::unique_ptr<rq6test::FakeCenter>> centers;
    auto &center = centers[chunkBytes];
    if (!center) {
        center = std::make_unique<rq6test::FakeCenter>();
        center->start();
        center->editState([chunkBytes](rq6test::FakeCenterState &s) {
            s.exportFiles.clear();
            rq6test::FakeExportFile f;
            f.info.set_category("center_logs");
            f.info.set_rel_path("center_logs/big.log");
            f.data.assign(kArchiveBytes, 'r');
            f.info.set_size(f.data.size());
            s.exportFiles.push_back(std::move(f));
            s.exportChunkBytes = chunkBytes;
        });
    }
    return *center;
}

void BM_ClientExportDiscarding(benchmark::State &state) {
    rq6test::FakeCenter &center = centerFor(static_cast<std::uint32_t>(state.range(0)));
    algPlatformGrpc::CenterClient client;
    client.setMaxReceiveMessageSize(209715200);
    client.connect(center.host(), static_cast<uint16_t>(center.port()));
    uint64_t bytes = 0;
    for (auto _ : state) {
        const auto status = client.exportLogsData(
            0, 0, {"center_logs"}, false, {}, {}, {}, "all",
            [&](const char *data, uint64_t size) {
                benchmark::DoNotOptimize(data);
                bytes += size;
                return true;
            },
            [] { return false; });
        if (status.code != 0) state.SkipWithError(status.message.c_str());
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

void BM_DialogExportToDisk(benchmark::State &state) {
    rq6test::FakeCenter &center = centerFor(static_cast<std::uint32_t>(state.range(0)));
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("bench.zip"));
    ExportDialog dialog;
    dialog.setSaveFilePicker([&](QWidget *, const QString &, const QString &, const QString &) { return target; });
    dialog.setCenterEndpoint(QString::fromStdString(center.host()), quint16(center.port()));
    dialog.show();
    while (dialog.isBusy() || !dialog.isVisible()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);

    // A precise 2 ms timer: the longest gap between two ticks, less the interval, is the longest time the GUI
    // thread could not react. (A zero-interval timer would keep the GUI thread spinning and slow the export.)
    constexpr int kTickMs = 2;
    QElapsedTimer sinceTick;
    qint64 longestStallNs = 0;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(kTickMs);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStallNs = std::max(longestStallNs, sinceTick.nsecsElapsed() - kTickMs * 1000000ll);
        sinceTick.restart();
    });
    uint64_t bytes = 0;
    for (auto _ : state) {
        dialog.startExport(true);
        sinceTick.start();
        tick.start();
        while (dialog.isBusy()) QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        tick.stop();
        bytes += kArchiveBytes;
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.counters["gui_stall_ms"] = double(longestStallNs) / 1e6;
    dialog.close();
}

} // namespace

BENCHMARK(BM_ClientExportDiscarding)->ArgName("chunk")->Arg(64 << 10)->Arg(1 << 20)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_DialogExportToDisk)->ArgName("chunk")->Arg(64 << 10)->Arg(1 << 20)->UseRealTime()->MinTime(2.0);

int main(int argc, char **argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    return rq6bench::runComparing(argc, argv,
                                  {{"BM_DialogExportToDisk/chunk:65536/min_time:2.000/real_time",
                                    "BM_ClientExportDiscarding/chunk:65536/min_time:2.000/real_time"},
                                   {"BM_DialogExportToDisk/chunk:1048576/min_time:2.000/real_time",
                                    "BM_ClientExportDiscarding/chunk:1048576/min_time:2.000/real_time"}},
                                  {"--benchmark_repetitions=3", "--benchmark_enable_random_interleaving=true",
                                   "--benchmark_report_aggregates_only=true"},
                                  {"gui_stall_ms"});
}
