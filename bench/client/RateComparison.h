#pragma once

// Runs the benchmarks of one program and then prints each subject against its reference from the same run, so that
// a figure is never compared with one measured under another machine load.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rq6bench {

struct Comparison {
    std::string subject;   // benchmark name without aggregate suffix, e.g. "BM_Client/streams:1/real_time"
    std::string reference; // the benchmark it is held against
};

// The console output as usual, and every run's counters kept by name: the medians when the run has repetitions,
// else the single run.
class CounterCapture : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = run.run_name.str();
            if (!median && medians.count(name)) continue;
            if (median) medians.insert(name);
            for (const auto &[counter, value] : run.counters) counters[name][counter] = value.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, std::map<std::string, double>> counters;

private:
    std::set<std::string> medians;
};

// Prints, per comparison, the byte rates and the ratio of times for the same bytes (1.10: the subject takes 10%
// longer), and the ratio subject/reference of every cost counter named in `costCounters` that both runs have.
// `defaultFlags` go before the command line's own flags, which override them.
inline int runComparing(int argc, char **argv, const std::vector<Comparison> &comparisons,
                        std::vector<std::string> defaultFlags = {}, const std::vector<std::string> &costCounters = {}) {
    std::vector<char *> args{argv[0]};
    for (std::string &flag : defaultFlags) args.push_back(flag.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    CounterCapture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);

    for (const Comparison &c : comparisons) {
        const auto subject = capture.counters.find(c.subject);
        const auto reference = capture.counters.find(c.reference);
        if (subject == capture.counters.end() || reference == capture.counters.end()) continue;
        std::printf("\n%s\n  against %s\n", c.subject.c_str(), c.reference.c_str());
        const auto rate = [](const std::map<std::string, double> &counters, const char *name) {
            const auto it = counters.find(name);
            return it == counters.end() ? 0.0 : it->second;
        };
        const double subjectBytes = rate(subject->second, "bytes_per_second");
        const double referenceBytes = rate(reference->second, "bytes_per_second");
        if (subjectBytes > 0 && referenceBytes > 0)
            std::printf("  %.1f MB/s against %.1f MB/s: time ratio %.3f\n", subjectBytes / 1e6, referenceBytes / 1e6,
                        referenceBytes / subjectBytes);
        for (const std::string &name : costCounters) {
            const double subjectCost = rate(subject->second, name.c_str());
            const double referenceCost = rate(reference->second, name.c_str());
            if (subjectCost > 0 && referenceCost > 0)
                std::printf("  %s %.1f against %.1f: ratio %.3f\n", name.c_str(), subjectCost, referenceCost,
                            subjectCost / referenceCost);
        }
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace rq6bench
