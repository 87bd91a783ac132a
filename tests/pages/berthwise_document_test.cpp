// The docking parameter document: transient keys, the translation common.t, the P3D reference height and the split
// of a pose into rotation and translation, as tables.
#include "pages/docking/BerthwiseDocument.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

using namespace rq6ui;
using nlohmann::json;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Comparing parsed values keeps key order and spacing out of the checks. Empty text makes the
// parse throw, so a writer that returns nothing unexpectedly fails its test here.
json parsed(const QByteArray &text) { return json::parse(text.toStdString()); }

} // namespace

// The rows fix three rules. An extrinsic_calibration object emptied by the removal disappears, but
// stays if another key such as operator remains. Sections of an unexpected type pass through
// unchanged. The largest unsigned 64-bit integer must survive exactly, which a trip through double
// would not allow.
TEST(BerthwiseDocument, SanitiseRemovesOnlyTheTransientKeys) {
    struct Case {
        const char *in;
        const char *out; // nullptr: empty text
    } cases[] = {
        {R"({"save":1,"common":{"R":[1],"t":[1,2,3],"x":"对接"},"k":18446744073709551615})",
         R"({"common":{"t":[1,2,3],"x":"对接"},"k":18446744073709551615})"},
        {R"({"extrinsic_calibration":{"reference_forward_mm":1,"reference_vertical_mm":2}})", "{}"},
        {R"({"extrinsic_calibration":{"reference_forward_mm":1,"operator":"张"}})",
         R"({"extrinsic_calibration":{"operator":"张"}})"},
        {R"({"common":5,"extrinsic_calibration":[1]})", R"({"common":5,"extrinsic_calibration":[1]})"},
        {"[1,2]", nullptr},
        {"not json", nullptr},
        {"", nullptr},
    };
    for (const Case &c : cases) {
        const QByteArray out = sanitizeBerthwiseParams(c.in);
        if (!c.out) {
            EXPECT_TRUE(out.isEmpty()) << c.in;
            continue;
        }
        EXPECT_EQ(parsed(out), json::parse(c.out)) << c.in;
        // An empty object is written as {} with no line break, so it is exempt from the
        // indentation check.
        EXPECT_TRUE(out.contains("\n  ") || out == "{}") << "indented by two: " << out.toStdString();
    }
    // Non-ASCII text stays raw UTF-8.
    EXPECT_TRUE(sanitizeBerthwiseParams(R"({"a":"对接"})").contains("对接"));
}

// The array needs at least three entries and later ones are ignored, so [1,2,true,9] gives 1, 2, 1
// with the boolean read as a number. A string is refused, and so is 1e39, which is finite as a
// double but beyond the float range.
TEST(BerthwiseDocument, TranslationIsReadOnlyFromThreeFiniteNumbers) {
    struct Case {
        const char *doc;
        std::optional<std::array<float, 3>> t;
    } cases[] = {
        {R"({"common":{"t":[10,20,30]}})", std::array<float, 3>{10, 20, 30}},
        {R"({"common":{"t":[1,2,true,9]}})", std::array<float, 3>{1, 2, 1}},
        {R"({"common":{"t":[1,2]}})", std::nullopt},
        {R"({"common":{"t":[1,2,"3"]}})", std::nullopt},
        {R"({"common":{"t":[1,2,1e39]}})", std::nullopt},
        {R"({"common":{"t":{"0":1}}})", std::nullopt},
        {R"({"common":[1,2,3]})", std::nullopt},
        {R"({"t":[1,2,3]})", std::nullopt},
        {"garbage", std::nullopt},
    };
    for (const Case &c : cases) {
        // No row contains -7, so finding it afterwards proves that a failed read leaves the
        // caller's array untouched.
        std::array<float, 3> t{-7, -7, -7};
        EXPECT_EQ(readBerthwiseTranslation(c.doc, t), c.t.has_value()) << c.doc;
        EXPECT_EQ(t, c.t.value_or(std::array<float, 3>{-7, -7, -7})) << c.doc;
    }
}

