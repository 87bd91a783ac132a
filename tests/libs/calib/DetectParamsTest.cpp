/*
 * Checks the plain data around detection: the default parameter document, the merging of a
 * caller's JSON text into it, the starting values of the result records and the wording of the
 * messages. The merge tests build their expected value from the default document, so they keep
 * working when a default changes, while a separate test pins the defaults themselves. No point
 * cloud or folder is needed.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "calib/CalibRecords.h"
#include "calib/Codes.h"
#include "calib/DetectParams.h"

using nlohmann::json;

namespace {

// Parses anew on each call, so a test may change its copy freely.
json defaults() {
    return json::parse(trivance::defaultDetectParamsText());
}

TEST(DetectParams, DefaultDocumentHoldsTheDetectionKeys) {
    const json d = defaults();
    EXPECT_EQ(d.size(), 22u);
    EXPECT_EQ(d["name"], "calibrate");
    EXPECT_EQ(d["box_min"], json::parse("[-2000,-2000,500]"));
    EXPECT_EQ(d["box_max"], json::parse("[2000,2000,4500]"));
    EXPECT_EQ(d["filters"], json::parse(R"([{"Nr_K":24,"stddev_mult":0.8,"type":"statistical_filter"},
                                            {"delta_angle":60,"ref_vector":[0,0,1],"type":"normal_filter"}])"));
    // Whether a default is an integer or a float is part of the check, since comparing values
    // alone would let 1 pass for 1.0.
    EXPECT_TRUE(d["leafsize"].is_number_integer());
    EXPECT_TRUE(d["fill_rate"].is_number_float());
    EXPECT_TRUE(d["min_ratio_thr"].is_number_float());
    EXPECT_EQ(d["board_size"], json::parse("[900,900]"));
    EXPECT_EQ(d["run_segment"], true);
    EXPECT_EQ(d["tolerance"], 50);
    // tri_gate can be set by the caller, as the merge table shows, but has no entry among the
    // defaults.
    EXPECT_FALSE(d.contains("tri_gate"));
}

// A refused text yields the untouched defaults. null and an empty array count as "nothing to
// change", while a filled array, a bare value or a comment is refused. A given key replaces the
// whole default value: one radius_filter takes the place of both default filters and is not added
// to them.
TEST(DetectParams, MergeTable) {
    struct Case {
        const char *text;
        bool ok;
        const char *changes; // keys the merge adds or replaces, as a JSON object
    };
    const Case cases[] = {
        {"", false, "{}"},
        {"{", false, "{}"},
        {"[1]", false, "{}"},
        {"5", false, "{}"},
        {"true", false, "{}"},
        {"\"text\"", false, "{}"},
        {"{\"a\":1} // note", false, "{}"},
        {"{\"a\":1} /* note */", false, "{}"},
        {"null", true, "{}"},
        {"[]", true, "{}"},
        {"{}", true, "{}"},
        {R"({"filters":[]})", true, R"({"filters":[]})"},
        {R"({"tri_gate":80})", true, R"({"tri_gate":80})"},
        {R"({"box_min":[1,2,3],"leafsize":3.5})", true, R"({"box_min":[1,2,3],"leafsize":3.5})"},
        {R"({"filters":[{"type":"radius_filter"}]})", true, R"({"filters":[{"type":"radius_filter"}]})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // Starts as the opposite of the expected flag, so a merge that forgot to write it would
        // fail.
        bool ok = !c.ok;
        const json merged = trivance::mergeDetectParams(c.text, &ok);
        EXPECT_EQ(ok, c.ok);
        json expected = defaults();
        const json changes = json::parse(c.changes);
        for (auto &[key, value] : changes.items()) expected[key] = value;
        EXPECT_EQ(merged, expected);
        // A null flag is allowed and changes nothing of the result.
        EXPECT_EQ(trivance::mergeDetectParams(c.text, nullptr), expected);
    }
}

// The lengths are given so that the zero byte becomes part of the string. The JSON text has 15
// characters: 16 adds just the zero byte, and 23 also the 7 letters after it. Without the zero
// byte the text would be valid and set tri_gate.
TEST(DetectParams, ANulByteMakesTheWholeTextInvalid) {
    bool ok = true;
    EXPECT_EQ(trivance::mergeDetectParams(std::string("{\"tri_gate\":80}\0garbage", 23), &ok), defaults());
    EXPECT_FALSE(ok);
    EXPECT_EQ(trivance::mergeDetectParams(std::string("{\"tri_gate\":80}\0", 16), &ok), defaults());
    EXPECT_FALSE(ok);
}

// A fresh record is already "failed" although its code is 0, so the code alone does not tell
// success. The errors start at -1, which cannot be mistaken for a perfect 0.
TEST(CalibRecords, DefaultResultIsAnEmptyFailure) {
    const trivance::CalibrationResult r;
    EXPECT_EQ(r.status, "failed");
    EXPECT_EQ(r.error_code, 0);
    EXPECT_TRUE(r.error_msg.empty());
    EXPECT_TRUE(r.cameras.empty());
    EXPECT_TRUE(r.edges.empty());
    EXPECT_TRUE(r.warnings.empty());
    EXPECT_TRUE(r.pose_residuals.empty());
    const trivance::CalibCameraResult cam;
    EXPECT_TRUE(cam.T_cam_to_ref.isIdentity());
    EXPECT_EQ(cam.edge_error_mm, -1.0f);
    const trivance::CalibEdgeResult edge;
    EXPECT_EQ(edge.global_error_mm, -1.0f);
    EXPECT_FALSE(edge.suspect_bad);
}

// The gate text cuts the fraction off (123.9 becomes 123), whereas the jitter text rounds to one
// decimal (7.26 becomes 7.3).
TEST(Codes, TextsWithPlaceholders) {
    EXPECT_EQ(trivance::triangleOverGateText(123.9f),
              "detected but triangle deviates from nominal by 123mm (> tri_gate)");
    // Far beyond the range of an int, so the number must not pass through one. Only the leading
    // digits are compared, because 1e30 has no exact float value.
    EXPECT_EQ(trivance::triangleOverGateText(1e30f).find("detected but triangle deviates from nominal by 1000000"), 0u);
    EXPECT_EQ(trivance::triangleOverGateText(INFINITY),
              "detected but triangle deviates from nominal by infmm (> tri_gate)");
    EXPECT_EQ(trivance::detectionExceptionText("bad_alloc"), "exception during detection: bad_alloc");
    EXPECT_EQ(trivance::detectionExceptionText(""), "unknown exception during detection");
    EXPECT_EQ(trivance::detectionExceptionText(nullptr), "unknown exception during detection");
    EXPECT_EQ(trivance::jitterWarningText(7.26f, 5.0f),
              "frame-to-frame jitter 7.3mm exceeds 5.0mm; suspect multi-camera TOF interference or camera fault");
    EXPECT_EQ(trivance::needTwoCamerasText(0), "need >=2 cameras, found 0");
    EXPECT_EQ(trivance::noLinkToMainGroupText("c2"),
              "camera \"c2\" has no covisible link to the main group; capture a pose where it and a connected camera "
              "both see the board");
    EXPECT_EQ(trivance::refCameraNotFoundText("x"),
              "specified ref_camera \"x\" not found in data; fell back to default");
    EXPECT_EQ(trivance::singleCovisiblePoseText("a", "b"),
              "edge a-b has only 1 covisible pose; capture 1-2 more for calibration stability");
}

} // namespace
