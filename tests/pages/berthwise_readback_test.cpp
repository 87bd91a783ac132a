// What the docking calibration deploys and how its readback is proven.

#include "client/GrpcTypes.h"
#include "pages/docking/BerthwiseReadback.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;
using namespace rq6ui;
namespace gt = algPlatform::GrpcTypes;

// The second argument counts quarter turns about Z and wraps modulo 4. The rotation is conjugated
// by that turn while the translation stays put, and a matrix that is no rotation yields zeros
// instead of a result.
TEST(BerthwiseReadback, MountOrientationConjugatesTheRotationOnly) {
    // Three unequal, nonzero angles keep the couplings below away from zero. With a turn about Z
    // alone, the sign check on (0, 2) would compare 0 with -0 and pass even if nothing were
    // flipped.
    const Transform4 turned = poseToTransform({10.f, 20.f, 30.f, 5.f, -12.f, 40.f}, false);
    // −1 is 270°: the same as 3.
    const Transform4 minusOne = applyMountOrientation(turned, -1);
    const Transform4 three = applyMountOrientation(turned, 3);
    // This compares element by element without a tolerance, so both counts must lead to the same
    // arithmetic.
    EXPECT_EQ(minusOne.m, three.m);
    EXPECT_EQ(applyMountOrientation(turned, 4).m, turned.m);
    const Transform4 half = applyMountOrientation(turned, 2);
    // Column 3 is the translation, here 10, 20, 30. Conjugating the whole 4x4 matrix by the half
    // turn would give -10, -20, 30 instead.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(half(i, 3), turned(i, 3));
    // Z(180)ᵀ R Z(180) flips the signs of the off-diagonal x/y–z couplings.
    EXPECT_DOUBLE_EQ(half(0, 2), -turned(0, 2));
    EXPECT_DOUBLE_EQ(half(2, 2), turned(2, 2));

    // With 0.5 at (0, 1) the second column becomes (0.5, 1, 0), which is neither of unit length
    // nor perpendicular to the first, so the matrix is no longer a rotation.
    Transform4 sheared = identityTransform();
    sheared(0, 1) = 0.5;
    const Transform4 zeros = applyMountOrientation(sheared, 1);
    // The refusal is a zero matrix rather than the identity, because the identity would pass for a
    // real pose.
    for (double v : zeros.m) EXPECT_EQ(v, 0.0);
    // The refusal carries through the conversion: zeros become an empty pose, which a caller can
    // detect by its length.
    EXPECT_TRUE(transformToExtrinsicPose(zeros, false).empty());
}

// The builder rewrites a settings document for calibration: it zeroes R and t, turns saving off,
// fills in the pipeline and keeps the keys it has no rule for.
TEST(BerthwiseReadback, CalibrationSettings) {
    const json ai = json::parse(buildBerthwiseCalibrationSettings(R"({"common":{"t":[1,2,3],"min_x":-5},"keep":1})"));
    EXPECT_EQ(ai["pipeline"], "ai");
    EXPECT_EQ(ai["save"], false);
    // Comparing the dumped text also pins the number type: an integer zero would print as 0, not
    // 0.0.
    EXPECT_EQ(ai["common"]["R"].dump(), "[0.0,0.0,0.0]");
    EXPECT_EQ(ai["common"]["t"].dump(), "[0.0,0.0,0.0]");
    EXPECT_EQ(ai["common"]["min_x"], -5);
    EXPECT_EQ(ai["keep"], 1);
    EXPECT_FALSE(ai.contains("p3d"));

    // The input asks for quad on purpose. The builder overrides it and forces the three-leg mode,
    // while height_method passes through as given.
    const std::string p3dText = buildBerthwiseCalibrationSettings(R"({"pipeline":"p3d","p3d":{"height_method":1,"quad":1}})");
    EXPECT_EQ(p3dText.find('\n'), std::string::npos); // compact
    const json p3d = json::parse(p3dText);
    EXPECT_EQ(p3d["p3d"]["height_method"], 1);
    EXPECT_EQ(p3d["p3d"]["auto_ground"], true);
    EXPECT_EQ(p3d["p3d"]["multi_level"], 0);
    EXPECT_EQ(p3d["p3d"]["quad"], 0);
    // The p3d section holds the leg flags as the numbers 0 and 1, the common section as booleans.
    // The JSON library does not treat true and 1 as equal, so the two forms are not
    // interchangeable here.
    EXPECT_EQ(p3d["p3d"]["three_leg"], 1);
    EXPECT_EQ(p3d["common"]["three_leg"], true);
    EXPECT_EQ(p3d["common"]["four_leg"], false);
    EXPECT_EQ(json::parse(buildBerthwiseCalibrationSettings(R"({"pipeline":"p3d"})"))["p3d"]["height_method"], 0);

    // Refusal is an empty string, not an exception. It covers an unknown pipeline name, a root
    // that is not an object, unparsable text, and a pipeline or common value of the wrong type.
    for (const char *refused : {R"({"pipeline":"ai2"})", "[1,2]", "not json", R"({"pipeline":3})", R"({"common":5})"})
        EXPECT_EQ(buildBerthwiseCalibrationSettings(refused), "") << refused;
}

