// Reading a target list of 4096 lines, each an address, a port and a comment, as an engineer pastes it: the batch
// tool's parser against splitting the same text into lines and fields, which is the least any reader must do.
// The goal is under 100 ms for the whole list.

#include "batch/BatchTargets.h"

#include <QStringList>

#include <benchmark/benchmark.h>

namespace {

QString targetListText() {
    QStringList lines;
    for (int i = 0; i < rq6batch::kMaxBatchTargets; ++i)
        lines << rq6batch::formatIpv4(0x0A000000u + i) + ":50052 # line " + QString::number(i);
    return lines.join('\n');
}

void BM_ParseTargetList(benchmark::State &state) {
    const QString text = targetListText();
    for (auto _ : state) {
        auto targets = rq6batch::parseBatchTargetText(text, 50051);
        if (targets.size() != static_cast<std::size_t>(rq6batch::kMaxBatchTargets)) state.SkipWithError("lost a line");
        benchmark::DoNotOptimize(targets);
    }
}

void BM_SplitLinesAndFields(benchmark::State &state) {
    const QString text = targetListText();
    for (auto _ : state) {
        int fields = 0;
        for (const QString &line : text.split('\n')) fields += line.section('#', 0, 0).trimmed().split(':').size();
        benchmark::DoNotOptimize(fields);
    }
}

} // namespace

BENCHMARK(BM_ParseTargetList)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SplitLinesAndFields)->Unit(benchmark::kMillisecond);
