// Detection parameter documents as a user, an old client or a damaged file could pass them: merged over the
// defaults, then read by the board detector (pipeline keys and board keys), both raw and merged.
#include "calib/BoardDetector.h"
#include "calib/DetectParams.h"

#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    bool ok = false;
    const nlohmann::json merged = trivance::mergeDetectParams(text, &ok);
    FUZZ_CHECK(merged.is_object());
    if (text.find('\0') != std::string::npos) FUZZ_CHECK(!ok);

    trivance::BoardDetector raw;
    raw.updatePara(text);
    if (text.find('\0') != std::string::npos) FUZZ_CHECK(!raw.ready);

    if (ok) {
        trivance::BoardDetector detector;
        detector.updatePara(merged.dump());
        if (detector.ready) FUZZ_CHECK(detector.leafsize >= 0.01f && detector.leafsize <= 1000.0f);
    }
    return 0;
}
