#pragma once
// Worker threads of the library's calls: how many to start, and a group that never leaves one running.
#include <cstdint>
#include <thread>
#include <utility>
#include <vector>

namespace trivance {
namespace parallel {

// 0 without jobs; otherwise the smallest of the job count, 32 and the requested count (when above 0) or the hardware
// threads minus keep_free (when the machine has more than that, else 1).
int BoundedWorkerCount(int requested, std::uint64_t jobs, unsigned int keep_free);
// The same for a given hardware thread count.
int BoundedWorkerCount(int requested, std::uint64_t jobs, unsigned int keep_free, unsigned int hardware_threads);

namespace detail {
// Logs what escaped a worker body; an escaping exception would otherwise end the whole program.
void reportEscapedException(const char *what) noexcept;
} // namespace detail

// While one lives, OpenCV runs its own parallel loops on the calling thread. Detection workers already keep every
// core busy; OpenCV's pool, shared by all of them, would only add threads that queue behind the workers. OpenCV's
// own thread count must not be changed for that: setting it rebuilds the pool under any other thread of the program
// that is inside an OpenCV loop meanwhile (a window decoding its streams), which then crashes. The scope caps the
// pool's threads instead (OpenCV's loops run on TBB), which is safe while loops run; scopes are counted across
// threads, and the cap goes when the last one ends. OpenCV's thread count stays what the program set.
class OneOpenCvThread {
public:
    OneOpenCvThread();
    ~OneOpenCvThread();
    OneOpenCvThread(const OneOpenCvThread &) = delete;
    OneOpenCvThread &operator=(const OneOpenCvThread &) = delete;
};

class JoiningThreadGroup {
public:
    JoiningThreadGroup() = default;
    JoiningThreadGroup(const JoiningThreadGroup &) = delete;
    JoiningThreadGroup &operator=(const JoiningThreadGroup &) = delete;
    ~JoiningThreadGroup() { Join(); }

    // Starts n threads, each running its own copy of fn; none when n is 0 or less. Whatever fn throws is caught and
    // logged inside its thread.
    template <typename Fn> void Spawn(int n, Fn fn) {
        if (n <= 0) return;
        threads_.reserve(threads_.size() + static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) {
            threads_.emplace_back([body = fn]() mutable {
                try {
                    body();
                } catch (const std::exception &e) {
                    detail::reportEscapedException(e.what());
                } catch (...) {
                    detail::reportEscapedException(nullptr);
                }
            });
        }
    }

    // Joins every thread in start order, then forgets them.
    void Join();

    std::size_t size() const { return threads_.size(); }

private:
    std::vector<std::thread> threads_;
};

} // namespace parallel
} // namespace trivance
