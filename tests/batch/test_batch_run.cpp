/*
 * Runs runTargetPool over made-up targets, with small callbacks standing in for the real
 * per-target work, and checks how outcomes are counted and reported. Each case builds a
 * RecordingReporter and a PoolOptions, makes the call, then compares the returned counts with the
 * rows, log lines and progress the reporter collected. Thread creation goes through
 * options.starter where a case must count or refuse threads. Callbacks run on worker threads, so
 * whatever they share with the test body is atomic or guarded by a mutex.
 */
#include "RecordingReporter.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <set>
#include <system_error>
#include <thread>

using namespace rq6batch;
using rq6batch::test::RecordingReporter;

namespace {

std::vector<BatchTarget> makeTargets(int n) {
    std::vector<BatchTarget> targets;
    // The index is encoded in both label and port, so target 7 is "t7" on port 1007 and a callback
    // can tell whether it received the target belonging to its index.
    for (int i = 0; i < n; ++i) targets.push_back({QStringLiteral("t%1").arg(i), "127.0.0.1", quint16(1000 + i)});
    return targets;
}

std::string str(const QString &s) {
    return s.toStdString();
}

// Counts the threads a run starts, and refuses every one after `allowed`.
struct CountingStarter {
    std::atomic<int> started{0};
    // 1048576 by default, far above the 32 workers requested at most here, so nothing is refused
    // unless a case lowers it.
    int allowed = 1 << 20;
    ThreadStarter starter() {
        // The lambda keeps a pointer to this object, so the CountingStarter must outlive the run
        // that uses it.
        return [this](std::function<void()> body) {
            // The check comes before the increment, so refused requests are not counted. The
            // exception is of the type the std::thread constructor throws when the system has no
            // thread to give.
            if (started.load() >= allowed)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++started;
            return std::thread(std::move(body));
        };
    }
};

} // namespace

TEST(BatchRun, WorkerCountIsTheSmallerOfTargetsAndConcurrencyAndEveryTargetIsDoneOnce) {
    // Covers fewer targets than workers (3 against 4), more (40 against 4), a single target, and
    // 200 targets on 32 workers.
    for (auto [n, concurrency, expected] : {std::tuple{3, 4, 3}, {40, 4, 4}, {1, 32, 1}, {200, 32, 32}}) {
        RecordingReporter reporter;
        CountingStarter counting;
        std::mutex mutex;
        // A multiset keeps duplicates, so a target handed out twice would give a count of 2
        // instead of being hidden.
        std::multiset<int> seen;
        PoolOptions options;
        options.workers = concurrency;
        options.phase = "phase";
        options.starter = counting.starter();
        const auto counts = runTargetPool(
            makeTargets(n), reporter,
            [&](int i, const BatchTarget &t) {
                EXPECT_EQ(t.port, 1000 + i);
                std::lock_guard lock(mutex);
                seen.insert(i);
                return i % 3 == 0 ? TargetOutcome::Failed : TargetOutcome::Success;
            },
            options);
        EXPECT_EQ(counting.started.load(), expected) << n;
        EXPECT_EQ(int(seen.size()), n);
        for (int i = 0; i < n; ++i) EXPECT_EQ(seen.count(i), 1u);
        EXPECT_EQ(counts.finished, n);
        // Indices 0, 3, 6 and so on fail, which is n / 3 rounded up: for n = 40 that is 0 to 39,
        // 14 failures, and 42 / 3 = 14.
        EXPECT_EQ(counts.failed, (n + 2) / 3);
        EXPECT_EQ(counts.success + counts.failed, n);
        EXPECT_EQ(reporter.progressPosts, n);
        EXPECT_EQ(reporter.last.finished, n);
        EXPECT_EQ(reporter.lastTotal, n);
        EXPECT_EQ(str(reporter.lastPhase), "phase");
    }
}

TEST(BatchRun, CancelBeforeAnyTargetMarksEveryRowNotStartedInBothDisciplines) {
    for (bool takeAfterCancel : {false, true}) {
        RecordingReporter reporter;
        reporter.cancel = true;
        PoolOptions options;
        options.workers = 4;
        options.takeAfterCancel = takeAfterCancel;
        std::atomic<int> calls{0};
        const auto counts = runTargetPool(
            makeTargets(9), reporter,
            [&](int, const BatchTarget &) {
                ++calls;
                return TargetOutcome::Success;
            },
            options);
        EXPECT_EQ(calls.load(), 0);
        EXPECT_EQ(counts.finished, 9);
        EXPECT_EQ(counts.cancelled, 9);
        EXPECT_EQ(counts.success + counts.failed, 0);
        ASSERT_EQ(reporter.rows.size(), 9u);
        for (const auto &[i, row] : reporter.rows) {
            EXPECT_EQ(str(row.status), "已取消");
            EXPECT_EQ(row.percent, 0);
            EXPECT_EQ(str(row.detail), "未开始");
        }
    }
}

