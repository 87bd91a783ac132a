// The indented JSON texts of the calibration result and the verification report.
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "calib/CalibRecords.h"
#include "calib/Verify.h"

namespace {

using nlohmann::json;
using trivance::CalibrationResult;

// Pins the exact text of an untouched result: the status starts as "failed", so a result that
// nobody filled in cannot pass for a success, and empty lists stay on one line with their key.
TEST(ResultJson, DefaultResultHasEmptyListsOnTheKeyLines) {
    const std::string text = CalibrationResult().toJson();
    EXPECT_EQ(text, "{\n"
                    "  \"status\": \"failed\",\n"
                    "  \"error_code\": 0,\n"
                    "  \"error_msg\": \"\",\n"
                    "  \"ref_camera\": \"\",\n"
                    "  \"pose_count\": 0,\n"
                    "  \"cameras\": [],\n"
                    "  \"edges\": [],\n"
                    "  \"warnings\": [],\n"
                    "  \"pose_residuals\": []\n"
                    "}");
    EXPECT_EQ(json::parse(text)["status"], "failed");
}

// Builds one result that covers the special cases of the writer: a reference camera, a linked one
// and one left uncalibrated, with quotes, a tab and non-ASCII text in the strings. The golden text
// below depends on every value here, so change both together.
CalibrationResult sampleResult() {
    CalibrationResult r;
    r.status = "partial";
    r.error_code = 205;
    r.error_msg = "covisibility graph disconnected; only the largest connected group was calibrated";
    r.ref_camera = "cam\"0";
    r.pose_count = 2;

    trivance::CalibCameraResult ref;
    ref.camera = "cam\"0";
    ref.calibrated = true;
    ref.is_ref = true;
    ref.path = "cam\"0";
    ref.edge_error_mm = 0.5f;
    // 0.1 has no exact binary form. The float is widened to double for output, which makes it
    // 0.10000000149011612 in the text, while 0.5 stays short.
    ref.worst_edge_error_mm = 0.1f;
    ref.worst_edge_peer = "cam1";
    trivance::CalibCameraResult other;
    other.camera = "cam1";
    other.calibrated = true;
    // The comma initializer fills row by row, and the text lists rows too, so the translation
    // 12.5, -3, 1000 stands at the end of the first three rows. The reference camera sets no
    // matrix and is expected to show the identity.
    other.T_cam_to_ref << 0, -1, 0, 12.5f, 1, 0, 0, -3, 0, 0, 1, 1000, 0, 0, 0, 1;
    other.hops = 1;
    other.path = "cam1 -> cam\"0";
    // JSON has no NaN, so this error must appear as null.
    other.edge_error_mm = std::nanf("");
    other.worst_edge_error_mm = 0.5f;
    other.worst_edge_peer = "cam\"0";
    // This camera stays uncalibrated, and its entry is cut down to four keys: a matrix or path
    // would suggest a result that does not exist.
    trivance::CalibCameraResult lost;
    lost.camera = "相机2";
    lost.error_code = 206;
    lost.error_msg = "no covisible link to the reference group; add poses covisible with it";
    r.cameras = {ref, other, lost};

    r.edges.push_back({"cam\"0", "cam1", 1, 1.0f, 4.25f, true});
    r.warnings.push_back({207, "specified ref_camera \"x\" not found in data; fell back to default"});
    // The tab must leave as the two characters \t, since JSON forbids raw control characters in
    // strings.
    r.warnings.push_back({0, "错误\t说明"});
    r.pose_residuals.push_back({"p1", 2, 1, 3, 0.25f});
    // A single usable camera forms no pair, so there is no residual and -1 marks that.
    r.pose_residuals.push_back({"p2", 1, 0, 0, -1.0f});
    return r;
}

TEST(ResultJson, FullResultMatchesItsGoldenText) {
    const std::string text = sampleResult().toJson();
    // Most objects are spread over indented lines, but matrix rows and pose residuals take one
    // line each. In the raw string, backslashes stand for themselves, so \" and \t are the escapes
    // as written.
    EXPECT_EQ(text, R"({
  "status": "partial",
  "error_code": 205,
  "error_msg": "covisibility graph disconnected; only the largest connected group was calibrated",
  "ref_camera": "cam\"0",
  "pose_count": 2,
  "cameras": [
    {
      "camera": "cam\"0",
      "calibrated": true,
      "is_ref": true,
      "T_cam_to_ref": [
        [1.0,0.0,0.0,0.0],
        [0.0,1.0,0.0,0.0],
        [0.0,0.0,1.0,0.0],
        [0.0,0.0,0.0,1.0]
      ],
      "hops": 0,
      "path": "cam\"0",
      "edge_error_mm": 0.5,
      "worst_edge_error_mm": 0.10000000149011612,
      "worst_edge_peer": "cam1",
      "error_code": 0,
      "error_msg": ""
    },
    {
      "camera": "cam1",
      "calibrated": true,
      "is_ref": false,
      "T_cam_to_ref": [
        [0.0,-1.0,0.0,12.5],
        [1.0,0.0,0.0,-3.0],
        [0.0,0.0,1.0,1000.0],
        [0.0,0.0,0.0,1.0]
      ],
      "hops": 1,
      "path": "cam1 -> cam\"0",
      "edge_error_mm": null,
      "worst_edge_error_mm": 0.5,
      "worst_edge_peer": "cam\"0",
      "error_code": 0,
      "error_msg": ""
    },
    {
      "camera": "相机2",
      "calibrated": false,
      "error_code": 206,
      "error_msg": "no covisible link to the reference group; add poses covisible with it"
    }
  ],
  "edges": [
    {
      "cam_a": "cam\"0",
      "cam_b": "cam1",
      "shared_poses": 1,
      "pairwise_error_mm": 1.0,
      "global_error_mm": 4.25,
      "suspect_bad": true
    }
  ],
  "warnings": [
    {
      "error_code": 207,
      "msg": "specified ref_camera \"x\" not found in data; fell back to default"
    },
    {
      "error_code": 0,
      "msg": "错误\t说明"
    }
  ],
  "pose_residuals": [
    {"pose": "p1", "usable_camera_count": 2, "camera_pair_count": 1, "point_pair_count": 3, "rms_residual_mm": 0.25},
    {"pose": "p2", "usable_camera_count": 1, "camera_pair_count": 0, "point_pair_count": 0, "rms_residual_mm": -1.0}
  ]
})");
    // Reading the text back shows that the hand-set layout is valid JSON and that the escapes
    // decode to the original strings; in the last check \t is a real tab.
    const json doc = json::parse(text);
    EXPECT_EQ(doc["cameras"][1]["T_cam_to_ref"][0][3], 12.5);
    EXPECT_EQ(doc["cameras"][2].size(), 4u);
    EXPECT_EQ(doc["warnings"][1]["msg"], "错误\t说明");
}

