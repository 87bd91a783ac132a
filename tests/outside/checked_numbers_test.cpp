#include "outside/CheckedNumbers.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace rq6outside;
using nlohmann::json;

TEST(CheckedNumbers, DoublesIntoIntegers) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        std::optional<int> asInt;
        std::optional<std::uint64_t> asUint64;
    };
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
    for (const Case &c : {Case{"small", 7}, {"fraction", -3}, {"big", 100}, {"huge", 100}, {"negative", 100},
                          {"float", 100}, {"text", 100}, {"flag", 100}, {"null", 100}, {"absent", 100}}) {
        EXPECT_EQ(intMemberOr(object, c.key, 100), c.expected) << c.key;
    }
    EXPECT_EQ(intMemberOr(json::array({1}), "small", 9), 9);
}
