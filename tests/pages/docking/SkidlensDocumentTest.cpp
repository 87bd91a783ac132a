/*
 * Tests the functions beneath the depalletizing editor without any widget. Text is parsed into a
 * JSON object, root and template values are read from it with defaults where a value cannot be
 * used, and a template is written back beside keys it does not hold. The other cases cover the
 * choice of the active template, copying calibration between templates, the size check, and the
 * texts and request of the area calibration. The translation environment is registered during
 * static initialization, because GoogleTest wants it before the tests run.
 */
#include "pages/docking/SkidlensAreaCalibration.h"
#include "pages/docking/SkidlensDocument.h"
#include "live/RunState.h"

#include "app/TranslationTestEnvironment.h"

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// The language is zh-CN, so the size check answers with the Chinese source text, its placeholders
// filled in. GoogleTest takes ownership of the environment object, so nothing here deletes it.
const FixtureText kTexts[] = {
    {"标准宽度 %1 超出宽度范围 [%2, %3]", "Standard width %1 outside [%2, %3]", "標準幅 %1 が範囲 [%2, %3] 外"},
};

::testing::Environment *const kEnvironment = ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
    {"skidlens_editor_test", QStringLiteral("skidlens_editor_test"), kTexts,
     static_cast<int>(sizeof(kTexts) / sizeof(kTexts[0])), QStringLiteral("zh-CN"), {}}));

} // namespace

TEST(SkidlensDocument, ValuesOfTheWrongTypeReadAsDefaults) {
    const SkidlensJson doc = parseSkidlensDocument(R"({
        "sort_method": "2", "safety_enabled": 1, "safety_distance": "far", "obstacle_size_threshold": true,
        "templates": {"A": {"fill_rate_thr": "x", "aspect_ratio_thr": null, "length_limit": "300",
                            "width_limit": [true, 5], "standard_size": [100], "key_word": 7, "enable_merge": "yes",
                            "transf": [1, 2, 3], "tool": {"R": [1, "2", 3]}, "target_box_min": [12.7, -12.7, 1e300],
                            "level_height": "high"}},
        "active_template": "A"})");
    const SkidlensRootValues root = readSkidlensRoot(doc);
    // A number inside a string is not converted: "2" reads as the default 0.
    EXPECT_EQ(root.sortMethod, 0);
    // The number 1 does not count as a boolean.
    EXPECT_FALSE(root.safetyEnabled);
    // Defaults are not always zero: this field falls back to 100, the next one to 50.
    EXPECT_EQ(root.safetyDistance, 100);
    EXPECT_EQ(root.obstacleSizeThreshold, 50);
    const SkidlensTemplateValues t = readSkidlensTemplate(doc, QStringLiteral("A"));
    EXPECT_EQ(t.fillRate, 0);
    EXPECT_EQ(t.aspectRatio, 5.1);
    EXPECT_EQ(t.lengthMax, 0);
    // Arrays are judged element by element, so the unusable true becomes 0 while the 5 beside it
    // is kept.
    EXPECT_EQ(t.widthMin, 0);
    EXPECT_EQ(t.widthMax, 5);
    // The order is width, then length; an array that is too short leaves the missing length at 0.
    EXPECT_EQ(t.standardWidth, 100);
    EXPECT_EQ(t.standardLength, 0);
    EXPECT_EQ(t.keyWord, QStringLiteral("bag"));
    EXPECT_FALSE(t.enableMerge);
    // An array where an object holding "R" is expected gives three zeros, not the numbers 1, 2, 3.
    EXPECT_EQ(t.transfR, (std::array<double, 3>{}));
    EXPECT_EQ(t.toolR, (std::array<double, 3>{1, 0, 3}));
    // Fractions are cut toward zero, so -12.7 becomes -12 and not -13. The 1e300 fits no int and
    // ends at 100000.
    EXPECT_EQ(t.boxMin, (std::array<int, 3>{12, -12, 100000}));
    EXPECT_EQ(t.levelHeight, 0);

    // Broken text and roots of another type still yield an object, so a caller can look up keys
    // without checking first.
    for (const char *text : {"", "[1,2]", "not json", "\"text\"", "{\"a\":"})
        EXPECT_TRUE(parseSkidlensDocument(text).is_object()) << text;
    EXPECT_TRUE(parseSkidlensDocument(std::string(5000, '[') + std::string(5000, ']')).empty());
}

TEST(SkidlensDocument, ATemplateNameWithANulIsReadAndWrittenWhole) {
    // The explicit length 3 matters: built from the bare literal, the string would stop at the NUL
    // and become "a", which is another template in this document.
    const std::string withNul("a\0b", 3);
    const SkidlensJson read = parseSkidlensDocument(
        R"({"active_template": "a\u0000b", "templates": {"a": {"fill_rate_thr": 0.1, "keep": 1},
            "a\u0000b": {"fill_rate_thr": 0.7, "level_height": 12, "own": [1]}, "b": 5}})");
    // Both names are tried because a cut at the NUL would mix them up: reading the long name would
    // then give 0.1 instead of 0.7.
    for (const std::string &name : {withNul, std::string("a")}) {
        SCOPED_TRACE(name.size());
        const QString shown = QString::fromStdString(name);
        EXPECT_EQ(shown.size(), int(name.size()));
        const SkidlensTemplateValues values = readSkidlensTemplate(read, shown);
        EXPECT_DOUBLE_EQ(values.fillRate, read["templates"][name]["fill_rate_thr"].get<double>());
        SkidlensJson written = read;
        writeSkidlensTemplate(written, shown, values);
        // Writing a template also makes it the active one, which shows with "a", since the
        // document starts with the other name active.
        EXPECT_EQ(written["active_template"], name);
        EXPECT_EQ(written["templates"].size(), 3u);
        // Every other template exactly as it was; the written one keeps what the editor does not hold.
        for (const auto &[key, entry] : read["templates"].items())
            if (key != name) {
                EXPECT_EQ(written["templates"][key], entry) << key.size();
            }
        // The two skipped keys are held by the values struct and may be rewritten; "keep" and
        // "own" are not, and must survive.
        for (const auto &[key, entry] : read["templates"][name].items())
            if (key != "fill_rate_thr" && key != "level_height") {
                EXPECT_EQ(written["templates"][name][key], entry) << key;
            }
    }
}

