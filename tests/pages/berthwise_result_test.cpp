// The docking result document: the lenient reading the monitor shows, and the strict extraction of one calibration
// sample with its fixed sentences.

#include "pages/docking/BerthwiseResult.h"
#include "support/BerthwiseDocuments.h"

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;
using namespace rq6ui;

namespace {

// Returns a new document on each call, so a change made for one case cannot leak into the next.
json basePallet() {
    return rq6test::berthwiseV3Document(rq6test::BerthwisePallet(), "legacy_p3d");
}

// Returns a reference into the document, so edits through it change the caller's copy. The
// document must already hold a pallets array with an entry.
json &firstPallet(json &document) {
    return document["pallets"][0];
}

// Our sentence, or "" when the failure must be one of the JSON library's.
std::string failureOf(const json &document, const std::string &params) {
    // Folds three outcomes into one string: "accepted", the sentence of a BerthwiseError, or an
    // empty string for another exception. The BerthwiseError handler stands first so that our own
    // sentences are not swallowed by the general one.
    try {
        extractBerthwiseCalibrationSample(document, params);
        return "accepted";
    } catch (const BerthwiseError &error) {
        return error.what();
    } catch (const std::exception &) {
        return "";
    }
}

} // namespace

// A wrapper is an object whose "result" holds either the next object or its JSON text. Unwrapping
// follows both forms and stops after four levels.
TEST(BerthwiseResultLenient, UnwrapsNestedWrappersUpToFourLevels) {
    const std::string inner = R"({"ret_code":-1002,"pallets":[]})";
    // The inner wrapper is dumped to text before it goes into the outer one, so unwrapping has to
    // parse a string at the first level and step into a plain object at the second.
    const std::string wrapped = json{{"result", json{{"result", json::parse(inner)}}.dump()}}.dump();
    const json document = unwrapBerthwiseResult(wrapped);
    ASSERT_TRUE(document.is_object());
    EXPECT_TRUE(document.contains("pallets"));
    EXPECT_EQ(readBerthwiseResultSummary(document).retCode, -1002);

    json five = json::parse(R"({"pallets":[{"ret_code":0}]})");
    // With five wrappers one is still left after the fourth step. The summary then sees an object
    // without pallets and comes back empty instead of failing.
    for (int i = 0; i < 5; ++i) five = json{{"result", five}};
    EXPECT_TRUE(readBerthwiseResultSummary(unwrapBerthwiseResult(five.dump())).pallets.empty());
    json four = json::parse(R"({"pallets":[{"ret_code":0}]})");
    // Four wrappers are the deepest nesting that still reaches the pallets, so this and the case
    // above fix the limit from both sides.
    for (int i = 0; i < 4; ++i) four = json{{"result", four}};
    EXPECT_EQ(readBerthwiseResultSummary(unwrapBerthwiseResult(four.dump())).pallets.size(), 1u);

    // Unparsable text does not throw; the caller gets a value that is not an object and can test
    // for that.
    EXPECT_FALSE(unwrapBerthwiseResult("not json").is_object());
    EXPECT_TRUE(readBerthwiseResultSummary(unwrapBerthwiseResult("")).pallets.empty());
}

