// A rule upload of two files to 4096 centers (one fake center listening on 127.0.0.1 to 127.0.16.0) with 32
// workers: the batch tool's run machinery against 32 plain threads that make the same calls, each with its own
// client per center. The goal is a wall time within 1.2 times the plain threads'.

#include "client/RateComparison.h"

#include "batch/ProtocolRuleUpload.h"
#include "client/CenterClient.h"
#include "support/FakeCenter.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

namespace {

// Used for both the batch job and the plain threads, so the two runs compare at equal concurrency.
constexpr int kWorkers = 32;

// Counts what a run reports and shows nothing, like a window that keeps up.
class CountingReporter : public rq6batch::BatchReporter {
public:
    // The counters are atomic, so reports arriving from several worker threads at once are not
    // lost.
    void postRow(int, const QString &, int, const QString &) override { ++rows; }
    void log(const QString &) override { ++lines; }
    void postProgress(const QString &, const rq6batch::BatchCounts &, int) override { ++progress; }
    bool cancelled() const override { return false; }
    std::atomic<int> rows{0}, lines{0}, progress{0};
};

// The fake center, targets and rule files shared by both benchmarks. The order of construction
// matters: the descriptor limit is raised before the center opens its sockets, and the targets are
// built after start, when the port is known.
struct Installation {
    Installation() {
        rlimit limit{};
        getrlimit(RLIMIT_NOFILE, &limit);
        // Raises the soft limit to at least 12000 but not past the hard limit, and never lowers
        // it: soft 1024 with hard 4096 gives 4096, while soft 65536 stays as it is.
        limit.rlim_cur = std::min<rlim_t>(std::max<rlim_t>(limit.rlim_cur, 12000), limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        rq6test::FakeCenterOptions options;
        for (quint32 a = 0x7F000002u; a <= 0x7F001000u; ++a)
            options.extraHosts.push_back(rq6batch::formatIpv4(a).toStdString());
        center = std::make_unique<rq6test::FakeCenter>(options);
        if (!center->start()) std::abort();
        targets = rq6batch::parseBatchTargetText(QStringLiteral("127.0.0.1-127.0.16.0:%1").arg(center->port()), 50051);
        QStringList paths;
        const QByteArray contents[] = {R"({"id": "bench_a", "forward": {}})", R"({"id": "bench_b", "trigger": {}})"};
        for (int i = 0; i < 2; ++i) {
            paths << dir.path() + QStringLiteral("/bench_%1.json").arg(i);
            // The file object ends with each pass, which flushes and closes the file before the
            // loader reads it.
            QFile f(paths.back());
            if (!f.open(QIODevice::WriteOnly)) std::abort();
            f.write(contents[i]);
        }
        QString error;
        files = rq6batch::loadProtocolRuleFiles(paths, &error);
        // The counters below use 4096 as a fixed number, so a shorter target list would give wrong
        // rates and losses.
        if (files.size() != 2 || targets.size() != 4096) std::abort();
    }
    QTemporaryDir dir;
    std::unique_ptr<rq6test::FakeCenter> center;
    std::vector<rq6batch::BatchTarget> targets;
    std::vector<rq6batch::ProtocolRuleUploadFile> files;
};

Installation &installation() {
    static Installation instance;
    return instance;
}

// A run of 2 seconds gives 2048 targets per second and 2000 ms. A lost count of 0 means every
// target succeeded.
void report(benchmark::State &state, double seconds, int lost) {
    state.counters["targets_per_second"] = benchmark::Counter(4096.0 / seconds);
    state.counters["wall_ms"] = benchmark::Counter(seconds * 1000.0);
    state.counters["lost_rows"] = benchmark::Counter(lost);
}

void BM_BatchRun(benchmark::State &state) {
    Installation &inst = installation();
    for (auto _ : state) {
        inst.center->clearCalls();
        CountingReporter reporter;
        rq6batch::ProtocolUploadJob job{inst.targets, inst.files, kWorkers};
        const auto start = std::chrono::steady_clock::now();
        const auto result = rq6batch::runProtocolUpload(reporter, job);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // Both benchmarks are registered with UseManualTime, so only this value counts as the
        // measured time; clearing the calls and building the job stay outside it.
        state.SetIterationTime(seconds);
        report(state, seconds, 4096 - result.counts.success);
    }
}

void BM_PlainThreads(benchmark::State &state) {
    Installation &inst = installation();
    for (auto _ : state) {
        inst.center->clearCalls();
        std::atomic<int> next{0};
        std::atomic<int> ok{0};
        const auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> threads;
        for (int w = 0; w < kWorkers; ++w) {
            threads.emplace_back([&] {
                // Each increment hands out a different index, so no target is served twice and a
                // fast thread simply takes more. Every thread stops at its first index past the
                // end, leaving next at 4096 + 32 = 4128.
                for (int i = next++; i < int(inst.targets.size()); i = next++) {
                    const auto &t = inst.targets[i];
                    // A new client for each target, so connecting and tearing down are part of the
                    // measured time.
                    algPlatformGrpc::CenterClient client;
                    client.connect(t.host, t.port);
                    bool good = true;
                    for (const auto &f : inst.files) {
                        algPlatform::GrpcTypes::SaveProtocolRuleResult result;
                        // The call stands left of the && so that the second file is still sent
                        // after the first one failed; with good first, it would be skipped.
                        good = client.saveProtocolRule(f.fileName.toStdString(), f.content.toStdString(), false, {},
                                                       result, 8000)
                                       .code == 0 &&
                               good;
                    }
                    // Adds 1 only when both files were saved.
                    ok += good;
                }
            });
        }
        // Joining comes before the clock is read, so the time includes the slowest thread and ok
        // is final.
        for (auto &t : threads) t.join();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        report(state, seconds, 4096 - ok.load());
    }
}

// One iteration is a full pass over all targets. These settings become part of the benchmark's
// name, so changing them means changing the names in main as well.
BENCHMARK(BM_BatchRun)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);
BENCHMARK(BM_PlainThreads)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(3);

} // namespace

int main(int argc, char **argv) {
    return rq6bench::runComparing(
        argc, argv,
        {{"BM_BatchRun/iterations:1/repeats:3/manual_time", "BM_PlainThreads/iterations:1/repeats:3/manual_time"}}, {},
        {"wall_ms", "targets_per_second", "lost_rows"});
}
