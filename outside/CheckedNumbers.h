#pragma once

// Numbers from outside into integers without an undefined conversion: a double beyond the target type, NaN or an
// infinity, and a JSON integer beyond the target type are "no value" here, never a wrapped or arbitrary one.

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace rq6outside {

// A finite double truncated toward zero, when the result fits the type.
std::optional<std::int64_t> int64Of(double value);
std::optional<std::uint64_t> uint64Of(double value);
std::optional<int> intOf(double value);

// A JSON number as an int: an integer that fits, or a finite fraction truncated toward zero that fits. Any other
// value (another kind, too large, a boolean) gives no value.
std::optional<int> intOf(const nlohmann::json &value);
std::optional<std::int64_t> int64Of(const nlohmann::json &value);
// A JSON number that is a whole number fitting an int, also when written with a fraction part (2.0); a true fraction
// (2.5), another kind or a value beyond int gives no value.
std::optional<int> wholeIntOf(const nlohmann::json &value);
// The member `key` of an object read as intOf, or `fallback` when it is absent or gives no value.
int intMemberOr(const nlohmann::json &object, const char *key, int fallback);

// Narrowing to what a control or a smaller type can hold. NaN and the infinities are never a value; a finite value
// beyond the range is held at its nearer end (the "clamped" forms) or refused (the others).

// A finite double truncated toward zero and held inside [low, high].
std::optional<int> clampedIntOf(double value, int low, int high);
// A JSON number (not a boolean) as clampedIntOf; integers beyond any double's precision are clamped all the same.
std::optional<int> clampedIntOf(const nlohmann::json &value, int low, int high);
// A finite double held inside [low, high].
std::optional<double> clampedOf(double value, double low, double high);
// A finite double as the nearest float, when it lies within the float range (so the float is finite too).
std::optional<float> floatOf(double value);
// A JSON number (not a boolean) as floatOf.
std::optional<float> floatOf(const nlohmann::json &value);
// A finite double held inside the float range, as the nearest float.
std::optional<float> clampedFloatOf(double value);

// Where a reader drops or clamps an outside value it says so in one line, for example
// "storage slot A1: colour 300 held at 255". The program routes these lines to its technical log; without a sink
// they go nowhere, so that plain functions and fuzz runs stay quiet. The sink may be called from any thread.
using DroppedValueSink = void (*)(const std::string &line);
void setDroppedValueSink(DroppedValueSink sink);
void logDroppedValue(const std::string &line);
// The JSON text of a scalar for such a line, cut to a readable length ("an object", "an array" for containers).
std::string valueText(const nlohmann::json &value);

} // namespace rq6outside
