/*
 * Pins down how JSON from outside is parsed, nested and written back. One table feeds the same
 * text to both forms of parseJson, which must agree on acceptance, and the form with an error
 * string must also explain each refusal. The second test varies the depth limit and compares
 * nesting counted on text with nesting counted on the parsed value.
 */
#include "outside/OutsideJson.h"

#include <gtest/gtest.h>

#include <string>

using namespace rq6outside;
using nlohmann::json;

namespace {

// nested(3) gives [[[]]]. Zero levels give an empty text, which is no JSON value, so a caller that
// wants depth 0 has to pass a scalar.
std::string nested(int levels, char open = '[', char close = ']') {
    return std::string(std::size_t(levels), open) + std::string(std::size_t(levels), close);
}

// The innermost object needs a value to be valid JSON, hence the 1: two levels give {"a":{"a":1}}.
std::string nestedObjects(int levels) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "{\"a\":";
    text += "1";
    return text + std::string(std::size_t(levels), '}');
}

} // namespace

TEST(OutsideJson, RefusesWhatWouldCrashOrMislead) {
    struct Case {
        const char *name;
        std::string text;
        bool parses;
    };
    // The two NUL rows pass an explicit length, 10 and 7 bytes, because a string built from a bare
    // literal would end at the NUL and never carry it to the parser.
    const Case cases[] = {
        {"plain object", R"({"a": [1, 2, {"b": null}]})", true},
        {"128 levels", nested(128), true},
        {"129 levels", nested(129), false},
        {"200 KB of brackets", std::string(200 * 1024, '['), false},
        {"nested objects past the limit", nestedObjects(129), false},
        {"nested objects at the limit", nestedObjects(128), true},
        {"brackets inside strings do not count", "[\"" + std::string(1000, '[') + "\"]", true},
        {"an escaped quote keeps the string open", "[\"\\\"" + std::string(1000, '{') + "\"]", true},
        {"NUL after the value", std::string("{}\0{\"x\":1}", 10), false},
        {"NUL inside a string", std::string("[\"a\0b\"]", 7), false},
        {"trailing content", "{} {}", false},
        {"comment", "{} // note", false},
        {"empty", "", false},
        {"closing brackets first do not buy depth", "]]]]" + nested(129), false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from a non-empty text shows that a successful parse clears the error rather
        // than leaving the old one standing.
        std::string error = "stale";
        const json quiet = parseJson(c.text);
        const json loud = parseJson(c.text, error);
        EXPECT_EQ(!quiet.is_discarded(), c.parses);
        EXPECT_EQ(!loud.is_discarded(), c.parses);
        EXPECT_EQ(error.empty(), c.parses) << error;
        if (!c.parses) {
            EXPECT_EQ(error.rfind("[json.exception.", 0), 0u) << error;
        }
    }
}

TEST(OutsideJson, LimitIsAParameterAndNestingIsCountedAlike) {
    EXPECT_TRUE(parseJson(nested(5), 5).is_array());
    EXPECT_TRUE(parseJson(nested(6), 5).is_discarded());
    for (int levels : {0, 1, 7, 128}) {
        const std::string text = levels == 0 ? "3" : nested(levels);
        // A scalar counts as depth 0 and each bracket pair adds one; both counters must give the
        // same number for the same document.
        EXPECT_EQ(textNesting(text), levels);
        EXPECT_EQ(valueNesting(parseJson(text)), levels);
    }
    // A written value reads back as the same value, invalid UTF-8 replaced rather than thrown on.
    const json value = json::parse(R"({"名":[1.5,"x",{"k":[true,null]}]})");
    EXPECT_EQ(parseJson(writeJson(value, 2)), value);
    EXPECT_TRUE(parseJson(writeJson(json(std::string("\xff\xfe")))).is_string());
}
