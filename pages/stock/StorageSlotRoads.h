#pragma once

// What the storage roads that write slots decide, as plain functions over the slot list: the 2D editor's regions
// and their way back into the list, the slot boxes of the point-cloud view, the model classes of the global page
// and the new 3D slot of the box editor. The window only moves the results into widgets and the deploy.

#include "editors/RgbRoiEditorDialog.h"
#include "pages/stock/StorageDocument.h"

#include <QString>
#include <QStringList>

#include <array>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rq6ui {

// ---- 2D slots through the RGB editor

// The rule-0 slots with a rectangle, in list order, as the editor's regions (label = ID).
std::vector<RgbRoiRegion> rgbRegionsFromSlots(const std::vector<StorageTarget> &slotList);
// IDs of the slots whose rule is not 0: a 2D region may not take them.
QStringList threeDimensionalSlotIds(const std::vector<StorageTarget> &slotList);

struct RgbRegionsApplied {
    enum class Problem { None, ReservedId, TakenBy3d };
    Problem problem = Problem::None;
    QString badId;
    std::vector<StorageTarget> slotList; // valid when problem is None
};
// The new slot list: the 3D slots unchanged, then one 2D slot per region in the editor's order (a region drawn from
// an existing slot keeps that slot's flags), then the rule-0 slots without a rectangle, which were never offered to
// the editor and so cannot have been removed by it.
RgbRegionsApplied applyRgbRegions(const std::vector<StorageTarget> &slotList, const std::vector<RgbRoiRegion> &regions);
// The slot to select after the edit: the renamed form of `selected` when a region came from it, else `selected`;
// without a selection the first region.
QString selectionAfterRgbEdit(const QString &selected, const std::vector<RgbRoiRegion> &regions);

// ---- Slot boxes in the point-cloud view

struct SlotOverlayBox {
    QString source; // "roi_<id>"
    std::array<float, 3> min{};
    std::array<float, 3> max{};
    std::array<int, 3> color{};
};
// The 3D slots of a deployed document (entries without a usable coord3d skipped).
std::vector<StorageTarget> deployedOverlaySlots(std::string_view deployedText);
// One box per slot with a 3D box and a rule other than 0; the selected one yellow.
std::vector<SlotOverlayBox> slotOverlayBoxes(const std::vector<StorageTarget> &slotList, const QString &selectedId);

// ---- Model classes of the global page

struct ModelClassRow {
    QString head;
    QString index; // as sent: an index beyond every integer type is that index, never a wrapped one
    QString name;
    QString parameters; // compact JSON
};
struct ModelClassInfo {
    QString path, version, error;
    int elementCount = 0;            // every element of model_classes, also the skipped ones
    std::vector<ModelClassRow> rows; // elements with an integer index and a string name
};
ModelClassInfo readModelClassInfo(std::string_view cachedText);
// Last path component ("a/b/pallet_v2/" gives pallet_v2).
QString modelFileName(const QString &path);

// ---- A new 3D slot from the box editor

// "SLOT_%03d" of count + 1.
QString proposedSlotId(int slotCount);
enum class NewSlotIdProblem { None, Empty, BadCharacter, Reserved, Taken };
NewSlotIdProblem checkNewSlotId(const QString &id, const std::vector<StorageTarget> &slotList);
// Writes a box (minX, maxX, minY, maxY, minZ, maxZ) into the slot; a 2D-only slot becomes a 3D slot.
void writeBoxToSlot(StorageTarget &slot, const std::array<double, 6> &box);

} // namespace rq6ui
