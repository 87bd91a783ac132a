// pose_check.json as an older client, another tool or a damaged disk could have left it in a pose folder.
#include "calib/CalibStages.h"

#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    std::vector<std::pair<std::string, int>> cameras{{"stale", 1}};
    const bool ok = trivance::detail::parsePoseCheckSummary(text, &cameras);
    FUZZ_CHECK(ok == !cameras.empty());
    if (text.find('\0') != std::string::npos) FUZZ_CHECK(!ok);
    return 0;
}
