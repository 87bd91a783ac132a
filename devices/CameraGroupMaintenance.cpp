/*
 * Brings the list of camera groups up to date after a refresh or a removal. Each request notes the
 * current generation numbers, runs its center calls in a background task under centerClientMutex,
 * and queues the outcome back to a handler that drops the list if the connection has changed
 * meanwhile. Both paths end in applyCameraGroupList, which installs the list and settles which
 * group is shown. While removalInFlight is set, refreshes and further removals are refused, so the
 * removal's handler clears it first. The done callback also runs for refused requests and dropped
 * results.
 */
#include "devices/CameraGroupMaintenance.h"

#include <algorithm>

#include "app/BackgroundRunner.h"
#include "app/QueuedCall.h"
#include "app/i18n/LanguageManager.h"
#include "client/CameraClient.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"

namespace rq6ui {

using algPlatform::GrpcTypes::Status;

namespace {

constexpr int kPoseTimeoutMs = 800;

QString failureText(const Status &status, Awaited awaited) {
    return backendErrorText(QByteArray::fromStdString(status.message).trimmed(), awaited);
}

} // namespace

void fillCameraPoseInfo(std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups, const std::string &defaultHost,
                        const std::function<bool()> &keepGoing) {
    for (auto &group : groups) {
        // Asked before each group, because one unreachable group can cost a whole connection
        // attempt. An empty keepGoing means there is no early stop.
        if (keepGoing && !keepGoing()) return;
        const auto &pose = group.param_with_pose;
        // Groups that already carry switches or parameters keep them, and a port outside 1 to
        // 65535 cannot be dialled. A group skipped here stays in the list unchanged.
        if (!pose.switches.empty() || !pose.params.empty() || group.port < 1 || group.port > 65535) continue;
        algPlatformGrpc::CameraClient probe;
        if (!probe.connect(group.ip.empty() ? defaultHost : group.ip, quint16(group.port))) continue;
        algPlatform::GrpcTypes::ParamWithPose params;
        // Read into a local first, so a failed or timed-out call leaves the group's own value
        // untouched.
        if (probe.getParamWithPose(params, kPoseTimeoutMs).code == 0) group.param_with_pose = params;
    }
}

CameraGroupMaintenance::CameraGroupMaintenance(LiveConnection &connection, BackgroundRunner &runner, Hooks hooks,
                                               QObject *parent)
    : QObject(parent)
    , connection(connection)
    , runner(runner)
    , hooks(std::move(hooks)) {}

void CameraGroupMaintenance::log(const QString &line) const {
    if (hooks.appendLog) hooks.appendLog(line);
}

void CameraGroupMaintenance::refreshCameraIndexMap(Done done) {
    if (!connection.centerConnected || connection.removalInFlight) {
        if (done) done();
        return;
    }
    // Numbers this request so that only the newest one may install its list. If refreshes 5 and 6
    // overlap, the result of 5 is dropped whenever it arrives, though its done callback still
    // runs.
    const std::uint64_t listGeneration = ++connection.cameraListGeneration;
    const std::int64_t generation = connection.connectGeneration.load();
    const std::string host = connection.centerHost.toStdString();
    LiveConnection *c = &connection;
    runner.runBackground(QString(), [this, c, generation, listGeneration, host, done] {
        Status status{-1, "connection changed"};
        GroupList groups;
        {
            std::lock_guard lock(c->centerClientMutex);
            // The task may have waited in a queue or for the mutex, so the generation is compared
            // again under the lock. After a reconnect the client may belong to another center, and
            // the status then stays at -1.
            if (c->connectGeneration.load() == generation)
                status = c->centerClient.getCameraIndexMap(groups, kIndexMapTimeoutMs);
        }
        // Runs after the lock is released: each probe may take up to 800 ms for its parameter call
        // alone, and other users of the center client should not wait for that.
        if (status.code == 0)
            fillCameraPoseInfo(groups, host, [c, generation] { return c->connectGeneration.load() == generation; });
        postQueued(this, [this, generation, listGeneration, groups, status, done] {
            onVirtualCameraListFetched(generation, listGeneration, groups, status, done);
        });
    });
}

void CameraGroupMaintenance::onVirtualCameraListFetched(std::int64_t connectGeneration, std::uint64_t listGeneration,
                                                        const GroupList &groups, const Status &status,
                                                        const Done &done) {
    // All three conditions must hold before anything is logged or applied, so an outdated request
    // neither reports an error nor touches the list.
    if (connection.centerConnected && connection.connectGeneration.load() == connectGeneration &&
        connection.cameraListGeneration == listGeneration) {
        if (status.code != 0)
            log(uiText("[ERR] 刷新相机列表失败: %1").arg(failureText(status, Awaited::Listing)));
        else
            applyCameraGroupList(groups);
    }
    if (done) done();
}

void CameraGroupMaintenance::applyCameraGroupList(const GroupList &groups) {
    // The id is copied out before refreshCameraList runs, because `old` refers to the connection's
    // own list and an index means nothing in a new one. An index out of range, or a group without
    // an id, gives an empty currentId.
    const int current = connection.currentCameraGroupIndex;
    const auto &old = connection.cameraGroups;
    const QString currentId = current >= 0 && current < int(old.size())
                                  ? QString::fromStdString(old[std::size_t(current)].camera_id)
                                  : QString();
    const bool stillListed = !currentId.isEmpty() && std::any_of(groups.begin(), groups.end(), [&](const auto &g) {
        return QString::fromStdString(g.camera_id) == currentId;
    });
    // The question is asked only when the shown group is in the new list too. If it is gone, the
    // code goes straight on to install the list.
    if (stillListed && hooks.mayDropTypedEdits &&
        !hooks.mayDropTypedEdits("参数页上有尚未下发的修改（%1），刷新相机组列表会丢失这些修改。\n仍要刷新相机组列表吗？")) {
        log(uiText("[INFO] 已保留尚未下发的参数修改；相机组列表在下次连接中台时刷新。"));
        return;
    }
    connection.refreshCameraList(groups);
    connection.cameraConnected = false;
    bool found = false;
    if (!currentId.isEmpty() && hooks.highlightCameraCard)
        found = hooks.highlightCameraCard(connection.currentCenterKey, currentId);
    // The fallbacks run in order: the card of the same group, then the first list item, and if the
    // index is still -1 after that, the streams are stopped because no group is left to show.
    if (found) return;
    if (hooks.selectFirstCameraListItem) hooks.selectFirstCameraListItem();
    if (connection.currentCameraGroupIndex == -1) connection.stopStreamsTask(connection.stopCameraConnection());
}

void CameraGroupMaintenance::removeCameraGroup(const CameraGroupRef &group, Done done) {
    // A group without an id is still removable: it is known by its camera_index.
    if (!connection.centerConnected || (group.id.empty() && group.cameraIndex < 0) || connection.removalInFlight) {
        if (done) done();
        return;
    }
    connection.removalInFlight = true;
    connection.removingCameraId = QString::fromStdString(group.id);
    connection.removingCenterKey = connection.currentCenterKey;
    // Outdates any refresh already under way, whose list could still contain the group being
    // removed.
    ++connection.cameraListGeneration;
    const std::int64_t generation = connection.connectGeneration.load();

    const int current = connection.currentCameraGroupIndex;
    // Decided now, on the index and list of this moment, since both may change before the task
    // runs.
    const bool wasCurrent = current >= 0 && current < int(connection.cameraGroups.size()) &&
                            group.matches(connection.cameraGroups[std::size_t(current)]);
    const std::uint64_t epoch = wasCurrent ? connection.stopCameraConnection() : connection.streamEpoch.load();

    LiveConnection *c = &connection;
    runner.runBackground(QString(), [this, c, group, generation, wasCurrent, epoch, done] {
        if (wasCurrent) {
            std::lock_guard lock(c->cameraClientMutex);
            // Streams are stopped before the group is removed, but only if the epoch is still the
            // one returned by stopCameraConnection. A newer epoch means the client has moved on
            // and must be left alone.
            if (c->streamEpoch.load() == epoch) c->cameraClient.stopAllStreams();
        }
        Status status{-1, "connection changed"};
        GroupList groups;
        {
            std::lock_guard lock(c->centerClientMutex);
            if (c->connectGeneration.load() == generation) {
                // The list is read again so that the removal uses the center's present
                // camera_index for the group. The lock is held over all three calls, which by
                // their deadlines can add up to 1200 + 10000 + 1200 = 12400 ms.
                status = c->centerClient.getCameraIndexMap(groups, kIndexMapTimeoutMs);
                if (status.code == 0) {
                    const auto it = std::find_if(groups.begin(), groups.end(),
                                                 [&](const auto &g) { return group.matches(g); });
                    // A group the center no longer lists counts as removed.
                    if (it != groups.end()) {
                        status = c->centerClient.removeVirtualCamera(it->camera_index, kRemoveTimeoutMs);
                        if (status.code == 0) groups.erase(it);
                    }
                }
                if (status.code == 0) {
                    GroupList fresh;
                    // If this second read fails, the first list with the removed entry erased is
                    // used, so a successful removal is not reported as a failure.
                    if (c->centerClient.getCameraIndexMap(fresh, kIndexMapTimeoutMs).code == 0) groups = fresh;
                }
            }
        }
        postQueued(this, [this, generation, group, groups, status, done] {
            onCameraGroupRemoved(generation, group, groups, status, done);
        });
    });
}

void CameraGroupMaintenance::onCameraGroupRemoved(std::int64_t connectGeneration, const CameraGroupRef &group,
                                                  const GroupList &groups, const Status &status, const Done &done) {
    // Cleared whatever the outcome, and before refreshCameraIndexMap below, which would refuse to
    // run while the flag is set.
    connection.removalInFlight = false;
    connection.removingCameraId.clear();
    connection.removingCenterKey.clear();
    if (connection.centerConnected && connection.connectGeneration.load() == connectGeneration) {
        if (status.code != 0) {
            log(uiText("[ERR] 删除失败:%1").arg(failureText(status, Awaited::Request)));
            // After a failure the list is fetched anew. The done callback below does not wait for
            // that fetch.
            refreshCameraIndexMap();
        } else {
            log(uiText("[INFO] 相机组已删除"));
            connection.cameraAlgorithmTypes.remove(QString::fromStdString(group.id));
            applyCameraGroupList(groups);
        }
    }
    if (done) done();
}

} // namespace rq6ui
