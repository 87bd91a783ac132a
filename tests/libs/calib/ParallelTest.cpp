#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <thread>

#include <opencv2/core/utility.hpp>

#include "LogCapture.h"
#include "calib/Parallel.h"

namespace {

using trivance::parallel::BoundedWorkerCount;
using trivance::parallel::JoiningThreadGroup;
using trivance::parallel::OneOpenCvThread;

TEST(Parallel, BoundedWorkerCountTable) {
    struct Case {
        int requested;
        std::uint64_t jobs;
        unsigned keep_free;
        unsigned hardware;
        int expected;
    };
    const Case cases[] = {
        {0, 100, 2, 8, 6}, {0, 100, 2, 2, 1},  {0, 3, 2, 16, 3},    {50, 1000, 2, 8, 32}, {0, 0, 2, 8, 0},
        {5, 0, 0, 8, 0},   {-3, 100, 2, 8, 6}, {0, 100, 0, 8, 8},   {0, 100, 2, 0, 1},    {0, 100, 2, 3, 1},
        {4, 2, 2, 8, 2},   {3, 100, 2, 64, 3}, {0, 100, 0, 64, 32}, {1, ~0ull, 2, 8, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message() << c.requested << " " << c.jobs << " " << c.keep_free << " " << c.hardware);
        EXPECT_EQ(BoundedWorkerCount(c.requested, c.jobs, c.keep_free, c.hardware), c.expected);
    }
    EXPECT_EQ(BoundedWorkerCount(0, 0, 2), 0);
    EXPECT_EQ(BoundedWorkerCount(7, 100, 2), 7);
}

TEST(Parallel, EveryThreadRunsItsOwnCopyAndAllAreJoined) {
    std::atomic<int> runs{0};
    std::atomic<int> max_own_calls{0};
    struct Body {
        std::atomic<int> *runs;
        std::atomic<int> *max_own;
        int own_calls = 0; // a copy per thread: never above 1
        void operator()() {
            ++own_calls;
            if (own_calls > max_own->load()) max_own->store(own_calls);
            ++*runs;
        }
    };
    {
        JoiningThreadGroup group;
        group.Spawn(5, Body{&runs, &max_own_calls});
        EXPECT_EQ(group.size(), 5u);
        group.Join();
        EXPECT_EQ(group.size(), 0u);
        EXPECT_EQ(runs.load(), 5);
        group.Spawn(0, Body{&runs, &max_own_calls});
        group.Spawn(-2, Body{&runs, &max_own_calls});
        EXPECT_EQ(group.size(), 0u);
        group.Spawn(3, Body{&runs, &max_own_calls});
    } // the destructor joins
    EXPECT_EQ(runs.load(), 8);
    EXPECT_EQ(max_own_calls.load(), 1);
}

TEST(Parallel, ExceptionsStayInTheirThread) {
    calibtest::LogCapture log;
    std::atomic<int> finished{0};
    {
        JoiningThreadGroup group;
        group.Spawn(2, [] { throw std::runtime_error("bad parameter"); });
        group.Spawn(1, [] { throw 42; });
        group.Spawn(2, [&finished] { ++finished; });
    }
    EXPECT_EQ(finished.load(), 2);
    EXPECT_TRUE(log.contains("error", "worker thread ended by an exception: bad parameter"));
    EXPECT_TRUE(log.contains("error", "worker thread ended by an exception: unknown exception"));
}

// The loop threads of one OpenCV loop run from the calling thread.
std::set<std::thread::id> loopThreads() {
    std::mutex mutex;
    std::set<std::thread::id> seen;
    cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range &) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const std::lock_guard<std::mutex> lock(mutex);
        seen.insert(std::this_thread::get_id());
    });
    return seen;
}

// Scopes overlap across threads as calibration calls do: OpenCV's loops run on the caller's thread until the last one
// ends, then spread again; the thread count the program set is never touched.
TEST(Parallel, OpenCvStaysOnOneThreadUntilTheLastScopeEnds) {
    const int before = cv::getNumThreads();
    cv::setNumThreads(3);
    {
        std::optional<OneOpenCvThread> first(std::in_place);
        EXPECT_EQ(loopThreads(), std::set<std::thread::id>{std::this_thread::get_id()});
        std::atomic<bool> second_open{false}, first_closed{false};
        std::set<std::thread::id> during_second;
        std::thread::id second_thread;
        std::thread other([&] {
            const OneOpenCvThread second;
            second_open = true;
            while (!first_closed) std::this_thread::yield();
            during_second = loopThreads();
            second_thread = std::this_thread::get_id();
        });
        while (!second_open) std::this_thread::yield();
        first.reset();
        first_closed = true;
        other.join();
        EXPECT_EQ(during_second, std::set<std::thread::id>{second_thread});
        EXPECT_EQ(cv::getNumThreads(), 3);
    }
    EXPECT_EQ(cv::getNumThreads(), 3);
    bool spread = false;
    for (int i = 0; i < 200 && !spread; ++i) spread = loopThreads().size() > 1;
    EXPECT_TRUE(spread);
    {
        const OneOpenCvThread again;
        EXPECT_EQ(loopThreads(), std::set<std::thread::id>{std::this_thread::get_id()});
    }
    EXPECT_EQ(cv::getNumThreads(), 3);
    cv::setNumThreads(before);
}

// Another thread of the program (a window decoding its streams) runs OpenCV loops while calibration calls open and
// close their scopes: none of them may take OpenCV's pool away from under it, which crashed the program.
TEST(Parallel, ScopesLeaveTheOpenCvLoopsOfOtherThreadsRunning) {
    std::atomic<bool> stop{false};
    std::atomic<long> loops{0};
    std::atomic<long> wrong{0};
    std::thread decoder([&] {
        while (!stop) {
            std::atomic<int> sum{0};
            cv::parallel_for_(cv::Range(0, 64), [&](const cv::Range &r) {
                for (int i = r.start; i < r.end; ++i) sum += i;
            });
            if (sum != 64 * 63 / 2) ++wrong;
            ++loops;
        }
    });
    // Until the other thread's loops have run across many openings and closings.
    for (long scopes = 0; scopes < 20000 || loops < 2000; ++scopes) {
        const OneOpenCvThread scope;
    }
    stop = true;
    decoder.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
