// A storage document from a camera group taken the way the slot roads take it: the model classes of the global page,
// the deployed slot boxes of the point-cloud view, and the 2D slots offered to the RGB editor and written back.
#include "pages/stock/StorageSlotRoads.h"

#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const rq6ui::ModelClassInfo info = rq6ui::readModelClassInfo(text);
    FUZZ_CHECK(int(info.rows.size()) <= info.elementCount);
    for (const rq6ui::SlotOverlayBox &box : rq6ui::slotOverlayBoxes(rq6ui::deployedOverlaySlots(text), {})) {
        // Every box can be drawn: finite corners in order.
        for (int axis = 0; axis < 3; ++axis)
            FUZZ_CHECK(std::isfinite(box.min[axis]) && std::isfinite(box.max[axis]) && box.min[axis] <= box.max[axis]);
        for (int channel : box.color) FUZZ_CHECK(channel >= 0 && channel <= 255);
    }
    if (const auto doc = rq6ui::readStorageDocument(text)) {
        const auto regions = rq6ui::rgbRegionsFromSlots(doc->slotList);
        for (const rq6ui::RgbRoiRegion &region : regions) {
            // A rectangle the editor can clip: its sides fit an int, its colour is a colour.
            FUZZ_CHECK(region.color.isValid());
            FUZZ_CHECK(std::abs(std::int64_t(region.rect.right()) - region.rect.left()) < (std::int64_t(1) << 30));
            FUZZ_CHECK(std::abs(std::int64_t(region.rect.bottom()) - region.rect.top()) < (std::int64_t(1) << 30));
        }
        const rq6ui::RgbRegionsApplied applied = rq6ui::applyRgbRegions(doc->slotList, regions);
        // Giving the editor's regions back unchanged loses no slot, and no colour.
        if (applied.problem == rq6ui::RgbRegionsApplied::Problem::None) {
            FUZZ_CHECK(applied.slotList.size() == doc->slotList.size());
            for (const rq6ui::StorageTarget &slot : applied.slotList) {
                const auto before = std::find_if(doc->slotList.begin(), doc->slotList.end(),
                                                 [&](const rq6ui::StorageTarget &s) { return s.id == slot.id; });
                FUZZ_CHECK(before != doc->slotList.end() && before->color == slot.color);
            }
        }
    }
    return 0;
}
