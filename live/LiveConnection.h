#pragma once

// The window's connection to one center and to one camera group of it: the connect sequences, the heartbeat that
// reconnects after an outage, the epochs that keep stale work out, the status polls and the stream switching.
// Widget-free: what it shows goes through hooks that the window fills. Runs on the GUI thread; its calls to the
// center and the camera group run as background tasks and never block that thread.

#include "app/i18n/BackendErrors.h"
#include "client/CameraClient.h"
#include "client/CenterClient.h"
#include "client/CenterTypes.h"
#include "live/LastResult.h"
#include "params/ParameterCache.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <vector>

namespace rq6ui {

class BackgroundRunner;

// Which camera streams the views and pages need.
struct StreamWants {
    bool colour = false;
    bool depth = false;
    bool result = false;
    algPlatformGrpc::CameraClient::AlgoResultRequest request;
};

struct CenterConnectResult {
    QString host;
    quint16 port = 0;
    QString preferredGroupId;
    bool rememberEndpoint = true;
    // A failure starts the back-off (a connect the user or the start-up asked for).
    bool backOff = true;
    // A try of the back-off: nothing on screen changes when it fails, and nothing is logged.
    bool quiet = false;
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> groups;
    std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> catalog;
    QHash<QString, int> algorithmTypes;
    std::int64_t generation = 0;
};

// A parameter read of the selected camera group, with the selection it was asked under.
struct ParamFetchAnswer {
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    algPlatform::GrpcTypes::ParamWithPose record;
    int cameraGroupIndex = -1;
    std::uint64_t epoch = 0;
    // LiveConnection::algorithmSwitchGeneration when it was asked.
    std::uint64_t algorithmSwitchGeneration = 0;
};

struct CameraCallResult {
    bool success = false;
    algPlatform::GrpcTypes::CameraPingInfo ping;
    algPlatform::GrpcTypes::Status status;
    std::uint64_t epoch = 0;
    bool wasConnected = false;
    bool skipped = false;
};

// The result of asking the center for its camera groups while the selected group does not answer.
struct GroupListCheck {
    algPlatform::GrpcTypes::Status status{-1, "not connected"};
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> groups;
    std::int64_t generation = 0;
    std::uint64_t epoch = 0;
};

// Where the selected group moved to when the center lists it elsewhere: found false when the center does not list
// it, moved false when it is where the connection already looks.
struct GroupWhereabouts {
    bool found = false;
    bool moved = false;
    int index = -1;
    QString host;
    int port = 0;
};
GroupWhereabouts locateCameraGroup(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups,
                                   const QString &groupId, const QString &centerHost, const QString &host, int port);

// Background: fills in the parameters and extrinsics of the listed groups that came without any, each from its own
// camera service through a client of its own (800 ms). Stops as soon as `keepGoing` says false.
void fillCameraPoseInfo(std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups, const QString &defaultHost,
                        const std::function<bool()> &keepGoing);

// The parameter cache of the selected camera group is part of the connection: selecting a group clears it.
class LiveConnection : public QObject, public AlgorithmParameterCache {
    Q_OBJECT

public:
    // What the connection asks of the window. Every hook may be empty.
    struct Hooks {
        std::function<void(const QString &line)> appendLog;
        // The lines the connection writes by itself (its heartbeat, its reconnects): they do not replace the answer
        // to a user's action in the footer. appendLog when empty.
        std::function<void(const std::function<QString()> &line)> appendProgramLog;
        std::function<void(int level, const QString &text)> setBanner;
        std::function<void(const QString &source, int level, int count)> setCameraStatusText;
        std::function<void()> resetStatusFooter;
        std::function<void(const algPlatform::GrpcTypes::CameraPingInfo &)> updateAcquisitionFooter;
        std::function<void()> refreshConnectionState;
        std::function<void()> resetStreamViews;
        std::function<void(bool enabled)> updateAlgorithmControls;
        std::function<void(int algorithmType)> applyAlgorithmType;
        std::function<void(const std::vector<algPlatform::GrpcTypes::AlgorithmDescriptor> &)> applyAlgorithmCatalog;
        // The previous group's page caches, overlays, panel selectors and calibration state go (selection).
        // `keepTypedValues`: the same group is selected again with the values typed into its pages, which stay.
        std::function<void(bool keepTypedValues)> forgetGroupCaches;
        std::function<void()> refreshBaseCameraCombo;
        std::function<void()> rebuildCameraCards;
        // Select and highlight the card of (center key, group id); false when there is none. Empty: the connection
        // selects the group itself.
        std::function<bool(const QByteArray &centerKey, const QString &groupId)> highlightCameraCard;
        std::function<void(bool connected, const QString &text, bool backendText)> centerStatusLabel;
        std::function<bool()> berthwiseCalibrationRunning;
        std::function<StreamWants()> wantedStreams;
        // The window's parameter fetch (with its own guards), asked for after every (re)connect.
        std::function<void()> requestParams;
        std::function<void(int code, const QString &message)> triggerFinished;
        std::function<void(const algPlatform::GrpcTypes::Status &,
                           const std::vector<algPlatform::GrpcTypes::AlgorithmRuntimeStatus> &)>
            algorithmStatusFetched;
        std::function<void()> refreshAlgorithmStatusBadge;
        std::function<void(std::int64_t generation)> pollBaseCameraStatus;
        // Stream threads: a frame or result that passed the streaming check, with the epoch it was read under.
        std::function<void(const algPlatform::GrpcTypes::DepthFrame &, std::uint64_t epoch)> depthFrameArrived;
        std::function<void(const algPlatform::GrpcTypes::RGBFrame &, std::uint64_t epoch)> rgbFrameArrived;
        std::function<void(const algPlatform::GrpcTypes::AlgoResult &, std::uint64_t epoch)> algoResultArrived;
        // What the connection can truthfully say about itself changed (see linkSource).
        std::function<void()> linkStateChanged;
        // The selected group is no longer listed by the center: the window hands over as for a refreshed list
        // (another card, else no connection). Empty: the connection stops its camera connection itself.
        std::function<void(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &)> applyCameraGroupList;
    };

