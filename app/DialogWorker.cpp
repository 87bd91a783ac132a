#include "app/DialogWorker.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#include <system_error>

#if defined(__SANITIZE_THREAD__)
#define RQ6_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RQ6_TSAN 1
#endif
#endif

#ifdef RQ6_TSAN
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

// Qt is not built with ThreadSanitizer, so the hand-over through its event queue is invisible to it. In such builds
// the job thread releases on the receiving thread before queuing, and the closure acquires on that thread before it
// touches anything, also when it is discarded unrun with a dead owner's events. What Qt itself does with the event
// inside the call that queues it is left out of the job thread's record: its locks cannot be seen either.
class QueuedClosure {
public:
    explicit QueuedClosure(DialogWorker::Closure closure) : closure_(std::move(closure)) {}
    QueuedClosure(QueuedClosure &&) = default;
    QueuedClosure(const QueuedClosure &) = default;
    ~QueuedClosure() { acquire(); }

    void operator()() {
        acquire();
        if (closure_) closure_();
    }

private:
    static void acquire() {
#ifdef RQ6_TSAN
        __tsan_acquire(QThread::currentThread());
#endif
    }

    DialogWorker::Closure closure_;
};

void queueTo(QObject *owner, DialogWorker::Closure closure) {
#ifdef RQ6_TSAN
    __tsan_release(owner->thread());
    __tsan_ignore_thread_begin();
#endif
    QMetaObject::invokeMethod(owner, QueuedClosure(std::move(closure)), Qt::QueuedConnection);
#ifdef RQ6_TSAN
    __tsan_ignore_thread_end();
#endif
}

} // namespace

void DialogWorker::Ctx::post(Closure closure) const {
    queueTo(worker->owner, std::move(closure));
}

DialogWorker::DialogWorker(QObject *owner) : owner(owner), self(std::make_shared<DialogWorker *>(this)) {}

DialogWorker::~DialogWorker() {
    cancelFlag.store(true);
    if (thread.joinable()) thread.join();
    onBusyChanged = nullptr;
}

bool DialogWorker::start(Job job) {
    if (busyFlag.load()) return false;
    if (thread.joinable()) thread.join();
    cancelFlag.exchange(false);
    busyFlag.exchange(true);
    if (onBusyChanged) onBusyChanged(true);
    try {
        thread = std::thread(&DialogWorker::run, this, std::move(job));
    } catch (const std::system_error &) {
        busyFlag.exchange(false);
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
    queueTo(owner, [alive, pending] {
        if (auto worker = alive.lock()) (*worker)->finish(std::move(*pending));
    });
    job = nullptr;
}

void DialogWorker::finish(std::vector<Closure> deferred) {
    const bool cancelled = cancelFlag.load();
    busyFlag.exchange(false);
    if (onBusyChanged) onBusyChanged(false);
    if (cancelled) return;
    for (Closure &closure : deferred)
        if (closure) closure();
}
