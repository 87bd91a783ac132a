// Appending one operation-log entry with both views at their block limits, against plain QPlainTextEdit views that
// trim themselves through setMaximumBlockCount, in the same run. Goals: under 1 ms per entry and within 2x.

#include "app/OperationLog.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>

namespace {

// Built on the first call and shared by both benchmarks, because a widget needs an existing
// QApplication. QApplication keeps references to argc and argv, so these are static too and live
// as long as it does.
QApplication &application() {
    static int argc = 1;
    static char name[] = "bench_operation_log";
    static char *argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

QString entryText(long i) {
    // The second number stays within 0 to 96, so entries differ but keep nearly the same length: i
    // = 200 gives 200 and 6 ms.
    return QStringLiteral("[INFO] 参数已下发到相机组 %1，耗时 %2 ms").arg(i).arg(i % 97);
}

void BM_AppendLog(benchmark::State &state) {
    application();
    QPlainTextEdit logView, operationLogView;
    QLabel statusLog;
    rq6ui::OperationLog log({&logView, &operationLogView, &statusLog, nullptr, nullptr}, {});
    // Filled before the timed loop, so the measured appends meet full views and include the
    // trimming.
    for (long i = 0; i < rq6ui::OperationLog::kRunLogBlocks; ++i) log.appendLog(entryText(i));
    long i = 0;
    for (auto _ : state) log.appendLog(entryText(++i));
}
BENCHMARK(BM_AppendLog)->Unit(benchmark::kMicrosecond);

void BM_MaximumBlockCountViews(benchmark::State &state) {
    application();
    QPlainTextEdit logView, operationLogView;
    logView.setMaximumBlockCount(rq6ui::OperationLog::kRunLogBlocks);
    operationLogView.setMaximumBlockCount(rq6ui::OperationLog::kOperationLogBlocks);
    const auto append = [&](long i) {
        // The timestamp and text are formatted on each append, so their cost counts in the
        // reference time.
        const QString entry = QStringLiteral("%1  %2").arg(QTime::currentTime().toString("HH:mm:ss.zzz"), entryText(i));
        logView.appendPlainText(entry);
        operationLogView.appendPlainText(entry);
    };
    for (long i = 0; i < rq6ui::OperationLog::kRunLogBlocks; ++i) append(i);
    long i = 0;
    for (auto _ : state) append(++i);
}
BENCHMARK(BM_MaximumBlockCountViews)->Unit(benchmark::kMicrosecond);

// Prints the usual console table and also keeps one time per benchmark, from which main forms the
// ratio.
class Capture : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override {
        // The median when the run has repetitions, else the single run.
        for (const Run &run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            // A stored median must not be overwritten by a single run. Until a median arrives,
            // each run replaces the one before.
            if (!median && medians.count(run.run_name.function_name)) continue;
            if (median) medians.insert(run.run_name.function_name);
            // The key is the bare function name, without suffixes such as the repetition count, so
            // main can look it up. The value is in the benchmark's own unit, microseconds for
            // both.
            perEntryUs[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> perEntryUs;

private:
    std::set<std::string> medians;
};

} // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    Capture capture;
    benchmark::RunSpecifiedBenchmarks(&capture);
    const auto subject = capture.perEntryUs.find("BM_AppendLog");
    const auto reference = capture.perEntryUs.find("BM_MaximumBlockCountViews");
    // A filter on the command line can leave out either benchmark, and then no ratio is printed.
    if (subject != capture.perEntryUs.end() && reference != capture.perEntryUs.end() && reference->second > 0)
        std::printf("appendLog %.1f us per entry, reference %.1f us, ratio %.2f\n", subject->second,
                    reference->second, subject->second / reference->second);
    return 0;
}
