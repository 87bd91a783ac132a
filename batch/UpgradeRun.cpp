/*
 * Carries an upgrade package to a list of centers and waits for them to come back. The coordinator
 * hashes the package once, then runs two thread pools: delivery threads take targets by index, and
 * a target whose center restarts is queued for the health threads, which settle its outcome. Both
 * pools share one state under one mutex, and the delivery threads are joined before the health
 * threads are told that no more work will come. Targets that no thread took are settled by the
 * calling thread.
 */
#include "batch/UpgradeRun.h"

#include "app/i18n/FileDialogLocale.h"
#include "batch/BatchText.h"

#include "client/CenterClient.h"

#include <QCryptographicHash>
#include <QFile>

#include <algorithm>
#include <exception>
#include <system_error>
#include <thread>

namespace rq6batch {
namespace {

// Also sets how often a cancel is noticed while hashing, since it is asked once per piece.
constexpr qint64 kHashPiece = 1048576;

// Keeps references to the reporter, job and display, so the caller must keep them alive until
// run() returns. The thread bodies capture `this`, which is why run() joins both pools before it
// returns. An object serves one run: its counters and deliveryDone are not reset.
class UpgradeRun {
public:
    UpgradeRun(BatchReporter &reporter, const CenterUpgradeJob &job, const UpgradeRunDisplay &display,
               std::string sha256)
        : reporter(reporter), job(job), display(display), sha256(std::move(sha256)),
          total(static_cast<int>(job.targets.size())) {
        // Sized once, before any thread exists, so that slot i can be used by target index without
        // the vector growing under the workers.
        state.versionsBefore.resize(job.targets.size());
    }

    BatchRunResult run(int deliveryThreads, int healthThreads) {
        // Calling an empty std::function throws, so the default is put in here rather than at each
        // use.
        const ThreadStarter starter = job.starter ? job.starter : ThreadStarter(startThread);
        std::vector<std::thread> health = startThreads(starter, healthThreads, [this] { healthWorker(); });
        std::vector<std::thread> delivery = startThreads(starter, deliveryThreads, [this] { deliveryWorker(); });
        // After these joins nobody adds to healthQueue or takes an index any more; only then may
        // deliveryDone be set.
        for (auto &t : delivery) t.join();
        {
            std::lock_guard lock(state.mutex);
            state.deliveryDone = true;
            // Without a single delivery thread nothing would ever take these targets.
            const bool cancelled = reporter.cancelled();
            // Delivery threads stop only on a cancel or when the targets run out, so otherwise
            // nextIndex already equals total and nothing is left to settle. With 10 targets and a
            // cancel after 4 were taken, rows 4 to 9 are settled here.
            if (cancelled || delivery.empty()) {
                for (int i = state.nextIndex; i < total; ++i) {
                    if (cancelled) {
                        reporter.postRow(i, batchText("已取消"), 0, batchText("未开始"));
                        ++state.cancelled;
                    } else {
                        reporter.postRow(i, batchText("失败"), 0, batchText("无法创建工作线程"));
                        ++state.failed;
                        ++state.finished;
                    }
                }
                state.nextIndex = total;
            }
        }
        publish();
        // Idle health threads wait without a timeout. This wake-up, sent after deliveryDone was
        // set, lets them leave; without it the joins below could block forever.
        state.wake.notify_all();
        for (auto &t : health) t.join();

        BatchRunResult result;
        result.total = total;
        {
            std::lock_guard lock(state.mutex);
            const bool cancelled = reporter.cancelled();
            // Entries remain in two cases: a cancel made the health threads leave with work still
            // queued, or no health thread could be started. Otherwise the pool empties the queue
            // before it exits.
            while (!state.healthQueue.empty()) {
                const int i = state.healthQueue.front();
                state.healthQueue.pop_front();
                --state.healthChecking;
                if (cancelled) {
                    reporter.postRow(i, batchText("已取消"), 100, batchText("已停止健康确认"));
                    ++state.cancelled;
                } else {
                    reporter.postRow(i, batchText("失败"), 0, batchText("无法创建健康确认线程"));
                    ++state.failed;
                    ++state.finished;
                }
            }
            result.counts.success = state.succeeded;
            result.counts.failed = state.failed;
            result.counts.cancelled = state.cancelled;
            result.counts.finished = state.finished;
        }
        result.cancelled = reporter.cancelled();
        if (result.cancelled)
            reporter.log(batchText("批量升级已取消：成功 %1 台，失败 %2 台，取消 %3 台。")
                             .arg(result.counts.success)
                             .arg(result.counts.failed)
                             .arg(result.counts.cancelled));
        else
            reporter.log(
                batchText("批量升级结束：成功 %1 台，失败 %2 台。").arg(result.counts.success).arg(result.counts.failed));
        return result;
    }

private:
    // Starts up to `count` threads and settles for fewer when the system refuses one. If the fifth
    // of eight fails, the four already running are returned and 4 is logged. The result can be
    // empty, which run() handles for both pools. The caller must join what it gets.
    std::vector<std::thread> startThreads(const ThreadStarter &starter, int count, const std::function<void()> &body) {
        std::vector<std::thread> threads;
        for (int i = 0; i < count; ++i) {
            try {
                threads.push_back(starter(body));
            } catch (const std::system_error &e) {
                reporter.log(batchCountedText("无法创建工作线程（%1），以 %n 个线程继续。", int(threads.size()))
                                 .arg(QString::fromLocal8Bit(e.what())));
                break;
            }
        }
        return threads;
    }

