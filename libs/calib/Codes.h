/*
 * Keeps the numbers and the wording of reported conditions apart: a caller picks a code and then
 * either a fixed text or a function that fills in a value. One code can go with several texts, so
 * the code identifies the condition and the text explains it. The constants are constexpr at
 * namespace scope and so have internal linkage, which lets several source files include them
 * without clashing.
 */
#pragma once
// The library's one table of error and warning codes and their texts. 101-115 describe one frame or camera, 201-209 a
// data set or a camera's place in it; 0 only marks a skipped joint optimisation.
#include <string>

namespace trivance {
namespace codes {

constexpr int kJointOptimizationSkipped = 0;
constexpr int kPcdReadFailed = 101;
constexpr int kEmptyCloud = 102;
constexpr int kNoCandidateCluster = 103;
constexpr int kClustersTooSmall = 104;
constexpr int kLowPlaneRatio = 105;
constexpr int kTiltOutOfRange = 106;
constexpr int kBoardSizeMismatch = 107;
constexpr int kTooFewContours = 108;
constexpr int kHoleShapeMismatch = 109;
constexpr int kHoleRadiusOutOfRange = 110;
constexpr int kTriangleMismatch = 111;
// Its text carries a value: the deviation, cut to whole millimetres.
constexpr int kTriangleOverGate = 112;
constexpr int kDetectionException = 113;
constexpr int kNoPcdFile = 114;
constexpr int kJitterWarning = 115;
constexpr int kInputDirNotFound = 201;
// Set when the root exists but has no subdirectory; a missing root gives 201 instead.
constexpr int kNoPoseDir = 202;
// Goes with two texts: the scan states how many cameras it found, while the coverage suggestion
// uses the fixed wording without a count.
constexpr int kTooFewCameras = 203;
constexpr int kNoCovisiblePose = 204;
constexpr int kGraphDisconnected = 205;
// The coverage check attaches this to each camera outside the main group, with the text that names
// the camera.
constexpr int kNoLinkToReference = 206;
constexpr int kRefCameraFallback = 207;
constexpr int kParamsParseFailed = 208;
// Suggested for a camera pair whose shared pose count is exactly 1; a pair that shares none has no
// edge at all.
constexpr int kSingleCovisiblePose = 209;
constexpr int kMergedCloudWriteFailed = 210; // warning: the merged cloud could not be saved

} // namespace codes

// Fixed texts, exactly as they appear in results, reports and logs.
namespace texts {

constexpr char kJointOptimizationSkipped[] =
    "joint optimization did not run; results are from graph chain initialization only";
constexpr char kPcdReadFailed[] = "failed to read pcd file";
// An empty cloud has three wordings, so the text tells which step met it; merging them would
// change what results and logs show.
constexpr char kEmptyPointCloud[] = "empty point cloud"; // pose check
constexpr char kEmptyCloud[] = "empty cloud";            // alignment verification
constexpr char kEmptyInputCloud[] = "empty input cloud"; // board detector
constexpr char kNoCandidateCluster[] = "not detected: no candidate cluster (AOI cloud may be empty / not segmented)";
constexpr char kNoValidCandidate[] = "no valid candidate cluster";
constexpr char kClustersTooSmall[] = "all candidate clusters too small (none board-sized)";
constexpr char kLowPlaneRatio[] = "plane inlier ratio too low";
constexpr char kTiltOutOfRange[] = "camera-board tilt out of range";
constexpr char kBoardSizeMismatch[] = "board size mismatch";
constexpr char kBoardMerged[] = "board merged with background (oversized cluster)";
constexpr char kTooFewContours[] = "too few contours (<4, not a board)";
constexpr char kHoleShapeMismatch[] = "hole aspect/fill ratio mismatch";
constexpr char kHoleRadiusOutOfRange[] = "hole radius out of range";
constexpr char kTriangleMismatch[] = "triangle (right-angle/edge length) mismatch";
// Used when an exception brings no message, either because it is not a std::exception or because
// its what() is empty.
constexpr char kUnknownDetectionException[] = "unknown exception during detection";
constexpr char kNoPcdFile[] = "no .pcd file in camera directory";
constexpr char kNoPoseDir[] = "no pose sub-directory under input directory";
constexpr char kNeedTwoCamerasForCalibration[] = "need >=2 cameras for calibration";
constexpr char kNoCovisiblePose[] = "no covisible pose between any camera pair; collect covisible data";
constexpr char kGraphDisconnected[] =
    "covisibility graph disconnected; only the largest connected group was calibrated";
constexpr char kNoLinkToReference[] = "no covisible link to the reference group; add poses covisible with it";
constexpr char kCameraNotInResult[] = "camera not in calibration result";
constexpr char kParamsParseFailed[] = "failed to parse params_json";

} // namespace texts

// Texts with a placeholder.
std::string triangleOverGateText(float deviation_mm);              // 112
std::string detectionExceptionText(const char *what);              // 113; null or empty: the unknown form
std::string jitterWarningText(float jitter_mm, float limit_mm);    // 115
std::string inputDirNotFoundText(const std::string &root_dir);     // 201
std::string needTwoCamerasText(int found);                         // 203
std::string noLinkToMainGroupText(const std::string &camera);      // 206, coverage suggestion
std::string refCameraNotFoundText(const std::string &requested);   // 207
std::string refCameraNotInGroupText(const std::string &requested); // 207
// The coverage check passes the two names in sorted order, so a pair is reported under one
// spelling only.
std::string singleCovisiblePoseText(const std::string &cam_a, const std::string &cam_b); // 209
std::string mergedCloudWriteFailedText(const std::string &path, const std::string &why); // 210

} // namespace trivance
