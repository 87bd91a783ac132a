#pragma once

// The run state of the current camera group's algorithms, decided without widgets: the switch record every deploy
// sends per type, the status badge, the switch and filter selectors' items and the checks before a switch.

#include "client/GrpcTypes.h"

#include <QByteArray>
#include <QHash>
#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace rq6ui {

// Per-type run settings of the window, keyed by algorithm type.
struct AlgorithmRunFlags {
    QHash<int, bool> enabled;
    QHash<int, bool> triggerOnly;
    QHash<int, int> intervalMs;
};

// The storage-slot algorithm runs every 1000 ms unless told otherwise; every other type keeps what was set (0).
algPlatform::GrpcTypes::AlgorithmSwitch algorithmRunSettings(int type, bool enabled, const AlgorithmRunFlags &flags);

// One switch per known type (ascending, the target included), only the target enabled.
std::vector<algPlatform::GrpcTypes::AlgorithmSwitch> exclusiveAlgorithmSwitches(int target, std::vector<int> knownTypes,
                                                                                const AlgorithmRunFlags &flags);

struct AlgorithmBadgeInput {
    int type = 0;
    bool cameraConnected = false;
    bool catalogReceived = false;
    QHash<int, bool> registered;
    QHash<int, QString> registrationErrors;
    std::optional<algPlatform::GrpcTypes::AlgorithmRuntimeStatus> runtime; // the current type's, when polled
    QHash<int, bool> enabled;
    std::optional<qint64> lastResultMs; // wall clock of the current type's last displayed result
    qint64 nowMs = 0;
    // The docking algorithm's message for a return code (run or image failures).
    std::function<QString(int)> dockingCodeMessage;
};

struct AlgorithmBadge {
    QString stateText; // translated
    QString colour;
    QString labelText;  // "● %1"
    QString styleSheet; // "color:%1;font-weight:bold;"
    QString toolTip;
    bool stopEnabled = false; // algoDisableBtn
};
AlgorithmBadge algorithmBadge(const AlgorithmBadgeInput &input);

// The items of the algorithm switch selector: the catalog's types ascending, or the current type alone when the
// catalog is empty; `selected` is the index of the current type, or 0 (-1 without items).
struct SelectorItems {
    std::vector<int> types;
    int selected = -1;
};
SelectorItems algorithmSwitchItems(std::vector<int> catalogTypes, int currentType);

// The volume algorithm measures at most this many regions.
constexpr int kMaxVolumeRegions = 5;
// Members of "regions" in a cached volume parameter text; none when the text is not a JSON object.
std::optional<int> cachedVolumeRegionCount(const QByteArray &paramsJson);

} // namespace rq6ui
