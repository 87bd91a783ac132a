/*
 * Checks the JSON functions behind a parameter run without a dialog or a center. Typed text
 * becomes a JSON value, the recursive walk puts that value under each matching key and notes the
 * pointers, and the counting functions walk the same way to look at a document without changing
 * it. Both rest on one notion of equivalent values, which decides whether something still needs
 * changing. The last test covers what happens around the writes: the layout of the backup document
 * and the grouping of changes by center.
 */
#include "batch/ParameterRuns.h"

#include <gtest/gtest.h>

using namespace rq6batch;
using json = nlohmann::json;

namespace {
std::string str(const QString &s) {
    return s.toStdString();
}
} // namespace

// Text that is valid JSON becomes that value; anything else is taken as a plain string. So "  3  "
// is the integer 3, because JSON ignores the space around it, while " A 01 " does not parse and
// keeps its spaces. Empty input is the empty string, and a comment makes the text a string too.
TEST(ParameterReplace, ReplacementValuesTable) {
    struct Case {
        QString text;
        std::string valueText;
        std::string kind;
    };
    const Case cases[] = {
        {"3", "3", "整数"},
        {"3.50", "3.5", "小数"},
        {"true", "true", "布尔值"},
        {"null", "null", "null"},
        {"[1,2]", "[1,2]", "数组"},
        {"\"A01\"", "\"A01\"", "字符串"},
        {"A01", "\"A01\"", "字符串"},
        {"\"\"", "\"\"", "字符串"},
        {"", "\"\"", "字符串"},
        {"  3  ", "3", "整数"},
        {" A 01 ", "\" A 01 \"", "字符串"},
        {"{\"a\":\"量\"}", "{\"a\":\"量\"}", "对象"},
        {"1 2", "\"1 2\"", "字符串"},
        {"// x\n1", "\"// x\\n1\"", "字符串"},
    };
    for (const auto &c : cases) {
        json value;
        QString valueText;
        parseReplacementValue(c.text, value, valueText);
        EXPECT_EQ(str(valueText), c.valueText) << str(c.text);
        EXPECT_EQ(str(replacementKindName(value)), c.kind) << str(c.text);
    }
}

