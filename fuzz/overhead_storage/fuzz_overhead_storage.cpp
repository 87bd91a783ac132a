// A storage document as the top-view editor takes it: the 3D slots read as boxes and written back unchanged. Every
// slot keeps its key, every slot goes back as it stood when nothing was edited, colours are colours, and what is
// written once reads and writes back to itself.
#include "editors/OverheadWorld.h"
#include "live/ResultReaders.h"

#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

using nlohmann::json;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const json doc = rq6ui::parseResultJson(std::string_view(reinterpret_cast<const char *>(data), size));
    const std::vector<OverheadBox> boxes = overheadBoxesFromParams(doc, 5);
    for (const OverheadBox &box : boxes)
        for (int channel : {box.r, box.g, box.b}) FUZZ_CHECK(channel >= 0 && channel <= 255);

    json written = doc;
    writeOverheadStorageTargets(written, boxes, 1);
    FUZZ_CHECK(written.is_object() && written["storage_targets"].is_object());
    const json &after = written["storage_targets"];
    if (doc.is_object() && doc.contains("storage_targets") && doc["storage_targets"].is_object()) {
        const json &before = doc["storage_targets"];
        FUZZ_CHECK(after.size() == before.size());
        for (auto it = before.begin(); it != before.end(); ++it) {
            FUZZ_CHECK(after.contains(it.key()));
            // Drawn or not, a slot the user did not edit goes back exactly as it came.
            FUZZ_CHECK(after.at(it.key()) == it.value());
        }
    }
    for (auto it = doc.begin(); doc.is_object() && it != doc.end(); ++it)
        if (it.key() != "storage_targets") FUZZ_CHECK(written.at(it.key()) == it.value());

    const std::vector<OverheadBox> again = overheadBoxesFromParams(written, 5);
    FUZZ_CHECK(again.size() == boxes.size());
    json twice = written;
    writeOverheadStorageTargets(twice, again, 1);
    json thrice = twice;
    writeOverheadStorageTargets(thrice, overheadBoxesFromParams(twice, 5), 1);
    FUZZ_CHECK(thrice == twice);
    return 0;
}
