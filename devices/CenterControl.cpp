/*
 * Handles a restart or shutdown of the center in three stages that cross threads. The click
 * handler checks and asks, copies host and port, and drops the connection state before any call is
 * made. A background task then makes the blocking center call and stops the streams, and posts a
 * result back to the matching finish handler. The stream epoch returned by the drop travels with
 * the task, so that late work can tell whether it still concerns the current streams.
 */
#include "devices/CenterControl.h"

#include "app/BackgroundRunner.h"
#include "app/QueuedCall.h"
#include "app/i18n/LanguageManager.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"

#include <QTimer>

#include <mutex>

namespace rq6ui {

namespace {
// In milliseconds, for both center calls. They run with the center lock held, so a larger value
// can keep other users of that lock waiting longer.
constexpr int kControlTimeoutMs = 3000;
} // namespace

CenterControl::CenterControl(LiveConnection &connection, BackgroundRunner &runner, Hooks hooks, QObject *parent)
    : QObject(parent), connection(connection), runner(runner), hooks(std::move(hooks)) {}

void CenterControl::log(const QString &line) const {
    if (hooks.appendLog) hooks.appendLog(line);
}

void CenterControl::run(const QString &logText, std::function<void()> task) {
    if (hooks.runBackground)
        hooks.runBackground(logText, std::move(task));
    else
        runner.runBackground(logText, std::move(task));
}

// A restart passes false and keeps the groups, the selected index and the connecting key; a
// shutdown passes true and forgets them. In both cases the fields change before the hooks that
// redraw from them are called.
std::uint64_t CenterControl::dropConnection(bool clearGroups) {
    LiveConnection &c = connection;
    // The restart brings its own attempts and a shutdown wants none: a back-off under way ends.
    c.stopCenterRetry();
    c.centerConnected = false;
    c.centerConnecting = false;
    if (clearGroups) c.connectingCenterKey.clear();
    c.cameraConnected = false;
    ++c.connectGeneration;
    c.streaming = false;
    // Taken from the increment itself, not from a later read, so the caller gets this drop's
    // number even if the epoch rises again.
    const std::uint64_t epoch = ++c.streamEpoch;
    c.heartbeatTimer.stop();
    if (hooks.resetStreamViews) hooks.resetStreamViews();
    if (clearGroups) {
        // List and index go together, since an index kept over an empty list would point at
        // nothing; -1 means no group is selected.
        c.cameraGroups.clear();
        c.currentCameraGroupIndex = -1;
        if (hooks.clearCameraGroups) hooks.clearCameraGroups();
    }
    if (hooks.refreshConnectionState) hooks.refreshConnectionState();
    return epoch;
}

void CenterControl::stopStreamsIfCurrent(std::uint64_t epoch) {
    // Comparison and stop share one lock. If the drop set epoch 8 and it has since become 9, the
    // streams are left running.
    std::lock_guard lock(connection.cameraClientMutex);
    if (connection.streamEpoch.load() == epoch) connection.cameraClient.stopAllStreams();
}

// The edits question goes to its hook as source text, while title and text are translated here.
// With no hook to ask, the answer is no and the action does not start.
bool CenterControl::mayGoOn(const char *overTypedEdits, const char *title, const char *text) {
    if (hooks.mayDropTypedEdits && hooks.holdsTypedEdits && hooks.holdsTypedEdits())
        return hooks.mayDropTypedEdits(overTypedEdits);
    return hooks.askYesNo && hooks.askYesNo(tr_(title), tr_(text));
}

void CenterControl::onRestartCenterClicked() {
    if (!connection.centerConnected) {
        log(tr_("请先连接要重启的中台"));
        return;
    }
    // The reconnect after the restart selects the group afresh, which forgets what was typed into its pages. Over
    // typed values one question names both losses; a second one after its "Yes" would only ask again.
    if (!mayGoOn("参数页上有尚未下发的修改（%1）。重启中台会丢失这些修改，并暂时中断当前中台及相机连接。\n仍要重启中台吗？",
                 "重启当前中台", "重启会暂时中断当前中台及相机连接，确认继续？"))
        return;
    // Copies, because the task runs later on another thread while the connection's own fields may
    // change.
    const QString host = connection.centerHost;
    const quint16 port = connection.centerPort;
    const std::uint64_t epoch = dropConnection(false);
    connection.markCenterGone();
    if (hooks.setBanner) hooks.setBanner(1, tr_("正在请求中台重启..."));
    if (hooks.setStatusText) hooks.setStatusText(QStringLiteral("正在请求中台重启..."));
    run(tr_("正在请求中台 %1:%2 重启...").arg(host).arg(port), [this, host, port, epoch] {
        CenterRestartResult r;
        r.host = host;
        r.port = port;
        {
            // The inner scope frees the center lock before stopStreamsIfCurrent takes the camera
            // lock, so the task never holds both.
            std::lock_guard lock(connection.centerClientMutex);
            const auto status = connection.centerClient.restartCenter(kControlTimeoutMs);
            r.code = status.code;
            r.message = QString::fromStdString(status.message);
        }
        stopStreamsIfCurrent(epoch);
        postQueued(this, [this, r] { onCenterRestartFinished(r); });
    });
}

// The code decides only which line is logged; the reconnects are scheduled after a failed reply
// too.
void CenterControl::onCenterRestartFinished(const CenterRestartResult &r) {
    if (r.code == 0)
        log(tr_("中台已接收重启请求，等待服务重新拉起..."));
    else
        log(tr_("中台重启请求返回异常：%1；仍将尝试重新连接")
                .arg(backendErrorText(r.message.toUtf8(), Awaited::Request)));
    // After the last of its own attempts, the connection's back-off takes over until the center answers.
    for (std::size_t i = 0; i < reconnectDelaysMs.size(); ++i) {
        // All delays count from now, not from one another: with 3500, 7000 and 12000, only the
        // timer at 12 seconds passes true.
        const bool last = i + 1 == reconnectDelaysMs.size();
        QTimer::singleShot(reconnectDelaysMs[i], this, [this, host = r.host, port = r.port, last] {
            // Checked when the timer fires, so an earlier attempt that connected or is still under
            // way makes the later ones do nothing.
            if (connection.centerConnected || connection.centerConnecting || connection.centerRetryActive()) return;
            connection.connectCenter(host, port, QString(), true, last);
        });
    }
}

void CenterControl::onShutdownCenterClicked() {
    // Level 1 is turned away before any question is asked or any state is touched.
    if (hooks.permissionLevel && hooks.permissionLevel() == 1) {
        log(tr_("关闭中台需要管理员权限"));
        return;
    }
    if (!connection.centerConnected) {
        log(tr_("请先连接要关闭的中台"));
        return;
    }
    if (!mayGoOn("参数页上有尚未下发的修改（%1）。关闭中台会丢失这些修改，并中断当前中台及所有相机和算法，且不会自动重启。\n仍要关闭中台吗？",
                 "直接关闭中台", "关闭会中断当前中台及所有相机和算法，且不会自动重启，确认继续？"))
        return;
    const QString host = connection.centerHost;
    const quint16 port = connection.centerPort;
    const std::uint64_t epoch = dropConnection(true);
    if (hooks.setBanner) hooks.setBanner(1, tr_("正在请求关闭中台..."));
    if (hooks.setStatusText) hooks.setStatusText(QStringLiteral("正在请求关闭中台..."));
    run(tr_("正在请求中台 %1:%2 关闭...").arg(host).arg(port), [this, epoch] {
        CenterShutdownResult r;
        {
            std::lock_guard lock(connection.centerClientMutex);
            const auto status = connection.centerClient.shutdownCenter(kControlTimeoutMs);
            r.code = status.code;
            r.message = QString::fromStdString(status.message);
        }
        stopStreamsIfCurrent(epoch);
        postQueued(this, [this, r] { onCenterShutdownFinished(r); });
    });
}

// The connection was dropped before the call, so a failed shutdown also ends as not connected, and
// no reconnect is scheduled.
void CenterControl::onCenterShutdownFinished(const CenterShutdownResult &r) {
    if (r.code == 0)
        log(tr_("中台已接收关闭请求，连接已断开"));
    else
        log(tr_("中台关闭请求失败：%1").arg(backendErrorText(r.message.toUtf8(), Awaited::Request)));
    if (hooks.setStatusText) hooks.setStatusText(QStringLiteral("状态:未连接"));
}

} // namespace rq6ui