TEST(ParameterReplace, PointerTokensAndEquivalence) {
    EXPECT_EQ(str(escapePointerToken("a/b")), "a~1b");
    EXPECT_EQ(str(escapePointerToken("~x")), "~0x");
    // Shows why ~ must be escaped before /. The other order would first turn "~/" into "~~1" and
    // then into "~0~01", which points to a different key.
    EXPECT_EQ(str(escapePointerToken("~/")), "~0~1");
    struct Case {
        const char *a;
        const char *b;
        bool equivalent;
    };
    // Numbers compare with a tolerance that grows with their size: 0.5 is ignored at 1000000, yet
    // 0.00001 counts at 1. The order of object members does not matter, the order of array
    // elements does. The pair 18446744073709551615 and -1 has the same 64 bits, so a careless cast
    // between signed and unsigned would call them equal.
    const Case cases[] = {
        {"3.0", "3", true},
        {"1", "1.0000001", true},
        {"1000000", "1000000.5", true},
        {"1", "1.00001", false},
        {"\"3\"", "3", false},
        {"true", "1", false},
        {"[1,2]", "[1.0,2]", true},
        {"[1,2]", "[2,1]", false},
        {"{\"a\":1,\"b\":2}", "{\"b\":2,\"a\":1.0}", true},
        {"{\"a\":1}", "{\"a\":1,\"b\":2}", false},
        {"null", "null", true},
        {"18446744073709551615", "-1", false},
        {"5", "5", true},
        {"\"x\"", "\"x\"", true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(jsonValuesEquivalent(json::parse(c.a), json::parse(c.b)), c.equivalent) << c.a << " ~ " << c.b;
    // Only a complete object or array is accepted: a scalar, text after the closing bracket or a
    // comment each makes the parse fail.
    json v;
    EXPECT_TRUE(parseJsonContainer("[1]", v));
    EXPECT_TRUE(parseJsonContainer("{}", v));
    EXPECT_FALSE(parseJsonContainer("\"s\"", v));
    EXPECT_FALSE(parseJsonContainer("3", v));
    EXPECT_FALSE(parseJsonContainer("{} x", v));
    EXPECT_FALSE(parseJsonContainer("{/*c*/}", v));
}

TEST(ParameterReplace, RecursiveReplacementTable) {
    struct Case {
        const char *document;
        const char *key;
        const char *replacement;
        const char *expected; // compact document after the walk
        std::vector<std::string> pointers;
    };
    // The first row shows that a replaced value is not entered: the inner k goes away with the
    // outer one, giving one match. A value that is already equivalent is neither counted nor
    // rewritten, so 3.0 stays 3.0 when 3 is asked for, but the string "3" is replaced. Keys are
    // compared with case.
    const Case cases[] = {
        {R"({"k":{"k":1}})", "k", "2", R"({"k":2})", {"/k"}},
        {R"({"k":2,"x":{"k":1}})", "k", "2", R"({"k":2,"x":{"k":2}})", {"/x/k"}},
        {R"({"a":[{"k":1},{"k":2}]})", "k", "5", R"({"a":[{"k":5},{"k":5}]})", {"/a/0/k", "/a/1/k"}},
        {R"({"a/b":{"~x":1}})", "~x", "true", R"({"a/b":{"~x":true}})", {"/a~1b/~0x"}},
        {R"({"k":3.0})", "k", "3", R"({"k":3.0})", {}},
        {R"({"k":"3"})", "k", "3", R"({"k":3})", {"/k"}},
        {R"([{"K":1}])", "k", "3", R"([{"K":1}])", {}},
    };
    for (const auto &c : cases) {
        json document = json::parse(c.document);
        int count = 0;
        std::vector<ParameterMatch> matches;
        replaceKeyRecursive(document, c.key, json::parse(c.replacement), QString(), count, &matches);
        // Both sides are in compact form, so the comparison also catches a number whose spelling
        // changed, such as 3.0 turned into 3.
        EXPECT_EQ(compactJson(document), json::parse(c.expected).dump()) << c.document;
        EXPECT_EQ(count, int(c.pointers.size())) << c.document;
        ASSERT_EQ(matches.size(), c.pointers.size()) << c.document;
        for (std::size_t i = 0; i < matches.size(); ++i) {
            EXPECT_EQ(str(matches[i].pointer), c.pointers[i]);
            EXPECT_EQ(str(matches[i].newValue), json::parse(c.replacement).dump());
        }
    }
    // Written b, a: comes out a first, indented by two spaces.
    json ordered = json::parse(R"({"b":1,"a":{"k":0}})");
    int count = 0;
    // The match list is optional; with a null pointer the walk still replaces and counts.
    replaceKeyRecursive(ordered, "k", 1, QString(), count, nullptr);
    EXPECT_EQ(indentedJson(ordered), "{\n  \"a\": {\n    \"k\": 1\n  },\n  \"b\": 1\n}");
    // 300 matches: all counted, 250 listed.
    json many = json::array();
    for (int i = 0; i < 300; ++i) many.push_back({{"k", i}});
    std::vector<ParameterMatch> matches;
    count = 0;
    replaceKeyRecursive(many, "k", -1, QString(), count, &matches);
    EXPECT_EQ(count, 300);
    EXPECT_EQ(matches.size(), 250u);
    // The list keeps the first 250 matches in document order, so its last entry is element 249.
    EXPECT_EQ(str(matches.back().pointer), "/249/k");
}

// Four keys are found: /k, /x/0/k, /x/1/k and /y/k. The k inside the first one is not, because the
// walk does not enter a matched value. Unlike the replacement, the count includes values that are
// already equivalent to 5; those are 5.0000001 and 5, but not the string "5" or the object.
TEST(ParameterReplace, KeyOccurrencesWalkLikeTheReplacement) {
    const json document = json::parse(R"({"k":{"k":9},"x":[{"k":5.0000001},{"k":"5"}],"y":{"k":5}})");
    int count = 0;
    int equivalent = 0;
    countKeyOccurrences(document, "k", 5, count, equivalent);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(equivalent, 2);
    std::vector<std::pair<std::string, json>> found;
    // The empty prefix stands for the document root, so the pointers start with a single slash.
    collectKeyOccurrences(document, "k", "", found);
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[0].first, "/k");
    EXPECT_EQ(found[0].second, json::parse(R"({"k":9})"));
    EXPECT_EQ(found[1].first, "/x/0/k");
    EXPECT_EQ(found[3].first, "/y/k");
}

TEST(ParameterReplace, BackupDocumentAndSplitByCenter) {
    ParameterChange c;
    c.targetIndex = 4;
    c.centerLabel = "10.0.0.5";
    c.centerHost = "10.0.0.5";
    c.virtualCameraId = "vc_1";
    c.virtualCameraName = "相机一";
    c.cameraHost = "10.0.0.5";
    c.cameraPort = 6001;
    c.algorithmType = 5;
    c.matchCount = 2;
    c.originalJson = "{ \"k\" : 1 }";
    c.updatedJson = "{\n  \"k\": 2\n}";
    ParameterReplacement request;
    request.key = "k";
    request.value = 2;
    request.valueText = "2";
    request.algorithmType = 5;
    const json backup = parameterBackupDocument({c}, request, "2026-12-14T15:00:00.000");
    const std::string text = indentedJson(backup);
    std::vector<std::size_t> at;
    // The first pattern runs on into "changes" to pin down the top-level algorithm_type, so that
    // the same name inside a change could not stand in for it.
    for (const char *member : {"\"algorithm_type\": 5,\n  \"changes\"", "\"changes\"", "\"created_at\"", "\"key\"",
                               "\"kind\"", "\"replacement\"", "\"schema\""})
        at.push_back(text.find(member));
    // Checked before the order, because npos is the largest size_t: a missing last member would
    // still count as sorted.
    for (std::size_t i = 0; i < at.size(); ++i) ASSERT_NE(at[i], std::string::npos) << i;
    EXPECT_TRUE(std::is_sorted(at.begin(), at.end()));
    const json &change = backup["changes"][0];
    EXPECT_EQ(change["original_json"], "{ \"k\" : 1 }");
    EXPECT_EQ(change["virtual_camera_name"], "相机一");
    // The port is written as an unsigned number even though this change never sets one.
    EXPECT_TRUE(change["center_port"].is_number_unsigned());
    EXPECT_EQ(backup["replacement"], 2);
    EXPECT_NE(text.find("相机一"), std::string::npos); // not escaped
    EXPECT_NE(text.back(), '\n');

    // Three copies with target indexes 4, 7 and 4. The split numbers the centers anew in order of
    // first appearance, so 4 becomes 0 and 7 becomes 1, and the items get 0, 1, 0. The new index
    // refers to the targets list, no longer to the rows of the scan.
    std::vector<ParameterChange> preview(3, c);
    preview[1].targetIndex = 7;
    preview[1].centerLabel = "b";
    std::vector<ParameterChange> items;
    std::vector<BatchTarget> targets;
    splitChangesByCenter(preview, items, targets);
    ASSERT_EQ(targets.size(), 2u);
    EXPECT_EQ(str(targets[1].label), "b");
    EXPECT_EQ(items[0].targetIndex, 0);
    EXPECT_EQ(items[1].targetIndex, 1);
    EXPECT_EQ(items[2].targetIndex, 0);
}
