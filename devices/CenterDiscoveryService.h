#pragma once

// Finding centers: the search that probes a list of addresses, the background read of the cameras of centers
// found, and the listener for the announcements centers send on their own. Widget-free; runs on the GUI thread and
// does its network work on the window's pool.

#include "client/CenterDiscovery.h"
#include "client/CenterTypes.h"
#include "devices/CameraGroupList.h"

#include <QByteArray>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace rq6ui {

class BackgroundRunner;

// Addresses one search probes, in order and each once: the typed ones (split at blanks, commas and semicolons),
// then the broadcast address of every local interface, then the limited broadcast.
QStringList discoveryTargets(const QString &addressText, const QStringList &localBroadcasts);
// Broadcast addresses of the interfaces that are up and not loopback (IPv4 entries that have one).
QStringList localBroadcastAddresses();

// One probe of one target; false when it could not run.
using CenterProbe =
    std::function<bool(const algPlatformGrpc::CenterDiscoveryOptions &, std::vector<algPlatform::GrpcTypes::CenterInfo> &)>;

// Probes every target in turn and lists each center once (device id, address and port), in the order of first
// sight, then moves centers in nearer subnets first (stable, by descending `subnetScore` of their address).
std::vector<algPlatform::GrpcTypes::CenterInfo> probeCenters(const QStringList &targets, quint16 port, int timeoutMs,
                                                             const CenterProbe &probe,
                                                             const std::function<int(const QString &)> &subnetScore);

// The algorithm type a discovered group shows: the first switch when it is enabled and not 0, else the first
// parameter entry when not 0, else the first switch's type, else 0.
int discoveryRuleAlgorithmType(const algPlatform::GrpcTypes::ParamWithPose &params);

// Reads the camera groups of each center with a client of its own (blocking; background only).
std::vector<CenterCameraRecord> fetchCenterCameraRecords(const std::vector<algPlatform::GrpcTypes::CenterInfo> &centers);

// The five cells of a row of the center table; `connected` is whether the window is connected to host:port.
QStringList centerTableRow(const algPlatform::GrpcTypes::CenterInfo &center, bool connected, const QString &host,
                           quint16 port);

class CenterDiscoveryService : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        std::function<void(const QString &line)> appendLog;
        // True while the window is connected to a center, or connecting to or retrying one that the user or an
        // announcement chose; trying the default address of a fresh installation does not count.
        std::function<bool()> centerTaken;
        // "host:port" of the center the user chose while the back-off retries it; else empty.
        std::function<QString()> retriedChoice;
        // Connects once to an announced center; the connect must not remember the address as the user's choice.
        std::function<void(const QString &host, quint16 port)> connectAnnounced;
        std::function<QByteArray(const QString &host, int port)> centerKey;
        // The cameras read from centers found, on the GUI thread, after they went into the cache.
        std::function<void(const std::vector<CenterCameraRecord> &)> camerasFetched;
        // Key of the connected center (its groups in the cache come from the live connection).
        std::function<QByteArray()> currentCenterKey;
        std::function<void()> rebuildCameraCards;
        // The left dock's cache when the window keeps it: how a record goes in and what the cache holds. Empty:
        // this object keeps a cache of its own.
        std::function<void(const CenterCameraRecord &)> mergeCameraRecord;
        std::function<const CenterCameraCache &()> cameraCache;
    };

    // Each run of the program acts on at most this many different announced centers; a flood of forged datagrams
    // cannot grow the set without bound.
    static constexpr int kMaxAnnouncedCenters = 1024;

    // `runner` outlives this object's tasks: its owner shuts it down first.
    CenterDiscoveryService(BackgroundRunner &runner, Hooks hooks, QObject *parent = nullptr);
    ~CenterDiscoveryService() override;

    // Tests replace the probe and the local broadcast addresses (never broadcast from a test).
    CenterProbe probe;
    std::function<QStringList()> localBroadcasts;
    std::function<int(const QString &)> subnetScore;
    // Tests replace the camera read; empty: fetchCenterCameraRecords.
    std::function<std::vector<CenterCameraRecord>(const std::vector<algPlatform::GrpcTypes::CenterInfo> &)> readCameras;

    // A search in the background; `done` gets the centers found on the GUI thread (after their cameras were asked
    // for), unless this object is gone.
    void search(const QString &addressText, quint16 port, int timeoutMs,
                std::function<void(const std::vector<algPlatform::GrpcTypes::CenterInfo> &)> done);
    void fetchCamerasOfCenters(const std::vector<algPlatform::GrpcTypes::CenterInfo> &centers);

    // Starts or moves the listener; port 0 does nothing. True when listening on `port` afterwards.
    bool startAnnouncementListener(quint16 port);
    void stopAnnouncementListener();
    quint16 announcementPort() const { return listeningPort; }
    void onCenterAnnounced(const algPlatform::GrpcTypes::CenterInfo &center);
    int announcedCenterCount() const { return announcedCenterKeys.size(); }

    // Centers found or heard and their camera groups, for the camera list of the left dock.
    const CenterCameraCache &centerCameraCache() const { return hooks.cameraCache ? hooks.cameraCache() : ownCache; }
    void onCenterCamerasCached(const std::vector<CenterCameraRecord> &records);

private:
    void log(const QString &line) const;

    BackgroundRunner &runner;
    Hooks hooks;
    std::unique_ptr<algPlatformGrpc::CenterDiscovery> listener;
    quint16 listeningPort = 0;
    quint16 refusedPort = 0; // the port whose refusal was last said
    QSet<QByteArray> announcedCenterKeys;
    CenterCameraCache ownCache;
    bool announcementCapWarned = false;
};

} // namespace rq6ui
