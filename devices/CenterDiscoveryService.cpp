/*
 * Finds centers by probing addresses and by hearing announcements, and leads both ways into one
 * cache of camera groups. A search probes in a background task and posts its centers to the GUI
 * thread; an announcement is posted there from the listener thread. Both then go through
 * fetchCamerasOfCenters, whose own task reads the groups and posts the records to
 * onCenterCamerasCached for merging and redrawing. The background tasks work on copies of the
 * functions and values they need, so the members stay with the GUI thread.
 */
#include "devices/CenterDiscoveryService.h"

#include "app/BackgroundRunner.h"
#include "app/QueuedCall.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "app/i18n/Placeholders.h"
#include "client/CameraClient.h"
#include "client/CenterClient.h"

#include <QHostAddress>
#include <QNetworkInterface>
#include <QRegularExpression>

#include <algorithm>
#include <set>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {
// Both in milliseconds: the first for each center, the second for each group that has to be asked
// itself. A center with five such groups can take about 1200 + 5 * 800 = 5200 ms, connecting not
// included.
constexpr int kIndexMapTimeoutMs = 1200;
constexpr int kParamsTimeoutMs = 800;

} // namespace

// The typed text "a, b;a" with the local broadcast c gives a, b, c and then the limited broadcast.
// Empty text still leaves the broadcasts to probe.
QStringList discoveryTargets(const QString &addressText, const QStringList &localBroadcasts) {
    QStringList targets;
    const auto add = [&targets](const QString &target) {
        // Compares the exact text, so two spellings of one host are probed as two targets.
        if (!target.isEmpty() && !targets.contains(target)) targets << target;
    };
    static const QRegularExpression separators(QStringLiteral("[\\s,;]+"));
    for (const QString &piece : addressText.split(separators, Qt::SkipEmptyParts)) add(piece);
    for (const QString &broadcast : localBroadcasts) add(broadcast);
    add(QStringLiteral("255.255.255.255"));
    return targets;
}

// Two interfaces on one subnet can give the same address twice; discoveryTargets drops the repeat.
QStringList localBroadcastAddresses() {
    QStringList out;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack)) continue;
        // IPv6 has no broadcast, so its entries give a null address and are passed over.
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            if (!entry.broadcast().isNull()) out << entry.broadcast().toString();
    }
    return out;
}

