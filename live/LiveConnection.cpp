#include "live/LiveConnection.h"

#include "app/CenterAddress.h"
#include "app/SettingsStore.h"

#include "app/BackgroundRunner.h"
#include "app/QueuedCall.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "devices/CameraGroupNames.h"
#include "live/ConnectionTexts.h"
#include "params/ParameterTasks.h"

#include <QSettings>

#include <algorithm>

namespace rq6ui {

using algPlatform::GrpcTypes::AlgorithmRuntimeStatus;
using algPlatform::GrpcTypes::CameraPingInfo;
using algPlatform::GrpcTypes::ParamWithPose;
using algPlatform::GrpcTypes::Status;

namespace {
constexpr int kPingTimeoutMs = 800;
constexpr int kStatusTimeoutMs = 800;
constexpr int kTriggerTimeoutMs = 30000;
constexpr int kParamsTimeoutMs = kParamFetchTimeoutMs;
constexpr int kIndexMapTimeoutMs = 1200;
constexpr int kCatalogTimeoutMs = 2000;
} // namespace

void fillCameraPoseInfo(std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups, const QString &defaultHost,
                        const std::function<bool()> &keepGoing) {
    for (auto &group : groups) {
        if (keepGoing && !keepGoing()) return;
        const auto &known = group.param_with_pose;
        if (!known.switches.empty() || !known.params.empty() || group.port < 1 || group.port > 65535) continue;
        algPlatformGrpc::CameraClient probe;
        const std::string host = group.ip.empty() ? defaultHost.toStdString() : group.ip;
        if (!probe.connect(host, quint16(group.port))) continue;
        ParamWithPose params;
        if (probe.getParamWithPose(params, kPingTimeoutMs).code == 0) group.param_with_pose = params;
    }
}

LiveConnection::LiveConnection(BackgroundRunner &runner, Hooks hooks, QObject *parent)
    : QObject(parent)
    , runner(runner)
    , hooks(std::move(hooks)) {
    heartbeatTimer.setInterval(1000);
    baseCameraStatusTimer.setInterval(1500);
    algorithmStatusTimer.setInterval(2000);
    connect(&heartbeatTimer, &QTimer::timeout, this, &LiveConnection::onHeartbeatTick);
    connect(&baseCameraStatusTimer, &QTimer::timeout, this, &LiveConnection::onBaseCameraStatusTick);
    connect(&algorithmStatusTimer, &QTimer::timeout, this, &LiveConnection::onAlgorithmStatusTick);
    centerRetryTimer.setSingleShot(true);
    connect(&centerRetryTimer, &QTimer::timeout, this, &LiveConnection::onCenterRetryTimer);
    baseCameraStatusTimer.start();
    algorithmStatusTimer.start();
    installCallbacks();
}

LiveConnection::~LiveConnection() {
    cameraClient.setDepthCallback({});
    cameraClient.setRgbCallback({});
    cameraClient.setAlgoResultCallback({});
    cameraClient.stopAllStreams();
}

void LiveConnection::installCallbacks() {
    // Stream threads: the epoch is read before the flag, so a frame may carry an older epoch than the flag it
    // passed; the receiving side compares again.
    cameraClient.setDepthCallback([this](const algPlatform::GrpcTypes::DepthFrame &frame) {
        const std::uint64_t epoch = streamEpoch.load();
        if (streaming.load() && hooks.depthFrameArrived) hooks.depthFrameArrived(frame, epoch);
    });
    cameraClient.setRgbCallback([this](const algPlatform::GrpcTypes::RGBFrame &frame) {
        const std::uint64_t epoch = streamEpoch.load();
        if (streaming.load() && hooks.rgbFrameArrived) hooks.rgbFrameArrived(frame, epoch);
    });
    cameraClient.setAlgoResultCallback([this](const algPlatform::GrpcTypes::AlgoResult &result) {
        const std::uint64_t epoch = streamEpoch.load();
        if (streaming.load() && hooks.algoResultArrived) hooks.algoResultArrived(result, epoch);
    });
}

void LiveConnection::log(const QString &line) const {
    if (hooks.appendLog) hooks.appendLog(line);
}

void LiveConnection::logOwn(const std::function<QString()> &line) const {
    if (hooks.appendProgramLog) hooks.appendProgramLog(line);
    else log(line());
}

namespace {

} // namespace

QString LiveConnection::tr_(const char *source) const { return LanguageManager::translate(QString::fromUtf8(source)); }

QString LiveConnection::failureText(const Status &status, Awaited awaited) const {
    const QByteArray message = QByteArray::fromStdString(status.message).trimmed();
    return message.isEmpty() ? QString() : backendErrorText(message, awaited);
}

void LiveConnection::setCenterEndpoint(const QString &host, quint16 port, bool overridden, bool chosen) {
    centerHost = host;
    centerPort = port;
    endpointOverridden = overridden;
    startChoice = chosen ? CenterChoice::User : CenterChoice::Guess;
}

void LiveConnection::connectStartEndpoint() {
    connectCenter(centerHost, centerPort, QString());
    targetChoice = startChoice;
}

QString LiveConnection::centerEndpointText() const { return QStringLiteral("%1:%2").arg(centerHost).arg(centerPort); }

QString LiveConnection::centerRetryEndpointText() const {
    return centerRetrying ? QStringLiteral("%1:%2").arg(retryHost).arg(retryPort) : QString();
}

void LiveConnection::cancelCalls() {
    cameraClient.cancelCalls();
    centerClient.cancelCalls();
}

// ---- Center ----

void LiveConnection::connectCenter(const QString &hostText, quint16 port, const QString &preferredGroupId,
                                   bool rememberEndpoint, bool backOff) {
    // The user (or the start-up) chose this center: a back-off towards another one ends here.
    stopCenterRetry();
    targetChoice = rememberEndpoint ? CenterChoice::User : CenterChoice::Announcement;
    startCenterConnect(hostText, port, preferredGroupId, rememberEndpoint, backOff, false);
}

void LiveConnection::startCenterConnect(const QString &hostText, quint16 port, const QString &preferredGroupId,
                                        bool rememberEndpoint, bool backOff, bool quiet) {
    const QString host = hostText.trimmed();
    if (host.isEmpty()) return;
    const QByteArray key = centerKeyOf(host, port);
    if (key.isEmpty()) return;
    if (centerConnecting && connectingCenterKey == key) return;
    centerConnecting = true;
    connectingCenterKey = key;
    if (!quiet) log(tr_("[INFO] 正在连接中台 %1:%2…").arg(host).arg(port));
    const std::int64_t generation = ++connectGeneration;

    runner.runBackground(QString(), [this, host, port, preferredGroupId, generation, rememberEndpoint, backOff, quiet] {
        CenterConnectResult r;
        r.rememberEndpoint = rememberEndpoint;
        r.backOff = backOff;
        r.quiet = quiet;
        r.host = host;
        r.port = port;
        r.preferredGroupId = preferredGroupId;
        r.generation = generation;
        {
            std::lock_guard lock(centerClientMutex);
            if (connectGeneration.load() != generation) return; // superseded before it made any call
            if (centerClient.connect(host.toStdString(), port)) {
                r.status = centerClient.getCameraIndexMap(r.groups, kIndexMapTimeoutMs);
                if (r.status.code == 0) centerClient.getAlgorithmCatalog(r.catalog, kCatalogTimeoutMs);
            }
        }
        if (r.status.code == 0) {
            for (const auto &group : r.groups) {
                if (connectGeneration.load() != generation) return; // nobody will read the rest
                const std::string endpoint = group.ip.empty() ? host.toStdString() : group.ip;
                algPlatformGrpc::CameraClient probe;
                ParamWithPose params;
                if (!probe.connect(endpoint, quint16(group.port))) continue;
                if (probe.getParamWithPose(params, kParamsTimeoutMs).code != 0) continue;
                if (!group.camera_id.empty())
                    r.algorithmTypes.insert(QString::fromStdString(group.camera_id), connectRuleAlgorithmType(params));
            }
        }
        postQueued(this, [this, r] { onCenterConnectFinished(r); });
    });
}

void LiveConnection::onCenterConnectFinished(const CenterConnectResult &r) {
    if (connectGeneration.load() != r.generation) return;
    centerConnecting = false;
    connectingCenterKey.clear();
    if (r.quiet && r.status.code != 0) {
        // A try of the back-off: the screen already says the center is unreachable.
        if (centerRetrying) scheduleCenterRetry();
        return;
    }
    stopCenterRetry();
    if (r.status.code == 0 && r.quiet && cameraConnected && currentCameraGroupIndex >= 0) {
        // The selected group answered its heartbeat all along (or again): the center's return changes nothing there.
        const GroupWhereabouts where = locateCameraGroup(r.groups, currentGroupId(), r.host, cameraHost, cameraPort);
        if (where.found && !where.moved) {
            centerConnected = true;
            lastAnswerAt = QDateTime::currentDateTime();
            if (hooks.centerStatusLabel) hooks.centerStatusLabel(true, QStringLiteral("%1:%2").arg(r.host).arg(r.port), false);
            logCenterConnected(r, r.groups.size());
            setLink(cameraLost, false);
            return;
        }
    }
    centerConnected = r.status.code == 0;
    if (hooks.centerStatusLabel) {
        if (centerConnected)
            hooks.centerStatusLabel(true, QStringLiteral("%1:%2").arg(r.host).arg(r.port), false);
        else
            hooks.centerStatusLabel(false, QString::fromStdString(r.status.message), true);
    }
    if (!centerConnected) {
        currentCenterKey.clear();
        if (hooks.rebuildCameraCards) hooks.rebuildCameraCards();
        if (hooks.refreshConnectionState) hooks.refreshConnectionState();
        const QString raw = QString::fromStdString(r.status.message);
        const QString shown = backendErrorText(raw.toUtf8(), Awaited::Listing);
        const QString detail = failureToolTip(raw, shown);
        // The footer shows the first line; the raw text stays in the record and the footer's tool tip.
        log(tr_("[ERR] 连接中台失败:%1").arg(shown) + (detail.isEmpty() ? QString() : QLatin1Char('\n') + detail));
        if (r.backOff) reconnectCenterWithBackOff(r.host, r.port, r.preferredGroupId);
        return;
    }
    lastAnswerAt = QDateTime::currentDateTime();
    setLink(false, false);
    centerHost = r.host;
    centerPort = r.port;
    currentCenterKey = centerKeyOf(centerHost, centerPort);
    if (!centerOverrideActive() && r.rememberEndpoint) {
        QSettings settings;
        SaveFailure failure;
        if (!keepSettings(settings, [this](QSettings &s) {
                s.setValue(QStringLiteral("center/host"), centerHost);
                s.setValue(QStringLiteral("center/port"), int(centerPort));
            }, &failure))
            log(settingNotKeptLine("所选中台", failure));
    }
    cameraAlgorithmTypes = r.algorithmTypes;
    if (hooks.applyAlgorithmCatalog) hooks.applyAlgorithmCatalog(r.catalog);
    // An automatic reconnect (after the group check went unanswered) back to a center that no longer lists the group
    // it was on: the operator is told, as when the group check itself finds the group gone.
    const QString goneGroupCaption =
        currentGroupId() == r.preferredGroupId && !cameraCaption.isEmpty() ? cameraCaption : r.preferredGroupId;
    const bool preferredGone =
        r.quiet && !r.preferredGroupId.isEmpty() &&
        std::none_of(r.groups.begin(), r.groups.end(), [&](const auto &g) {
            return QString::fromStdString(g.camera_id) == r.preferredGroupId;
        });
    if (preferredGone) log(tr_("[WARN] 中台已不再提供相机组 %1").arg(goneGroupCaption));
    if (r.quiet && !preferredGone && !r.preferredGroupId.isEmpty() && currentGroupId() == r.preferredGroupId &&
        !holdsNoTypedEdits())
        carriedTypedValues = CarriedTypedValues{currentCenterKey, r.preferredGroupId, typedOnly()};
    refreshCameraList(r.groups);
    cameraConnected = false;
    if (cameraGroups.empty()) log(tr_("[WARN] 中台已连接,但未发现相机组"));
    logCenterConnected(r, cameraGroups.size());
    if (hooks.highlightCameraCard) {
        // Else the card list selected its first card of this center itself, or there is none.
        hooks.highlightCameraCard(currentCenterKey, r.preferredGroupId);
    } else {
        // Without a card list: the preferred group, else the first one.
        int index = cameraGroups.empty() ? -1 : 0;
        for (std::size_t i = 0; i < cameraGroups.size(); ++i)
            if (!r.preferredGroupId.isEmpty() && QString::fromStdString(cameraGroups[i].camera_id) == r.preferredGroupId)
                index = int(i);
        if (index >= 0) selectCamera(index);
    }
    // A connection to a group that this center no longer has ends here instead of being retried for ever.
    if (currentCameraGroupIndex < 0 && !cameraHost.isEmpty()) stopStreamsTask(stopCameraConnection());
}

void LiveConnection::logCenterConnected(const CenterConnectResult &r, std::size_t groups) const {
    log(fillPlaceholders(
        translatePlural(QStringLiteral("[INFO] 已连接中台 %1:%2 · 相机 %n 台 · 算法目录 %4 项"), int(groups)),
        {r.host, QString::number(r.port), QString::number(r.catalog.size())}));
}

void LiveConnection::reconnectCenterWithBackOff(const QString &host, quint16 port, const QString &preferredGroupId) {
    retryHost = host;
    retryPort = port;
    retryGroupId = preferredGroupId;
    centerRetryStep = 0;
    centerRetrying = true;
    setLink(cameraLost, true);
    scheduleCenterRetry();
}

void LiveConnection::scheduleCenterRetry() {
    if (!centerRetrying || centerRetryDelaysMs.empty()) return;
    const std::size_t step = std::min<std::size_t>(std::size_t(centerRetryStep), centerRetryDelaysMs.size() - 1);
    ++centerRetryStep;
    centerRetryTimer.start(centerRetryDelaysMs[step]);
}

void LiveConnection::onCenterRetryTimer() {
    if (!centerRetrying) return;
    if (centerConnected) {
        stopCenterRetry();
        return;
    }
    if (centerConnecting) { // someone else's attempt runs; look again after the next delay
        scheduleCenterRetry();
        return;
    }
    startCenterConnect(retryHost, retryPort, retryGroupId, false, true, true);
}

void LiveConnection::stopCenterRetry() {
    centerRetrying = false;
    centerRetryTimer.stop();
}

QString LiveConnection::currentGroupId() const {
    if (currentCameraGroupIndex < 0 || currentCameraGroupIndex >= int(cameraGroups.size())) return QString();
    return QString::fromStdString(cameraGroups[std::size_t(currentCameraGroupIndex)].camera_id);
}

void LiveConnection::setLink(bool cameraDown, bool centerDown) {
    if (cameraDown == cameraLost && centerDown == centerLost) return;
    cameraLost = cameraDown;
    centerLost = centerDown;
    if (cameraDown || centerDown)
        groupList.connectionLost();
    else
        groupList.confirmed();
    if (hooks.linkStateChanged) hooks.linkStateChanged();
    emit linkChanged();
}

QString LiveConnection::linkSource(int index) const {
    if (index < 0 || index >= int(cameraGroups.size())) return QString();
    if (index == currentCameraGroupIndex && cameraLost)
        return centerLost ? QStringLiteral("中台不可达") : QStringLiteral("连接中断");
    return centerLost ? QStringLiteral("中台不可达") : QString();
}

GroupWhereabouts locateCameraGroup(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups,
                                   const QString &groupId, const QString &centerHost, const QString &host, int port) {
    GroupWhereabouts where;
    if (groupId.isEmpty()) return where;
    for (std::size_t i = 0; i < groups.size(); ++i) {
        if (QString::fromStdString(groups[i].camera_id) != groupId) continue;
        where.found = true;
        where.index = int(i);
        where.host = groups[i].ip.empty() ? centerHost : QString::fromStdString(groups[i].ip);
        where.port = groups[i].port;
        where.moved = where.host != host || where.port != port;
        return where;
    }
    return where;
}

void LiveConnection::disconnectCenter() {
    stopCenterRetry();
    pingFailingSince = -1;
    setLink(false, false);
    centerConnected = false;
    centerConnecting = false;
    connectingCenterKey.clear();
    cameraConnected = false;
    ++connectGeneration;
    streaming = false;
    const std::uint64_t epoch = ++streamEpoch;
    heartbeatTimer.stop();
    stopStreamsTask(epoch);
    if (hooks.resetStreamViews) hooks.resetStreamViews();
    cameraGroups.clear();
    groupList.forget();
    currentCameraGroupIndex = -1;
    if (hooks.rebuildCameraCards) hooks.rebuildCameraCards();
    if (hooks.refreshConnectionState) hooks.refreshConnectionState();
    if (hooks.centerStatusLabel) hooks.centerStatusLabel(false, QString(), false);
    log(tr_("[INFO] 已断开中台"));
}

// ---- Camera group ----

void LiveConnection::refreshCameraList(const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups) {
    QHash<QString, int> types;
    for (const auto &g : groups) {
        if (g.camera_id.empty()) continue;
        const QString id = QString::fromStdString(g.camera_id);
        types.insert(id, preferredAlgorithmType(0, g.param_with_pose));
        const bool bare = g.param_with_pose.switches.empty() && g.param_with_pose.params.empty();
        if (bare) types.insert(id, std::max(0, cameraAlgorithmTypes.value(id, 0)));
    }
    cameraAlgorithmTypes = types;
    cameraGroups = groups;
    groupList.arrived(QDateTime::currentDateTime());
    currentCameraGroupIndex = -1;
    if (hooks.refreshBaseCameraCombo) hooks.refreshBaseCameraCombo();
    if (currentCenterKey.isEmpty() && centerConnected) currentCenterKey = centerKeyOf(centerHost, centerPort);
    if (hooks.rebuildCameraCards) hooks.rebuildCameraCards();
    QTimer::singleShot(0, this, &LiveConnection::onBaseCameraStatusTick);
}

void LiveConnection::selectCamera(int index) {
    if (hooks.berthwiseCalibrationRunning && hooks.berthwiseCalibrationRunning()) {
        log(tr_("[WARN] 标定正在进行，请先应用或取消标定再切换相机或算法。"));
        if (hooks.setBanner) hooks.setBanner(1, QStringLiteral("标定正在进行，请先应用或取消标定再切换相机或算法。"));
        return;
    }
    if (index < 0 || index >= int(cameraGroups.size())) return;
    const auto &group = cameraGroups[std::size_t(index)];
    const QString id = QString::fromStdString(group.camera_id);
    if (removalInFlight && removingCenterKey == currentCenterKey && id == removingCameraId) return;

    streaming = false;
    const std::uint64_t epoch = ++streamEpoch;
    currentCameraGroupIndex = index;
    pingFailingSince = -1;
    lastGroupCheck = -1;
    setLink(false, centerLost);
    if (hooks.refreshBaseCameraCombo) hooks.refreshBaseCameraCombo();
    const QString host = group.ip.empty() ? centerHost : QString::fromStdString(group.ip);
    const int port = group.port;
    cameraCaption = cameraGroupDisplayName(id, QString::fromStdString(group.display_name));
    if (hooks.setCameraStatusText) hooks.setCameraStatusText(tr_("连接中…"), -1, -1);
    if (hooks.resetStatusFooter) hooks.resetStatusFooter();
    clearGroupParameters();
    const bool sameGroupAgain =
        carriedTypedValues && carriedTypedValues->centerKey == currentCenterKey && carriedTypedValues->groupId == id;
    if (sameGroupAgain) takeTypedBack(carriedTypedValues->values);
    carriedTypedValues.reset();
    if (hooks.forgetGroupCaches) hooks.forgetGroupCaches(sameGroupAgain);
    if (hooks.resetStreamViews) hooks.resetStreamViews();
    cameraConnected = false;
    heartbeatTimer.stop();
    if (hooks.applyAlgorithmType)
        hooks.applyAlgorithmType(preferredAlgorithmType(cameraAlgorithmTypes.value(id, 0), group.param_with_pose));
    if (hooks.setBanner) hooks.setBanner(-1, tr_("正在连接相机…"));
    if (hooks.updateAlgorithmControls) hooks.updateAlgorithmControls(false);
    log(tr_("[INFO] 正在连接相机 %1:%2…").arg(host).arg(port));
    cameraHost = host;
    cameraPort = port;
    const std::string hostBytes = host.toStdString();
    runner.runBackground(QString(), [this, hostBytes, port, epoch] { connectCameraTask(hostBytes, quint16(port), epoch); });
}

void LiveConnection::connectCameraTask(const std::string &host, quint16 port, std::uint64_t epoch) {
    if (streamEpoch.load() != epoch) return;
    CameraCallResult r;
    r.epoch = epoch;
    {
        std::lock_guard lock(cameraClientMutex);
        if (streamEpoch.load() != epoch) return;
        cameraClient.stopAllStreams();
        if (cameraClient.connect(host, port)) {
            // A channel alone proves nothing: the ping decides.
            r.status = cameraClient.cameraPing(r.ping, kPingTimeoutMs, true);
        } else {
            r.status = {-1, "stub not ready"};
        }
        r.success = r.status.code == 0;
    }
    postIfCurrent(this, TaskSnapshot{epoch, {}, {}, {}}, [this] { return TaskSnapshot{streamEpoch.load(), {}, {}, {}}; },
                  [this, r] { onCameraConnectFinished(r); });
}

void LiveConnection::onCameraConnectFinished(const CameraCallResult &r) {
    if (streamEpoch.load() != r.epoch) return;
    cameraConnected = r.success;
    cameraHealthy = r.success;
    heartbeatTimer.start(); // a failed connect is retried by the heartbeat
    if (r.success) {
        pingFailingSince = -1;
    } else if (pingFailingSince < 0) {
        pingFailingSince = clock();
    }
    setLink(!r.success, centerLost);
    if (hooks.resetStreamViews) hooks.resetStreamViews();
    if (r.success) {
        if (hooks.updateAcquisitionFooter) hooks.updateAcquisitionFooter(r.ping);
        log(tr_("[INFO] 相机已连接,起流中…"));
        if (hooks.updateAlgorithmControls) hooks.updateAlgorithmControls(true);
        if (hooks.setBanner) hooks.setBanner(-1, tr_("运行中 · 等待结果"));
        updateStreamSubscriptions();
        if (hooks.requestParams) hooks.requestParams();
    } else {
        const QString text = failureText(r.status, Awaited::Request);
        log(text.isEmpty() ? tr_("[ERR] 连接相机失败") : tr_("[ERR] 连接相机失败:%1").arg(text));
        if (hooks.setBanner) hooks.setBanner(2, tr_("相机连接失败,自动重连中"));
        if (hooks.setCameraStatusText) hooks.setCameraStatusText(tr_("连接失败,自动重连中"), 2, -1);
    }
    emit cameraConnectFinished(r.success);
}

std::uint64_t LiveConnection::stopCameraConnection() {
    streaming = false;
    const std::uint64_t epoch = ++streamEpoch;
    cameraConnected = false;
    cameraHealthy = false;
    cameraHost.clear();
    cameraPort = 0;
    pingFailingSince = -1;
    setLink(false, centerLost);
    heartbeatTimer.stop();
    if (hooks.resetStreamViews) hooks.resetStreamViews();
    if (hooks.refreshConnectionState) hooks.refreshConnectionState();
    return epoch;
}

void LiveConnection::stopStreamsTask(std::uint64_t epoch) {
    runner.runBackground(QString(), [this, epoch] {
        std::lock_guard lock(cameraClientMutex);
        if (streamEpoch.load() == epoch) cameraClient.stopAllStreams();
    });
}

// ---- Heartbeat ----

void LiveConnection::onHeartbeatTick() {
    if (heartbeatInFlight || currentCameraGroupIndex < 0 || cameraHost.isEmpty() || cameraPort <= 0) return;
    heartbeatInFlight = true;
    const std::uint64_t epoch = streamEpoch.load();
    const bool wasConnected = cameraConnected;
    const std::string host = cameraHost.toStdString();
    const quint16 port = quint16(cameraPort);
    runner.runBackground(QString(), [this, host, port, epoch, wasConnected] { heartbeatTask(host, port, epoch, wasConnected); });
}

void LiveConnection::heartbeatTask(const std::string &host, quint16 port, std::uint64_t epoch, bool wasConnected) {
    CameraCallResult r;
    r.epoch = epoch;
    r.wasConnected = wasConnected;
    {
        std::lock_guard lock(cameraClientMutex);
        if (streamEpoch.load() != epoch) {
            r.skipped = true;
        } else {
            bool channel = true;
            if (!wasConnected) {
                cameraClient.stopAllStreams();
                channel = cameraClient.connect(host, port);
                if (!channel) r.status = {-1, "stub not ready"};
            }
            if (channel) r.status = cameraClient.cameraPing(r.ping, kPingTimeoutMs, true);
            r.success = channel && r.status.code == 0;
            // A stream the camera group or the transport ended is opened again while the views still want it.
            if (r.success && wasConnected) {
                bool ended = false;
                {
                    std::lock_guard want(wantMutex);
                    ended = haveWanted && wantedEpoch == epoch &&
                            ((wanted.colour && !cameraClient.isRgbStreamRunning()) ||
                             (wanted.depth && !cameraClient.isDepthStreamRunning()) ||
                             (wanted.result && !cameraClient.isAlgoResultStreamRunning()));
                }
                if (ended) applyWantedStreamsLocked(epoch);
            }
        }
    }
    // Always posted: the continuation clears the in-flight flag, so the heartbeat never stalls.
    postQueued(this, [this, r] { onCameraHeartbeat(r); });
}

void LiveConnection::onCameraHeartbeat(const CameraCallResult &r) {
    heartbeatInFlight = false;
    if (r.skipped || streamEpoch.load() != r.epoch) return;
    if (r.success) {
        pingFailingSince = -1;
        lastAnswerAt = QDateTime::currentDateTime();
        setLink(false, centerLost);
    } else {
        if (pingFailingSince < 0) pingFailingSince = clock();
        setLink(true, centerLost);
    }
    if (r.success && r.wasConnected) {
        cameraHealthy = true;
        if (hooks.updateAcquisitionFooter) hooks.updateAcquisitionFooter(r.ping);
    } else if (r.success) {
        cameraConnected = true;
        cameraHealthy = true;
        logOwn([] { return uiText("[INFO] 相机自动重连成功"); });
        if (hooks.updateAlgorithmControls) hooks.updateAlgorithmControls(true);
        if (hooks.setBanner) hooks.setBanner(-1, tr_("运行中 · 等待结果"));
        if (hooks.updateAcquisitionFooter) hooks.updateAcquisitionFooter(r.ping);
        if (hooks.resetStreamViews) hooks.resetStreamViews();
        updateStreamSubscriptions();
        if (hooks.requestParams) hooks.requestParams();
    } else if (r.wasConnected) {
        cameraConnected = false;
        if (cameraHealthy)
            logOwn([message = QByteArray::fromStdString(r.status.message).trimmed()] {
                const QString text = message.isEmpty() ? QString() : backendErrorText(message, Awaited::Heartbeat);
                return text.isEmpty() ? uiText("[WARN] 相机心跳中断,自动重连中")
                                      : uiText("[WARN] 相机心跳中断:%1,自动重连中").arg(text);
            });
        cameraHealthy = false;
        if (hooks.setBanner) hooks.setBanner(2, tr_("相机连接中断,自动重连中"));
        if (hooks.setCameraStatusText) hooks.setCameraStatusText(tr_("连接中断,自动重连中"), 2, -1);
        if (hooks.resetStatusFooter) hooks.resetStatusFooter();
    } else {
        cameraHealthy = false;
        if (hooks.setCameraStatusText) hooks.setCameraStatusText(tr_("自动重连中"), 2, -1);
    }
    if (!r.success) maybeCheckGroupList();
    emit cameraHeartbeat(r.success);
}

// ---- Where the selected group went ----

void LiveConnection::maybeCheckGroupList() {
    if (groupCheckInFlight || !centerConnected || centerConnecting || centerRetrying) return;
    if (currentCameraGroupIndex < 0 || pingFailingSince < 0) return;
    const qint64 now = clock();
    if (now - pingFailingSince < groupCheckAfterMs) return;
    if (lastGroupCheck >= 0 && now - lastGroupCheck < groupCheckEveryMs) return;
    lastGroupCheck = now;
    groupCheckInFlight = true;
    const std::int64_t generation = connectGeneration.load();
    const std::uint64_t epoch = streamEpoch.load();
    const std::string host = centerHost.toStdString();
    const quint16 port = centerPort;
    runner.runBackground(QString(), [this, generation, epoch, host, port] {
        GroupListCheck check;
        check.generation = generation;
        check.epoch = epoch;
        try {
            std::lock_guard lock(centerClientMutex);
            // A fresh channel: the old one may still wait out gRPC's reconnect back-off after the outage.
            if (connectGeneration.load() == generation && centerClient.connect(host, port))
                check.status = centerClient.getCameraIndexMap(check.groups, kIndexMapTimeoutMs);
            else
                check.status = {-1, "connection changed"};
        } catch (const std::exception &error) {
            check.status = {-1, error.what()};
        } catch (...) {
            check.status = {-1, "unknown failure"};
        }
        // Always posted: the continuation clears the in-flight flag.
        postQueued(this, [this, check] { onGroupListChecked(check); });
    });
}

void LiveConnection::onGroupListChecked(const GroupListCheck &check) {
    groupCheckInFlight = false;
    if (check.generation != connectGeneration.load() || check.epoch != streamEpoch.load()) return;
    if (!centerConnected || cameraConnected || currentCameraGroupIndex < 0) return;
    if (check.status.code != 0) {
        // The center does not answer either: reconnect it as at start-up, the selected group preferred.
        centerConnected = false;
        logOwn([host = centerHost, port = centerPort] {
            return uiText("[INFO] 中台 %1:%2 无应答,自动重连中").arg(host).arg(port);
        });
        if (hooks.centerStatusLabel) hooks.centerStatusLabel(false, QString::fromStdString(check.status.message), true);
        reconnectCenterWithBackOff(centerHost, centerPort, currentGroupId());
        return;
    }
    const QString id = currentGroupId();
    const GroupWhereabouts where = locateCameraGroup(check.groups, id, centerHost, cameraHost, cameraPort);
    if (!where.found) {
        logOwn([name = cameraCaption.isEmpty() ? id : cameraCaption] {
            return uiText("[WARN] 中台已不再提供相机组 %1").arg(name);
        });
        setLink(false, false);
        if (hooks.applyCameraGroupList) {
            hooks.applyCameraGroupList(check.groups);
        } else {
            refreshCameraList(check.groups);
            if (!cameraGroups.empty()) selectCamera(0);
            else stopStreamsTask(stopCameraConnection());
        }
        return;
    }
    if (where.moved) moveCameraGroup(where);
}

void LiveConnection::moveCameraGroup(const GroupWhereabouts &where) {
    streaming = false;
    const std::uint64_t epoch = ++streamEpoch;
    stopStreamsTask(epoch);
    auto &group = cameraGroups[std::size_t(currentCameraGroupIndex)];
    group.port = where.port;
    group.ip = where.host == centerHost ? std::string() : where.host.toStdString();
    cameraHost = where.host;
    cameraPort = where.port;
    cameraConnected = false;
    // The new address gets its own grace time before the center is asked again.
    pingFailingSince = clock();
    logOwn([name = cameraCaption, host = where.host, port = where.port] {
        return uiText("[INFO] 相机组 %1 已迁至 %2:%3,正在重连").arg(name).arg(host).arg(port);
    });
    QTimer::singleShot(0, this, &LiveConnection::onHeartbeatTick);
}

// ---- Streams ----

void LiveConnection::updateStreamSubscriptions() {
    if (!cameraConnected) return;
    streaming = true;
    const StreamWants wants = hooks.wantedStreams ? hooks.wantedStreams() : StreamWants{};
    const std::uint64_t epoch = streamEpoch.load();
    {
        std::lock_guard want(wantMutex);
        wanted = wants;
        wantedEpoch = epoch;
        haveWanted = true;
        // One task applies the newest wishes; a call while it waits for the client only updates them.
        if (subscriptionQueued) return;
        subscriptionQueued = true;
    }
    runner.runBackground(QString(), [this] {
        std::lock_guard lock(cameraClientMutex);
        std::uint64_t newest = 0;
        {
            std::lock_guard want(wantMutex);
            subscriptionQueued = false;
            newest = wantedEpoch;
        }
        applyWantedStreamsLocked(newest);
    });
}

void LiveConnection::applyWantedStreamsLocked(std::uint64_t epoch) {
    StreamWants w;
    {
        std::lock_guard want(wantMutex);
        if (!haveWanted || wantedEpoch != epoch) return;
        w = wanted;
    }
    if (streamEpoch.load() != epoch || !streaming.load()) return;
    if (w.colour) cameraClient.startRgbStream({});
    else cameraClient.stopRgbStream();
    if (w.depth) cameraClient.startDepthStream();
    else cameraClient.stopDepthStream();
    if (w.result) cameraClient.startAlgoResultStream(w.request);
    else cameraClient.stopAlgoResultStream();
}

// ---- Parameters, trigger, status ----

void LiveConnection::fetchParams(std::function<void(const ParamFetchAnswer &)> continuation) {
    const std::uint64_t epoch = streamEpoch.load();
    const int index = currentCameraGroupIndex;
    const std::uint64_t switches = algorithmSwitchGeneration;
    ++paramFetchesInFlight;
    runner.runBackground(QString(), [this, epoch, index, switches, continuation = std::move(continuation)] {
        ParamFetchOutcome outcome = runParameterFetch(cameraClient, cameraClientMutex, streamEpoch, epoch);
        ParamFetchAnswer answer{std::move(outcome.status), std::move(outcome.record), index, epoch, switches};
        postQueued(this, [this, continuation, answer] {
            --paramFetchesInFlight;
            if (continuation) continuation(answer);
        });
    });
}

void LiveConnection::triggerOnce(int algorithmType, const QString &paramJson, bool cameraSoftTrigger) {
    const std::uint64_t epoch = streamEpoch.load();
    const int group = currentCameraGroupIndex;
    const std::string json = paramJson.toStdString();
    const auto current = [this] { return TaskSnapshot{streamEpoch.load(), {}, {}, currentCameraGroupIndex}; };
    runner.runBackground(QString(), [this, epoch, group, json, algorithmType, cameraSoftTrigger, current] {
        Status status{-1, "camera switched"};
        {
            std::lock_guard lock(cameraClientMutex);
            // A trigger meant for a group that was replaced while it waited is not sent to the new one.
            if (streamEpoch.load() != epoch) return;
            status = cameraClient.triggerAlgorithmOnce(algorithmType, json, cameraSoftTrigger, kTriggerTimeoutMs);
        }
        postIfCurrent(this, TaskSnapshot{epoch, {}, {}, group}, current, [this, status] {
            if (status.code != 0)
                log(tr_("[ERR] 触发失败:%1")
                        .arg(backendErrorText(QByteArray::fromStdString(status.message), Awaited::Request)));
            else
                log(tr_("[INFO] 已发送单次触发"));
            if (hooks.triggerFinished) hooks.triggerFinished(status.code, QString::fromStdString(status.message));
        });
    });
}

void LiveConnection::onAlgorithmStatusTick() {
    if (hooks.refreshAlgorithmStatusBadge) hooks.refreshAlgorithmStatusBadge();
    if (!cameraConnected || algorithmStatusInFlight) return;
    algorithmStatusInFlight = true;
    const std::uint64_t epoch = streamEpoch.load();
    runner.runBackground(QString(), [this, epoch] { algorithmStatusTask(epoch); });
}

void LiveConnection::algorithmStatusTask(std::uint64_t epoch) {
    Status status{-1, "not connected"};
    std::vector<AlgorithmRuntimeStatus> statuses;
    {
        std::lock_guard lock(cameraClientMutex);
        if (streamEpoch.load() == epoch) status = cameraClient.getAlgorithmStatus(statuses, kStatusTimeoutMs);
    }
    postQueued(this, [this, status, statuses, epoch] {
        algorithmStatusInFlight = false;
        if (streamEpoch.load() == epoch && hooks.algorithmStatusFetched) hooks.algorithmStatusFetched(status, statuses);
    });
}

void LiveConnection::onBaseCameraStatusTick() {
    if (!centerConnected || baseCameraStatusInFlight || cameraGroups.empty()) return;
    if (!hooks.pollBaseCameraStatus) return;
    baseCameraStatusInFlight = true;
    hooks.pollBaseCameraStatus(connectGeneration.load());
}

} // namespace rq6ui
