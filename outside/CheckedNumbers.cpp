#include "outside/CheckedNumbers.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace rq6outside {

namespace {

// Whether a truncated finite double lies in [low, high] of an integer type. The bounds are compared as doubles
// that are exact: -2^63 and 2^63 (or 2^64), the upper one excluded.
template <typename T> std::optional<T> truncatedTo(double value) {
    if (!std::isfinite(value)) return std::nullopt;
    const double whole = std::trunc(value);
    constexpr double low = static_cast<double>(std::numeric_limits<T>::min());
    // max() + 1 is a power of two for every integer type, so it is exact as a double.
    constexpr double pastHigh = static_cast<double>(std::numeric_limits<T>::max() / 2 + 1) * 2.0;
    if (whole < low || whole >= pastHigh) return std::nullopt;
    return static_cast<T>(whole);
}

} // namespace

std::optional<std::int64_t> int64Of(double value) { return truncatedTo<std::int64_t>(value); }
std::optional<std::uint64_t> uint64Of(double value) { return truncatedTo<std::uint64_t>(value); }
std::optional<int> intOf(double value) { return truncatedTo<int>(value); }

std::optional<std::int64_t> int64Of(const nlohmann::json &value) {
    if (value.is_number_unsigned()) {
        const std::uint64_t v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    if (value.is_number_float()) return int64Of(value.get<double>());
    return std::nullopt;
}

std::optional<int> intOf(const nlohmann::json &value) {
    const std::optional<std::int64_t> wide = int64Of(value);
    if (!wide || *wide < std::numeric_limits<int>::min() || *wide > std::numeric_limits<int>::max())
        return std::nullopt;
    return static_cast<int>(*wide);
}

std::optional<int> wholeIntOf(const nlohmann::json &value) {
    if (value.is_number_float() && std::trunc(value.get<double>()) != value.get<double>()) return std::nullopt;
    return intOf(value);
}

int intMemberOr(const nlohmann::json &object, const char *key, int fallback) {
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    if (it == object.end()) return fallback;
    return intOf(*it).value_or(fallback);
}

std::optional<int> clampedIntOf(double value, int low, int high) {
    if (!std::isfinite(value) || low > high) return std::nullopt;
    const double held = std::clamp(std::trunc(value), double(low), double(high));
    return static_cast<int>(held);
}

std::optional<int> clampedIntOf(const nlohmann::json &value, int low, int high) {
    if (!value.is_number()) return std::nullopt;
    // Every int is exact as a double, and an integer past 2^53 is past any int bound anyway.
    return clampedIntOf(value.get<double>(), low, high);
}

std::optional<double> clampedOf(double value, double low, double high) {
    if (!std::isfinite(value) || !(low <= high)) return std::nullopt;
    return std::clamp(value, low, high);
}

std::optional<float> floatOf(double value) {
    if (!std::isfinite(value) || std::fabs(value) > double(std::numeric_limits<float>::max())) return std::nullopt;
    return static_cast<float>(value);
}

std::optional<float> floatOf(const nlohmann::json &value) {
    if (!value.is_number()) return std::nullopt;
    return floatOf(value.get<double>());
}

std::optional<float> clampedFloatOf(double value) {
    const std::optional<double> held = clampedOf(value, -double(std::numeric_limits<float>::max()),
                                                 double(std::numeric_limits<float>::max()));
    if (!held) return std::nullopt;
    return static_cast<float>(*held);
}

namespace {
std::atomic<DroppedValueSink> droppedValueSink{nullptr};
} // namespace

void setDroppedValueSink(DroppedValueSink sink) { droppedValueSink.store(sink); }

void logDroppedValue(const std::string &line) {
    if (const DroppedValueSink sink = droppedValueSink.load()) sink(line);
}

std::string valueText(const nlohmann::json &value) {
    constexpr std::size_t kLongest = 80;
    // Containers are named, not written out: a line about one value stays one short line.
    if (value.is_object()) return "an object";
    if (value.is_array()) return "an array";
    std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text.size() > kLongest) text = text.substr(0, kLongest) + "...";
    return text;
}

} // namespace rq6outside
