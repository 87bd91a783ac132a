/*
 * Runs work on the window's thread pool and brings failures and results back to the GUI thread
 * through queued calls. An exception thrown by a task is caught in the pool thread and becomes a
 * log line queued to the window. Results can be tied to a snapshot, which is compared again just
 * before the continuation runs.
 */
#include "app/BackgroundRunner.h"

#include "app/QueuedCall.h"
#include "app/i18n/LanguageManager.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <exception>

namespace rq6ui {

// An empty field matches anything: with only algorithmType = 3 taken, a new camera group does not
// matter, but type 5 now makes the result stale.
bool TaskSnapshot::stillHolds(const TaskSnapshot &now) const {
    return (!epoch || epoch == now.epoch) && (!generation || generation == now.generation) &&
           (!algorithmType || algorithmType == now.algorithmType) && (!cameraGroup || cameraGroup == now.cameraGroup);
}

BackgroundRunner::BackgroundRunner(QObject *context, LogSink log)
    : context(context)
    , log(std::move(log)) {
    pool.setMaxThreadCount(std::max(kMinThreads, QThread::idealThreadCount()));
}

BackgroundRunner::~BackgroundRunner() {
    shutdown();
}

void BackgroundRunner::runBackground(const QString &logText, std::function<void()> work) {
    if (!logText.isEmpty() && log) log(logText);
    QObject *const window = context;
    const LogSink sink = log;
    // Captures copies of the window pointer and the sink rather than `this`, since it runs in a
    // pool thread.
    const auto report = [window, sink](const QString &what) {
        const QString line = LanguageManager::translate(QStringLiteral("[ERR] 后台任务异常：%1")).arg(what);
        postQueued(window, [sink, line] {
            if (sink) sink(line);
        });
    };
    auto *task = new LambdaRunnable([work = std::move(work), report] {
        try {
            if (work) work();
        } catch (const std::exception &e) {
            report(QString::fromUtf8(e.what()));
        } catch (...) {
            report(LanguageManager::translate(QStringLiteral("未知异常")));
        }
    }, &pool);
    const QueuedHandOver handOver(task);
    pool.start(task);
}

void BackgroundRunner::shutdown() {
    // Clearing first keeps queued tasks from starting during the wait; -1 waits without limit.
    pool.clear();
    pool.waitForDone(-1);
}

void postIfCurrent(QObject *context, TaskSnapshot taken, std::function<TaskSnapshot()> current,
                   std::function<void()> continuation) {
    postQueued(context, [taken, current = std::move(current), continuation = std::move(continuation)] {
        // Checked on the context's thread, not when posted, so changes made while the call was
        // queued count too. An empty `current` skips the check.
        if (current && !taken.stillHolds(current())) return;
        if (continuation) continuation();
    });
}

} // namespace rq6ui
