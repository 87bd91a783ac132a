/*
 * Runs small jobs on a DialogWorker and compares the order of its callbacks with an expected list
 * of words. A job hands closures back in two ways: those given to post() arrive while the worker
 * is still busy, those in ctx.deferred run after the busy-off callback and are dropped on cancel.
 * Dialog collects the words on the owner's thread, and since delivery goes through the Qt event
 * loop, drain() has to run before the log is compared. Further tests cover destruction of the
 * owner or of the worker with a completion outstanding, and a system that refuses the thread.
 */
#include "app/DialogWorker.h"

#include "TestCoreApplication.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>

namespace {

// A dialog in miniature: the worker is embedded by value and every closure writes only the owner-thread log.
struct Dialog : QObject {
    DialogWorker worker{this};
    QStringList log;

    Dialog() {
        worker.onBusyChanged = [this](bool busy) { log << (busy ? "on" : "off"); };
    }
    // The result is logged after worker.start() returns, so "on" from the busy callback comes
    // before "start:1".
    void start(DialogWorker::Job job) { log << (worker.start(std::move(job)) ? "start:1" : "start:0"); }
    // Processes events until the worker is idle; closures a job posts are delivered before it is.
    void drain() {
        // A worker still busy after 20 seconds ends the loop, and the caller's isBusy() check then
        // fails.
        QDeadlineTimer deadline(20000);
        while (worker.isBusy() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::processEvents();
    }
};

// Job steps that only ever post or append, as a dialog's jobs do.
DialogWorker::Job postAndDefer(const QString &posted, const QString &deferred, Dialog *d) {
    // Strings and pointer are captured by value because the job runs after this function has
    // returned; the Dialog itself must outlive delivery.
    return [=](DialogWorker::Ctx &ctx) {
        ctx.post([=] { d->log << posted; });
        ctx.deferred->push_back([=] { d->log << deferred; });
    };
}
// The job spins until it is cancelled, so the worker is certain to be busy for whatever the
// scenario does before cancel(). Its closures are handed over after the cancel, which shows what
// still gets through.
DialogWorker::Job waitForCancelThen(const QString &posted, const QString &deferred, Dialog *d) {
    return [=](DialogWorker::Ctx &ctx) {
        while (!ctx.isCancelled()) std::this_thread::yield();
        ctx.post([=] { d->log << posted; });
        ctx.deferred->push_back([=] { d->log << deferred; });
    };
}

struct WorkerCase {
    const char *name;
    std::function<void(Dialog &)> scenario;
    QStringList expected;
};

TEST(DialogWorker, OrderingRefusalAndCancelRules) {
    application();
    const WorkerCase cases[] = {
        {"posted closures, then busy off, then deferred in order",
         [](Dialog &d) {
             d.start([&d](DialogWorker::Ctx &ctx) {
                 ctx.post([&d] { d.log << "a"; });
                 ctx.deferred->push_back([&d] { d.log << "d1"; });
                 // Reads isBusy() at delivery, not in the job: a posted closure must still find
                 // the worker busy.
                 ctx.post([&d] { d.log << QString("busy during post:%1").arg(d.worker.isBusy()); });
                 ctx.deferred->push_back([&d] { d.log << "d2"; });
             });
         },
         {"on", "start:1", "a", "busy during post:1", "off", "d1", "d2"}},
        {"a second start while busy is refused and its job never runs",
         [](Dialog &d) {
             // This job cannot end before the cancel() below, so the second start meets a busy
             // worker on each run, whatever the thread timing.
             d.start(waitForCancelThen("first", "first deferred", &d));
             d.start(postAndDefer("second", "second deferred", &d));
             d.worker.cancel();
         },
         {"on", "start:1", "start:0", "first", "off"}},
        {"cancel while running keeps posted results and busy off, skips deferred",
         [](Dialog &d) {
             d.start(waitForCancelThen("result", "deferred", &d));
             d.worker.cancel();
         },
         {"on", "start:1", "result", "off"}},
        {"cancel while completing still skips deferred",
         [](Dialog &d) {
             d.start(postAndDefer("result", "deferred", &d));
             d.worker.cancelAndJoin(); // the job has returned; its completion is queued, not delivered
         },
         {"on", "start:1", "result", "off"}},
        {"a job after a cancelled one runs with the flag cleared",
         [](Dialog &d) {
             d.start(waitForCancelThen("first", "first deferred", &d));
             d.worker.cancelAndJoin();
             // The join ends the thread, but busy-off still has to be delivered through the event
             // loop; without this drain the next start would be refused.
             d.drain();
             d.start([&d](DialogWorker::Ctx &ctx) {
                 const bool cancelled = ctx.isCancelled();
                 ctx.post([&d, cancelled] { d.log << QString("cancelled:%1").arg(cancelled); });
                 ctx.deferred->push_back([&d] { d.log << "second deferred"; });
             });
         },
         {"on", "start:1", "first", "off", "on", "start:1", "cancelled:0", "off", "second deferred"}},
        {"start from the busy-off callback succeeds",
         [](Dialog &d) {
             // Shared ownership, because the callback outlives this scenario function. The flag
             // limits the restart to one; otherwise each busy-off would start another job without
             // end.
             auto restarted = std::make_shared<bool>(false);
             // Replaces the callback set in Dialog's constructor, so it has to log "on" and "off"
             // itself.
             d.worker.onBusyChanged = [&d, restarted](bool busy) {
                 d.log << (busy ? "on" : "off");
                 if (!busy && !*restarted) {
                     *restarted = true;
                     d.start(postAndDefer("second", "second deferred", &d));
                 }
             };
             // The expected list shows "first deferred" after the second "on": the first job's
             // deferred closures still run although the callback has already started another job.
             d.start(postAndDefer("first", "first deferred", &d));
         },
         {"on", "start:1", "first", "off", "on", "start:1", "first deferred", "second", "off", "second deferred"}},
        {"start from a deferred closure succeeds",
         [](Dialog &d) {
             d.start([&d](DialogWorker::Ctx &ctx) {
                 ctx.deferred->push_back([&d] { d.start(postAndDefer("second", "second deferred", &d)); });
             });
         },
         {"on", "start:1", "off", "on", "start:1", "second", "off", "second deferred"}},
    };
    for (const WorkerCase &c : cases) {
        SCOPED_TRACE(c.name);
        Dialog dialog;
        c.scenario(dialog);
        dialog.drain();
        EXPECT_EQ(dialog.log, c.expected);
        EXPECT_FALSE(dialog.worker.isBusy());
    }
}

TEST(DialogWorker, DestroyingTheOwnerWaitsForTheJobAndDropsItsClosures) {
    application();
    // Each closure holds its own reference to the counter, so a late delivery would be counted and
    // not touch freed memory.
    auto ran = std::make_shared<int>(0);
    std::atomic<bool> started{false}, finished{false};
    auto *dialog = new Dialog;
    ASSERT_TRUE(dialog->worker.start([&, ran](DialogWorker::Ctx &ctx) {
        ctx.post([ran] { ++*ran; });
        // Set after the first post, so the dialog is deleted with one closure already queued and
        // two more still to come.
        started = true;
        while (!ctx.isCancelled()) std::this_thread::yield();
        ctx.post([ran] { ++*ran; });
        ctx.deferred->push_back([ran] { ++*ran; });
        finished = true;
    }));
    while (!started) std::this_thread::yield();
    // The job ends only once it sees the cancel flag, so a return from delete shows that the
    // destructor both cancelled and joined. It also keeps the captured locals valid for the job.
    delete dialog;
    EXPECT_TRUE(finished);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(*ran, 0);
}

TEST(DialogWorker, WorkerDestroyedBeforeItsOwnerLeavesNoCompletionBehind) {
    application();
    QObject owner;
    int busyOff = 0;
    {
        DialogWorker worker(&owner);
        worker.onBusyChanged = [&busyOff](bool busy) { busyOff += !busy; };
        // The empty job may finish at once, but no events are processed before the block ends, so
        // its completion is still undelivered when the worker dies.
        ASSERT_TRUE(worker.start([](DialogWorker::Ctx &) {}));
    }
    // The owner is still alive here, so a completion left in its queue would be delivered now and
    // call into the destroyed worker.
    QCoreApplication::processEvents();
    EXPECT_EQ(busyOff, 0);
}

} // namespace

// Stands in the global namespace, since a type in the unnamed namespace would be local to this
// file and could not be named by the worker's header.
struct DialogWorkerTestAccess {
    static void refuseThreads(DialogWorker &worker) {
        // Throws the error that std::thread itself reports when the system cannot start a thread.
        worker.makeThread = [](std::function<void()>) -> std::thread {
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
        };
    }
};

namespace {

// The system refuses the thread: the worker does not stay busy and the busy-off call follows the busy-on call.
TEST(DialogWorker, RefusedThreadLeavesTheWorkerIdle) {
    application();
    Dialog d;
    DialogWorkerTestAccess::refuseThreads(d.worker);
    auto ran = std::make_shared<bool>(false);
    d.start([ran](DialogWorker::Ctx &) { *ran = true; });
    // No events are processed in this test, so both busy calls must come from within start()
    // itself.
    EXPECT_EQ(d.log, (QStringList{"on", "off", "start:0"}));
    EXPECT_FALSE(d.worker.isBusy());
    EXPECT_FALSE(*ran);
    EXPECT_EQ(ran.use_count(), 1) << "the refused job is destroyed on the caller's thread";
}

} // namespace