    // Copies the counters under the lock and calls the display after releasing it, so a slow
    // callback does not hold up the workers. Do not call it with state.mutex held: the mutex is
    // not recursive.
    void publish() {
        UpgradeProgress p;
        {
            std::lock_guard lock(state.mutex);
            p = {state.finished, total,           state.succeeded,     state.failed,
                 state.cancelled, state.delivering, state.healthChecking};
        }
        if (display.progress) display.progress(p);
    }

    // The caller must hold state.mutex. HandedOn must not be passed: it would fall into the last
    // branch and count as cancelled.
    void count(TargetOutcome outcome) {
        if (outcome == TargetOutcome::Success)
            ++state.succeeded;
        else if (outcome == TargetOutcome::Failed)
            ++state.failed;
        else
            ++state.cancelled;
        ++state.finished;
    }

    // An exception must never leave a pool thread: it becomes the target's failure.
    template <typename Body> TargetOutcome guarded(int i, Body body) {
        try {
            return body();
        } catch (const std::exception &e) {
            failRow(i, QString::fromUtf8(e.what()));
        } catch (...) {
            failRow(i, batchText("未知异常"));
        }
        // Reached only after one of the catches, so the counted outcome agrees with the failure
        // row just posted.
        return TargetOutcome::Failed;
    }

    void failRow(int i, const QString &message) {
        reporter.log(batchText("[%1] 升级异常：%2").arg(job.targets[i].label, message));
        reporter.postRow(i, batchText("失败"), 0, message);
    }

    void deliveryWorker() {
        for (;;) {
            // Asked before an index is taken, so a target not yet begun stays for run() to settle.
            // Once taken, a target must be carried through to the bookkeeping below.
            if (reporter.cancelled()) return;
            int i;
            {
                // Reading and advancing nextIndex under one lock gives each target to a single
                // worker.
                std::lock_guard lock(state.mutex);
                i = state.nextIndex;
                if (i >= total) return;
                ++state.nextIndex;
                ++state.delivering;
            }
            publish();
            std::optional<std::string> versionBefore;
            const TargetOutcome r = guarded(i, [&] {
                // sshDeliver must be set in SSH mode; an empty one throws, and guarded() turns
                // that into a failure of the target.
                if (job.sshMode) return job.sshDeliver(i, job.targets[i], sha256, versionBefore);
                return deliverGrpcUpgrade(reporter, i, job.targets[i], job.packagePath, job.packageFileName, sha256,
                                          versionBefore);
            });
            {
                std::lock_guard lock(state.mutex);
                --state.delivering;
                if (r == TargetOutcome::HandedOn) {
                    // Stored under the same lock as the push and before it, so the health thread
                    // that pops i finds its version.
                    state.versionsBefore[i] = versionBefore;
                    // Raised when the target is queued, not when a health thread takes it, so the
                    // figure includes waiting targets.
                    ++state.healthChecking;
                    state.healthQueue.push_back(i);
                } else {
                    count(r);
                }
            }
            // A target handed on has not ended yet; healthWorker() reports its end. Cancelled
            // targets are not reported as ended by either pool.
            if (r == TargetOutcome::Success || r == TargetOutcome::Failed) reporter.postTargetEnded(i);
            publish();
            // One new queue entry needs one health thread.
            if (r == TargetOutcome::HandedOn)
                state.wake.notify_one();
            else
                state.wake.notify_all();
        }
    }

