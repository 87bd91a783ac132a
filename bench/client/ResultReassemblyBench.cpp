// Reassembly of large chunked results against copying the same bytes with one memcpy. The reassembler's goal is to
// stay within twice the memcpy time: it copies every piece once into a buffer reserved for the part and hands that
// buffer to the result without a second copy.

#include "RateComparison.h"
#include "client/AlgoResultReassembler.h"

#include "msg.pb.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace pb = algPlatformGrpc;

namespace {

constexpr int64_t kMiB = 1 << 20;

// A header and its "cloud" pieces, built once per size so that only the reassembly is timed.
struct ChunkedResult {
    std::vector<pb::AlgoResult> messages;
    uint64_t chunkBytes = 0;
};

const ChunkedResult &chunkedResult(int64_t totalMiB, int64_t chunkMiB) {
    static std::map<std::pair<int64_t, int64_t>, std::unique_ptr<ChunkedResult>> cache;
    auto &slot = cache[{totalMiB, chunkMiB}];
    if (slot) return *slot;
    slot = std::make_unique<ChunkedResult>();
    const uint64_t total = uint64_t(totalMiB) * kMiB;
    const uint64_t chunk = uint64_t(chunkMiB) * kMiB;
    const auto count = static_cast<uint32_t>((total + chunk - 1) / chunk);
    slot->chunkBytes = chunk;
    pb::AlgoResult header;
    header.set_timestamp(42);
    header.set_result_json(R"({"boxes":[]})");
    header.mutable_result_cloud()->set_format("xyzrgb16");
    header.mutable_chunk()->set_part("header");
    header.mutable_chunk()->set_count(count);
    slot->messages.push_back(header);
    for (uint32_t i = 0; i < count; ++i) {
        pb::AlgoResult piece;
        piece.set_timestamp(42);
        piece.mutable_chunk()->set_part("cloud");
        piece.mutable_chunk()->set_index(i);
        piece.mutable_chunk()->set_count(count);
        piece.mutable_chunk()->set_data(std::string(std::min(chunk, total - i * chunk), char('a' + i % 26)));
        slot->messages.push_back(std::move(piece));
    }
    return *slot;
}

void setBytes(benchmark::State &state, int64_t bytes) {
    state.SetBytesProcessed(state.iterations() * bytes);
}

void BM_Reassemble(benchmark::State &state) {
    const ChunkedResult &result = chunkedResult(state.range(0), state.range(1));
    pb::AlgoResultReassembler reassembler({true, true, true, result.chunkBytes, 536870912, 4096});
    for (auto _ : state) {
        pb::AlgoResult output;
        for (const pb::AlgoResult &message : result.messages) {
            if (reassembler.feed(message, &output).state == pb::AlgoResultReassembler::kReset) {
                state.SkipWithError("reassembly reset");
                return;
            }
        }
        benchmark::DoNotOptimize(output.result_cloud().data().data());
    }
    setBytes(state, state.range(0) * kMiB);
}

// The obvious reference: the same bytes in one memcpy into a buffer that is already mapped.
void BM_MemcpyWarm(benchmark::State &state) {
    const int64_t bytes = state.range(0) * kMiB;
    const std::string source(size_t(bytes), 'a');
    std::string target(size_t(bytes), 'b');
    for (auto _ : state) {
        std::memcpy(target.data(), source.data(), size_t(bytes));
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
}

// The same memcpy into a fresh buffer each time, as any receiver of a new result pays for its pages.
void BM_MemcpyFresh(benchmark::State &state) {
    const int64_t bytes = state.range(0) * kMiB;
    const std::string source(size_t(bytes), 'a');
    for (auto _ : state) {
        std::unique_ptr<char[]> target(new char[size_t(bytes)]);
        std::memcpy(target.get(), source.data(), size_t(bytes));
        benchmark::DoNotOptimize(target.get());
        benchmark::ClobberMemory();
    }
    setBytes(state, bytes);
}

} // namespace

BENCHMARK(BM_Reassemble)
    ->ArgNames({"MiB", "chunkMiB"})
    ->Args({64, 2})
    ->Args({64, 8})
    ->Args({256, 2})
    ->Args({256, 8})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_MemcpyWarm)->ArgName("MiB")->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MemcpyFresh)->ArgName("MiB")->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char **argv) {
    std::vector<rq6bench::Comparison> comparisons;
    for (const char *total : {"64", "256"})
        for (const char *chunk : {"2", "8"})
            for (const char *reference : {"BM_MemcpyWarm", "BM_MemcpyFresh"})
                comparisons.push_back({std::string("BM_Reassemble/MiB:") + total + "/chunkMiB:" + chunk + "/real_time",
                                       std::string(reference) + "/MiB:" + total + "/real_time"});
    return rq6bench::runComparing(argc, argv, comparisons);
}
