/*
 * Adds a drag's offset to the edge pairs of a slot, so its position changes and its size stays, up
 * to float rounding. A slot without the needed rectangle or box is left untouched and gives false.
 */
#include "params/StorageSlotDrag.h"

namespace rq6ui {

namespace {

void shift(float &value, double offset) { value += static_cast<float>(offset); }

} // namespace

bool dragSlotInPlane(DraggedSlot &slot, double step2d, double step3d, double dx, double dy) {
    if (slot.rule == 0) {
        if (!slot.has2d) return false;
        shift(slot.rect[0], step2d * dx);
        shift(slot.rect[2], step2d * dx);
        shift(slot.rect[1], step2d * dy);
        shift(slot.rect[3], step2d * dy);
        return true;
    }
    if (!slot.has3d) return false;
    shift(slot.box[0], step3d * dx);
    shift(slot.box[1], step3d * dx);
    // With step3d 2 and dy 3, both y edges drop by 6 mm.
    shift(slot.box[2], -step3d * dy);
    shift(slot.box[3], -step3d * dy);
    return true;
}

bool dragSlotVertically(DraggedSlot &slot, double step3d, double dz) {
    if (!slot.has3d) return false;
    shift(slot.box[4], step3d * dz);
    shift(slot.box[5], step3d * dz);
    return true;
}

} // namespace rq6ui
