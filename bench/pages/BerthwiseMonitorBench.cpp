// One docking result into the monitor (unwrap, lenient reading, the cards' texts rewritten) with 1 and 8 pallets,
// against the lenient reading alone, in the same run. Results alternate between two poses and states, so that every
// value text and every state changes as it does on a moving forklift. Goal: under 5 ms for 8 pallets (the result
// display refreshes every 250 ms).

#include "pages/docking/BerthwiseResult.h"
#include "pages/docking/Rq6BerthwiseMonitor.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

namespace {

QApplication &application() {
    static int argc = 1;
    static char name[] = "bench_berthwise_monitor";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

std::string resultWith(int pallets, int shift = 0) {
    nlohmann::json document = {{"ret_code", 0}, {"pallets", nlohmann::json::array()}};
    for (int i = 0; i < pallets; ++i) {
        document["pallets"].push_back(
            {{"instance_id", i},
             {"ret_code", (i + shift) % 3 == 2 ? -21 : 0},
             {"error_str", (i + shift) % 3 == 2 ? "too far" : ""},
             {"pallet_type", "closed_pallet"},
             {"forklift_pose",
              {{"x", 12.5 * i + shift}, {"y", -3.25 - shift}, {"z", 1500.0 + i + shift}, {"roll", 0.1 * shift},
               {"pitch", -0.2 - shift}, {"yaw", 1.5 + shift}}},
             {"pallet", {{"is_onload", (i + shift) % 2 == 0}}}});
    }
    return nlohmann::json{{"result", document.dump()}}.dump();
}

void BM_MonitorSetResult(benchmark::State &state) {
    application();
    rq6ui::Rq6BerthwiseMonitor monitor;
    monitor.resize(360, 600);
    monitor.show();
    const std::string texts[2] = {resultWith(static_cast<int>(state.range(0))),
                                  resultWith(static_cast<int>(state.range(0)), 1)};
    int next = 0;
    for (auto _ : state) {
        monitor.setResult(texts[next], 0, "");
        next = 1 - next;
        QCoreApplication::processEvents(); // layouts and repaints run now, as they would in the event loop
    }
}

void BM_LenientReadingOnly(benchmark::State &state) {
    const std::string text = resultWith(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto summary = rq6ui::readBerthwiseResultSummary(rq6ui::unwrapBerthwiseResult(text));
        benchmark::DoNotOptimize(summary);
    }
}

} // namespace

BENCHMARK(BM_MonitorSetResult)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LenientReadingOnly)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);
