/*
 * Checks conversions that turn doubles and JSON values into narrower numbers without ever leaving
 * the target's range. Three policies are told apart: truncating toward zero and refusing what does
 * not fit, clamping finite values to a range, and accepting whole numbers only. Refusal is an
 * empty optional, or the caller's fallback for JSON members. The last part covers the sink that is
 * told about dropped values and the short text used to describe them.
 */
#include "outside/CheckedNumbers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace rq6outside;
using nlohmann::json;

TEST(CheckedNumbers, DoublesIntoIntegers) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::optional<int> asInt;
        std::optional<std::uint64_t> asUint64;
    };
    // The rows sit on both sides of each limit. -0.9 truncates to 0 and so fits even the unsigned
    // type, while -1.0 does not. 2147483648 is 2^31, one past the largest int.
    // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64; the next row is 2^64
    // itself.
    const Case cases[] = {
        {0.0, 0, 0u},
        {-0.9, 0, 0u},
        {41.99, 41, 41u},
        {-1.0, -1, std::nullopt},
        {2147483647.0, 2147483647, 2147483647u},
        {2147483648.0, std::nullopt, 2147483648u},
        {-2147483648.0, std::numeric_limits<int>::min(), std::nullopt},
        {-2147483649.0, std::nullopt, std::nullopt},
        {18446744073709549568.0, std::nullopt, 18446744073709549568u},
        {18446744073709551616.0, std::nullopt, std::nullopt},
        {1e300, std::nullopt, std::nullopt},
        {inf, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(intOf(c.value), c.asInt);
        EXPECT_EQ(uint64Of(c.value), c.asUint64);
    }
    // The literal cannot be held exactly and rounds up to 2^63. Its negative counterpart, -2^63,
    // is exact and is the lowest valid value, so the two limits are not symmetric.
    EXPECT_FALSE(int64Of(9223372036854775807.0).has_value()) << "2^63 is past the range";
    EXPECT_EQ(int64Of(-9223372036854775808.0), std::numeric_limits<std::int64_t>::min());
}

TEST(CheckedNumbers, JsonMembersIntoInt) {
    const json object = json::parse(R"({"small": 7, "fraction": -3.7, "big": 2147483648, "huge": 18446744073709551615,
                                        "negative": -2147483649, "float": 1e30, "text": "5", "flag": true,
                                        "null": null})");
    struct Case {
        const char *key;
        int expected;
    };
    // -3.7 truncates to -3. The fallback of 100 stands for an absent key, a wrong type and a
    // number beyond int alike; text "5" is not parsed and true is not taken as 1.
    for (const Case &c : {Case{"small", 7}, {"fraction", -3}, {"big", 100}, {"huge", 100}, {"negative", 100},
                          {"float", 100}, {"text", 100}, {"flag", 100}, {"null", 100}, {"absent", 100}}) {
        EXPECT_EQ(intMemberOr(object, c.key, 100), c.expected) << c.key;
    }
    // An array has no members to look up by name; it gives the fallback and does not throw.
    EXPECT_EQ(intMemberOr(json::array({1}), "small", 9), 9);
}

