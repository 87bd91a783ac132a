#pragma once

#include "app/QueuedHandOver.h"

#include <QRunnable>
#include <QString>
#include <QThreadPool>

#include <cstdint>
#include <functional>
#include <optional>

class QObject;

// A runnable that owns one function object and runs it once on a thread pool; the pool deletes it afterwards. The
// pool hands it over, and tells whoever waits for the pool that it is done, under a lock the thread sanitizer cannot
// see: whoever starts it holds a QueuedHandOver keyed by the runnable around the start, and whoever has waited for
// the pool takes the hand-over keyed by doneKey.
class LambdaRunnable : public QRunnable {
public:
    explicit LambdaRunnable(std::function<void()> work, const void *doneKey = nullptr)
        : work(std::move(work))
        , doneKey(doneKey) {}
    void run() override {
        takeQueuedHandOver(this);
        if (work) work();
        const QueuedHandOver done(doneKey);
    }

private:
    std::function<void()> work;
    const void *doneKey;
};

namespace rq6ui {

// What a background task's result depends on, taken when it starts. Fields left empty take no part in the check.
struct TaskSnapshot {
    std::optional<std::uint64_t> epoch;      // camera connection (stream) epoch
    std::optional<std::uint64_t> generation; // center epoch or another counter of the caller
    std::optional<int> algorithmType;
    std::optional<int> cameraGroup;

    // Whether every field taken here still has its value in `now`.
    bool stillHolds(const TaskSnapshot &now) const;
};

// The window's own pool and the one way its work leaves the GUI thread. Every task runs inside a catch-all: an
// exception becomes one "[ERR]" line in the log, never the end of the program.
class BackgroundRunner {
public:
    // At least this many threads, so that a long center call and the polls waiting on its lock cannot starve the
    // heartbeat on a small machine.
    static constexpr int kMinThreads = 8;

    using LogSink = std::function<void(const QString &)>;

    // `context` is the window: log lines of failed tasks are queued to its thread and go to `log` there.
    BackgroundRunner(QObject *context, LogSink log);
    // Queued tasks never start; running ones are waited for without limit.
    ~BackgroundRunner();
    BackgroundRunner(const BackgroundRunner &) = delete;
    BackgroundRunner &operator=(const BackgroundRunner &) = delete;

    // GUI thread only. A non-empty `logText` is logged first, so the user sees at once what was started.
    void runBackground(const QString &logText, std::function<void()> work);
    // Drops the queued tasks and waits for the running ones; the window's shutdown calls it.
    void shutdown();

    QThreadPool &threadPool() { return pool; }

private:
    QObject *context;
    LogSink log;
    QThreadPool pool;
};

// Queues `continuation` to `context`'s thread; there it runs only when `taken` still holds against `current()`,
// otherwise it is dropped without any effect. Safe from any thread.
void postIfCurrent(QObject *context, TaskSnapshot taken, std::function<TaskSnapshot()> current,
                   std::function<void()> continuation);

} // namespace rq6ui
