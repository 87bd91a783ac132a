// Detection parameter documents as a user, an old client or a damaged file could pass them: merged over the
// defaults, then read by the board detector (pipeline keys and board keys), both raw and merged.
#include "calib/BoardDetector.h"
#include "calib/DetectParams.h"

#include "fuzz/FuzzCheck.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

namespace {

// updatePara in its two halves, so that a large projector that a document validly asks for (tens of megabytes,
// filled on every call) is skipped: it costs a fuzz run its speed and tests nothing the reading does not.
struct Reader : trivance::BoardDetector {
    void read(const std::string &text) {
        readParameters(text);
        readBoardParameters(text);
        const double pixel = pixel_mm < 0.0f ? leafsize * 0.5 : pixel_mm;
        const double width = (static_cast<double>(box_max.x()) - box_min.x()) / pixel;
        const double height =
            std::max(static_cast<double>(box_max.y()) - box_min.y(), static_cast<double>(box_max.z()) - box_min.z()) /
            pixel;
        const bool large = pixel > 0.0 && std::isfinite(width * height) && width * height > 1e6;
        if (!large) rebuildProjector();
    }
};

// A ready detector holds only sizes and counts a search can do in a frame's time.
void checkBounds(const Reader &reader) {
    using P = trivance::PipelineDetector;
    FUZZ_CHECK(reader.morph_size >= 1 && reader.morph_size <= trivance::BoardDetector::kMaxMorphSize);
    if (!reader.ready) return;
    FUZZ_CHECK(reader.tolerance >= P::kMinSearchSize && reader.tolerance <= P::kMaxSearchSize);
    for (const std::string &text : reader.filter_texts) {
        const nlohmann::json entry = nlohmann::json::parse(text);
        const std::string type = entry.at("type").get<std::string>();
        // Counts are truncated toward zero when read: the bounds hold for the truncated value.
        const auto count = [&](const char *key, double low) {
            const auto it = entry.find(key);
            if (it != entry.end()) FUZZ_CHECK(it->get<double>() > low - 1.0 && it->get<double>() < P::kMaxNeighbourCount + 1.0);
        };
        if (type == "statistical_filter") count("Nr_K", 1);
        if (type == "normal_filter") count("KN_normal", 3);
        if (type == "radius_filter") {
            count("min_size", 0);
            const auto radius = entry.find("radius");
            if (radius != entry.end())
                FUZZ_CHECK(radius->get<float>() >= P::kMinSearchSize && radius->get<float>() <= P::kMaxSearchSize);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    const bool nul = text.find('\0') != std::string::npos;
    bool ok = false;
    const nlohmann::json merged = trivance::mergeDetectParams(text, &ok);
    FUZZ_CHECK(merged.is_object());
    if (nul) FUZZ_CHECK(!ok);

    Reader raw;
    raw.read(text);
    if (nul) FUZZ_CHECK(!raw.ready);
    checkBounds(raw);

    if (ok) {
        Reader reader;
        reader.read(merged.dump());
        if (reader.ready) FUZZ_CHECK(reader.leafsize >= 0.01f && reader.leafsize <= 1000.0f);
        checkBounds(reader);
    }
    return 0;
}
