/*
 * Reads parameter texts and their numbers so that bad input ends in a JSON exception or a
 * discarded value, not in an undefined conversion. Texts are parsed first, either throwing or not;
 * floatOr and int32Or then look up a member and pass it to the checked conversions, which report
 * failures through wrongNumber.
 */
#include "calib/JsonNumbers.h"

#include "outside/OutsideJson.h"

#include <cmath>
#include <limits>

namespace trivance {
namespace detail {

namespace {

using nlohmann::json;

// Puts the offending value itself into the message, so a caller can show what was rejected.
[[noreturn]] void wrongNumber(const json &value, const char *wanted) {
    throw json::type_error::create(302, std::string("type must be ") + wanted + ", but is " + value.dump(), &value);
}

} // namespace

json parseJsonText(const std::string &text) {
    const std::size_t nul = text.find('\0');
    // Positions in parse errors count from 1, so a NUL at index 4 is reported as byte 5.
    if (nul != std::string::npos)
        throw json::parse_error::create(101, nul + 1, "syntax error: NUL byte inside the text", nullptr);
    // A calibration dialog passes user text here: the client's one nesting limit holds for it too.
    if (rq6outside::textNesting(text) > rq6outside::kMaxJsonNesting)
        throw json::parse_error::create(101, 1,
                                        "syntax error: nesting deeper than " +
                                            std::to_string(rq6outside::kMaxJsonNesting) + " levels",
                                        nullptr);
    // No callback, exceptions on, comments not skipped.
    return json::parse(text, nullptr, true, false);
}

json parseJsonTextOrDiscarded(const std::string &text) {
    return rq6outside::parseJson(text);
}

float numberAsFloat(const json &value) {
    if (!value.is_number()) wrongNumber(value, "a number");
    const double v = value.get<double>();
    // Checked while still a double, because narrowing a finite value beyond the float range is
    // undefined.
    if (std::isfinite(v) && std::fabs(v) > static_cast<double>(std::numeric_limits<float>::max()))
        wrongNumber(value, "a number within the float range");
    return static_cast<float>(v);
}

std::int32_t numberAsInt32(const json &value) {
    constexpr std::int64_t lo = std::numeric_limits<std::int32_t>::min();
    constexpr std::int64_t hi = std::numeric_limits<std::int32_t>::max();
    if (value.is_number_unsigned()) {
        const std::uint64_t v = value.get<std::uint64_t>();
        // Compared as unsigned: a value above the signed 64-bit range would turn negative if
        // converted first.
        if (v <= static_cast<std::uint64_t>(hi)) return static_cast<std::int32_t>(v);
    } else if (value.is_number_integer()) {
        const std::int64_t v = value.get<std::int64_t>();
        if (v >= lo && v <= hi) return static_cast<std::int32_t>(v);
    } else if (value.is_number_float()) {
        // Truncation comes before the range test, so 2147483647.9 is accepted as 2147483647. A NaN
        // fails both comparisons and is refused.
        const double v = std::trunc(value.get<double>());
        if (v >= static_cast<double>(lo) && v <= static_cast<double>(hi)) return static_cast<std::int32_t>(v);
    } else {
        wrongNumber(value, "a number");
    }
    wrongNumber(value, "a number within the 32-bit integer range");
}

// The fallback covers only a missing member; one that is present but null or of a wrong type
// throws.
float floatOr(const json &object, const char *key, float fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : numberAsFloat(*it);
}

std::int32_t int32Or(const json &object, const char *key, std::int32_t fallback) {
    const auto it = object.find(key);
    return it == object.end() ? fallback : numberAsInt32(*it);
}

} // namespace detail
} // namespace trivance
