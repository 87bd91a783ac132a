#pragma once

// The left dock's list of every known camera group: the cache of centers and their groups, how a probed center is
// merged into it, and how the list's cards are collected, de-duplicated, grouped by algorithm and searched.

#include "client/CenterTypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <map>
#include <vector>

struct CenterCacheEntry {
    algPlatform::GrpcTypes::CenterInfo info;
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> cameraGroups;
    QHash<QString, int> algorithmTypes; // group id → algorithm type as read when the center was probed
    bool online = false;
};
// Ordered by center key, byte-wise.
using CenterCameraCache = std::map<QByteArray, CenterCacheEntry>;

// One probed center: what it said about itself and its groups, or the failure of the probe.
struct CenterCameraRecord {
    algPlatform::GrpcTypes::CenterInfo info;
    algPlatform::GrpcTypes::Status status;
    std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> cameraGroups;
    QHash<QString, int> algorithmTypes;
};

// `key` is the record's center key (empty: nothing happens); `current` says it is the connected center, whose
// groups, types and address come from the live connection and are kept.
void mergeCenterCameraRecord(CenterCameraCache &cache, const QByteArray &key, bool current, CenterCameraRecord record);

// One card of the list, built during a rebuild.
struct CameraCard {
    const algPlatform::GrpcTypes::VirtualCameraInfo *group = nullptr;
    const CenterCacheEntry *entry = nullptr;
    QByteArray centerKey;
    int algorithmType = 0;
    int cameraIndex = -1; // position in the connected center's groups; -1 for other centers
    bool connectedCenter = false;
};

// Cards of every cached group; one generated group ("vc_" + UUID) seen through several centers is listed once, as
// the card of the best center (online, nearer subnet, the connected one; then the smaller key).
std::vector<CameraCard> collectCameraCards(const CenterCameraCache &cache, const QByteArray &currentCenterKey,
                                           const std::function<int(const QString &)> &subnetScore);

struct CameraListSection {
    int algorithmType = 0;
    std::vector<CameraCard> cards;
};
// Sections by algorithm type: 1, 2, 5, 6, then every other type ascending; cards keep their order.
std::vector<CameraListSection> cameraListSections(const std::vector<CameraCard> &cards);

// The center's name on a card: its device id, or its address when it has none.
QString cameraCardCenterLabel(const CenterCacheEntry &entry);
// The group id a card carries: the id, or "virtual_cam" when it is empty.
QString cameraCardGroupId(const algPlatform::GrpcTypes::VirtualCameraInfo &group);
// Lower-case text the filter searches: names, ids, algorithm, addresses of the group, its center and base cameras.
QString cameraCardSearchText(const CameraCard &card, const QString &algorithmName);
// Distinct centers among the cards.
int cameraCardCenterCount(const std::vector<CameraCard> &cards);

// The caption of a camera group in the status bar.
QString cameraRecordDisplayName(const algPlatform::GrpcTypes::VirtualCameraInfo &group);