// The lenient reader never converts a value of the wrong type: the field keeps its default or
// stays unset, and the rest of the document is still read.
TEST(BerthwiseResultLenient, ReadsWhatIsPresentAndPassesOverOtherTypes) {
    const json document = json::parse(R"({
      "ret_code": "bad", "error_str": 5,
      "pallets": [
        {"instance_id": 11, "ret_code": -21, "error_str": "far", "pallet_type": "", "class_name": "closed_pallet",
         "forklift_pose": {"x": 1234.56, "y": 2, "z": 3, "roll": 0, "pitch": "7", "yaw": 1.5},
         "camera_pose": {"x": 9}, "pallet": {"is_onload": true}},
        7,
        {"instance_id": 2.5, "ret_code": 99999999999, "class_name": "euro", "camera_pose": {"x": 1},
         "pallet": {"is_onload": 1}},
        {"pallet_type": 3, "class_name": "open_pallet"}
      ]})");
    const BerthwiseResultSummary summary = readBerthwiseResultSummary(document);
    EXPECT_EQ(summary.retCode, 0);
    EXPECT_EQ(summary.errorStr, "");
    // Four entries give three summaries because the bare 7 is no object and is passed over. The
    // check is an ASSERT since the indexing below needs all three.
    ASSERT_EQ(summary.pallets.size(), 3u);

    const BerthwisePalletSummary &first = summary.pallets[0];
    EXPECT_EQ(first.instanceId, 11);
    EXPECT_EQ(first.retCode, -21);
    EXPECT_EQ(first.kind, ""); // a present pallet_type wins even when empty
    EXPECT_DOUBLE_EQ(first.x.value(), 1234.56); // the forklift pose, not the camera pose
    // Pitch was sent as the text "7", which is not converted. An unset optional keeps it distinct
    // from a real angle of 0.
    EXPECT_FALSE(first.pitch.has_value());
    EXPECT_EQ(first.isOnload, std::optional<bool>(true));

    const BerthwisePalletSummary &second = summary.pallets[1];
    // An id of 2.5 is not truncated to 2, and the ret_code 99999999999, too large for 32 bits,
    // becomes 0 rather than a wrapped number.
    EXPECT_EQ(second.instanceId, 0);
    EXPECT_EQ(second.retCode, 0);
    EXPECT_EQ(second.kind, "euro");
    // This pallet has no forklift_pose, so its camera_pose is used.
    EXPECT_DOUBLE_EQ(second.x.value(), 1.0);
    // The number 1 is not taken for true here, unlike in readLegFlag, which accepts numbers.
    EXPECT_FALSE(second.isOnload.has_value());

    // A pallet_type of 3 is not text, so class_name takes over, as it does when pallet_type is
    // absent.
    EXPECT_EQ(summary.pallets[2].kind, "open_pallet");
}

TEST(BerthwiseResultStrict, BaseDocumentsGiveARightHandedSample) {
    const BerthwiseCalibrationSample sample = extractBerthwiseCalibrationSample(basePallet(), rq6test::frozenP3dSettings());
    EXPECT_EQ(sample.poseLevel, "legacy_p3d");
    EXPECT_TRUE(sample.p3dGround);
    EXPECT_EQ(sample.heightReference, "lower_edge");
    EXPECT_DOUBLE_EQ(sample.estimatedYMm, 1180.5);
    // The axes are right = (1, 0, 0), up = (0, -1, 0) and normal = (0, 0, -1). Right cross up
    // gives (0, 0, -1), which is the normal, so the basis is right-handed.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(sample.right[i], (i == 0 ? 1.0 : 0.0), 1e-12);
        EXPECT_NEAR(sample.up[i], (i == 1 ? -1.0 : 0.0), 1e-12);
        EXPECT_NEAR(sample.normal[i], (i == 2 ? -1.0 : 0.0), 1e-12);
    }

    const json mask = rq6test::berthwiseV3Document(rq6test::BerthwisePallet(), "p3d_mask");
    // A p3d_mask result under the ai pipeline has no ground estimate behind it, so p3dGround is
    // false and there is no height reference.
    const BerthwiseCalibrationSample maskSample = extractBerthwiseCalibrationSample(mask, R"({"pipeline":"ai"})");
    EXPECT_FALSE(maskSample.p3dGround);
    EXPECT_EQ(maskSample.heightReference, "");
    EXPECT_EQ(extractBerthwiseCalibrationSample(mask, "").poseLevel, "p3d_mask");
}

