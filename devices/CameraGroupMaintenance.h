#pragma once

// Keeping the window's camera-group list current after the operator changed the groups: the list refresh, the
// installation of a fetched list and the removal of a group, each a background task whose outcome is applied on
// the GUI thread only while the connection it belongs to is still the newest.

#include "client/CenterTypes.h"

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rq6ui {

class BackgroundRunner;
class LiveConnection;

// A group as the operator picked it. A group that the center lists without an id is known by its camera_index.
struct CameraGroupRef {
    std::string id;
    int cameraIndex = -1;
    bool matches(const algPlatform::GrpcTypes::VirtualCameraInfo &group) const {
        return id.empty() ? group.camera_id.empty() && group.camera_index == cameraIndex : group.camera_id == id;
    }
};

// Fills the parameters of listed groups that came without any, through a short-lived camera client per group
// (`defaultHost` for groups without an address). Stops as soon as `keepGoing` says no.
void fillCameraPoseInfo(std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups, const std::string &defaultHost,
                        const std::function<bool()> &keepGoing);

class CameraGroupMaintenance : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void()>;
    using GroupList = std::vector<algPlatform::GrpcTypes::VirtualCameraInfo>;

    struct Hooks {
        std::function<void(const QString &line)> appendLog;
        // The left dock: select the card of the group again; false when it is gone.
        std::function<bool(const QByteArray &centerKey, const QString &groupId)> highlightCameraCard;
        std::function<void()> selectFirstCameraListItem;
        // Before a list that still holds the shown group selects it afresh (which forgets what was typed into its
        // pages): true when nothing typed would be lost or the user chose to go on. `question` names the action.
        std::function<bool(const char *question)> mayDropTypedEdits;
    };

    CameraGroupMaintenance(LiveConnection &connection, BackgroundRunner &runner, Hooks hooks,
                           QObject *parent = nullptr);

    // Refused (done at once) without a center or during a removal; otherwise done runs when the refresh ends,
    // whether or not its list was still wanted.
    void refreshCameraIndexMap(Done done = {});
    // Refused (done at once) without a center, without a group or during another removal.
    void removeCameraGroup(const CameraGroupRef &group, Done done = {});
    // Kept typed values leave the list as it was, until the next connect of the center.
    void applyCameraGroupList(const GroupList &groups);

    // Deadlines of the center calls, in milliseconds.
    static constexpr int kIndexMapTimeoutMs = 1200;
    static constexpr int kRemoveTimeoutMs = 10000;

private:
    void onVirtualCameraListFetched(std::int64_t connectGeneration, std::uint64_t listGeneration,
                                    const GroupList &groups, const algPlatform::GrpcTypes::Status &status,
                                    const Done &done);
    void onCameraGroupRemoved(std::int64_t connectGeneration, const CameraGroupRef &group, const GroupList &groups,
                              const algPlatform::GrpcTypes::Status &status, const Done &done);
    void log(const QString &line) const;

    LiveConnection &connection;
    BackgroundRunner &runner;
    Hooks hooks;
};

} // namespace rq6ui