// Targets are probed one after another, so the waits add up: four targets that each use a full 500
// ms take about two seconds. That is why search calls this from a background task.
std::vector<gt::CenterInfo> probeCenters(const QStringList &targets, quint16 port, int timeoutMs,
                                         const CenterProbe &probe,
                                         const std::function<int(const QString &)> &subnetScore) {
    std::vector<gt::CenterInfo> found;
    std::set<std::string> seen;
    for (const QString &target : targets) {
        algPlatformGrpc::CenterDiscoveryOptions options;
        options.port = port;
        options.timeout_ms = timeoutMs;
        options.address = target.toStdString();
        std::vector<gt::CenterInfo> replies;
        // A probe that could not run costs only its own target; the later ones still get their
        // turn.
        if (!probe || !probe(options, replies)) continue;
        for (auto &center : replies) {
            // A center that answers both a direct probe and a broadcast is listed once. The same
            // device reporting another address or port stays a separate entry.
            const std::string key = center.device_id + "|" + center.ip + "|" + std::to_string(center.grpc_port);
            if (seen.insert(key).second) found.push_back(std::move(center));
        }
    }
    if (subnetScore) {
        std::vector<std::pair<int, gt::CenterInfo>> scored;
        // The score is worked out once per center, not at each comparison. std::move is only a
        // cast here, so the address is read before the element is moved from; afterwards `found`
        // holds emptied entries and is cleared.
        for (auto &c : found) scored.emplace_back(subnetScore(QString::fromStdString(c.ip)), std::move(c));
        // Scores 1, 3, 1 for A, B, C give B, A, C: equal scores keep the order of first sight.
        std::stable_sort(scored.begin(), scored.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        found.clear();
        for (auto &s : scored) found.push_back(std::move(s.second));
    }
    return found;
}

// Only the first enabled switch counts: when its type is 0 the search ends there, and later
// enabled switches are not looked at. Switches (off, 5), (on, 0), (on, 7) with a first parameter
// of type 3 give 3; without parameters they give 5, as the last resort takes the first switch
// whether enabled or not.
int discoveryRuleAlgorithmType(const gt::ParamWithPose &params) {
    for (const auto &s : params.switches)
        if (s.enable) {
            if (s.algorithm_type != 0) return s.algorithm_type;
            break;
        }
    if (!params.params.empty() && params.params.front().algorithm_type != 0) return params.params.front().algorithm_type;
    if (!params.switches.empty()) return params.switches.front().algorithm_type;
    return 0;
}

// Each center yields one record in input order, reachable or not. The status starts as a failed
// connect and is replaced only once the index map has been asked for, so callers must look at the
// code before relying on the groups.
std::vector<CenterCameraRecord> fetchCenterCameraRecords(const std::vector<gt::CenterInfo> &centers) {
    std::vector<CenterCameraRecord> records;
    for (const auto &center : centers) {
        CenterCameraRecord record;
        record.info = center;
        record.status = {-1, "connect failed"};
        const QString ip = QString::fromStdString(center.ip).trimmed();
        algPlatformGrpc::CenterClient client;
        // The range is checked before the cast to 16 bits, where 70000 would turn into 4464.
        if (!ip.isEmpty() && center.grpc_port >= 1 && center.grpc_port <= 65535 &&
            client.connect(ip.toStdString(), quint16(center.grpc_port))) {
            record.status = client.getCameraIndexMap(record.cameraGroups, kIndexMapTimeoutMs);
        }
        if (record.status.code == 0) {
            for (auto &group : record.cameraGroups) {
                auto &params = group.param_with_pose;
                // Only a group that came without parameters and switches is asked directly;
                // otherwise the center's own data stands.
                if (params.params.empty() && params.switches.empty() && group.port >= 1 && group.port <= 65535) {
                    algPlatformGrpc::CameraClient camera;
                    // A group without an address of its own is looked for on the center's host.
                    const std::string host = group.ip.empty() ? ip.toStdString() : group.ip;
                    // Read into a separate value, so a failed call leaves the group's parameters
                    // as they were.
                    gt::ParamWithPose read;
                    if (camera.connect(host, quint16(group.port)) &&
                        camera.getParamWithPose(read, kParamsTimeoutMs).code == 0)
                        params = read;
                }
                // Worked out after the direct read, so the type reflects parameters that came from
                // the camera. Groups without an id have no key to be stored under.
                if (!group.camera_id.empty())
                    record.algorithmTypes.insert(QString::fromStdString(group.camera_id),
                                                 discoveryRuleAlgorithmType(params));
            }
        }
        records.push_back(std::move(record));
    }
    return records;
}

// The state comes first because refreshCenterTableStatus takes just the front cell when it updates
// a row.
QStringList centerTableRow(const gt::CenterInfo &center, bool connected, const QString &host, quint16 port) {
    const QString ip = QString::fromStdString(center.ip);
    // Ports are compared as int, so a reported value beyond 16 bits cannot match by wrapping
    // round.
    const bool isCurrent = connected && host == ip && int(port) == center.grpc_port;
    return {isCurrent ? tr_("已连接") : tr_("发现"),
            center.device_id.empty() ? ip : QString::fromStdString(center.device_id),
            QStringLiteral("%1:%2").arg(ip).arg(center.grpc_port),
            center.mode == 0 ? QStringLiteral("EDGE") : QStringLiteral("CENTER"), QString::fromStdString(center.version)};
}

CenterDiscoveryService::CenterDiscoveryService(BackgroundRunner &runner, Hooks hooks, QObject *parent)
    : QObject(parent), runner(runner), hooks(std::move(hooks)) {
    // Each probe gets a discovery object of its own, apart from the one that listens for
    // announcements.
    probe = [](const algPlatformGrpc::CenterDiscoveryOptions &options, std::vector<gt::CenterInfo> &out) {
        algPlatformGrpc::CenterDiscovery discovery;
        return discovery.probeOnce(options, out);
    };
    localBroadcasts = localBroadcastAddresses;
}

// The listener's callback holds `this`, so it has to stop before the members are destroyed.
CenterDiscoveryService::~CenterDiscoveryService() { stopAnnouncementListener(); }

void CenterDiscoveryService::log(const QString &line) const {
    if (hooks.appendLog) hooks.appendLog(line);
}

void CenterDiscoveryService::search(const QString &addressText, quint16 port, int timeoutMs,
                                    std::function<void(const std::vector<gt::CenterInfo> &)> done) {
    // The broadcasts are gathered here, before the task starts; probe and score are copied into
    // it, so replacing them later does not affect a search under way.
    const QStringList targets = discoveryTargets(addressText.trimmed(), localBroadcasts ? localBroadcasts() : QStringList());
    runner.runBackground(QString(), [this, targets, port, timeoutMs, probe = probe, score = subnetScore, done] {
        const auto centers = probeCenters(targets, port, timeoutMs, probe, score);
        postQueued(this, [this, centers, done] {
            if (!centers.empty()) fetchCamerasOfCenters(centers);
            // Also called with an empty list, so the caller can say that nothing was found.
            if (done) done(centers);
        });
    });
}

void CenterDiscoveryService::fetchCamerasOfCenters(const std::vector<gt::CenterInfo> &centers) {
    if (centers.empty()) return;
    // Chosen and copied before the task starts, so the task does not read the member from another
    // thread.
    auto read = readCameras ? readCameras : fetchCenterCameraRecords;
    runner.runBackground(QString(), [this, centers, read] {
        auto records = read(centers);
        postQueued(this, [this, records] { onCenterCamerasCached(records); });
    });
}

// With the merge hook set, the records go to the window's cache and this object's own stays
// untouched. The cards are rebuilt once after the whole batch.
void CenterDiscoveryService::onCenterCamerasCached(const std::vector<CenterCameraRecord> &records) {
    const QByteArray current = hooks.currentCenterKey ? hooks.currentCenterKey() : QByteArray();
    for (const auto &record : records) {
        if (hooks.mergeCameraRecord) {
            hooks.mergeCameraRecord(record);
            continue;
        }
        const QByteArray key =
            hooks.centerKey ? hooks.centerKey(QString::fromStdString(record.info.ip).trimmed(), record.info.grpc_port)
                            : QByteArray();
        // Two empty keys would compare equal, so the emptiness test keeps a center without a key
        // from passing as the connected one.
        mergeCenterCameraRecord(ownCache, key, !key.isEmpty() && key == current, record);
    }
    const CenterCameraCache &cache = centerCameraCache();
    std::size_t groups = 0;
    // Counts the whole cache, not just this batch: two centers with 3 and 1 groups are logged as 2
    // centers and 4 cameras.
    for (const auto &[key, entry] : cache) groups += entry.cameraGroups.size();
    if (hooks.rebuildCameraCards) hooks.rebuildCameraCards();
    log(fillPlaceholders(tr_("[INFO] 左栏已缓存 %1的 %2"),
                         {translatePlural(QStringLiteral("%n 个中台"), int(cache.size())),
                          translatePlural(QStringLiteral("%n 台相机"), int(groups))}));
    if (hooks.camerasFetched) hooks.camerasFetched(records);
}

bool CenterDiscoveryService::startAnnouncementListener(quint16 port) {
    // Port 0 leaves a running listener alone, and the result then says whether there is one.
    if (port == 0) return listeningPort != 0;
    if (listener && listeningPort == port) return true;
    // The old listener ends before the new port is tried, so a refused port leaves none running.
    stopAnnouncementListener();
    auto fresh = std::make_unique<algPlatformGrpc::CenterDiscovery>();
    // Listener thread: copy and post, nothing else. The listener stops before this object goes.
    fresh->setCallback([this](const gt::CenterInfo &center) {
        postQueued(this, [this, center] { onCenterAnnounced(center); });
    });
    algPlatformGrpc::CenterDiscoveryOptions options;
    options.port = port;
    if (!fresh->start(options)) {
        listeningPort = 0;
        // The port field finishes its edit on Return and again on leaving it, and a search tries once more: the
        // port that is taken is said once, until another port is tried or this one frees.
        if (port != refusedPort)
            log(tr_("[WARN] 中台公告监听启动失败 UDP %1，主动广播与手动连接仍可用").arg(port));
        refusedPort = port;
        return false;
    }
    refusedPort = 0;
    // Kept only after a successful start; until then `listener` is null, and a failed object is
    // destroyed on return.
    listener = std::move(fresh);
    listeningPort = port;
    log(tr_("[INFO] 已监听中台公告 UDP %1").arg(port));
    return true;
}

// Can be called again or before any start: without a listener only the port is set to 0.
void CenterDiscoveryService::stopAnnouncementListener() {
    if (listener) listener->stop();
    listener.reset();
    listeningPort = 0;
}

void CenterDiscoveryService::onCenterAnnounced(const gt::CenterInfo &center) {
    const QString host = QString::fromStdString(center.ip).trimmed();
    const int port = center.grpc_port;
    // An unspecified address cannot be connected to, and the port check keeps the later cast to
    // quint16 exact.
    if (host.isEmpty() || host == QLatin1String("0.0.0.0") || port < 1 || port > 65535) return;
    const QByteArray key = hooks.centerKey ? hooks.centerKey(host, port) : QByteArray();
    if (key.isEmpty() || announcedCenterKeys.contains(key)) return;
    // Comes after the test for known keys, so at the limit only new centers are refused: the
    // 1025th is ignored, with one warning for all that follow.
    if (announcedCenterKeys.size() >= kMaxAnnouncedCenters) {
        if (!announcementCapWarned)
            log(tr_("[WARN] 中台公告来源过多(超过 %1 个),后续新中台的公告将被忽略").arg(kMaxAnnouncedCenters));
        announcementCapWarned = true;
        return;
    }
    // Stored before anything acts on it, so repeated announcements end at the test above and a
    // center gets one camera read and at most one automatic connect from here.
    announcedCenterKeys.insert(key);
    fetchCamerasOfCenters({center});
    const QString deviceId = QString::fromStdString(center.device_id).trimmed();
    const QString name = deviceId.isEmpty() ? tr_("未命名中台") : deviceId;
    const QString endpoint = QStringLiteral("%1:%2").arg(host.toLower()).arg(port);
    // The cameras have already been asked for, so the center can still appear in the list even
    // though no connect follows.
    if (hooks.centerTaken && hooks.centerTaken()) {
        // The user's center keeps its place while it is retried; the user may still prefer the one that spoke up.
        const QString retried = hooks.retriedChoice ? hooks.retriedChoice() : QString();
        if (!retried.isEmpty())
            log(fillPlaceholders(tr_("[INFO] 中台 %1 (%2) 发来公告：点击左栏中它的卡片即可连接；所选中台 %3 仍在重连"),
                                 {endpoint, name, retried}));
        return;
    }
    log(tr_("[INFO] 监听到中台公告 %1 (%2)，自动尝试连接一次").arg(endpoint, name));
    if (hooks.connectAnnounced) hooks.connectAnnounced(host, quint16(port));
}

} // namespace rq6ui
