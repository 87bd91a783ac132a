#pragma once

// Cancelling calls from another thread. Only client sources include this header: it pulls in gRPC.

#include <grpcpp/client_context.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace algPlatformGrpc {

// Whether the caller wants the call given up; asked from any thread, so it must be safe there (an atomic flag).
using CancelQuery = std::function<bool()>;

// How often a call that waits on its peer looks at the cancel query.
constexpr auto kCancelWatchInterval = std::chrono::milliseconds(20);

// Asks the cancel query from a thread of its own while the call runs. A read, write, finish or unary call that a
// stalled peer would hold forever returns as soon as the context is cancelled, so the caller, and a window that
// closes and joins it, waits at most one interval after a cancel. The query must outlive the watch.
class CancelWatch {
public:
    CancelWatch(grpc::ClientContext &context, const CancelQuery &cancel);
    ~CancelWatch() { stop(); }
    CancelWatch(const CancelWatch &) = delete;
    CancelWatch &operator=(const CancelWatch &) = delete;

    void stop();
    bool fired() const { return cancelled.load(); }

private:
    void run();

    grpc::ClientContext &context;
    const CancelQuery &cancel;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;
    std::atomic<bool> cancelled{false};
    std::thread thread;
};

// The unary calls of one client that are under way, so that another thread (a dialog that closes, a window that
// shuts down) can cancel them all at once. After cancelAll every later call is refused until rearm, which the
// client's connect calls; the cancel query, when set, is asked before each call and watched while it runs.
class RunningCalls {
public:
    void setCancelQuery(CancelQuery query);
    void cancelAll();
    void rearm();

    // One call's registration for as long as it runs. A refused call must not be sent.
    class Scope {
    public:
        Scope(RunningCalls *calls, grpc::ClientContext &context);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

        bool refused() const { return refusedCall; }
        // Refused, or cancelled by cancelAll or the query while it ran.
        bool cancelled() const { return refusedCall || hit.load() || (watch && watch->fired()); }

    private:
        friend class RunningCalls;
        RunningCalls *calls;
        grpc::ClientContext &context;
        CancelQuery query;
        std::optional<CancelWatch> watch;
        bool refusedCall = false;
        std::atomic<bool> hit{false};
    };

private:
    std::mutex mutex;
    bool cancelled = false;
    CancelQuery query;
    std::vector<Scope *> running;
};

} // namespace algPlatformGrpc