TEST(CheckedNumbers, NarrowedToARange) {
    const double inf = std::numeric_limits<double>::infinity();
    const double fmax = std::numeric_limits<float>::max();
    struct Case {
        double value;
        std::optional<int> colour;   // clamped to 0..255
        std::optional<float> asFloat; // refused beyond the float range
        std::optional<float> heldFloat;
    };
    // The largest float is about 3.4e38. At 1e39 floatOf refuses while clampedFloatOf holds the
    // value at that maximum. Infinities and NaN are refused by all of them, the clamping ones
    // included.
    const Case cases[] = {
        {0.0, 0, 0.0f, 0.0f},
        {255.9, 255, 255.9f, 255.9f},
        {-5.0, 0, -5.0f, -5.0f},
        {300.0, 255, 300.0f, 300.0f},
        {1e10, 255, 1e10f, 1e10f},
        {-3e38, 0, -3e38f, -3e38f},
        {fmax, 255, float(fmax), float(fmax)},
        {1e39, 255, std::nullopt, float(fmax)},
        {-1e300, 0, std::nullopt, -float(fmax)},
        {inf, std::nullopt, std::nullopt, std::nullopt},
        {-inf, std::nullopt, std::nullopt, std::nullopt},
        {std::nan(""), std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(clampedIntOf(c.value, 0, 255), c.colour);
        EXPECT_EQ(floatOf(c.value), c.asFloat);
        EXPECT_EQ(clampedFloatOf(c.value), c.heldFloat);
        // In this table `heldFloat` is empty exactly for the values that are not finite, so it
        // also tells which answer clampedOf owes.
        if (c.heldFloat) {
            EXPECT_EQ(clampedOf(c.value, -1.0, 1.0), std::clamp(c.value, -1.0, 1.0));
        } else {
            EXPECT_FALSE(clampedOf(c.value, -1.0, 1.0).has_value());
        }
    }
    // The clamp has to happen while the value is still a double, since converting 1e300 to int is
    // undefined in C++.
    EXPECT_EQ(clampedIntOf(1e300, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()),
              std::numeric_limits<int>::max());

    const json values = json::parse(R"([300, -5, 255.9, 18446744073709551615, -9223372036854775808, 1e300, "7", true,
                                        null, [1]])");
    // One entry for each element of `values`, in the same order. Integers beyond int at either end
    // clamp like any other number; text, true, null and an array are refused.
    const std::optional<int> colours[] = {255, 0, 255, 255, 0, 255, std::nullopt, std::nullopt, std::nullopt,
                                          std::nullopt};
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(clampedIntOf(values[i], 0, 255), colours[i]) << values[i].dump();
        // The first five are numbers within the float range; the sixth, 1e300, is too large, and
        // the rest are not numbers.
        EXPECT_EQ(floatOf(values[i]).has_value(), i < 5) << values[i].dump();
    }
}

namespace {
// recordLine is a plain function with no state of its own, so the lines collect here and the test
// clears them first.
std::vector<std::string> loggedLines;
void recordLine(const std::string &line) { loggedLines.push_back(line); }
} // namespace

TEST(CheckedNumbers, DroppedValuesGoToTheInstalledSink) {
    loggedLines.clear();
    logDroppedValue("before any sink");
    // The sink holds for the whole process, so it is taken out again with nullptr. Lines logged
    // without one vanish quietly, which is why only the middle call is recorded.
    setDroppedValueSink(&recordLine);
    logDroppedValue("slot A: colour 300 held at 255");
    setDroppedValueSink(nullptr);
    logDroppedValue("after");
    EXPECT_EQ(loggedLines, std::vector<std::string>{"slot A: colour 300 held at 255"});
    EXPECT_EQ(valueText(json(1e10)), "10000000000.0");
    EXPECT_EQ(valueText(json::parse(R"({"a":[1,2]})")), "an object");
    // Long values are cut: 200 letters come out as 83 characters, which keeps a log line short
    // whatever the input holds.
    EXPECT_EQ(valueText(json(std::string(200, 'x'))).size(), 83u);
}

TEST(CheckedNumbers, WholeNumbersWithOrWithoutAFractionPart) {
    const json values = json::parse(R"([2, 2.0, -3.0, 2.5, -0.5, 2147483648.0, 1e300, "2", true, null])");
    // Unlike intOf, which would make 2.5 into 2, a fraction is refused here, while 2.0 counts as
    // the whole number 2. 2^31, 1e300 and whatever is not a number are refused too.
    const std::optional<int> expected[] = {2, 2, -3, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
                                           std::nullopt, std::nullopt, std::nullopt};
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(wholeIntOf(values[i]), expected[i]) << values[i].dump();
}