TEST(BerthwiseReadback, DocumentReaders) {
    EXPECT_EQ(berthwiseOrientation("{}"), 0);
    // Out-of-range values fall back to 0 here and do not wrap: -1 reads as 0, although
    // applyMountOrientation would take -1 as three turns. A fraction such as 2.5 is not truncated
    // to 2 either.
    EXPECT_EQ(berthwiseOrientation(R"({"common":{"orientation":4}})"), 0);
    EXPECT_EQ(berthwiseOrientation(R"({"common":{"orientation":-1}})"), 0);
    EXPECT_EQ(berthwiseOrientation(R"({"common":{"orientation":2.5}})"), 0);
    EXPECT_EQ(berthwiseOrientation(R"({"common":{"orientation":3}})"), 3);

    // The flags are outputs that keep their old values when the document names no leg mode, so
    // they start out mixed to show which calls write them.
    bool two = true, three = false, four = true;
    EXPECT_FALSE(readBerthwiseLegModes(json::parse(R"({"common":{"x":1},"p3d":{}})"), two, three, four));
    EXPECT_TRUE(two); // untouched
    // Without leg flags in common, quad decides: 1 clears two and sets both three and four.
    EXPECT_TRUE(readBerthwiseLegModes(json::parse(R"({"common":{"x":1},"p3d":{"quad":1}})"), two, three, four));
    EXPECT_FALSE(two);
    EXPECT_TRUE(three);
    EXPECT_TRUE(four);
    // Flags in common win over quad, and the number 0 counts as false just as the boolean does.
    EXPECT_TRUE(readBerthwiseLegModes(json::parse(R"({"common":{"four_leg":0,"three_leg":false},"p3d":{"quad":1}})"),
                                      two, three, four));
    EXPECT_FALSE(three);
    EXPECT_FALSE(four);

    // Starting from 9 proves that the zeros below are written by the reader and not left over.
    std::array<float, 3> t{9, 9, 9};
    EXPECT_TRUE(readBerthwiseTranslationOrZero(R"({"common":{}})", t));
    EXPECT_EQ(t, (std::array<float, 3>{0, 0, 0}));
    EXPECT_TRUE(readBerthwiseTranslationOrZero(R"({"common":{"t":[1,2,3.5]}})", t));
    EXPECT_EQ(t[2], 3.5f);
    // A missing t means zero, but a t of the wrong length or a document without common is a
    // failure.
    EXPECT_FALSE(readBerthwiseTranslationOrZero(R"({"common":{"t":[1,2]}})", t));
    EXPECT_FALSE(readBerthwiseTranslationOrZero(R"({"x":1})", t));

    std::array<double, 3> r{};
    EXPECT_TRUE(readBerthwiseRotation(R"({"common":{"R":[1,2,3]}})", r));
    EXPECT_EQ(r[1], 2.0);
    EXPECT_FALSE(readBerthwiseRotation(R"({"common":{"R":[1,2,3,4]}})", r));
    // A numeric string is refused rather than converted.
    EXPECT_FALSE(readBerthwiseRotation(R"({"common":{"R":[1,"2",3]}})", r));
    EXPECT_TRUE(readBerthwiseRotation(R"({"common":{}})", r));
    EXPECT_EQ(r, (std::array<double, 3>{0, 0, 0}));
}

