// The display decision for one large result against parsing its text alone: a storage result of 200 slots and a
// volume result of 5 regions with 50 boxes each. The decision runs on the GUI thread at most every 250 ms; the goal
// is under 5 ms per result.
#include "live/ResultDisplay.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// Each slot gives two top-level keys, its object and a sibling ending in __occupancy, so the
// document has 200 x 2 + 1 = 401 keys. Slot 3 gets status 0, quality 3 and occupancy 21.
std::string storageResult() {
    rq6ui::json doc = rq6ui::json::object();
    for (int i = 0; i < 200; ++i) {
        const std::string id = "slot_" + std::to_string(i);
        doc[id] = {{"status", i % 3 == 0 ? 0 : 1}, {"quality", i % 5}, {"coverage_percent", i % 100},
                   {"semantic", {i % 7}}, {"detail__info", {{0, 0, 0, 100, 200, 300, 12.5}}}};
        doc[id + "__occupancy"] = (i * 7) % 100;
    }
    doc["ret_code"] = 0;
    return doc.dump();
}

// Regions are keyed "1" to "5" under result, each holding its boxes in an array under VX, which
// makes 250 boxes in all.
std::string volumeResult() {
    rq6ui::json regions = rq6ui::json::object();
    for (int r = 1; r <= 5; ++r) {
        rq6ui::json boxes = rq6ui::json::array();
        for (int b = 0; b < 50; ++b)
            boxes.push_back({{"cx", b}, {"cy", r}, {"cz", 900.5}, {"length", 300 + b}, {"width", 200.25},
                             {"height", 150}, {"angle", b * 1.5}, {"real_volume_mm3", 8.5e6}});
        regions[std::to_string(r)] = {{"ret_code", 0}, {"count", 50}, {"VX", boxes}};
    }
    return rq6ui::json{{"result", regions}, {"ret_code", 0}}.dump();
}

// Takes the text by value and moves it in, so a temporary string is not copied again.
algPlatform::GrpcTypes::AlgoResult recordOf(int type, std::string json) {
    algPlatform::GrpcTypes::AlgoResult record;
    record.algorithm_type = type;
    record.result_json = std::move(json);
    return record;
}

// currentType has to equal the type given to recordOf, and the slot names repeat those of
// storageResult, so that the record matches its context.
rq6ui::ResultDisplayContext contextOf(int type) {
    rq6ui::ResultDisplayContext ctx;
    ctx.currentType = type;
    for (int i = 0; i < 200; ++i) ctx.configuredSlots << QStringLiteral("slot_%1").arg(i);
    ctx.algorithmDisplayName = [](int) { return QStringLiteral("algorithm"); };
    return ctx;
}

// The record and context are built once outside the loop; only the decision is timed.
void BM_StorageDisplayDecision(benchmark::State &state) {
    const auto record = recordOf(5, storageResult());
    const auto ctx = contextOf(5);
    for (auto _ : state) benchmark::DoNotOptimize(rq6ui::decideResultDisplay(record, ctx));
}

// Reads the same text as the row above, so the difference between the two is roughly what the
// decision costs beyond parsing.
void BM_StorageParseOnly(benchmark::State &state) {
    const std::string text = storageResult();
    for (auto _ : state) benchmark::DoNotOptimize(rq6ui::parseResultJson(text));
}

// Building the table rows from the decision is timed too, so this row covers more than the
// decision itself.
void BM_VolumeDisplayDecision(benchmark::State &state) {
    const auto record = recordOf(6, volumeResult());
    const auto ctx = contextOf(6);
    for (auto _ : state) {
        const rq6ui::ResultDisplay display = rq6ui::decideResultDisplay(record, ctx);
        benchmark::DoNotOptimize(rq6ui::volumeTableRows(display.volume));
    }
}

void BM_VolumeParseOnly(benchmark::State &state) {
    const std::string text = volumeResult();
    for (auto _ : state) benchmark::DoNotOptimize(rq6ui::parseResultJson(text));
}

// Times are printed in microseconds, so the goal of 5 ms reads as 5000.
BENCHMARK(BM_StorageDisplayDecision)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StorageParseOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VolumeDisplayDecision)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VolumeParseOnly)->Unit(benchmark::kMicrosecond);

} // namespace