    void healthWorker() {
        for (;;) {
            int i;
            std::optional<std::string> versionBefore;
            {
                std::unique_lock lock(state.mutex);
                // A cancel does not signal `wake` by itself here: an idle thread sees it at the
                // next notification, at the latest the one run() sends after joining the
                // deliveries.
                state.wake.wait(lock, [this] {
                    return reporter.cancelled() || !state.healthQueue.empty() || state.deliveryDone;
                });
                if (reporter.cancelled()) return;
                if (state.healthQueue.empty()) {
                    // Leaving takes both an empty queue and deliveryDone, since a running delivery
                    // may still hand on a target.
                    if (state.deliveryDone) return;
                    continue;
                }
                i = state.healthQueue.front();
                state.healthQueue.pop_front();
                versionBefore = state.versionsBefore[i];
            }
            // Runs without the lock, so a long wait for one center does not stop the other
            // threads.
            const TargetOutcome r =
                guarded(i, [&] { return confirmCenterHealth(reporter, i, job.targets[i], versionBefore, job.healthTiming); });
            {
                std::lock_guard lock(state.mutex);
                --state.healthChecking;
                count(r);
            }
            if (r != TargetOutcome::Cancelled) reporter.postTargetEnded(i);
            publish();
            state.wake.notify_all();
        }
    }

    BatchReporter &reporter;
    const CenterUpgradeJob &job;
    const UpgradeRunDisplay &display;
    const std::string sha256;
    const int total;
    UpgradeRunState state;
};

} // namespace

// Twice the deliveries, kept within 8 to 32, but never more threads than targets. For 50 targets,
// concurrency 3 gives 8, 10 gives 20 and 20 gives 32; for 5 targets the result is 5 in all three
// cases.
int healthPoolSize(int targets, int concurrency) {
    return std::min(targets, std::min(32, std::max(8, 2 * concurrency)));
}

std::string computePackageSha256(const QString &path, const std::function<void(int)> &progress,
                                 const std::function<bool()> &isCancelled, QString &error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        error = batchText("无法打开升级包");
        return {};
    }
    const qint64 size = file.size();
    QCryptographicHash hash(QCryptographicHash::Sha256);
    qint64 done = 0;
    while (!file.atEnd()) {
        // Leaves `error` untouched, so the caller has to ask for the cancel itself to tell it from
        // a failure.
        if (isCancelled && isCancelled()) return {};
        const QByteArray piece = file.read(kHashPiece);
        // An empty read is a failure only when the file reports an error; otherwise it is taken as
        // the end, and the digest covers what was read so far.
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError) {
                error = batchText("读取升级包失败：%1").arg(file.errorString());
                return {};
            }
            break;
        }
        hash.addData(piece);
        done += piece.size();
        // A 2.5 MiB package reports 40, 80 and 100. The size check avoids a division by zero when
        // the file reports no size but still yields data.
        if (progress) progress(size < 1 ? 100 : static_cast<int>(done * 100 / size));
    }
    return hash.result().toHex().toStdString();
}