    // `runner` outlives this object's tasks: its owner shuts it down first.
    LiveConnection(BackgroundRunner &runner, Hooks hooks, QObject *parent = nullptr);
    ~LiveConnection() override;

    // Who picked the center that is connected, being connected or retried: the user (saved, given by the
    // environment or connected from the window), an announcement, or nobody (the default address of a fresh
    // installation, only a guess).
    enum class CenterChoice { Guess, Announcement, User };

    // The start-up endpoint; `overridden`: it came from the environment, and a successful connect saves nothing;
    // `chosen`: saved or overridden, else a guess.
    void setCenterEndpoint(const QString &host, quint16 port, bool overridden, bool chosen = true);
    bool centerOverrideActive() const { return endpointOverridden; }
    // Connects to the start-up endpoint, which keeps the choice that setCenterEndpoint recorded.
    void connectStartEndpoint();
    CenterChoice centerChoice() const { return targetChoice; }

    // Center.
    // `rememberEndpoint` false: a success writes no settings (a connect that an announcement started must not
    // redirect later starts of the program).
    // `backOff` false: a failure is reported once and not retried (the restart's own early attempts).
    void connectCenter(const QString &host, quint16 port, const QString &preferredGroupId,
                       bool rememberEndpoint = true, bool backOff = true);
    // Connects now and, while it fails, again after each of centerRetryDelaysMs and then every last delay, until the
    // center answers, the user connects elsewhere or disconnects. One log line when it starts failing, none per try.
    void reconnectCenterWithBackOff(const QString &host, quint16 port, const QString &preferredGroupId);
    void stopCenterRetry();
    bool centerRetryActive() const { return centerRetrying; }
    // "host:port" of the center the back-off retries; empty when none is retried.
    QString centerRetryEndpointText() const;
    void onCenterConnectFinished(const CenterConnectResult &result);
    void disconnectCenter();
    QString centerEndpointText() const;

    // Camera group.
    void selectCamera(int index);
    std::uint64_t stopCameraConnection();
    void stopStreamsTask(std::uint64_t epoch);
    void refreshCameraList(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups);
    // Reads the selected group's parameters in the background (2000 ms) unless the epoch moves first; the answer
    // always reaches `continuation` queued, on the GUI thread, with the group index and epoch it was asked under.
    void fetchParams(std::function<void(const ParamFetchAnswer &)> continuation);
    void triggerOnce(int algorithmType, const QString &paramJson, bool cameraSoftTrigger);
    void updateStreamSubscriptions();
    // Cancels every call under way: a closing window does not wait for a 30 s trigger.
    void cancelCalls();

    // The untranslated text a card or list shows for camera group `index` in place of the last status the center
    // reported ("连接中断", "中台不可达"), or an empty text when the connection is what that status assumes.
    QString linkSource(int index) const;
    // Whether the camera group's own link is down (the selected group no longer answers its pings).
    bool cameraLinkLost() const { return cameraLost; }
    bool centerUnreachable() const { return centerLost; }
    // The center was asked to go away (a restart): until it answers again the cards do not claim it is there.
    void markCenterGone() { setLink(cameraLost, true); }

    // Ticks.
    void onHeartbeatTick();
    void onAlgorithmStatusTick();
    void onBaseCameraStatusTick();
    void onBaseCameraStatusFinished() { baseCameraStatusInFlight = false; }
    void onAlgorithmStatusFinished() { algorithmStatusInFlight = false; }

    // Center.
    QString centerHost = QStringLiteral("127.0.0.1");
    quint16 centerPort = 50051;
    bool centerConnected = false;
    bool centerConnecting = false;
    QByteArray connectingCenterKey;
    std::atomic<std::int64_t> connectGeneration{0};
    QByteArray currentCenterKey;
    algPlatformGrpc::CenterClient centerClient;
    std::mutex centerClientMutex;