TEST(BerthwiseReadback, ParameterReadback) {
    struct Case {
        const char *expected;
        const char *readback;
        std::string message; // "" = success; "*" = the JSON library's own error
    };
    // Numbers match within a tolerance: 1.0 against 1.00005 passes and 1.0002 fails. Integer 1
    // equals 1.0, but the text "1" does not. With quad 1 read back for a sent three_leg, three
    // agrees and four is the flag that differs. A p3d readback must also contain R, whose values
    // may differ from the sent document when that one has none.
    const Case cases[] = {
        {R"({"common":{"min_x":1.0}})", R"({"common":{"min_x":1.00005}})", ""},
        {R"({"common":{"min_x":1.0}})", R"({"common":{"min_x":1.0002}})", "calibration parameter readback mismatch: min_x"},
        {R"({"common":{"min_x":1}})", R"({"common":{"min_x":1.0}})", ""},
        {R"({"common":{"min_x":1}})", R"({"common":{"min_x":"1"}})", "calibration parameter readback mismatch: min_x"},
        {R"({"common":{"fork_angle":2}})", R"({"common":{}})", "missing calibration readback: fork_angle"},
        {R"({"common":{}})", R"({})", "*"},
        // A document without a pipeline runs "ai" as sent and as read back.
        {R"({"common":{}})", R"({"common":{}})", ""},
        {R"({"pipeline":"p3d","common":{}})", R"({"common":{}})", "calibration pipeline readback mismatch"},
        {R"({"pipeline":"p3d","common":{},"p3d":{"auto_ground":true}})",
         R"({"pipeline":"p3d","common":{},"p3d":{}})", "P3D auto_ground readback mismatch"},
        {R"({"pipeline":"p3d","common":{"three_leg":true}})", R"({"pipeline":"p3d","common":{}})",
         "missing calibration readback: common.two_leg/three_leg/four_leg"},
        {R"({"pipeline":"p3d","common":{"three_leg":true}})", R"({"pipeline":"p3d","common":{},"p3d":{"quad":1}})",
         "calibration parameter readback mismatch: common.four_leg"},
        {R"({"pipeline":"p3d","common":{},"p3d":{"ground_y":1200}})",
         R"({"pipeline":"p3d","common":{},"p3d":{"ground_y":1201}})", "calibration parameter readback mismatch: ground_y"},
        {R"({"pipeline":"p3d","common":{},"p3d":{"auto_ground":true}})",
         R"({"pipeline":"p3d","common":{},"p3d":{"auto_ground":true}})", "P3D internal rotation readback is missing"},
        {R"({"pipeline":"p3d","common":{},"p3d":{"auto_ground":true,"bar_percent":0.5}})",
         R"({"pipeline":"p3d","common":{"R":[1,2,3]},"p3d":{"auto_ground":true,"bar_percent":0.50001}})", ""},
        {"not json", "{}", "*"},
    };
    for (const Case &c : cases) {
        const BerthwiseCalibrationSolution verdict = verifyBerthwiseParamsReadback(c.expected, c.readback);
        if (c.message.empty()) {
            EXPECT_EQ(verdict.status, 0) << c.expected << " / " << c.readback << ": " << verdict.message;
        } else {
            // Parse and lookup errors are caught and reported with the same -3 as a mismatch.
            // Their wording belongs to the library, so only its presence is checked.
            EXPECT_EQ(verdict.status, -3) << c.expected;
            if (c.message != "*") {
                EXPECT_EQ(verdict.message, c.message) << c.expected;
            } else {
                EXPECT_FALSE(verdict.message.empty());
            }
        }
    }
}

// The pose and the docking document's t, R and orientation share one mismatch sentence; the
// remaining parameters keep the specific message of the parameter check.
TEST(BerthwiseReadback, CalibrationReadbackComparesPoseDocumentAndParameters) {
    // The docking document travels as the entry with id 3, beside an unrelated entry with id 1, so
    // the comparison has to select by id.
    const auto record = [](std::vector<float> global, const std::string &docking) {
        gt::ParamWithPose r;
        r.global_matrix.matrix = std::move(global);
        r.params.push_back({1, "{}"});
        r.params.push_back({3, docking});
        return r;
    };
    const std::string sentDoc = R"({"pipeline":"ai","common":{"t":[10,0,-350],"R":[0,0,0],"orientation":1,"min_x":-400}})";
    const gt::ParamWithPose sent = record({0, 0, 0, 0.5f, 0.2f, 0.1f}, sentDoc);

    EXPECT_EQ(verifyBerthwiseCalibrationReadback(sent, sent, true).status, 0);
    const std::string mismatch = "calibration transform readback does not match the request";
    // These rows alter one thing at a time. Small changes count: 0.01 in t or 0.001 in R is
    // already a mismatch, and a left-out orientation reads as 0 against the sent 1.
    const struct {
        const char *name;
        gt::ParamWithPose readback;
        std::string message;
    } cases[] = {
        {"short pose", record({0, 0, 0, 0.5f, 0.2f}, sentDoc), mismatch},
        {"turned pose", record({0, 0, 0, 0.5f, 0.2f, 0.11f}, sentDoc), mismatch},
        {"other orientation", record(sent.global_matrix.matrix, R"({"pipeline":"ai","common":{"t":[10,0,-350],"R":[0,0,0],"min_x":-400}})"),
         mismatch},
        {"moved t", record(sent.global_matrix.matrix,
                            R"({"pipeline":"ai","common":{"t":[10.01,0,-350],"R":[0,0,0],"orientation":1,"min_x":-400}})"),
         mismatch},
        {"no docking entry", record(sent.global_matrix.matrix, ""), mismatch},
        {"turned R", record(sent.global_matrix.matrix,
                             R"({"pipeline":"ai","common":{"t":[10,0,-350],"R":[0,0,0.001],"orientation":1,"min_x":-400}})"),
         mismatch},
        {"parameter", record(sent.global_matrix.matrix,
                              R"({"pipeline":"ai","common":{"t":[10,0,-350],"R":[0,0,0],"orientation":1,"min_x":-401}})"),
         "calibration parameter readback mismatch: min_x"},
    };
    for (const auto &c : cases) {
        const auto verdict = verifyBerthwiseCalibrationReadback(sent, c.readback, true);
        // A parameter mismatch is -2 here as well, although verifyBerthwiseParamsReadback on its
        // own reports -3.
        EXPECT_EQ(verdict.status, -2) << c.name;
        EXPECT_EQ(verdict.message, c.message) << c.name;
    }
}
