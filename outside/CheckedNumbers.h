#pragma once

// Numbers from outside into integers without an undefined conversion: a double beyond the target type, NaN or an
// infinity, and a JSON integer beyond the target type are "no value" here, never a wrapped or arbitrary one.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace rq6outside {

// A finite double truncated toward zero, when the result fits the type.
std::optional<std::int64_t> int64Of(double value);
std::optional<std::uint64_t> uint64Of(double value);
std::optional<int> intOf(double value);

// A JSON number as an int: an integer that fits, or a finite fraction truncated toward zero that fits. Any other
// value (another kind, too large, a boolean) gives no value.
std::optional<int> intOf(const nlohmann::json &value);
std::optional<std::int64_t> int64Of(const nlohmann::json &value);
// The member `key` of an object read as intOf, or `fallback` when it is absent or gives no value.
int intMemberOr(const nlohmann::json &object, const char *key, int fallback);

} // namespace rq6outside