    // Camera group.
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> cameraGroups;
    // The list above as last read: from the moment the link is down it is the last one received, with its time,
    // until the center answers again or lists its groups anew.
    LastResult groupList{QStringLiteral("最后收到的相机组列表（%1），之后未再收到新列表")};
    // When the center or the selected group last answered (a connect, a heartbeat); invalid before the first answer.
    QDateTime lastAnswerAt;
    int currentCameraGroupIndex = -1;
    bool cameraConnected = false;
    bool cameraHealthy = false;
    std::atomic<std::uint64_t> streamEpoch{0};
    std::atomic<bool> streaming{false};
    QString cameraHost;
    int cameraPort = 0;
    QString cameraCaption;
    algPlatformGrpc::CameraClient cameraClient;
    std::mutex cameraClientMutex;
    QTimer heartbeatTimer;
    QTimer baseCameraStatusTimer;
    QTimer algorithmStatusTimer;
    bool heartbeatInFlight = false;
    bool algorithmStatusInFlight = false;
    bool baseCameraStatusInFlight = false;
    // Set by the camera-group upkeep while a removal runs: the group it removes is not selected meanwhile.
    bool removalInFlight = false;
    QString removingCameraId;
    QByteArray removingCenterKey;
    std::uint64_t cameraListGeneration = 0;
    QHash<QString, int> cameraAlgorithmTypes;
    // Moved by the window each time it applies a user's algorithm switch: a parameter read asked before that may
    // name the algorithm the center ran before the switch, and the read that follows the switch brings the new one.
    std::uint64_t algorithmSwitchGeneration = 0;
    // Parameter reads asked for and not yet answered on the GUI thread.
    int paramFetchesInFlight = 0;

    // Monotonic milliseconds; tests replace it.
    std::function<qint64()> clock = [] {
        static QElapsedTimer started = [] {
            QElapsedTimer t;
            t.start();
            return t;
        }();
        return started.elapsed();
    };
    // After the selected group's pings have failed this long, the heartbeat asks the center for its groups, and
    // then at most once per groupCheckEveryMs.
    int groupCheckAfterMs = 5000;
    int groupCheckEveryMs = 5000;
    std::vector<int> centerRetryDelaysMs{1000, 2000, 5000, 10000};
    QTimer centerRetryTimer;

    // The values typed into the selected group's pages while the center and the camera link were both lost: the
    // automatic reconnect selects that group again and gives them back, and the fetch once the link is back asks
    // about them as every fetch does. Held only between the center's return and that selection.
    struct CarriedTypedValues {
        QByteArray centerKey;
        QString groupId;
        AlgorithmParameterCache values;
    };
    std::optional<CarriedTypedValues> carriedTypedValues;

signals:
    void cameraConnectFinished(bool success);
    void cameraHeartbeat(bool success);
    // The same moment as the linkStateChanged hook, for the dialogs that show what was read over the link.
    void linkChanged();

private:
    void onCameraConnectFinished(const CameraCallResult &result);
    void onCameraHeartbeat(const CameraCallResult &result);
    void maybeCheckGroupList();
    void onGroupListChecked(const GroupListCheck &check);
    void moveCameraGroup(const GroupWhereabouts &where);
    void startCenterConnect(const QString &host, quint16 port, const QString &preferredGroupId, bool rememberEndpoint,
                            bool backOff, bool quiet);
    QString currentGroupId() const;
    void logCenterConnected(const CenterConnectResult &result, std::size_t groups) const;
    void scheduleCenterRetry();
    void onCenterRetryTimer();
    void setLink(bool cameraDown, bool centerDown);
    void connectCameraTask(const std::string &host, quint16 port, std::uint64_t epoch);
    void heartbeatTask(const std::string &host, quint16 port, std::uint64_t epoch, bool wasConnected);
    void algorithmStatusTask(std::uint64_t epoch);
    // Under cameraClientMutex: starts and stops the streams as the newest wishes of the epoch say.
    void applyWantedStreamsLocked(std::uint64_t epoch);
    void log(const QString &line) const;
    // A line composed in the language of the moment, so that an alarm it raises follows a change of language.
    void logOwn(const std::function<QString()> &line) const;
    QString tr_(const char *source) const;
    QString failureText(const algPlatform::GrpcTypes::Status &status, Awaited awaited) const;
    void installCallbacks();

    BackgroundRunner &runner;
    Hooks hooks;
    bool endpointOverridden = false;
    CenterChoice startChoice = CenterChoice::User;
    CenterChoice targetChoice = CenterChoice::User;

    // The newest stream wishes, tagged with the epoch they were made for; a task applies them under the client
    // mutex. Guarded by wantMutex, which is never held across a call.
    std::mutex wantMutex;
    StreamWants wanted;
    std::uint64_t wantedEpoch = 0;
    bool haveWanted = false;
    bool subscriptionQueued = false;

    // Outage bookkeeping, GUI thread only.
    bool cameraLost = false;
    bool centerLost = false;
    qint64 pingFailingSince = -1;
    qint64 lastGroupCheck = -1;
    bool groupCheckInFlight = false;
    bool centerRetrying = false;
    int centerRetryStep = 0;
    QString retryHost;
    quint16 retryPort = 0;
    QString retryGroupId;
    bool connectIsRetry = false;
};

} // namespace rq6ui
