/*
 * Bounds the number of worker threads, joins them, and holds TBB to one thread while any
 * OneOpenCvThread exists. Those scopes share one counter and one cap for the whole process,
 * guarded by a mutex.
 */
#include "calib/Parallel.h"

#include <algorithm>
#include <mutex>
#include <optional>

#include <tbb/global_control.h>

#include "calib/Log.h"

namespace trivance {
namespace parallel {

namespace {
constexpr int kMaxWorkers = 32;

struct OpenCvThreadScopes {
    std::mutex mutex;
    int open = 0;
    std::optional<tbb::global_control> cap;
};

OpenCvThreadScopes &openCvThreadScopes() {
    static OpenCvThreadScopes scopes;
    return scopes;
}
} // namespace

OneOpenCvThread::OneOpenCvThread() {
    OpenCvThreadScopes &scopes = openCvThreadScopes();
    const std::lock_guard<std::mutex> lock(scopes.mutex);
    // Only the first open scope sets the cap and only the last one to close lifts it, so scopes on
    // different threads may overlap and end in any order.
    if (scopes.open++ == 0) scopes.cap.emplace(tbb::global_control::max_allowed_parallelism, 1);
}

OneOpenCvThread::~OneOpenCvThread() {
    OpenCvThreadScopes &scopes = openCvThreadScopes();
    const std::lock_guard<std::mutex> lock(scopes.mutex);
    if (--scopes.open == 0) scopes.cap.reset();
}

// With nothing requested, 8 hardware threads and 2 kept free, 100 jobs get 6 workers and 4 jobs
// get 4. An unknown hardware count of 0 still gives one worker.
int BoundedWorkerCount(int requested, std::uint64_t jobs, unsigned int keep_free, unsigned int hardware_threads) {
    if (jobs == 0) return 0;
    int n = 1;
    if (requested > 0)
        n = requested;
    else if (hardware_threads > keep_free)
        n = static_cast<int>(hardware_threads - keep_free);
    const std::uint64_t bounded = std::min<std::uint64_t>({jobs, static_cast<std::uint64_t>(n), kMaxWorkers});
    return static_cast<int>(bounded);
}

int BoundedWorkerCount(int requested, std::uint64_t jobs, unsigned int keep_free) {
    return BoundedWorkerCount(requested, jobs, keep_free, std::thread::hardware_concurrency());
}

void JoiningThreadGroup::Join() {
    for (std::thread &t : threads_) {
        if (t.joinable()) t.join();
    }
    // Emptying the list lets Join be called again without effect.
    threads_.clear();
}

namespace detail {

// Being noexcept, it must swallow failures of the logging itself; one that got out would end the
// program.
void reportEscapedException(const char *what) noexcept {
    try {
        logError() << "worker thread ended by an exception: " << (what != nullptr ? what : "unknown exception");
    } catch (...) {
        // Nothing more can be done without ending the program.
    }
}

} // namespace detail
} // namespace parallel
} // namespace trivance
