// The center upgrade over the platform service and the wait for restarted centers, against fake centers on the
// loopback addresses 127.0.0.10 to 127.0.0.19.
#include "RecordingReporter.h"

#include "batch/HealthWait.h"
#include "batch/UpgradeRun.h"

#include "msg.pb.h"
#include "support/FakeCenter.h"
#include "support/FakeCenterState.h"
#include "support/UpgradePackages.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>

using namespace rq6batch;
using rq6batch::test::RecordingReporter;
using rq6test::FakeCenter;

namespace {

std::string str(const QString &s) { return s.toStdString(); }

algPlatformGrpc::CenterVersionInfo versionInfo(const std::string &version, const std::string &state,
                                               const std::string &lastError = {}) {
    algPlatformGrpc::CenterVersionInfo v;
    v.set_version(version);
    v.set_state(state);
    v.set_last_error(lastError);
    return v;
}

// Each center gets a loopback address of its own, so log lines and rows can be told apart by host.
// Null means that it could not start, and callers must check for that before use.
std::unique_ptr<FakeCenter> startCenter(int lastOctet) {
    rq6test::FakeCenterOptions options;
    options.host = "127.0.0." + std::to_string(lastOctet);
    auto center = std::make_unique<FakeCenter>(options);
    if (!center->start()) return nullptr;
    return center;
}

BatchTarget targetOf(const FakeCenter &center) {
    return {QString::fromStdString(center.host()), center.host(), quint16(center.port())};
}

// A short pace: a cycle of two 1 ms steps and a budget that times out quickly.
HealthWaitTiming quickTiming(int budgetMs = 400) {
    // Fields not set here keep their defaults; a test that needs another value changes the
    // returned copy.
    HealthWaitTiming t;
    t.budget = std::chrono::milliseconds(budgetMs);
    t.sleepStep = std::chrono::milliseconds(1);
    t.stepsPerCycle = 2;
    return t;
}

// A reporter that runs a hook on every row and every log line, once it is recorded, e.g. to cancel at a chosen
// moment.
class HookedReporter : public RecordingReporter {
public:
    // An empty hook is skipped. Hooks run on whatever thread posts the row or line, so they must
    // be set before the run starts and should touch shared state with care.
    std::function<void(int, const QString &, int)> onRow;
    std::function<void(const QString &)> onLine;
    void postRow(int index, const QString &status, int percent, const QString &detail) override {
        // Recorded first, so that a hook that cancels or releases another thread finds its own row
        // already stored.
        RecordingReporter::postRow(index, status, percent, detail);
        if (onRow) onRow(index, status, percent);
    }
    void log(const QString &text) override {
        RecordingReporter::log(text);
        if (onLine) onLine(text);
    }
};

// A package a center can unpack, of about `size` bytes.
QString writePackage(const QTemporaryDir &dir, qint64 size) {
    // The name is fixed, so a second call with the same directory overwrites the first package.
    // Its version, 2.0.0, is the one the centers are expected to report after the upgrade.
    const QString path = dir.filePath(QStringLiteral("rq6-upgrade-linux-x86_64-center-2.0.0.tar.gz"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    const std::string package = rq6test::tarGzPackage(std::size_t(size));
    f.write(package.data(), qint64(package.size()));
    return path;
}

// Computed from the file apart from the upgrade code, to compare with the digest that the center
// received.
std::string sha256Of(const QString &path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex().toStdString();
}

// Each of the n rows must have been posted and have moved on from the waiting status "等待". A
// missing row stops this helper, not the calling test.
void expectEveryRowEnded(const RecordingReporter &r, int n) {
    for (int i = 0; i < n; ++i) {
        ASSERT_TRUE(r.rows.count(i)) << i;
        EXPECT_NE(str(r.rows.at(i).status), "等待") << i;
    }
}

} // namespace

TEST(HealthWait, OutcomesTable) {
    struct Case {
        const char *name;
        // Number of polls that fail before the center answers from `script`; this is how a row
        // plays a center that is away for its restart.
        int failedPolls;
        std::vector<algPlatformGrpc::CenterVersionInfo> script;
        // Empty when no version was read before the upgrade, so a changed version cannot serve as
        // proof.
        std::optional<std::string> versionBefore;
        TargetOutcome outcome;
        const char *status;
        const char *detail;
    };
    // A "healthy" reply alone proves nothing, as the center may not have restarted yet. It counts
    // after the center was seen away, or when the version differs from the one before. So a lone
    // healthy 1.0.0 without a known version times out, while healthy 2.0.0 after 1.0.0 succeeds
    // even though the restart was missed. A restart that ends on the old version still fails.
    // "rolled_back" and "failed" fail with the center's own reason, if it gave one, and "Healthy"
    // does not match "healthy".
    const Case cases[] = {
        {"offline twice, starting, healthy", 2, {versionInfo("2.1", "starting"), versionInfo("2.1", "healthy")},
         std::nullopt, TargetOutcome::Success, "完成", "升级成功，版本 2.1"},
        {"always healthy, no version read", 0, {versionInfo("1.0.0", "healthy")}, std::nullopt,
         TargetOutcome::Failed, "失败", "等待超时，最后状态 healthy，版本 1.0.0"},
        {"rolled back with a reason", 0, {versionInfo("1.0.0", "rolled_back", "校验失败，已回滚")}, std::nullopt,
         TargetOutcome::Failed, "失败", "校验失败，已回滚"},
        {"failed without a reason", 0, {versionInfo("1.0.0", "failed")}, std::nullopt, TargetOutcome::Failed, "失败",
         "中台报告升级失败，状态 failed，版本 1.0.0"},
        {"restarted, healthy on the old version", 1, {versionInfo("1.0.0", "upgrading"), versionInfo("1.0.0", "healthy")},
         std::string("1.0.0"), TargetOutcome::Failed, "失败", "等待超时，版本未变化，仍为 1.0.0"},
        {"restart missed, healthy on a new version", 0, {versionInfo("2.0.0", "healthy")}, std::string("1.0.0"),
         TargetOutcome::Success, "完成", "升级成功，版本 2.0.0"},
        {"state differs only in case", 1, {versionInfo("2.0.0", "Healthy")}, std::nullopt, TargetOutcome::Failed,
         "失败", "等待超时，最后状态 Healthy，版本 2.0.0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new center and a new reporter for each row, so neither replies nor rows carry over.
        auto center = startCenter(10);
        ASSERT_TRUE(center);
        center->editState([&](rq6test::FakeCenterState &s) { s.versionScript = c.script; });
        if (c.failedPolls > 0) {
            rq6test::InjectedFailure failure;
            // 14 is gRPC's UNAVAILABLE, the status a client gets while a server is down.
            failure.code = 14;
            failure.message = "unavailable";
            failure.times = c.failedPolls;
            center->injectFailure(FakeCenter::centerMethod("GetCenterVersion"), failure);
        }
        RecordingReporter reporter;
        const TargetOutcome r = confirmCenterHealth(reporter, 0, targetOf(*center), c.versionBefore, quickTiming());
        EXPECT_EQ(r, c.outcome);
        EXPECT_EQ(str(reporter.rows[0].status), c.status);
        EXPECT_EQ(str(reporter.rows[0].detail), c.detail);
        // The text names six minutes whatever the budget in the timing is; here it is 400 ms.
        EXPECT_TRUE(reporter.lines.contains(QStringLiteral("[127.0.0.10] 后台等待恢复（最长 6 分钟）")));
        if (c.outcome == TargetOutcome::Failed) {
            // A failure is told twice, in the row and in the log, and both must give the same
            // reason.
            EXPECT_EQ(str(reporter.lines.last()), std::string("[127.0.0.10] 升级未确认：") + c.detail);
        }
    }
}

TEST(HealthWait, OfflineRowsWhileTheCenterIsAway) {
    RecordingReporter reporter;
    std::vector<QString> statuses;
    // Nothing listens on this port of 127.0.0.11: every poll fails.
    auto center = startCenter(11);
    ASSERT_TRUE(center);
    // Taken while the center is still running, because the port is needed after the stop.
    const BatchTarget target = targetOf(*center);
    center->stop();
    HealthWaitTiming t = quickTiming(300);
    // Shorter than the budget of 300 ms, so a single poll that gets no answer cannot use up the
    // whole wait.
    t.pollDeadlineMs = 200;
    EXPECT_EQ(confirmCenterHealth(reporter, 0, target, std::nullopt, t), TargetOutcome::Failed);
    // No poll was ever answered, so state and version are both shown as unknown.
    EXPECT_EQ(str(reporter.rows[0].detail), "等待超时，最后状态 ?，版本 ?");
    EXPECT_GE(reporter.rowPosts, 2); // one offline row per cycle, then the end
}

TEST(HealthWait, CancelEndsWithinOneStep) {
    auto center = startCenter(12);
    ASSERT_TRUE(center);
    // "upgrading" is neither success nor failure, so within the budget the wait has just the
    // cancel to end it.
    center->editState([](rq6test::FakeCenterState &s) { s.versionScript = {versionInfo("1.0.0", "upgrading")}; });
    RecordingReporter reporter;
    HealthWaitTiming t; // the product's pace: 100 ms steps
    std::chrono::steady_clock::time_point cancelledAt;
    // Cancels after the first poll has reached the center, so the wait is surely under way. The
    // time is taken before the flag is set, so the measured span covers the whole reaction.
    std::thread canceller([&] {
        center->waitForCalls(FakeCenter::centerMethod("GetCenterVersion"), 1, 30000);
        cancelledAt = std::chrono::steady_clock::now();
        reporter.cancel = true;
    });
    const TargetOutcome r = confirmCenterHealth(reporter, 0, targetOf(*center), std::nullopt, t);
    const auto ended = std::chrono::steady_clock::now();
    // The join must come before cancelledAt is read below, since the other thread writes it
    // without a lock.
    canceller.join();
    EXPECT_EQ(r, TargetOutcome::Cancelled);
    // Far more than one 100 ms step, to leave room for a poll in progress and a slow machine, yet
    // far less than the full wait.
    EXPECT_LT(ended - cancelledAt, std::chrono::milliseconds(1500));
    EXPECT_EQ(str(reporter.rows[0].status), "已取消");
    EXPECT_EQ(reporter.rows[0].percent, 100);
    EXPECT_EQ(str(reporter.rows[0].detail), "已停止前端等待，设备端可能仍在升级");
    EXPECT_EQ(str(reporter.lines.last()), "[127.0.0.12] 已停止等待，设备端可能仍在继续升级");
}

// The start line is logged before the package is opened, so a package that does not exist is
// enough to test its numbers without any center.
TEST(UpgradeRun, StartLineNamesTheTwoPools) {
    struct Case {
        // n is the number of targets and spin the limit the user chose; c and h are the delivery
        // and health limits expected in the line.
        int n, spin, c, h;
    };
    // Neither limit exceeds the number of targets: 3 targets with a setting of 4 give 3 and 3. The
    // health limit is not simply twice the delivery limit, as 1 delivery with 5 targets still
    // gives 5, and 20 with 40 targets gives 32 and not 40.
    const Case cases[] = {{10, 4, 4, 8}, {3, 4, 3, 3}, {40, 20, 20, 32}, {5, 1, 1, 5}};
    for (const Case &c : cases) {
        CenterUpgradeJob job;
        for (int i = 0; i < c.n; ++i) job.targets.push_back({QStringLiteral("t%1").arg(i), "127.0.0.1", 1});
        job.packagePath = QStringLiteral("/nonexistent/pkg.tar.gz");
        // The name shown to the user comes from this field and not from the path.
        job.packageFileName = QStringLiteral("pkg.tar.gz");
        job.concurrency = std::min(c.n, c.spin);
        RecordingReporter reporter;
        const BatchRunResult result = runCenterUpgradeBatch(reporter, job);
        ASSERT_FALSE(reporter.lines.isEmpty());
        EXPECT_EQ(str(reporter.lines.first()),
                  str(QStringLiteral("开始批量升级，共 %1 台设备，同时下发最多 %2 台，后台健康确认最多 %3 台。方式：gRPC 增量包；升级包：pkg.tar.gz")
                          .arg(c.n)
                          .arg(c.c)
                          .arg(c.h)));
        // The package cannot be read: no center is contacted and every target fails.
        EXPECT_EQ(str(reporter.lines.last()), "升级包校验失败：无法打开升级包");
        EXPECT_EQ(result.counts.failed, c.n);
        EXPECT_EQ(str(reporter.rows[c.n - 1].detail), "升级包校验失败");
    }
}

class UpgradeCenters : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        for (int i = 0; i < 3; ++i) {
            centers.push_back(startCenter(13 + i));
            ASSERT_TRUE(centers.back());
        }
    }

    // Writes a new package on each call. The health budget of 20 seconds is meant as a ceiling: a
    // working upgrade ends long before it, and running into it shows up as a failed row.
    CenterUpgradeJob job(qint64 packageBytes, int concurrency) {
        CenterUpgradeJob j;
        for (auto &c : centers) j.targets.push_back(targetOf(*c));
        j.packagePath = writePackage(dir, packageBytes);
        j.packageFileName = QStringLiteral("rq6-upgrade-linux-x86_64-center-2.0.0.tar.gz");
        j.concurrency = concurrency;
        j.healthTiming = quickTiming(20000);
        return j;
    }

    // A target that is dropped or counted twice makes the sum wrong, even where timing decides
    // which of the three counts it belongs to.
    static void expectSumsTo(const BatchRunResult &r, int n) {
        EXPECT_EQ(r.counts.success + r.counts.failed + r.counts.cancelled, n);
    }

    QTemporaryDir dir;
    std::vector<std::unique_ptr<FakeCenter>> centers;
};

TEST_F(UpgradeCenters, OneDeliveryAtATimeDoesNotWaitForRestarts) {
    // One delivery at a time, with a package size that is asked not to be a whole number of MiB,
    // so the upload should not depend on even pieces.
    CenterUpgradeJob j = job(3 * 1048576 + 17, 1);
    // The first center stays in its restart until the last center has been handed on: an upgrader that waited for
    // each restart before the next delivery would never see it back and would fail it at the end of the budget.
    const QString lastHandedOnLine = QStringLiteral("[127.0.0.15] 已触发重启，转入后台健康确认");
    // Atomic because the log hook sets it while the fake center's reply editor may read it on
    // another thread.
    std::atomic<bool> lastHandedOn{false};
    centers[0]->setReplyEditor(FakeCenter::centerMethod("GetCenterVersion"),
                               [&lastHandedOn](google::protobuf::Message &reply) {
                                   auto &info = static_cast<algPlatformGrpc::CenterVersionInfo &>(reply);
                                   // Replies that still carry the old version are left alone, so
                                   // the version read before the upgrade is not disturbed. Once
                                   // the center reports 2.0.0 it looks unfinished until the flag
                                   // is set.
                                   if (!lastHandedOn.load() && info.version() == "2.0.0") info.set_state("upgrading");
                               });
    // The other two deliveries run inside the first center's wait, however slow the machine.
    j.healthTiming.budget = std::chrono::milliseconds(60000);
    // Five steps of 10 ms make a cycle of 50 ms, so the first center is seen healthy soon after
    // the flag changes.
    j.healthTiming.sleepStep = std::chrono::milliseconds(10);
    j.healthTiming.stepsPerCycle = 5;
    HookedReporter reporter;
    // Set once the line is recorded, so the first center's success can only be logged after it.
    reporter.onLine = [&](const QString &line) {
        if (line == lastHandedOnLine) lastHandedOn = true;
    };
    const BatchRunResult result = runCenterUpgradeBatch(reporter, j);
    EXPECT_FALSE(result.cancelled);
    EXPECT_EQ(result.counts.success, 3);
    const std::string digest = sha256Of(j.packagePath);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(str(reporter.rows[i].detail), "升级成功，版本 2.0.0");
        // One upload and one restart per center: nothing was sent or applied twice. The digest and
        // the size are compared with the file on disk.
        const auto state = centers[i]->state();
        ASSERT_EQ(state.upgradeUploads.size(), 1u);
        EXPECT_EQ(state.upgradeUploads.begin()->second.sha256, digest);
        EXPECT_EQ(qint64(state.upgradeUploads.begin()->second.data.size()), QFileInfo(j.packagePath).size());
        EXPECT_EQ(state.restartCount, 1);
    }
    const int lastHandedOnAt = reporter.lines.indexOf(lastHandedOnLine);
    const int firstSuccessAt = reporter.lines.indexOf(QStringLiteral("[127.0.0.13] 升级成功，当前版本 2.0.0"));
    // indexOf gives -1 for a missing line, and -1 would pass the order check below, so both lines
    // must be found first.
    ASSERT_GE(lastHandedOnAt, 0);
    ASSERT_GE(firstSuccessAt, 0);
    EXPECT_LT(lastHandedOnAt, firstSuccessAt);
    EXPECT_EQ(str(reporter.lines.last()), "批量升级结束：成功 3 台，失败 0 台。");
}