TargetOutcome deliverGrpcUpgrade(BatchReporter &reporter, int index, const BatchTarget &target,
                                 const QString &packagePath, const QString &packageFileName, const std::string &sha256,
                                 std::optional<std::string> &versionBefore) {
    const QString &label = target.label;
    reporter.postRow(index, batchText("连接中"), 0, batchText("正在读取中台状态"));
    reporter.log(batchText("[%1] 连接中台").arg(label));
    algPlatformGrpc::CenterClient client;
    if (!client.connect(target.host, target.port)) {
        reporter.postRow(index, batchText("失败"), 0, batchText("连接初始化失败"));
        reporter.log(batchText("[%1] 连接初始化失败").arg(label));
        return TargetOutcome::Failed;
    }
    std::string version, state, lastError;
    const auto read = client.getCenterVersion(version, state, lastError, 4000);
    // An unreadable version ends the target before anything is sent to the center.
    if (read.code != 0) {
        const QString message = centerText(read.message, Awaited::Listing);
        reporter.postRow(index, batchText("失败"), 0, batchText("无法读取版本：%1").arg(message));
        reporter.log(batchText("[%1] 无法读取当前版本：%2").arg(label, message));
        return TargetOutcome::Failed;
    }
    // Set only after a successful read, so it stays unset on the returns above. The run later
    // passes it to confirmCenterHealth().
    versionBefore = version;
    reporter.log(
        batchText("[%1] 当前版本 %2，状态 %3")
            .arg(label, orUnknown(version), centerText(state.empty() ? std::string("idle") : state, Awaited::Nothing)));

    reporter.postRow(index, batchText("上传中"), 0, batchText("正在上传升级包"));
    int lastPercent = -1;
    const auto progress = [&](uint64_t sent, uint64_t total) {
        const int p = total == 0 ? 0 : static_cast<int>(sent * 100 / total);
        // Posts a row only when the whole percent changes, plus the last chunk. With 200 units, 2
        // sent posts 1 %, 3 sent is still 1 % and is skipped. Starting at -1 lets the first call
        // through even at 0 %.
        if (p == lastPercent && sent != total) return;
        lastPercent = p;
        reporter.postRow(index, batchText("上传中"), p,
                         QStringLiteral("%1 / %2").arg(fileSizeText(sent), fileSizeText(total)));
    };
    std::string uploadId;
    uint64_t received = 0;
    const auto upload = client.uploadUpgradePackage(packagePath.toStdString(), packageFileName.toStdString(), sha256,
                                                    uploadId, received, progress,
                                                    [&reporter] { return reporter.cancelled(); });
    // The second test also catches a cancel that came while the upload was just completing, so
    // that a cancelled run does not go on to apply the package.
    if (upload.code == -2 || reporter.cancelled()) {
        reporter.postRow(index, batchText("已取消"), 0, batchText("上传已取消"));
        reporter.log(batchText("[%1] 上传已取消").arg(label));
        return TargetOutcome::Cancelled;
    }
    if (upload.code != 0) {
        const QString message = centerText(upload.message, Awaited::Request);
        reporter.postRow(index, batchText("失败"), 0, batchText("上传失败：%1").arg(message));
        reporter.log(batchText("[%1] 上传失败：%2").arg(label, message));
        return TargetOutcome::Failed;
    }
    reporter.postRow(index, batchText("应用升级"), 100, batchText("服务端校验并重启中"));
    reporter.log(batchText("[%1] 上传完成，服务端收到 %2").arg(label, fileSizeText(received)));

    // Uses the uploadId filled in by the upload, so it must come after it. From here on this
    // function asks for no cancel; the health stage does.
    const auto apply = client.applyUpgrade(uploadId, true, 10000);
    if (apply.code != 0) {
        const QString message = centerText(apply.message, Awaited::Request);
        reporter.postRow(index, batchText("失败"), 0, batchText("应用失败：%1").arg(message));
        reporter.log(batchText("[%1] 应用失败：%2").arg(label, message));
        return TargetOutcome::Failed;
    }
    reporter.postRow(index, batchText("等待重启"), 100, batchText("已触发重启，后台等待恢复"));
    reporter.log(batchText("[%1] 已触发重启，转入后台健康确认").arg(label));
    return TargetOutcome::HandedOn;
}

BatchRunResult runCenterUpgradeBatch(BatchReporter &reporter, const CenterUpgradeJob &job,
                                     const UpgradeRunDisplay &display) {
    const int n = static_cast<int>(job.targets.size());
    // With zero or a negative concurrency no delivery thread would start.
    const int c = std::max(1, job.concurrency);
    const int h = healthPoolSize(n, c);
    reporter.log(batchCountedText(
                     "开始批量升级，共 %n 台设备，同时下发最多 %2 台，后台健康确认最多 %3 台。方式：%4；升级包：%5", n)
                     .arg(c)
                     .arg(h)
                     .arg(job.sshMode ? batchText("SSH 整包") : batchText("gRPC 增量包"), job.packageFileName));
    // Shows the total with zeroed counters before the hashing, which can take a while on a large
    // package.
    if (display.progress) display.progress(UpgradeProgress{0, n, 0, 0, 0, 0, 0});
    if (display.hashStarted) display.hashStarted();

    QString error;
    const std::string sha256 = computePackageSha256(job.packagePath, display.hashPercent,
                                                    [&reporter] { return reporter.cancelled(); }, error);
    // A digest is never empty, even for an empty file, so an empty string means failure or cancel.
    // No thread has started yet, so the rows of all targets are settled right here.
    if (sha256.empty()) {
        BatchRunResult result;
        result.total = n;
        result.cancelled = reporter.cancelled();
        if (!result.cancelled) reporter.log(batchText("升级包校验失败：%1").arg(error));
        for (int i = 0; i < n; ++i) {
            if (result.cancelled)
                reporter.postRow(i, batchText("已取消"), 0, batchText("批次已取消"));
            else
                reporter.postRow(i, batchText("失败"), 0, batchText("升级包校验失败"));
        }
        (result.cancelled ? result.counts.cancelled : result.counts.failed) = n;
        return result;
    }
    UpgradeRun run(reporter, job, display, sha256);
    return run.run(c, h);
}

} // namespace rq6batch
