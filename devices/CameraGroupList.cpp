/*
 * Keeps the cache of centers up to date from probe results and derives the dock's list from it. A
 * probe is merged into the cache under its center key; the cached groups are then collected into
 * cards, duplicates seen through several centers are folded together, and the cards are split into
 * sections by algorithm type. Cards hold pointers into the cache, so they must be used before the
 * cache is changed again.
 */
#include "devices/CameraGroupList.h"

#include "devices/CameraGroupNames.h"

#include <QSet>
#include <QStringList>

#include <algorithm>

namespace gt = algPlatform::GrpcTypes;

void mergeCenterCameraRecord(CenterCameraCache &cache, const QByteArray &key, bool current, CenterCameraRecord record) {
    if (key.isEmpty()) return;
    const QString ip = QString::fromStdString(record.info.ip).trimmed();
    // A failed probe never adds or removes an entry; cached groups stay and the center is at most
    // marked offline. That needs the same address as the cached one: if a center is now cached at
    // address B, a failure at its former address A says nothing about it.
    if (record.status.code != 0) {
        const auto it = cache.find(key);
        if (it != cache.end() && !current && QString::fromStdString(it->second.info.ip).trimmed() == ip)
            it->second.online = false;
        return;
    }
    CenterCacheEntry &entry = cache[key];
    entry.online = true;
    if (!current) {
        entry.info = record.info;
        entry.cameraGroups = std::move(record.cameraGroups);
        entry.algorithmTypes = std::move(record.algorithmTypes);
        return;
    }
    // For the connected center only the self-description is refreshed. An empty id or version does
    // not erase a known one, while mode and uptime are overwritten each time.
    if (!record.info.device_id.empty()) entry.info.device_id = record.info.device_id;
    if (!record.info.version.empty()) entry.info.version = record.info.version;
    entry.info.mode = record.info.mode;
    entry.info.uptime_ms = record.info.uptime_ms;
}

std::vector<CameraCard> collectCameraCards(const CenterCameraCache &cache, const QByteArray &currentCenterKey,
                                           const std::function<int(const QString &)> &subnetScore) {
    std::vector<CameraCard> cards;
    std::vector<std::string> mergeKeys;
    std::vector<int> scores;
    for (const auto &[key, entry] : cache) {
        const bool current = key == currentCenterKey;
        const int subnet = subnetScore ? subnetScore(QString::fromStdString(entry.info.ip)) : 0;
        // Online outweighs the subnet as long as subnet scores differ by less than 10, and being
        // connected only breaks ties. An online center with subnet score 2 gets 120 and beats the
        // connected one with score 1, which gets 111.
        const int score = (entry.online ? 100 : 0) + 10 * subnet + (current ? 1 : 0);
        for (std::size_t j = 0; j < entry.cameraGroups.size(); ++j) {
            const gt::VirtualCameraInfo &group = entry.cameraGroups[j];
            CameraCard card;
            card.group = &group;
            card.entry = &entry;
            card.centerKey = key;
            card.connectedCenter = current;
            card.cameraIndex = current ? static_cast<int>(j) : -1;
            card.algorithmType = preferredAlgorithmType(
                entry.algorithmTypes.value(QString::fromStdString(group.camera_id), 0), group.param_with_pose);
            const std::string mergeKey = cameraGroupMergeKey(group.camera_id, entry.info.grpc_port);
            // An empty merge key means the group is not merged with others, so it always gets a
            // card of its own.
            if (!mergeKey.empty()) {
                const auto seen = std::find(mergeKeys.begin(), mergeKeys.end(), mergeKey);
                if (seen != mergeKeys.end()) {
                    const std::size_t first = static_cast<std::size_t>(seen - mergeKeys.begin());
                    // keys arrive in ascending order, so on a tie the card already kept has the smaller key
                    if (score > scores[first]) {
                        // The better card takes over the place of the first one, so the list order
                        // does not depend on which center wins.
                        cards[first] = card;
                        scores[first] = score;
                    }
                    continue;
                }
            }
            // The three vectors run in parallel and must grow together, empty merge keys included,
            // because a position found in one is used to index the others.
            cards.push_back(card);
            mergeKeys.push_back(mergeKey);
            scores.push_back(score);
        }
    }
    return cards;
}

std::vector<CameraListSection> cameraListSections(const std::vector<CameraCard> &cards) {
    std::vector<int> order{1, 2, 5, 6};
    std::vector<int> others;
    for (const CameraCard &card : cards) {
        if (std::find(order.begin(), order.end(), card.algorithmType) == order.end()) others.push_back(card.algorithmType);
    }
    // Sorting comes first because unique() only drops neighbouring duplicates. Cards of types 7,
    // 2, 7, 0 give the order 1, 2, 5, 6, 0, 7 and, with empty sections left out, the sections 2,
    // 0, 7.
    std::sort(others.begin(), others.end());
    others.erase(std::unique(others.begin(), others.end()), others.end());
    order.insert(order.end(), others.begin(), others.end());

    std::vector<CameraListSection> sections;
    for (int type : order) {
        CameraListSection section;
        section.algorithmType = type;
        for (const CameraCard &card : cards) {
            if (card.algorithmType == type) section.cards.push_back(card);
        }
        if (!section.cards.empty()) sections.push_back(std::move(section));
    }
    return sections;
}

QString cameraCardCenterLabel(const CenterCacheEntry &entry) {
    // An id of nothing but blanks counts as missing, so the address is shown instead.
    const QString id = QString::fromStdString(entry.info.device_id).trimmed();
    return id.isEmpty() ? QString::fromStdString(entry.info.ip) : id;
}

QString cameraCardGroupId(const gt::VirtualCameraInfo &group) {
    return group.camera_id.empty() ? QStringLiteral("virtual_cam") : QString::fromStdString(group.camera_id);
}

QString cameraCardSearchText(const CameraCard &card, const QString &algorithmName) {
    const gt::VirtualCameraInfo &g = *card.group;
    const gt::CenterInfo &center = card.entry->info;
    // The same fallback as on the card: a group without an address of its own is found under its
    // center's.
    const QString address = g.ip.empty() ? QString::fromStdString(center.ip) : QString::fromStdString(g.ip);
    QStringList parts{cameraGroupDisplayName(QString::fromStdString(g.camera_id), QString::fromStdString(g.display_name)),
                      cameraCardGroupId(g),
                      algorithmName,
                      address + QLatin1Char(':') + QString::number(g.port),
                      cameraCardCenterLabel(*card.entry),
                      QString::fromStdString(center.ip).trimmed() + QLatin1Char(':') + QString::number(center.grpc_port)};
    for (const gt::DeviceInfo &camera : g.base_cameras) {
        if (!camera.ip.empty()) parts << QString::fromStdString(camera.ip);
    }
    // Already lower-case, so a search term has to be lowered before it is compared. The spaces
    // keep neighbouring parts from running together.
    return parts.join(QLatin1Char(' ')).toLower();
}

int cameraCardCenterCount(const std::vector<CameraCard> &cards) {
    QSet<QByteArray> keys;
    // Only centers that still have a card count: if two centers offer the same single merged
    // group, the result is 1.
    for (const CameraCard &card : cards) keys.insert(card.centerKey);
    return keys.size();
}

QString cameraRecordDisplayName(const gt::VirtualCameraInfo &group) {
    return cameraGroupDisplayName(QString::fromStdString(group.camera_id), QString::fromStdString(group.display_name));
}
