#pragma once

#include <functional>

class QObject;

// Queues `closure` to the thread of `context`, with `context` as the context object: it runs there in posting order
// and is discarded unrun when `context` is destroyed first. Safe from any thread.
//
// Qt is not built with ThreadSanitizer, so a hand-over through its event queue is invisible to the sanitizer; in
// such builds this call and the closure's side carry an explicit happens-before of their own.
void postQueued(QObject *context, std::function<void()> closure);
