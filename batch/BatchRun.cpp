/*
 * Runs one function over a list of targets on several threads. The workers draw indexes from one
 * shared counter until it runs out or a cancel stops them, and each result goes into shared counts
 * and out through the reporter. The calling thread blocks until all workers are joined, then
 * settles the targets nobody took.
 */
#include "batch/BatchRun.h"
#include "batch/BatchText.h"

#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>

namespace rq6batch {
namespace {

// Lives on the stack of runTargetPool and holds references to its arguments, so no worker may
// outlive that call. The mutex guards counts.
struct PoolState {
    const std::vector<BatchTarget> &targets;
    BatchReporter &reporter;
    const PerTargetFunction &perTarget;
    const PoolOptions &options;
    std::mutex mutex;
    std::atomic<int> nextIndex{0};
    BatchCounts counts;

    int total() const { return static_cast<int>(targets.size()); }

    // Takes the next index, or -1 when none is left. The shared discipline stops taking at a cancel.
    int take() {
        if (options.takeAfterCancel) {
            // The counter may run past the total here: with 3 targets and 2 workers it ends at 5.
            // Loops that start from it then do nothing.
            const int i = nextIndex.fetch_add(1);
            return i < total() ? i : -1;
        }
        if (reporter.cancelled()) return -1;
        std::lock_guard lock(mutex);
        const int i = nextIndex.load();
        if (i >= total()) return -1;
        nextIndex.store(i + 1);
        return i;
    }

    void count(TargetOutcome outcome) {
        BatchCounts snapshot;
        {
            std::lock_guard lock(mutex);
            ++counts.finished;
            if (outcome == TargetOutcome::Success)
                ++counts.success;
            else if (outcome == TargetOutcome::Failed)
                ++counts.failed;
            else
                ++counts.cancelled;
            // Copied under the lock but posted after it, so the reporter is never called with the
            // mutex held; snapshots of two workers may therefore arrive out of order.
            snapshot = counts;
        }
        reporter.postProgress(options.phase, snapshot, total());
    }

    void fail(int index, const QString &message) {
        // The two-argument arg fills both places in one pass, so a "%2" inside a label stays as it
        // is.
        reporter.log(options.exceptionLog.arg(targets[index].label, message));
        reporter.postRow(index, batchText("失败"), 0, message);
    }

    void work() {
        for (int i = take(); i >= 0; i = take()) {
            if (options.takeAfterCancel && reporter.cancelled()) {
                reporter.postRow(i, batchText("已取消"), 0, batchText("未开始"));
                count(TargetOutcome::Cancelled);
                continue;
            }
            // Stays Failed when perTarget throws, so the target is still counted once below.
            TargetOutcome outcome = TargetOutcome::Failed;
            // An exception must never leave a worker: it becomes this target's failure.
            try {
                outcome = perTarget(i, targets[i]);
            } catch (const std::exception &e) {
                fail(i, QString::fromUtf8(e.what()));
            } catch (...) {
                fail(i, batchText("未知异常"));
            }
            if (outcome != TargetOutcome::Cancelled) reporter.postTargetEnded(i);
            count(outcome);
        }
    }
};

} // namespace

std::thread startThread(std::function<void()> body) {
    return std::thread(std::move(body));
}

PoolOptions makePoolOptions(int workers, const QString &phase, const QString &exceptionLog,
                            const ThreadStarter &starter) {
    PoolOptions options;
    options.workers = workers;
    options.phase = phase;
    options.exceptionLog = exceptionLog;
    options.starter = starter;
    return options;
}

BatchCounts runTargetPool(const std::vector<BatchTarget> &targets, BatchReporter &reporter,
                          const PerTargetFunction &perTarget, const PoolOptions &options) {
    PoolState state{targets, reporter, perTarget, options};
    const ThreadStarter starter = options.starter ? options.starter : ThreadStarter(startThread);
    std::vector<std::thread> workers;
    // 8 workers for 3 targets give 3 threads; an empty list still gives one, which finds nothing
    // and ends.
    const int wanted = std::max(1, std::min(options.workers, state.total()));
    for (int w = 0; w < wanted; ++w) {
        try {
            workers.push_back(starter([&state] { state.work(); }));
        } catch (const std::system_error &e) {
            reporter.log(batchCountedText("无法创建工作线程（%1），以 %n 个线程继续。", int(workers.size()))
                             .arg(QString::fromLocal8Bit(e.what())));
            // The threads already started share the counter, so they also cover the missing ones'
            // targets.
            break;
        }
    }
    for (auto &t : workers) t.join();

    std::lock_guard lock(state.mutex);
    if (workers.empty()) {
        // Nobody can work: every target ends failed rather than waiting forever.
        for (int i = state.nextIndex; i < state.total(); ++i) {
            reporter.postRow(i, batchText("失败"), 0, batchText("无法创建工作线程"));
            ++state.counts.failed;
            ++state.counts.finished;
        }
        state.nextIndex = state.total();
        reporter.postProgress(options.phase, state.counts, state.total());
    } else if (reporter.cancelled()) {
        // If 6 of 10 targets were taken, rows 6 to 9 are marked here. These reach the caller only
        // through the returned counts, as no progress is posted.
        for (int i = state.nextIndex; i < state.total(); ++i) {
            reporter.postRow(i, batchText("已取消"), 0, batchText("未开始"));
            ++state.counts.cancelled;
            ++state.counts.finished;
        }
    }
    return state.counts;
}

} // namespace rq6batch
