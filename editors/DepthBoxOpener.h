#pragma once

// The six-face box road of the window: which box of the current algorithm the box editor edits, with which title
// and hint, and where the edited box is written (a volume region, the work area of the active soft-pack template,
// or a 3D storage slot that is then deployed). The window lends it its state and actions through Hooks; the editor
// itself and the new-slot prompt are hooks too, so the road runs without a dialog in tests. GUI thread only.

#include "pages/stock/StorageDocument.h"

#include <QString>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rq6ui {

// minX, maxX, minY, maxY, minZ, maxZ in mm.
using DepthBoxValues = std::array<double, 6>;

struct DepthBoxEditRequest {
    int algorithmType = 0;
    QString title;
    QString hint;
    std::optional<DepthBoxValues> box; // none: the editor snaps to the cloud
};

struct DepthBoxOpenerHooks {
    std::function<int()> algorithmType;
    // Whether the cloud the algorithm edits on (raw for depalletizing, the display cloud otherwise) has points.
    std::function<bool(int algorithmType)> hasCloud;
    // Switches the depth chip on so that clouds start arriving.
    std::function<void()> subscribeDepth;
    std::function<void()> leaveRectangleMode;
    std::function<void(const QString &line)> log;
    std::function<void(const QString &title, const QString &text)> information;
    std::function<void(const QString &title, const QString &text)> warning;
    // The modal editor on the cloud; nullopt when it was not accepted.
    std::function<std::optional<DepthBoxValues>(const DepthBoxEditRequest &request)> runEditor;
    // The new-slot prompt; nullopt when cancelled.
    std::function<std::optional<QString>(const QString &title, const QString &label, const QString &text)> askText;

    // Depalletizing: the editor's document, and where the written one goes (cache, text view, editor, views).
    std::function<std::string()> skidlensParamsJson;
    std::function<void(const std::string &text)> applySkidlensParams;

    // Storage slots.
    std::function<std::vector<StorageTarget> &()> storageSlots;
    std::function<QString()> currentStorageSlotId;
    std::function<void()> commitStorageSlots;
    std::function<void(const QString &id)> selectStorageSlot;
    std::function<bool()> deployStorage; // false when the deploy did not start
    std::function<void()> markStorageUnsaved;

    // Volume regions: the whole road for type 6, filled where the volume document lives.
    std::function<void(const DepthBoxOpenerHooks &hooks)> editVolumeRegion;
};

void openDepthBoxEditor(const DepthBoxOpenerHooks &hooks);

} // namespace rq6ui