TEST(ResultJson, NamesThatAreNotUtf8AreReplacedNotThrown) {
    CalibrationResult r = sampleResult();
    // Neither byte can occur in UTF-8, so each becomes its own replacement character, the bytes EF
    // BF BD.
    r.ref_camera = "cam\xff\xfe";
    // A lead byte with nothing after it is an incomplete character and is replaced by one
    // character as well.
    r.cameras[2].camera = "bad\xc3";
    std::string text;
    ASSERT_NO_THROW(text = r.toJson());
    // The parser rejects malformed UTF-8, so getting through here proves that no bad byte reached
    // the text.
    const json doc = json::parse(text);
    EXPECT_EQ(doc["ref_camera"], "cam\xef\xbf\xbd\xef\xbf\xbd");
    EXPECT_EQ(doc["cameras"][2]["camera"], "bad\xef\xbf\xbd");

    trivance::VerifyReport v;
    // A continuation byte without a lead byte; the verification report has to treat it the same
    // way.
    v.cameras.push_back({"cam\x80", false, 0, ""});
    ASSERT_NO_THROW(text = v.toJson());
    EXPECT_EQ(json::parse(text)["cameras"][0]["camera"], "cam\xef\xbf\xbd");
}

TEST(ResultJson, VerifyReportMatchesItsGoldenText) {
    trivance::VerifyReport v;
    // An untouched report has ok set to false and, like the calibration result, keeps its empty
    // lists on the key lines.
    EXPECT_EQ(v.toJson(), "{\n  \"ok\": false,\n  \"error\": \"\",\n  \"detected_count\": 0,\n  \"cameras\": [],\n"
                          "  \"pairs\": []\n}");
    v.ok = true;
    v.detected_count = 2;
    v.cameras = {{"a", true, 0, ""}, {"b", true, 0, ""}, {"c", false, 206, "camera not in calibration result"}};
    // A float again, so the distance appears with the digits of the widened value.
    v.pairs = {{"a", "b", 0.1f}};
    const std::string text = v.toJson();
    // Cameras and pairs take one line per entry here, unlike the cameras of the calibration
    // result.
    EXPECT_EQ(text, R"({
  "ok": true,
  "error": "",
  "detected_count": 2,
  "cameras": [
    {"camera": "a", "detected": true, "error_code": 0, "msg": ""},
    {"camera": "b", "detected": true, "error_code": 0, "msg": ""},
    {"camera": "c", "detected": false, "error_code": 206, "msg": "camera not in calibration result"}
  ],
  "pairs": [
    {"cam_a": "a", "cam_b": "b", "board_dist_mm": 0.10000000149011612}
  ]
})");
    EXPECT_EQ(json::parse(text)["pairs"][0]["cam_b"], "b");
}

} // namespace
