#pragma once

// Runs the benchmarks of one program and then prints each subject's rate against its reference from the same run,
// so that a figure is never compared with one measured on another day or machine load.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace rq6bench {

struct Comparison {
    std::string subject;   // full benchmark name, e.g. "BM_Client/streams:1/real_time"
    std::string reference; // the benchmark it is held against
};

// The console output as usual, and every run's byte rate kept by name: the median of the repetitions when the run
// has several, else the single run.
class RateCapture : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            if (median || !medians.count(name)) bytesPerSecond[name] = bytes->second.value;
            if (median) medians.insert(name);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> bytesPerSecond;

private:
    std::set<std::string> medians;
};

// `defaultFlags` go before the command line's own flags, which override them.
inline int runComparing(int argc, char **argv, const std::vector<Comparison> &comparisons,
                        std::vector<std::string> defaultFlags = {}) {
    std::vector<char *> args{argv[0]};
    for (std::string &flag : defaultFlags) args.push_back(flag.data());
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;
    RateCapture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    std::printf("\n%-48s %-32s %12s %12s %8s\n", "subject", "reference", "MB/s", "ref MB/s", "ratio");
    for (const Comparison &c : comparisons) {
        const auto subject = capture.bytesPerSecond.find(c.subject);
        const auto reference = capture.bytesPerSecond.find(c.reference);
        if (subject == capture.bytesPerSecond.end() || reference == capture.bytesPerSecond.end()) continue;
        // Ratio of times for the same bytes: 1.10 means the subject takes 10% longer than the reference.
        std::printf("%-48s %-32s %12.1f %12.1f %8.3f\n", c.subject.c_str(), c.reference.c_str(), subject->second / 1e6,
                    reference->second / 1e6, reference->second / subject->second);
    }
    benchmark::Shutdown();
    return 0;
}

} // namespace rq6bench
