#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

class QObject;

// Runs one background job at a time for the dialog that owns it, each job on a thread of its own, and hands what
// the job produces back to the dialog's thread as queued closures. A dialog embeds one by value and destroys it
// (or calls cancelAndJoin) before anything its jobs use, such as its platform client.
//
// Every member but the job's own use of Ctx is called on the owner's thread.
class DialogWorker {
public:
    using Closure = std::function<void()>;

    struct Ctx {
        DialogWorker *worker = nullptr;
        // Follow-up closures run on the owner's thread after the job, in order, only when it was not cancelled.
        // Null means there is no list: a job then appends nothing.
        std::vector<Closure> *deferred = nullptr;

        // Queues the closure to the owner's thread whatever the cancel flag says; dropped if the owner dies first.
        void post(Closure closure) const;
        bool isCancelled() const { return worker && worker->isCancelled(); }
    };
    using Job = std::function<void(Ctx &)>;

    explicit DialogWorker(QObject *owner);
    ~DialogWorker();
    DialogWorker(const DialogWorker &) = delete;
    DialogWorker &operator=(const DialogWorker &) = delete;

    // False when a job is still in progress (the job is destroyed unrun) or when no thread could be made (busy is
    // then cleared again and onBusyChanged(false) follows the onBusyChanged(true) already made).
    bool start(Job job);

    bool isBusy() const { return busyFlag.load(); }
    // Workers of every dialog that are busy now: zero once every job started has handed its last closure over.
    static int busyWorkers();
    bool isCancelled() const { return cancelFlag.load(); }

    // Sets the cancel flag and returns; the running job sees it through isCancelled.
    void cancel();
    // Sets the cancel flag and waits for the job thread. Never from inside a job.
    void cancelAndJoin();

    // Set by the owner right after construction; called with true by start and with false once the job's last
    // posted closure has run, both on the owner's thread.
    std::function<void(bool)> onBusyChanged;

private:
    friend struct DialogWorkerTestAccess;
    using ThreadFactory = std::function<std::thread(std::function<void()>)>;

    void run(Job job);
    void finish(std::vector<Closure> deferred);

    QObject *owner;
    std::thread thread;
    std::atomic<bool> cancelFlag{false};
    std::atomic<bool> busyFlag{false};
    // Lets a completion that outlives the worker (a worker destroyed before its owner) see that it is gone.
    std::shared_ptr<DialogWorker *> self;
    // How job threads are made; replaceable so that a refused thread can be shown.
    ThreadFactory makeThread = [](std::function<void()> body) { return std::thread(std::move(body)); };
};
