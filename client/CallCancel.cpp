#include "client/CallCancel.h"

#include <algorithm>

namespace algPlatformGrpc {

CancelWatch::CancelWatch(grpc::ClientContext &context, const CancelQuery &cancel)
    : context(context)
    , cancel(cancel) {
    if (cancel) thread = std::thread([this] { run(); });
}

void CancelWatch::stop() {
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_all();
    if (thread.joinable()) thread.join();
}

void CancelWatch::run() {
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, kCancelWatchInterval, [this] { return done; })) {
        lock.unlock();
        bool stop = false;
        try {
            stop = cancel();
        } catch (...) {
            // The calling thread asks the same query and meets the exception there.
        }
        lock.lock();
        if (stop && !done) {
            cancelled = true;
            context.TryCancel();
            return;
        }
    }
}

void RunningCalls::setCancelQuery(CancelQuery newQuery) {
    std::lock_guard lock(mutex);
    query = std::move(newQuery);
}

void RunningCalls::cancelAll() {
    std::lock_guard lock(mutex);
    cancelled = true;
    // A context stays registered until its call has returned, so each is still alive here.
    for (Scope *scope : running) {
        scope->hit = true;
        scope->context.TryCancel();
    }
}

void RunningCalls::rearm() {
    std::lock_guard lock(mutex);
    cancelled = false;
}

RunningCalls::Scope::Scope(RunningCalls *calls, grpc::ClientContext &context)
    : calls(calls)
    , context(context) {
    if (!calls) return;
    {
        std::lock_guard lock(calls->mutex);
        query = calls->query;
    }
    // The query is the caller's and is asked without the lock held.
    if (query && query()) {
        refusedCall = true;
        return;
    }
    {
        std::lock_guard lock(calls->mutex);
        if (calls->cancelled) {
            refusedCall = true;
            return;
        }
        calls->running.push_back(this);
    }
    if (query) watch.emplace(context, query);
}

RunningCalls::Scope::~Scope() {
    if (watch) watch->stop();
    if (!calls || refusedCall) return;
    std::lock_guard lock(calls->mutex);
    calls->running.erase(std::find(calls->running.begin(), calls->running.end(), this));
}

} // namespace algPlatformGrpc
