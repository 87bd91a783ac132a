// The library's loops on the caller's thread inside a serial scope.
#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "pointcloud/Threads.h"

namespace {

// The threads that ran parts of a loop over n items, and how many items each part covered in all.
std::set<std::thread::id> loopThreads(int n, int &covered) {
    std::set<std::thread::id> ids;
    std::mutex mutex;
    std::atomic<int> total{0};
    tarNel::detail::parallelFor(cv::Range(0, n), [&](const cv::Range &range) {
        total += range.end - range.start;
        // Long enough that other threads of the pool would take parts if allowed.
        volatile double sink = 0;
        for (int i = range.start; i < range.end; ++i)
            for (int j = 0; j < 2000; ++j) sink = sink + i * j;
        std::lock_guard<std::mutex> lock(mutex);
        ids.insert(std::this_thread::get_id());
    });
    covered = total;
    return ids;
}

} // namespace

TEST(SerialLoops, ScopesKeepLoopsOnTheCallingThreadAndNest) {
    cv::setNumThreads(4);
    int covered = 0;
    EXPECT_FALSE(tarNel::SerialLoops::active());
    {
        const tarNel::SerialLoops outer;
        {
            const tarNel::SerialLoops inner;
            EXPECT_TRUE(tarNel::SerialLoops::active());
        }
        EXPECT_TRUE(tarNel::SerialLoops::active()); // the inner scope restores what it found
        EXPECT_EQ(loopThreads(4000, covered), std::set<std::thread::id>{std::this_thread::get_id()});
        EXPECT_EQ(covered, 4000);
        // Another thread is not in the scope.
        std::thread([] { EXPECT_FALSE(tarNel::SerialLoops::active()); }).join();
    }
    EXPECT_FALSE(tarNel::SerialLoops::active());
    // Outside, the pool may take parts (how many depends on the machine's load); every item is still covered once.
    EXPECT_FALSE(loopThreads(4000, covered).empty());
    EXPECT_EQ(covered, 4000);
    loopThreads(0, covered); // an empty range runs nothing
    EXPECT_EQ(covered, 0);
    cv::setNumThreads(-1);
}
