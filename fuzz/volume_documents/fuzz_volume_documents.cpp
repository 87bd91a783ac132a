// A volume document or a surface-preset file as a center, an editor or a damaged disk could hand it over:
// normalisation is total and idempotent, its result stays within the nesting limit and never holds a null height,
// the wire form carries no offsets, the region boxes stay bounded (a region with huge or non-finite corners must not
// fill memory) and every accepted preset lies within the panel's ranges.
#include "outside/OutsideJson.h"
#include "pages/stock/VolumeDocument.h"
#include "pages/stock/VolumeMonitor.h"
#include "pages/stock/VolumeSurfacePresets.h"

#include "fuzz/FuzzCheck.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string text(reinterpret_cast<const char *>(data), size);
    nlohmann::json doc = rq6outside::parseJson(text);
    if (doc.is_object()) {
        nlohmann::json previous = doc;
        rq6ui::normalizeVolumeParams(doc);
        FUZZ_CHECK(doc["regions"].is_object() && !doc["regions"].empty());
        // What the client caches and sends it can read back: within the nesting limit, and no height is null.
        FUZZ_CHECK(rq6outside::valueNesting(doc) <= rq6outside::kMaxJsonNesting);
        for (const auto &region : doc["regions"])
            FUZZ_CHECK(!region.contains("install_height") || region["install_height"].is_number());
        nlohmann::json again = doc;
        rq6ui::normalizeVolumeParams(again);
        FUZZ_CHECK(again == doc);
        rq6ui::normalizeFetchedVolumeParams(previous, &doc);
        const std::string wire = rq6ui::normalizeVolumeParamsText(text);
        // The local offsets leave the root and every region; members the document does not define go as they came.
        const nlohmann::json sent = rq6outside::parseJson(wire);
        FUZZ_CHECK(sent.is_object() && !sent.contains("install_height_offset"));
        if (sent.contains("regions") && sent["regions"].is_object())
            for (const auto &region : sent["regions"])
                FUZZ_CHECK(!region.is_object() || !region.contains("install_height_offset"));
        for (const auto &region : doc["regions"]) (void)rq6ui::checkVolumeRegionBounds(region);
    } else {
        FUZZ_CHECK(rq6ui::normalizeVolumeParamsText(text) == text);
    }
    if (const tarNel::ColorCloudPtr boxes = rq6ui::buildVolumeRegionOverlay(text))
        FUZZ_CHECK(boxes->points.size() <= std::size_t(5 * 12 * rq6ui::kMaxWireframeEdgePoints));
    for (const rq6ui::VolumeSurfacePreset &p : rq6ui::parseVolumeSurfacePresets(QString::fromUtf8(text.data(), int(text.size())))) {
        FUZZ_CHECK(!p.id.isEmpty() && !p.name.isEmpty());
        FUZZ_CHECK(p.tolerance >= 0.1 && p.tolerance <= 10000);
        FUZZ_CHECK(p.normalDist >= 0 && p.normalDist <= 180);
        FUZZ_CHECK(p.normalThresh >= 0 && p.normalThresh <= 10000);
    }
    return 0;
}
