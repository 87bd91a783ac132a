#pragma once

// The explicit happens-before that postQueued (app/QueuedCall.h) carries in ThreadSanitizer builds, for Qt's other
// hand-overs between threads (a queued signal, a task started on a thread pool), which the sanitizer cannot see
// either: Qt is not built with it. The sending side holds a QueuedHandOver around the emit or the start, keyed by
// what the receiving side names, and the receiving side calls takeQueuedHandOver with that key before it reads what
// came. What Qt does inside the emit or the start is left out of the sending thread's record. Nothing is done outside
// such builds; a null key is no hand-over.
// The marks are inline no-ops there, so a normal build pays nothing on the per-frame paths that carry them.

#if defined(__SANITIZE_THREAD__)
#define RQ6_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RQ6_TSAN 1
#endif
#endif

#ifdef RQ6_TSAN
class QueuedHandOver {
public:
    explicit QueuedHandOver(const void *key);
    ~QueuedHandOver();
    QueuedHandOver(const QueuedHandOver &) = delete;
    QueuedHandOver &operator=(const QueuedHandOver &) = delete;
};
void takeQueuedHandOver(const void *key);
#else
class QueuedHandOver {
public:
    explicit QueuedHandOver(const void *) {}
    QueuedHandOver(const QueuedHandOver &) = delete;
    QueuedHandOver &operator=(const QueuedHandOver &) = delete;
};
inline void takeQueuedHandOver(const void *) {}
#endif