// Three centers with three different conditions in one batch, all running at once: the two
// failures must not reach the third center, which still has to succeed.
TEST_F(UpgradeCenters, ApplyErrorAndUnreadableVersionFailOnlyTheirCenter) {
    // 13 is gRPC's INTERNAL. The center's own message is shown to the user behind a fixed prefix.
    centers[0]->setReplyStatus(FakeCenter::centerMethod("ApplyUpgrade"), 13, "磁盘空间不足");
    rq6test::InjectedFailure down;
    down.code = 14;
    down.message = "connection refused";
    centers[1]->injectFailure(FakeCenter::centerMethod("GetCenterVersion"), down);
    // An empty version and state are a valid reply, unlike a failed call: the log shows "?" and
    // "idle", and the upgrade goes on to succeed.
    centers[2]->editState([](rq6test::FakeCenterState &s) { s.version = versionInfo("", ""); });
    RecordingReporter reporter;
    const BatchRunResult result = runCenterUpgradeBatch(reporter, job(1000, 3));
    EXPECT_EQ(result.counts.failed, 2);
    EXPECT_EQ(result.counts.success, 1);
    EXPECT_EQ(str(reporter.rows[0].detail), "应用失败：磁盘空间不足");
    EXPECT_TRUE(reporter.lines.contains(QStringLiteral("[127.0.0.13] 应用失败：磁盘空间不足")));
    // The network's own words become the user's.
    EXPECT_EQ(str(reporter.rows[1].detail), "无法读取版本：对端拒绝连接（服务未启动或端口不对）");
    // Without a readable version the center is given up before anything is sent to it.
    EXPECT_EQ(centers[1]->callCount(FakeCenter::centerMethod("UploadUpgradePackage")), 0);
    EXPECT_TRUE(reporter.lines.contains(QStringLiteral("[127.0.0.15] 当前版本 ?，状态 idle")));
}