// Strict extraction needs a successful v3 result in millimetres and degrees, exactly one valid
// pallet with three ordered legs, and a result source that fits the frozen settings. The first
// broken rule ends it with an exception.
TEST(BerthwiseResultStrict, EachViolationStopsWithItsSentence) {
    using Mutation = std::function<void(json &)>;
    struct Case {
        const char *name;
        // Edits a fresh base document in place. Rows with an empty body leave the document intact
        // and vary the frozen settings instead.
        Mutation mutate;
        std::string expected; // "" = the JSON library's own error
        // Rows that give no settings use the frozen P3D ones, which is why a p3d_mask pose level
        // is refused as coming from another source.
        std::string params = rq6test::frozenP3dSettings();
    };
    const std::string none;
    // A ret_code of 0.5 must raise an error, because truncating it would give 0 and pass as
    // success. The valid pallets are counted, not the entries: a copied pallet gives count=2, and
    // a ret_code of -1002 on the single one gives count=0. A quad of 2 is refused like a set
    // four-leg flag. The last row changes nothing and must be accepted, which shows that the other
    // rows fail through their own change.
    const Case cases[] = {
        {"no ground diagnostics", [](json &d) { d.erase("ground_estimation"); },
         "P3D ground diagnostics are missing; update the device software"},
        {"ground invalid", [](json &d) { d["ground_estimation"]["valid"] = false; },
         "P3D ground estimation failed; keep the floor visible and recapture"},
        {"not valid", [](json &d) { d["valid"] = false; }, "a successful Berthwise v3 result is required"},
        {"ret code", [](json &d) { d["ret_code"] = 3; }, "a successful Berthwise v3 result is required"},
        {"fractional ret code", [](json &d) { d["ret_code"] = 0.5; }, ""},
        {"old schema", [](json &d) { d["schema"] = "berth-wise-result-v2"; }, "a successful Berthwise v3 result is required"},
        {"valid as text", [](json &d) { d["valid"] = "true"; }, ""},
        {"no units", [](json &d) { d.erase("units"); }, ""},
        {"angle deg", [](json &d) { d["units"]["angle"] = "deg"; }, "calibration requires millimetres and degrees"},
        {"no pallets", [](json &d) { d["pallets"] = json::object(); }, "Berthwise result has no pallets array"},
        {"two valid", [](json &d) { d["pallets"].push_back(d["pallets"][0]); },
         "calibration requires exactly one valid pallet, count=2"},
        {"none valid", [](json &d) { firstPallet(d)["ret_code"] = -1002; },
         "calibration requires exactly one valid pallet, count=0"},
        {"beam invalid", [](json &d) { firstPallet(d)["beam_valid"] = false; },
         "a three-leg result with valid crossbeam coverage is required"},
        {"mask under p3d", [](json &d) { firstPallet(d)["pose_level"] = "p3d_mask"; },
         "result source differs from the frozen calibration mode"},
        {"two legs", [](json &d) { firstPallet(d)["pallet"]["leg_count"] = 2; }, "exactly three pallet legs are required"},
        {"no leg centres", [](json &d) { firstPallet(d)["pallet"].erase("leg_centers"); }, ""},
        {"legs out of order", [](json &d) { firstPallet(d)["pallet"]["leg_centers"][1]["x"] = 500.0; },
         "invalid left/middle/right leg geometry"},
        {"leg behind", [](json &d) { firstPallet(d)["pallet"]["leg_centers"][2]["z"] = 0.0; },
         "invalid left/middle/right leg geometry"},
        {"leg without x", [](json &d) { firstPallet(d)["pallet"]["leg_centers"][0].erase("x"); },
         "missing numeric field: x"},
        {"used y missing", [](json &d) { d["ground_estimation"].erase("used_y_mm"); }, "missing numeric field: used_y_mm"},
        {"no crossbeam", [](json &d) { firstPallet(d).erase("crossbeam"); }, "P3D measured crossbeam diagnostics are missing"},
        {"edges estimated", [](json &d) { firstPallet(d)["crossbeam"]["height_source"] = "model"; },
         "P3D crossbeam edges were not measured; recapture a visible three-leg pallet"},
        {"upper edge under lower", [](json &d) { firstPallet(d)["crossbeam"]["height_reference"] = "upper_edge"; },
         "P3D height reference differs from the frozen collection parameters"},
        {"one reference point", [](json &d) { firstPallet(d)["crossbeam"]["reference_points"].erase(1); },
         "P3D requires two measured crossbeam reference points"},
        {"reference points on one x",
         [](json &d) { firstPallet(d)["crossbeam"]["reference_points"][1]["x"] = -400.0; },
         "invalid P3D crossbeam reference point geometry"},
        {"no yaw", [](json &d) { firstPallet(d)["camera_pose"].erase("yaw"); }, "missing numeric field: yaw"},
        {"pallet behind", [](json &d) { firstPallet(d)["camera_pose"]["z"] = -5.0; },
         "pallet reference must be in front of the camera"},
        {"frozen two legs", [](json &) {}, "invalid frozen P3D collection parameters",
         R"({"pipeline":"p3d","common":{"two_leg":true},"p3d":{"auto_ground":true,"multi_level":0}})"},
        {"frozen multi level", [](json &) {}, "invalid frozen P3D collection parameters",
         R"({"pipeline":"p3d","p3d":{"auto_ground":true,"multi_level":1}})"},
        {"frozen quad flag as number", [](json &) {}, "invalid frozen P3D collection parameters",
         R"({"pipeline":"p3d","p3d":{"auto_ground":true,"multi_level":0,"quad":2}})"},
        {"frozen without p3d", [](json &) {}, "", R"({"pipeline":"p3d"})"},
        {"frozen not json", [](json &) {}, "", "{"},
        {"unknown pipeline", [](json &) {}, "result source differs from the frozen calibration mode",
         R"({"pipeline":"ai2"})"},
        {"accepted", [](json &) {}, "accepted"},
    };
    for (const Case &c : cases) {
        // The document is rebuilt for each row because the mutation works in place.
        json document = basePallet();
        c.mutate(document);
        EXPECT_EQ(failureOf(document, c.params), c.expected) << c.name;
    }
}

