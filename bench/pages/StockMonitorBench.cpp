// The stock monitor's slot table for 50 and 200 slots: a refill that only brings new statuses (items and cell
// widgets reused) against a forced rebuild of the same table, in the same run. Goal: 200 slots under 16 ms and the
// refill at least 5x faster than the rebuild (the result display refreshes every 250 ms).

#include "pages/stock/StockMonitorWidget.h"

#include <QApplication>
#include <QTableWidget>

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

QApplication &application() {
    static int argc = 1;
    static char name[] = "bench_stock_monitor";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

std::vector<StockSlotRow> slotsWith(int count, int round) {
    std::vector<StockSlotRow> rows;
    for (int i = 0; i < count; ++i) {
        const int status = (i + round) % 3 - 1;
        nlohmann::json s = {{"status", status},
                            {"quality", (i + round) % 6},
                            {"count", status > 0 ? 1 + i % 4 : 0},
                            {"coverage_percent", 10.0 + (i * 7 + round) % 90},
                            {"semantic", nlohmann::json::array({i % 5, (i + round) % 7})},
                            {"is_target", (i + round) % 3},
                            {"detail__info", nlohmann::json::array()}};
        rows.push_back({QStringLiteral("S%1").arg(i), i % 4 == 0 ? 1 : 2, s});
    }
    return rows;
}

void run(benchmark::State &state, bool rebuild) {
    application();
    StockMonitorWidget monitor(nullptr, false);
    monitor.resize(406, 900);
    monitor.show();
    const int count = int(state.range(0));
    const std::vector<StockSlotRow> feeds[2] = {slotsWith(count, 0), slotsWith(count, 1)};
    monitor.setSlots(feeds[0], true, true, false);
    QCoreApplication::processEvents();
    int round = 0;
    double callMs = 0, eventMs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        if (rebuild) monitor.forgetTableLayout();
        monitor.setSlots(feeds[++round % 2], true, true, false);
        const auto t1 = std::chrono::steady_clock::now();
        // The layout and geometry work the refill leaves to the event loop, and the widgets a rebuild dropped.
        QCoreApplication::processEvents();
        const auto t2 = std::chrono::steady_clock::now();
        callMs += std::chrono::duration<double, std::milli>(t1 - t0).count();
        eventMs += std::chrono::duration<double, std::milli>(t2 - t1).count();
    }
    state.counters["rows"] = monitor.slotTable()->rowCount();
    state.counters["call_ms"] = callMs / double(state.iterations());
    state.counters["events_ms"] = eventMs / double(state.iterations());
}

void BM_StatusRefill(benchmark::State &state) { run(state, false); }
void BM_ForcedRebuild(benchmark::State &state) { run(state, true); }

} // namespace

BENCHMARK(BM_StatusRefill)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ForcedRebuild)->Arg(50)->Arg(200)->Unit(benchmark::kMillisecond);