TEST(SkidlensDocument, ActiveTemplateFallsBackToTheFirstName) {
    // An unknown active name gives way to the first template in key order, so "Z" becomes "A" even
    // though "B" comes first in the text. With no templates the stored name stands, and a name
    // that is not a string reads as empty.
    const struct {
        const char *doc;
        const char *name;
    } cases[] = {
        {R"({"active_template":"B","templates":{"A":{},"B":{}}})", "B"},
        {R"({"active_template":"Z","templates":{"B":{},"A":{}}})", "A"},
        {R"({"templates":{"B":{}}})", "B"},
        {R"({"active_template":"Z","templates":{}})", "Z"},
        {R"({"active_template":"Z"})", "Z"},
        {R"({"active_template":3,"templates":[1]})", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(resolvedActiveTemplate(parseSkidlensDocument(c.doc)), QString::fromUtf8(c.name)) << c.doc;
}

TEST(SkidlensDocument, CopyingCalibrationSkipsNonObjects) {
    SkidlensJson doc = parseSkidlensDocument(R"({"templates":{
        "A":{"transf":{"R":[1,2,3]},"offset":[4,5,6],"target_box_min":[1,1,1],"key_word":"box"},
        "B":{"key_word":"bag","tool":{"R":[9,9,9]}},
        "C":"not a template"}})");
    // Only B counts as changed: A is the source and C is not an object.
    EXPECT_EQ(copyTemplateCalibrationToOthers(doc, QStringLiteral("A")), 1);
    EXPECT_EQ(doc["templates"]["B"]["transf"]["R"], SkidlensJson::array({1, 2, 3}));
    EXPECT_EQ(doc["templates"]["B"]["offset"], SkidlensJson::array({4, 5, 6}));
    EXPECT_EQ(doc["templates"]["B"]["key_word"], "bag");
    EXPECT_EQ(doc["templates"]["B"]["tool"]["R"], SkidlensJson::array({9, 9, 9})); // A has no tool to copy
    EXPECT_EQ(doc["templates"]["C"], "not a template");
    // An unknown or empty source name changes nothing and returns 0.
    EXPECT_EQ(copyTemplateCalibrationToOthers(doc, QStringLiteral("missing")), 0);
    EXPECT_EQ(copyTemplateCalibrationToOthers(doc, QString()), 0);
}

TEST(SkidlensDocument, SizeFaultsUseGeneralNumbers) {
    SkidlensTemplateValues v;
    v.widthMin = 100;
    v.widthMax = 200;
    v.standardWidth = 0;
    v.lengthMin = 1000.5;
    v.lengthMax = 1234567;
    v.standardLength = 2000000;
    // Numbers are shown with six significant digits, so 2000000 becomes 2e+06 and 1234567 becomes
    // 1.23457e+06, while 1000.5 stays as it is.
    EXPECT_EQ(skidlensSizeFaults(v), (QStringList{"标准宽度 0 超出宽度范围 [100, 200]",
                                                  "标准长度 2e+06 超出长度范围 [1000.5, 1.23457e+06]"}));
    // A maximum of 0 switches the range check off; otherwise [100, 0] would reject every standard
    // width.
    v.widthMax = 0;
    v.lengthMax = 0;
    EXPECT_TRUE(skidlensSizeFaults(v).isEmpty());
}

TEST(SkidlensAreaCalibration, TextsRequestAndTrigger) {
    EXPECT_TRUE(skidlensAreaCalibrationErrorText(9, "x").startsWith("垛堆位置过于靠近视野边缘"));
    EXPECT_TRUE(skidlensAreaCalibrationCodeAsksUser(9));
    EXPECT_FALSE(skidlensAreaCalibrationCodeAsksUser(5));
    EXPECT_EQ(skidlensAreaCalibrationErrorText(5, "algorithm not enabled"),
              QStringLiteral("拆垛算法区域标定失败（错误码 5）：算法未启用"));
    // The template name is trimmed before it goes into the trigger text.
    EXPECT_EQ(skidlensTriggerParamText(QStringLiteral("  A ")), R"({"active_template":"A","save":false})");

    AlgorithmRunFlags flags;
    flags.intervalMs.insert(5, 1000);
    // The types go in as 5, 1, 3 and must come out ascending. Type 1 alone is enabled and
    // trigger-only; the interval recorded for 5 does not enable it.
    const auto request = areaCalibrationRequest("{\"a\":1}", exclusiveAlgorithmSwitches(1, {5, 1, 3}, flags));
    ASSERT_EQ(request.params.size(), 1u);
    EXPECT_EQ(request.params[0].algorithm_type, 1);
    EXPECT_EQ(request.params[0].param_json, "{\"a\":1}");
    ASSERT_EQ(request.switches.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const auto &s = request.switches[i];
        EXPECT_EQ(s.algorithm_type, (std::array<int, 3>{1, 3, 5})[i]);
        EXPECT_EQ(s.enable, s.algorithm_type == 1);
        EXPECT_EQ(s.trigger_only, s.algorithm_type == 1);
    }
}