TEST(BatchRun, ATargetInFlightAtCancelKeepsItsOutcomeAndNoNewTargetStarts) {
    for (bool takeAfterCancel : {false, true}) {
        RecordingReporter reporter;
        std::mutex mutex;
        std::condition_variable cv;
        bool started = false;
        PoolOptions options;
        // With a single worker, the other four targets are certain to be untaken while the first
        // callback blocks.
        options.workers = 1;
        options.takeAfterCancel = takeAfterCancel;
        std::thread canceller([&] {
            std::unique_lock lock(mutex);
            cv.wait(lock, [&] { return started; });
            // Set under the mutex the callback's wait uses, so the change cannot slip between its
            // predicate check and its sleep and leave it waiting for a lost notification.
            reporter.cancel = true;
            cv.notify_all();
        });
        std::atomic<int> calls{0};
        const auto counts = runTargetPool(
            makeTargets(5), reporter,
            [&](int i, const BatchTarget &) {
                ++calls;
                // Posted before the cancel, so the check on row 0 below shows that cancelling does
                // not overwrite a row already reported.
                reporter.postRow(i, "成功", 100, "done");
                std::unique_lock lock(mutex);
                started = true;
                cv.notify_all();
                cv.wait(lock, [&] { return reporter.cancelled(); });
                return TargetOutcome::Success;
            },
            options);
        canceller.join();
        EXPECT_EQ(calls.load(), 1);
        EXPECT_EQ(counts.success, 1);
        EXPECT_EQ(counts.cancelled, 4);
        EXPECT_EQ(counts.finished, 5);
        EXPECT_EQ(str(reporter.rows[0].status), "成功");
        for (int i = 1; i < 5; ++i) EXPECT_EQ(str(reporter.rows[i].detail), "未开始");
    }
}

TEST(BatchRun, RefusedThreadsLeaveTheOthersToFinishAndNoneFailsEveryRow) {
    {
        RecordingReporter reporter;
        CountingStarter counting;
        // One worker starts and must process all ten targets alone; the refusal may produce only
        // one log line, although four workers were requested.
        counting.allowed = 1;
        PoolOptions options;
        options.workers = 4;
        options.starter = counting.starter();
        const auto counts = runTargetPool(
            makeTargets(10), reporter, [](int, const BatchTarget &) { return TargetOutcome::Success; }, options);
        EXPECT_EQ(counting.started.load(), 1);
        EXPECT_EQ(counts.success, 10);
        ASSERT_EQ(reporter.lines.size(), 1);
        EXPECT_TRUE(reporter.lines[0].startsWith("无法创建工作线程")) << str(reporter.lines[0]);
    }
    {
        RecordingReporter reporter;
        CountingStarter counting;
        // With no worker at all, every row must still reach a final state, so finished equals the
        // target count.
        counting.allowed = 0;
        PoolOptions options;
        options.workers = 4;
        options.starter = counting.starter();
        const auto counts = runTargetPool(
            makeTargets(6), reporter, [](int, const BatchTarget &) { return TargetOutcome::Success; }, options);
        EXPECT_EQ(counts.failed, 6);
        EXPECT_EQ(counts.finished, 6);
        ASSERT_EQ(reporter.rows.size(), 6u);
        for (const auto &[i, row] : reporter.rows) EXPECT_EQ(str(row.status), "失败");
        EXPECT_EQ(reporter.last.failed, 6);
    }
}

TEST(BatchRun, AnExceptionBecomesThatRowsFailure) {
    RecordingReporter reporter;
    PoolOptions options;
    options.workers = 2;
    options.exceptionLog = "[%1] 下发异常：%2";
    const auto counts = runTargetPool(
        makeTargets(4), reporter,
        [](int i, const BatchTarget &) {
            if (i == 2) throw std::runtime_error("boom");
            // An int has no what() text, so for this row only the status is checked, not the
            // detail.
            if (i == 3) throw 42;
            return TargetOutcome::Success;
        },
        options);
    EXPECT_EQ(counts.success, 2);
    EXPECT_EQ(counts.failed, 2);
    EXPECT_EQ(str(reporter.rows[2].status), "失败");
    EXPECT_EQ(str(reporter.rows[2].detail), "boom");
    EXPECT_EQ(str(reporter.rows[3].status), "失败");
    // %1 takes the target's label and %2 the exception text, so index 2 yields "t2" and "boom".
    EXPECT_TRUE(reporter.lines.contains("[t2] 下发异常：boom"));
}
