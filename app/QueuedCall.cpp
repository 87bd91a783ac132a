#include "app/QueuedCall.h"
#include "app/QueuedHandOver.h"

#include <QMetaObject>
#include <QObject>
#include <QThread>

#ifdef RQ6_TSAN
#include <sanitizer/tsan_interface.h>
extern "C" void __tsan_ignore_thread_begin();
extern "C" void __tsan_ignore_thread_end();
#endif

namespace {

// The posting thread releases on the receiving thread before queuing, and the closure acquires on that thread
// before it touches anything, also when it is discarded unrun with a dead context's events. What Qt itself does
// with the event inside the call that queues it is left out of the posting thread's record: its locks cannot be
// seen either.
class QueuedClosure {
public:
    explicit QueuedClosure(std::function<void()> closure)
        : closure_(std::move(closure)) {}
    QueuedClosure(QueuedClosure &&) = default;
    QueuedClosure(const QueuedClosure &) = default;
    ~QueuedClosure() { acquire(); }

    void operator()() {
        acquire();
        if (closure_) closure_();
    }

private:
    static void acquire() { takeQueuedHandOver(QThread::currentThread()); }

    std::function<void()> closure_;
};

} // namespace

#ifdef RQ6_TSAN
QueuedHandOver::QueuedHandOver(const void *key) {
    if (key) __tsan_release(const_cast<void *>(key));
    __tsan_ignore_thread_begin();
}

QueuedHandOver::~QueuedHandOver() { __tsan_ignore_thread_end(); }

void takeQueuedHandOver(const void *key) {
    if (key) __tsan_acquire(const_cast<void *>(key));
}
#endif

void postQueued(QObject *context, std::function<void()> closure) {
    const QueuedHandOver handOver(context->thread());
    QMetaObject::invokeMethod(context, QueuedClosure(std::move(closure)), Qt::QueuedConnection);
}
