// The result texts built from any document: the volume and depalletizing texts of the result view, and the object
// table and category list of a storage slot's status object.
#include "live/ResultTexts.h"

#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    const rq6ui::VolumeResult volume = rq6ui::parseVolumeResult(text, 0, std::string(text.substr(0, 8)));
    const QString volumeText = rq6ui::volumeResultText(volume);
    FUZZ_CHECK(volumeText.startsWith(rq6ui::volumeSummaryText(volume)));

    const rq6ui::json document = rq6ui::resultArrayOf(text);
    const QString depalletizing = rq6ui::depalletizingResultText(document);
    FUZZ_CHECK(document.is_discarded() == depalletizing.isEmpty());

    const rq6ui::json status = rq6ui::parseResultJson(text);
    const QString table = rq6ui::formatObjectDetailTable(size % 2 == 0, static_cast<int>(size % 3), status, true,
                                                         true, true);
    FUZZ_CHECK(!table.isEmpty());
    FUZZ_CHECK(!rq6ui::jsonToDisplayText(status).isEmpty());
    return 0;
}
