// A volume-measurement result text read into regions and boxes: whatever the text, no measurement is non-finite
// and counts stay consistent.
#include "live/ResultReaders.h"

#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Parses the input once, then checks each region against its predecessor and the overall result,
// and each box on its own.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const rq6ui::VolumeResult result = rq6ui::parseVolumeResult(text, 0, std::string());
    FUZZ_CHECK(result.valid || result.regions.empty());
    for (std::size_t i = 0; i < result.regions.size(); ++i) {
        const rq6ui::VolumeResultRegion &region = result.regions[i];
        // The later name goes first, so equal neighbours pass and only a descending pair fails.
        if (i > 0) FUZZ_CHECK(!rq6ui::numericStringLess(region.name, result.regions[i - 1].name));
        // The sign is tested before the cast, which would turn -1 into a huge size_t. A count of 3
        // with two boxes passes.
        FUZZ_CHECK(region.count >= 0 && static_cast<std::size_t>(region.count) >= region.boxes.size());
        // One way only: the result may fail without a failed region.
        if (region.ret_code.failed()) FUZZ_CHECK(result.ret_code.failed());
        for (const rq6ui::VolumeResultBox &box : region.boxes) {
            FUZZ_CHECK(box.has_size || box.has_center || box.has_volume || box.has_real_volume);
            // Checked whatever the has_ flags say, so values marked absent must be finite too.
            for (double v : {box.length, box.width, box.height, box.center_x, box.center_y, box.center_z, box.angle,
                             box.volume, box.real_volume})
                FUZZ_CHECK(std::isfinite(v));
            FUZZ_CHECK(box.real_volume >= 0);
        }
    }
    return 0;
}
