#pragma once
// Numbers and texts of parameter documents, read without undefined conversions. A value of the wrong kind (a
// boolean where a number belongs, a number beyond the target type) raises the JSON library's own type error, so that
// each caller handles it exactly as it handles any other wrong type.
#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace trivance {
namespace detail {

// Strict JSON without comments. A NUL byte ends nothing: text after it is not ignored, the whole text is invalid.
// Nesting deeper than the client's one limit (rq6outside::kMaxJsonNesting) is refused as well.
nlohmann::json parseJsonText(const std::string &text);
// The same without throwing: a discarded value for invalid text.
nlohmann::json parseJsonTextOrDiscarded(const std::string &text);

// A JSON number as float; it must lie within the float range.
float numberAsFloat(const nlohmann::json &value);
// A JSON number as a 32-bit integer, a fraction truncated toward zero; the result must fit.
std::int32_t numberAsInt32(const nlohmann::json &value);

// The member `key` of an object read as above, or `fallback` when the object has no such member.
float floatOr(const nlohmann::json &object, const char *key, float fallback);
std::int32_t int32Or(const nlohmann::json &object, const char *key, std::int32_t fallback);

} // namespace detail
} // namespace trivance
