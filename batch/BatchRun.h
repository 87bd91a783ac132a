#pragma once

#include "batch/BatchTargets.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

namespace rq6batch {

// The result of one target as an operation's per-target function returns it.
enum class TargetOutcome { HandedOn = 0, Success = 1, Failed = 2, Cancelled = 3 };

struct BatchCounts {
    int finished = 0;
    int success = 0;
    int failed = 0;
    int cancelled = 0;
};

// What the threads of a run may do to the window. Every call is posted to the window's thread and returns at once;
// the implementation must be safe to call from any thread.
class BatchReporter {
public:
    virtual ~BatchReporter() = default;
    virtual void postRow(int index, const QString &status, int percent, const QString &detail) = 0;
    // What lies behind a row's short text (a program's own output), shown when the pointer rests on the row.
    virtual void postRowToolTip(int index, const QString &text) {
        (void)index;
        (void)text;
    }
    virtual void log(const QString &text) = 0;
    virtual void postProgress(const QString &phase, const BatchCounts &counts, int total) = 0;
    // A target's work is over, succeeded or failed: its share of the progress is done, whatever its last row said.
    virtual void postTargetEnded(int index) { (void)index; }
    virtual bool cancelled() const = 0;
};

// Starts a thread on the body; throws std::system_error when the system refuses one. Replaceable for tests.
using ThreadStarter = std::function<std::thread(std::function<void()>)>;
std::thread startThread(std::function<void()> body);

struct PoolOptions {
    int workers = 1;
    QString phase;        // the progress phase text
    QString exceptionLog; // log line of a per-target exception: %1 the label, %2 the message
    // The camera run's discipline: an atomic next index, and a worker keeps taking targets after a cancel and
    // marks each as never started, so nothing is left for the coordinator to mark.
    bool takeAfterCancel = false;
    ThreadStarter starter; // empty: startThread
};

PoolOptions makePoolOptions(int workers, const QString &phase, const QString &exceptionLog,
                            const ThreadStarter &starter);

using PerTargetFunction = std::function<TargetOutcome(int index, const BatchTarget &target)>;

// The coordinator's part of a run: starts the workers, lets them share the targets, joins them all, and marks
// what no worker took after a cancel. Returns the final counts. Threads that cannot be created are reported and
// the others go on; with none at all every target fails.
BatchCounts runTargetPool(const std::vector<BatchTarget> &targets, BatchReporter &reporter,
                          const PerTargetFunction &perTarget, const PoolOptions &options);

} // namespace rq6batch
