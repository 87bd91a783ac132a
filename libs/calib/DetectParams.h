#pragma once
// The library's default detection parameters and the overlay of a caller's parameter document on them.
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace trivance {

// The default parameter document as JSON text.
const std::string &defaultDetectParamsText();

// Parses params_json (strict JSON) and overlays it, key by key at the top level, on the defaults. An unusable text
// (a parse error, an empty text, or a value that is neither an object, null nor an empty array) clears *ok and gives
// the defaults unchanged; *ok is set otherwise. ok may be null.
nlohmann::json mergeDetectParams(const std::string &params_json, bool *ok = nullptr);

} // namespace trivance
