// The parameter scan's work on one document: parse, replace a key wherever it differs (replaceKeyRecursive) and
// write the indented result, against the JSON library's own parse and indented dump of the same document in the
// same run. The goal is a time within 1.5 times the library's for 1 MB and 5 MB documents.

#include "client/RateComparison.h"

#include "batch/ParameterReplace.h"

#include <map>
#include <string>

namespace {

using json = nlohmann::json;

// A parameter document of about `bytes` bytes: regions of slots with nested settings, the key "thresh" at several
// depths and with mixed values, so that some occurrences already hold the replacement.
const std::string &document(std::size_t bytes) {
    static std::map<std::size_t, std::string> cache;
    auto &text = cache[bytes];
    if (!text.empty()) return text;
    json root = {{"common", {{"thresh", 3}, {"name", "库位检测"}, {"enable", true}}}, {"regions", json::array()}};
    for (int r = 0; text.size() < bytes; ++r) {
        json region = {{"id", "region_" + std::to_string(r)}, {"thresh", r % 4 == 0 ? 7 : r}, {"slots", json::array()}};
        for (int s = 0; s < 20; ++s)
            region["slots"].push_back(
                {{"slot", s},
                 {"polygon", {s, s + 1.5, s + 2.25, s * 3}},
                 {"params", {{"thresh", s % 3 == 0 ? 7.0 : s * 0.5}, {"label", "A" + std::to_string(s)}}}});
        root["regions"].push_back(std::move(region));
        if (r % 50 == 49) text = root.dump();
    }
    text = root.dump();
    return text;
}

void BM_ScanReplace(benchmark::State &state) {
    const std::string &text = document(std::size_t(state.range(0)) << 20);
    const json replacement = 7;
    for (auto _ : state) {
        json doc = json::parse(text);
        int count = 0;
        std::vector<rq6batch::ParameterMatch> matches;
        rq6batch::replaceKeyRecursive(doc, "thresh", replacement, QString(), count, &matches);
        std::string out = rq6batch::indentedJson(doc);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

void BM_LibraryParseDump(benchmark::State &state) {
    const std::string &text = document(std::size_t(state.range(0)) << 20);
    for (auto _ : state) {
        json doc = json::parse(text);
        std::string out = doc.dump(2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}

BENCHMARK(BM_ScanReplace)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Repetitions(3);
BENCHMARK(BM_LibraryParseDump)->Arg(1)->Arg(5)->Unit(benchmark::kMillisecond)->Repetitions(3);

} // namespace

int main(int argc, char **argv) {
    return rq6bench::runComparing(argc, argv,
                                  {{"BM_ScanReplace/1/repeats:3", "BM_LibraryParseDump/1/repeats:3"},
                                   {"BM_ScanReplace/5/repeats:3", "BM_LibraryParseDump/5/repeats:3"}});
}
