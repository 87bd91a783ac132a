/*
 * Decides whether a center that was told to restart has come back upgraded. confirmCenterHealth
 * opens a client, then alternates sleepCycle with a version query until an answer settles the
 * matter, the budget is spent or the run is cancelled. What the loop saw is kept in a few flags
 * and last-seen values, and the code after it turns them into a log line, a table row and a
 * TargetOutcome. Cancellation is tested first there, so it wins over a result that arrived at the
 * same moment.
 */
#include "batch/HealthWait.h"
#include "batch/BatchText.h"

#include "client/CenterClient.h"

#include <thread>

namespace rq6batch {
namespace {

// Sleeps one poll interval in short steps; false when the run was cancelled meanwhile.
bool sleepCycle(const BatchReporter &reporter, const HealthWaitTiming &timing) {
    // With the defaults, 20 steps of 100 ms make a pause of 2 seconds, while a cancellation is
    // noticed after about one step.
    for (int step = 0; step < timing.stepsPerCycle; ++step) {
        if (reporter.cancelled()) return false;
        std::this_thread::sleep_for(timing.sleepStep);
    }
    return !reporter.cancelled();
}

} // namespace

TargetOutcome confirmCenterHealth(BatchReporter &reporter, int index, const BatchTarget &target,
                                  const std::optional<std::string> &versionBefore, const HealthWaitTiming &timing) {
    const QString &label = target.label;
    algPlatformGrpc::CenterClient client;
    if (!client.connect(target.host, target.port)) {
        reporter.log(batchText("[%1] 无法初始化健康确认连接").arg(label));
        reporter.postRow(index, batchText("失败"), 0, batchText("健康确认连接初始化失败"));
        return TargetOutcome::Failed;
    }
    reporter.log(batchText("[%1] 后台等待恢复（最长 6 分钟）").arg(label));

    // An empty version read before delivery cannot tell an upgrade from none, so it counts as not read.
    const bool compareVersion = versionBefore && !versionBefore->empty();
    // The steady clock keeps the budget independent of changes to the system time.
    const auto start = std::chrono::steady_clock::now();
    bool sawRestart = false;
    bool succeeded = false;
    bool reportedFailure = false;
    std::string lastVersion, lastState, reason;
    if (!reporter.cancelled()) {
        for (;;) {
            // Tested only before a cycle starts, so the last cycle can overrun the budget by its
            // pause and its query.
            if (std::chrono::steady_clock::now() - start >= timing.budget) break;
            if (!sleepCycle(reporter, timing)) break;
            std::string version, state, lastError;
            const auto status = client.getCenterVersion(version, state, lastError, timing.pollDeadlineMs);
            if (status.code != 0) {
                // A query that fails is taken as a sign of the restart. When the old version is
                // unknown, this or an unhealthy state is what allows a later healthy answer to
                // count.
                sawRestart = true;
                client.connect(target.host, target.port);
                reporter.postRow(index, batchText("等待重启"), 100, batchText("中台暂时离线，仍在等待恢复"));
            } else {
                // Only answered queries update these, so the final text shows the last thing the
                // center said, even if it went offline afterwards.
                lastVersion = version;
                lastState = state;
                if (state != "healthy") sawRestart = true;
                reporter.postRow(
                    index, batchText("确认状态"), 100,
                    batchText("版本 %1，状态 %2").arg(orUnknown(version), centerText(state, Awaited::Nothing)));
                // Both states are final, so the wait ends at once instead of using up the budget.
                if (state == "rolled_back" || state == "failed") {
                    reason = lastError;
                    reportedFailure = true;
                    break;
                }
                // If the version before was 1.2, a healthy 1.2 keeps the loop waiting and a
                // healthy 1.3 ends it. With no version before, healthy is enough once sawRestart
                // is set.
                if (state == "healthy") {
                    // With the old version known, only a new one proves the upgrade, restart seen or not.
                    if (compareVersion ? version != *versionBefore : sawRestart) {
                        succeeded = true;
                        break;
                    }
                }
            }
            if (reporter.cancelled()) break;
        }
    }

    if (reporter.cancelled()) {
        reporter.log(batchText("[%1] 已停止等待，设备端可能仍在继续升级").arg(label));
        reporter.postRow(index, batchText("已取消"), 100, batchText("已停止前端等待，设备端可能仍在升级"));
        return TargetOutcome::Cancelled;
    }
    if (succeeded) {
        reporter.log(batchText("[%1] 升级成功，当前版本 %2").arg(label, orUnknown(lastVersion)));
        reporter.postRow(index, batchText("完成"), 100, batchText("升级成功，版本 %1").arg(orUnknown(lastVersion)));
        return TargetOutcome::Success;
    }
    // The most specific text wins: the center's own reason, then its reported failure, then an
    // unchanged version, then a plain time-out. A center that never answered ends up in the last
    // one, with state and version both empty.
    QString message;
    if (!reason.empty())
        message = centerText(reason, Awaited::Nothing);
    else if (reportedFailure)
        // The center said so itself: calling it a time-out would send the operator looking for the wrong fault.
        message = batchText("中台报告升级失败，状态 %1，版本 %2")
                      .arg(centerText(lastState, Awaited::Nothing), orUnknown(lastVersion));
    else if (compareVersion && lastState == "healthy" && lastVersion == *versionBefore)
        message = batchText("等待超时，版本未变化，仍为 %1").arg(orUnknown(lastVersion));
    else
        message = batchText("等待超时，最后状态 %1，版本 %2")
                      .arg(centerText(lastState, Awaited::Nothing), orUnknown(lastVersion));
    reporter.log(batchText("[%1] 升级未确认：%2").arg(label, message));
    reporter.postRow(index, batchText("失败"), 0, message);
    return TargetOutcome::Failed;
}

} // namespace rq6batch
