// A storage document from a camera group taken the way the slot roads take it: the model classes of the global page,
// the deployed slot boxes of the point-cloud view, and the 2D slots offered to the RGB editor and written back.
#include "pages/stock/StorageSlotRoads.h"

#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const rq6ui::ModelClassInfo info = rq6ui::readModelClassInfo(text);
    FUZZ_CHECK(int(info.rows.size()) <= info.elementCount);
    for (const rq6ui::SlotOverlayBox &box : rq6ui::slotOverlayBoxes(rq6ui::deployedOverlaySlots(text), {})) {
        for (int axis = 0; axis < 3; ++axis)
            FUZZ_CHECK(std::isnan(box.min[axis]) || std::isnan(box.max[axis]) || box.min[axis] <= box.max[axis]);
    }
    if (const auto doc = rq6ui::readStorageDocument(text)) {
        const auto regions = rq6ui::rgbRegionsFromSlots(doc->slotList);
        const rq6ui::RgbRegionsApplied applied = rq6ui::applyRgbRegions(doc->slotList, regions);
        // Giving the editor's regions back unchanged loses no slot.
        if (applied.problem == rq6ui::RgbRegionsApplied::Problem::None)
            FUZZ_CHECK(applied.slotList.size() == doc->slotList.size());
    }
    return 0;
}
