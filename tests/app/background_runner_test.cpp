/*
 * Exercises the path of background work from the window's thread to a pool thread and back. The
 * runner logs an optional start line and runs the work off the window's thread. The work may post
 * a continuation, which waits for the window's event loop and is dropped if the window's state no
 * longer matches the snapshot it was given. Since no event loop runs by itself here, the tests
 * pump events by hand before they look at the log. The last test covers destruction with tasks
 * still running and queued.
 */
#include "app/BackgroundRunner.h"

#include "TestCoreApplication.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>

using rq6ui::BackgroundRunner;
using rq6ui::TaskSnapshot;

namespace {

// Asks once more after the loop, so a condition met during the last pass before the 20-second
// limit still counts as success.
template <class Done> bool processUntil(Done done) {
    QDeadlineTimer deadline(20000);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

struct Window : QObject {
    // Declared before the runner, so it is destroyed after it: the runner's callback can still
    // append here while the runner shuts down.
    QStringList log;
    TaskSnapshot state{1u, 1u, 1, 1};
    BackgroundRunner runner{this, [this](const QString &line) { log << line; }};
    // The returned function reads the state each time it is called, so a change made after posting
    // is seen.
    std::function<TaskSnapshot()> current() {
        return [this] { return state; };
    }
};

TEST(BackgroundRunner, LogsTheStartThenRunsTheContinuationOnTheWindowThread) {
    application();
    Window w;
    std::atomic<bool> workOffGuiThread{false};
    QThread *const gui = QThread::currentThread();
    w.runner.runBackground("[INFO] 开始", [&] {
        workOffGuiThread = QThread::currentThread() != gui;
        rq6ui::postIfCurrent(&w, w.state, w.current(), [&w, gui] {
            w.log << (QThread::currentThread() == gui ? "done on gui" : "done elsewhere");
        });
    });
    // No events have been pumped yet, so the start line must have been logged within the call
    // itself.
    ASSERT_EQ(w.log, QStringList{"[INFO] 开始"}) << "the start is logged before the task can report";
    ASSERT_TRUE(processUntil([&] { return w.log.size() == 2; }));
    EXPECT_EQ(w.log.last(), "done on gui");
    EXPECT_TRUE(workOffGuiThread);

    w.runner.runBackground(QString(), [] {});
    w.runner.shutdown();
    QCoreApplication::processEvents();
    EXPECT_EQ(w.log.size(), 2) << "an empty text logs nothing";
}

TEST(BackgroundRunner, ContinuationRunsOnlyWhileItsSnapshotHolds) {
    application();
    struct Case {
        const char *name;
        TaskSnapshot taken;
        bool runs;
    };
    // A field left unset in a snapshot matches any value: {5, unset, unset, unset} holds against
    // this state, while a lone group 7 fails against 2.
    const TaskSnapshot now{5u, 9u, 3, 2};
    const Case cases[] = {
        {"all fields equal", {5u, 9u, 3, 2}, true},
        {"only the epoch taken", {5u, {}, {}, {}}, true},
        {"nothing taken", {}, true},
        {"epoch moved", {4u, 9u, 3, 2}, false},
        {"generation moved", {5u, 8u, 3, 2}, false},
        {"algorithm switched", {5u, 9u, 1, 2}, false},
        {"other camera group", {{}, {}, {}, 7}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        w.state = now;
        bool ran = false;
        rq6ui::postIfCurrent(&w, c.taken, w.current(), [&ran] { ran = true; });
        QCoreApplication::processEvents();
        EXPECT_EQ(ran, c.runs);
    }

    // The check is made when the continuation runs, not when it is posted.
    Window w;
    bool ran = false;
    rq6ui::postIfCurrent(&w, w.state, w.current(), [&ran] { ran = true; });
    // The snapshot was taken with epoch 1 and the state now says 2, before the posted continuation
    // has had its turn.
    w.state.epoch = *w.state.epoch + 1;
    QCoreApplication::processEvents();
    EXPECT_FALSE(ran);
}

TEST(BackgroundRunner, AThrowingTaskLogsOneErrorLineAndTheProgramGoesOn) {
    application();
    Window w;
    w.runner.runBackground({}, [] { throw std::runtime_error("boom"); });
    // An int is not a std::exception, so a handler for that type alone would let it escape the
    // task.
    w.runner.runBackground({}, [] { throw 42; });
    ASSERT_TRUE(processUntil([&] { return w.log.size() == 2; }));
    // One more pass gives a surplus line the chance to show up before the exact count is checked.
    QCoreApplication::processEvents();
    ASSERT_EQ(w.log.size(), 2);
    for (const QString &line : w.log) EXPECT_TRUE(line.startsWith("[ERR] ")) << line.toStdString();
    EXPECT_TRUE(w.log.join('\n').contains("boom"));
}

// Eight tasks block at once (a default pool of a two-core machine would run two); a ninth is queued behind them.
// Destroying the runner discards the queued one, whose discarded work releases the blocked ones, and returns only
// after they finished.
TEST(BackgroundRunner, DestructionDropsQueuedTasksAndWaitsForRunningOnes) {
    application();
    // Opens the flag when its last owner goes, which makes the destruction of a task's captures
    // visible to the blocked tasks.
    struct Gate {
        explicit Gate(std::atomic<bool> &open)
            : open(open) {}
        ~Gate() { open = true; }
        std::atomic<bool> &open;
    };
    // Declared outside the block because the tasks hold references to them until the window is
    // destroyed.
    std::atomic<bool> open{false}, queuedRan{false};
    std::atomic<int> running{0}, finished{0};
    {
        Window w;
        // One blocker for each pool thread leaves none free for the task queued afterwards.
        const int blockers = w.runner.threadPool().maxThreadCount();
        ASSERT_GE(blockers, BackgroundRunner::kMinThreads);
        for (int i = 0; i < blockers; ++i) {
            w.runner.runBackground({}, [&] {
                ++running;
                while (!open) std::this_thread::yield();
                ++finished;
            });
        }
        QDeadlineTimer deadline(20000);
        while (running < blockers && !deadline.hasExpired()) std::this_thread::yield();
        EXPECT_EQ(running, blockers);
        auto gate = std::make_shared<Gate>(open);
        w.runner.runBackground({}, [gate, &queuedRan] { queuedRan = true; });
        // The queued task now holds the last reference, so the flag opens when that task is
        // discarded.
        gate.reset();
        EXPECT_FALSE(open) << "only the runner holds the queued task now";
    }
    EXPECT_FALSE(queuedRan);
    // Had the destructor returned early, some started tasks would not have been counted as
    // finished.
    EXPECT_EQ(finished, running.load());
}

} // namespace