TEST_F(UpgradeCenters, CancelAtEveryStageAddsUp) {
    // The order matters. Hashing must reach no center and Uploading must not apply on the first
    // one, and both checks look at centers shared by all stages, so they have to run before the
    // stages that do apply.
    enum Stage { Hashing, Uploading, Applying, Waiting };
    for (Stage stage : {Hashing, Uploading, Applying, Waiting}) {
        SCOPED_TRACE(int(stage));
        // The same centers serve all four stages, so injected delays and the versions left by
        // earlier upgrades are reset here.
        for (auto &c : centers) {
            c->clearFailures();
            c->editState([](rq6test::FakeCenterState &s) {
                s.version = versionInfo("1.0.0", "healthy");
                s.versionScript.clear();
            });
        }
        // Two deliveries for three centers, so the third is still queued when an upload is
        // cancelled. The 4 MiB package gives the upload time to report progress before it is done.
        CenterUpgradeJob j = job(4 * 1048576, 2);
        HookedReporter reporter;
        int watched = -1; // the center whose health wait the cancel interrupts
        UpgradeRunDisplay display;
        // Cancels at the first progress report of the package hash, before any center is
        // contacted.
        if (stage == Hashing) display.hashPercent = [&](int) { reporter.cancel = true; };
        if (stage == Uploading)
            reporter.onRow = [&](int index, const QString &status, int percent) {
                // Above 0 percent, part of the package is already on its way, so an upload in
                // progress is broken off and not one about to start.
                if (index == 0 && status == QStringLiteral("上传中") && percent > 0) reporter.cancel = true;
            };
        if (stage == Applying) {
            j.concurrency = 1; // the first center alone is applying when the cancel comes
            rq6test::InjectedFailure slow;
            // The center answers 300 ms late, so the cancel, which is set as the row turns to
            // "应用升级", falls inside the open call.
            slow.delayMs = 300;
            for (auto &c : centers) c->injectFailure(FakeCenter::centerMethod("ApplyUpgrade"), slow);
            reporter.onRow = [&](int, const QString &status, int) {
                if (status == QStringLiteral("应用升级")) reporter.cancel = true;
            };
        }
        if (stage == Waiting) {
            j.healthTiming.sleepStep = std::chrono::milliseconds(20);
            reporter.onRow = [&](int index, const QString &status, int) {
                // Once the cancel is set, later rows are ignored, so `watched` keeps the center
                // whose wait triggered it.
                if (status != QStringLiteral("确认状态") || reporter.cancel) return;
                watched = index;
                reporter.cancel = true;
            };
        }
        const BatchRunResult result = runCenterUpgradeBatch(reporter, j, display);
        EXPECT_TRUE(result.cancelled);
        expectSumsTo(result, 3);
        // Even targets that never started must get a final row; none may be left waiting.
        expectEveryRowEnded(reporter, 3);
        const auto detail = [&](int i) { return str(reporter.rows[i].detail); };
        switch (stage) {
        case Hashing:
            EXPECT_EQ(result.counts.cancelled, 3);
            EXPECT_EQ(detail(0), "批次已取消");
            for (auto &c : centers) EXPECT_TRUE(c->calls().empty());
            break;
        case Uploading:
            // The first upload is broken off: the center keeps no package and gets no apply call.
            // The third center was behind the two running deliveries and never began.
            EXPECT_EQ(detail(0), "上传已取消");
            EXPECT_EQ(detail(2), "未开始");
            EXPECT_EQ(centers[0]->callCount(FakeCenter::centerMethod("ApplyUpgrade")), 0);
            EXPECT_TRUE(centers[0]->state().upgradeUploads.empty());
            break;
        case Applying:
            // The apply was under way: it counts, and the queued center is never confirmed.
            EXPECT_EQ(str(reporter.rows[0].status), "已取消");
            EXPECT_EQ(reporter.rows[0].percent, 100);
            // The upgrade was applied but its result is unknown, so the row ends as cancelled and
            // not as success or failure.
            EXPECT_EQ(detail(0), "已停止健康确认");
            EXPECT_EQ(detail(2), "未开始");
            break;
        case Waiting:
            // All three count as cancelled, whether already applied, still in delivery or queued,
            // because none was confirmed.
            EXPECT_EQ(result.counts.cancelled, 3);
            // Checked before use as an index: -1 would mean that no health wait was ever reached.
            ASSERT_GE(watched, 0);
            EXPECT_EQ(str(reporter.rows[watched].detail), "已停止前端等待，设备端可能仍在升级");
            EXPECT_TRUE(reporter.lines.contains(
                QStringLiteral("[%1] 已停止等待，设备端可能仍在继续升级").arg(j.targets[watched].label)));
            break;
        }
        // The single line is the start line.
        if (stage == Hashing) {
            // A batch that never reached a center logs no summary line.
            EXPECT_EQ(reporter.lines.size(), 1);
        } else {
            // The counts are taken from the result because timing decides how the targets split in
            // some stages. After a cancel the summary has a third number, which the line of a
            // completed batch leaves out.
            EXPECT_EQ(str(reporter.lines.last()), str(QStringLiteral("批量升级已取消：成功 %1 台，失败 %2 台，取消 %3 台。")
                                                          .arg(result.counts.success)
                                                          .arg(result.counts.failed)
                                                          .arg(result.counts.cancelled)));
        }
    }
}