TEST(BerthwiseDocument, WritingTheTranslationDropsRAndKeepsTheRest) {
    const QByteArray doc = writeBerthwiseTranslation(R"({"common":{"R":[1],"min_z":300},"x":null})", {0.1f, 2, -3});
    const json j = parsed(doc);
    EXPECT_FALSE(j["common"].contains("R"));
    EXPECT_EQ(j["common"]["min_z"], 300);
    EXPECT_TRUE(j["x"].is_null());
    // The float's own digits, widened: 0.1f is not 0.1.
    EXPECT_EQ(j["common"]["t"][0].get<double>(), double(0.1f));
    EXPECT_NE(j["common"]["t"][0].get<double>(), 0.1);
    // A common that is not an object is replaced by a new one here, whereas sanitising leaves the
    // same value alone.
    EXPECT_EQ(parsed(writeBerthwiseTranslation(R"({"common":5})", {1, 2, 3})),
              json::parse(R"({"common":{"t":[1.0,2.0,3.0]}})"));
    // JSON has no NaN or infinity, so one bad component refuses the whole write, and empty text is
    // the failure signal.
    EXPECT_TRUE(writeBerthwiseTranslation(R"({"common":{}})", {1, kNaN, 3}).isEmpty());
    EXPECT_TRUE(writeBerthwiseTranslation(R"({"common":{}})", {1, 2, kInf}).isEmpty());
    EXPECT_TRUE(writeBerthwiseTranslation("[]", {1, 2, 3}).isEmpty());
}

// Heights round to the nearest integer with halves going away from zero: 812.5 gives 813 and
// -812.5 gives -813. A p3d that is not an object is replaced, while a missing or non-string
// pipeline refuses the write.
TEST(BerthwiseDocument, GroundHeightOnlyForTheP3dPipeline) {
    struct Case {
        const char *doc;
        double height;
        std::optional<long long> written;
    } cases[] = {
        {R"({"pipeline":"p3d"})", 812.5, 813},
        {R"({"pipeline":"p3d","p3d":7})", -812.5, -813},
        {R"({"pipeline":"p3d","p3d":{"keep":1}})", 10.49, 10},
        {R"({"pipeline":"ai"})", 10, std::nullopt},
        {R"({})", 10, std::nullopt},
        {R"({"pipeline":3})", 10, std::nullopt},
        {R"({"pipeline":"p3d"})", std::numeric_limits<double>::quiet_NaN(), std::nullopt},
    };
    for (const Case &c : cases) {
        const QByteArray out = writeBerthwiseGroundY(c.doc, c.height);
        // This has to stop the test on a mismatch, because the parse below would throw on empty
        // text.
        ASSERT_EQ(!out.isEmpty(), c.written.has_value()) << c.doc;
        if (c.written) {
            EXPECT_EQ(parsed(out)["p3d"]["ground_y"].get<long long>(), *c.written) << c.doc;
        }
    }
    EXPECT_EQ(parsed(writeBerthwiseGroundY(R"({"pipeline":"p3d","p3d":{"keep":1}})", 1))["p3d"]["keep"], 1);
}

TEST(BerthwiseDocument, PoseSplitAndJoin) {
    // The split zeroes the first three entries instead of removing them, so the pose keeps six
    // values and a seventh is dropped. Failure shows as an empty pose, since a zero translation
    // can also be genuine.
    struct Split {
        std::vector<float> pose;
        std::vector<float> rotation;
        std::array<float, 3> t;
    } splits[] = {
        {{5, 6, 7, 10, 20, 30}, {0, 0, 0, 10, 20, 30}, {5, 6, 7}},
        {{5, 6, 7, 10, 20, 30, 99}, {0, 0, 0, 10, 20, 30}, {5, 6, 7}},
        {{5, 6, 7, 10, 20}, {}, {0, 0, 0}},
        {{5, kNaN, 7, 10, 20, 30}, {}, {0, 0, 0}},
        {{}, {}, {0, 0, 0}},
    };
    for (const Split &s : splits) {
        const ExtrinsicSplit out = splitExtrinsicTranslation(s.pose);
        EXPECT_EQ(out.pose, s.rotation);
        EXPECT_EQ(out.translation, s.t);
    }
    // An empty pose counts as zero rotation and is accepted, but five entries are refused. The old
    // 9, 9, 9 is overwritten, and a non-finite value in either input gives an empty result.
    struct Join {
        std::vector<float> pose;
        std::array<float, 3> t;
        std::vector<float> out;
    } joins[] = {
        {{}, {1, 2, 3}, {1, 2, 3, 0, 0, 0}},
        {{9, 9, 9, 10, 20, 30}, {1, 2, 3}, {1, 2, 3, 10, 20, 30}},
        {{9, 9, 9, 10, 20}, {1, 2, 3}, {}},
        {{9, 9, 9, 10, kInf, 30}, {1, 2, 3}, {}},
        {{}, {1, kNaN, 3}, {}},
    };
    for (const Join &j : joins) EXPECT_EQ(replaceExtrinsicTranslation(j.pose, j.t), j.out);
}
