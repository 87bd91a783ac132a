/*
 * Runs a job on a thread of its own and brings its results back to the owner's thread. start marks
 * the worker busy and launches run; run executes the job and then queues finish behind whatever
 * the job posted; finish clears the busy state and runs the deferred closures. The busy flag
 * therefore outlasts the job itself, and a process-wide counter rises and falls with it.
 */
#include "app/DialogWorker.h"

#include "app/QueuedCall.h"

#include <system_error>

namespace {

std::atomic<int> busyCount{0};

} // namespace

int DialogWorker::busyWorkers() {
    return busyCount.load();
}

void DialogWorker::Ctx::post(Closure closure) const {
    postQueued(worker->owner, std::move(closure));
}

DialogWorker::DialogWorker(QObject *owner) : owner(owner), self(std::make_shared<DialogWorker *>(this)) {}

DialogWorker::~DialogWorker() {
    cancelFlag.store(true);
    if (thread.joinable()) thread.join();
    // Its job's hand-over, still queued, now finds it gone and never reports the end.
    if (busyFlag.load()) --busyCount;
    onBusyChanged = nullptr;
}

bool DialogWorker::start(Job job) {
    if (busyFlag.load()) return false;
    // The previous job has finished, but its thread object is still joinable, and assigning a new
    // thread over a joinable one would terminate the program.
    if (thread.joinable()) thread.join();
    cancelFlag.exchange(false);
    busyFlag.exchange(true);
    ++busyCount;
    if (onBusyChanged) onBusyChanged(true);
    try {
        thread = makeThread([this, job = std::move(job)]() mutable { run(std::move(job)); });
    } catch (const std::system_error &) {
        busyFlag.exchange(false);
        --busyCount;
        if (onBusyChanged) onBusyChanged(false);
        return false;
    }
    return true;
}

void DialogWorker::cancel() {
    cancelFlag.exchange(true);
}

void DialogWorker::cancelAndJoin() {
    cancelFlag.exchange(true);
    if (thread.joinable()) thread.join();
}

void DialogWorker::run(Job job) {
    std::vector<Closure> deferred;
    Ctx ctx{this, &deferred};
    job(ctx);
    // Behind every closure the job posted, so the owner has them all before it hears that the job is done.
    std::weak_ptr<DialogWorker *> alive = self;
    auto pending = std::make_shared<std::vector<Closure>>(std::move(deferred));
    postQueued(owner, [alive, pending] {
        if (auto worker = alive.lock()) (*worker)->finish(std::move(*pending));
    });
    job = nullptr;
}

void DialogWorker::finish(std::vector<Closure> deferred) {
    // Read before onBusyChanged, whose handler may start the next job and so clear the flag that
    // belonged to this one.
    const bool cancelled = cancelFlag.load();
    busyFlag.exchange(false);
    --busyCount;
    if (onBusyChanged) onBusyChanged(false);
    if (cancelled) return;
    for (Closure &closure : deferred)
        if (closure) closure();
}
