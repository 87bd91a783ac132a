#pragma once

// The left dock's cards: the card widget of one camera group, the rebuild of the list from its sections, and the
// programmatic selection of a card. Rebuild and selection block the list's signals, so neither starts a connection.

#include "devices/CameraGroupList.h"

#include <QString>

#include <functional>
#include <optional>

class QLabel;
class QListWidget;
class QWidget;

// Item data of a card (group headers carry none).
enum CameraCardRole {
    kCameraIndexRole = Qt::UserRole,
    kCameraSearchRole = Qt::UserRole + 1,
    kCameraCenterKeyRole = Qt::UserRole + 2,
    kCameraGroupIdRole = Qt::UserRole + 3,
    kCameraCenterHostRole = Qt::UserRole + 4,
    kCameraCenterPortRole = Qt::UserRole + 5,
};

struct CameraCardContext {
    std::function<QString(int)> algorithmDisplayName;
    std::function<QString(int)> badgeStyleSheet; // level 0 ok, 1 warning, 2 error
    // The window's enable flag of an algorithm type, when it has one.
    std::function<std::optional<bool>(int)> algorithmEnabled;
    bool showGroupId = true;
};

// "QWidget#camCard{…}" with the border colour: the background colour for a plain card, "#3B82F6" highlighted.
QString cameraCardStyleSheet(const char *borderColour);
constexpr const char *kCameraCardHighlight = "#3B82F6";
constexpr const char *kCameraCardPlain = "#1B2536";

QWidget *makeCameraCard(const algPlatform::GrpcTypes::VirtualCameraInfo &group, int algorithmType,
                        const QString &fallbackHost, const QString &centerName, bool live, bool listLoaded,
                        const CameraCardContext &context);

struct CameraListSelection {
    QString centerKey;
    QString groupId;
    // Tells apart the cards of one center that share an id (every blank id is "virtual_cam"); -1 when unknown.
    int cameraIndex = -1;
};
// The current card's center key, group id and index; the fallback when there is no current card or its id is empty.
CameraListSelection currentCameraListSelection(const QListWidget *list, const CameraListSelection &fallback);

// Refills the list (headers and cards), sets the head text, applies the filter and, when `keep` names a card,
// makes that one card current and highlights it: of several cards with the kept center and id, the one at the kept
// index, else the first. Emits no signal of the list.
void rebuildCameraList(QListWidget *list, QLabel *head, const std::vector<CameraCard> &cards,
                       const CameraCardContext &context, const std::optional<CameraListSelection> &keep,
                       const std::function<void()> &applyFilter);

// Selects the card of group `groupId` of center `centerKey` when it is a card of the connected center whose index
// still names that group, then calls `selectCamera` with the index. False when no card qualifies.
bool highlightCameraCard(QListWidget *list, const QString &centerKey, const QString &groupId,
                         const std::vector<algPlatform::GrpcTypes::VirtualCameraInfo> &groups,
                         const std::function<void(int)> &selectCamera);
