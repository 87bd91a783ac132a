#include "calib/DetectParams.h"
#include "calib/JsonNumbers.h"

#include <nlohmann/json.hpp>

namespace trivance {

const std::string &defaultDetectParamsText() {
    static const std::string kDefaults = R"({
  "R": [0, 0, 0],
  "t": [0, 0, 0],
  "name": "calibrate",
  "box_max": [2000, 2000, 4500],
  "box_min": [-2000, -2000, 500],
  "filters": [
    {"Nr_K": 24, "stddev_mult": 0.8, "type": "statistical_filter"},
    {"delta_angle": 60, "ref_vector": [0, 0, 1], "type": "normal_filter"}
  ],
  "leafsize": 2,
  "pixel_mm": 5,
  "morph_size": 10,
  "fill_rate": 0.5,
  "min_ratio_thr": 0.6,
  "min_size": 30,
  "board_size": [900, 900],
  "size_tolerance": 350,
  "circle_radius": 80,
  "circle_tolerance": 30,
  "longest_side": 500,
  "max_incline": 60,
  "run_segment": true,
  "step": 1,
  "debug_level": 0,
  "tolerance": 50
})";
    return kDefaults;
}

nlohmann::json mergeDetectParams(const std::string &params_json, bool *ok) {
    if (ok != nullptr) *ok = true;
    nlohmann::json merged = nlohmann::json::parse(defaultDetectParamsText());

    // Strict JSON: no comments, no trailing garbage, not even behind a NUL byte.
    nlohmann::json overlay = detail::parseJsonTextOrDiscarded(params_json);
    if (overlay.is_discarded()) {
        if (ok != nullptr) *ok = false;
        return merged;
    }
    if (overlay.is_null() || (overlay.is_array() && overlay.empty())) return merged;
    if (!overlay.is_object()) {
        if (ok != nullptr) *ok = false;
        return merged;
    }
    // No deep merge: a caller's key replaces the whole default value, so its "filters" replace both default filters.
    for (auto it = overlay.begin(); it != overlay.end(); ++it) merged[it.key()] = it.value();
    return merged;
}

} // namespace trivance