TEST(BerthwiseResultStrict, BasisSignsAndLegFlags) {
    // Legs listed right to left with yaw 0 still give right = +x and up towards −Y.
    json document = rq6test::berthwiseV3Document(rq6test::BerthwisePallet(), "p3d_mask");
    // The second argument is the direction along the legs. It points to -x here, yet right comes
    // out as +x, so the basis settles the sign itself and does not trust the listing order.
    const BerthwiseCalibrationSample sample = berthwisePalletBasis(document, std::array<double, 3>{-1.0, 0.0, 0.0});
    EXPECT_NEAR(sample.right[0], 1.0, 1e-12);
    EXPECT_NEAR(sample.up[1], -1.0, 1e-12);
    // A leg direction parallel to the normal has no part across the pallet face, so no right axis
    // can be formed from it. Its length of 5 does not help.
    EXPECT_THROW(berthwisePalletBasis(document, std::array<double, 3>{0.0, 0.0, 5.0}), BerthwiseError); // along the normal

    // The third argument of readLegFlag is the default. For a, b and c it is the opposite of the
    // expected answer, so the result must come from the stored value: true, zero as false, and 2.5
    // as true. Text and null give the default.
    const json flags = json::parse(R"({"a": true, "b": 0, "c": 2.5, "d": "yes", "e": null})");
    EXPECT_TRUE(readLegFlag(flags, "a", false));
    EXPECT_FALSE(readLegFlag(flags, "b", true));
    EXPECT_TRUE(readLegFlag(flags, "c", false));
    EXPECT_TRUE(readLegFlag(flags, "d", true));
    EXPECT_FALSE(readLegFlag(flags, "e", false));
    // A container that is not an object also gives the default instead of throwing.
    EXPECT_TRUE(readLegFlag(json::array(), "a", true));
}
