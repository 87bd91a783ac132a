/*
 * Builds the messages that carry a run-time value, such as a measured deviation, a path or a
 * camera name, inside fixed English wording. The functions share no state and return a new string
 * each, so detection workers can call them at the same time; the numeric code that goes with a
 * message is attached by the caller.
 */
#include "calib/Codes.h"

#include <cmath>
#include <cstdio>

namespace trivance {

// A deviation of 12.9 reads "12mm". The range test guards the cast, which is undefined for a float
// outside long long; 9e18 lies just below that type's limit of about 9.22e18.
std::string triangleOverGateText(float deviation_mm) {
    // Truncated toward zero; a deviation beyond any integer (or not a number, from a broken gate) is shown as is.
    const std::string whole = std::isfinite(deviation_mm) && std::fabs(deviation_mm) < 9e18f
                                  ? std::to_string(static_cast<long long>(deviation_mm))
                                  : std::to_string(deviation_mm);
    return "detected but triangle deviates from nominal by " + whole + "mm (> tri_gate)";
}

std::string detectionExceptionText(const char *what) {
    // The null test has to come first, because the second one dereferences the pointer.
    if (what == nullptr || *what == '\0') return texts::kUnknownDetectionException;
    return std::string("exception during detection: ") + what;
}

std::string jitterWarningText(float jitter_mm, float limit_mm) {
    // The wording takes 90 characters and even the largest float about 41 more for each value, so
    // the text fits without being cut.
    char buf[256];
    std::snprintf(buf, sizeof buf,
                  "frame-to-frame jitter %.1fmm exceeds %.1fmm; suspect multi-camera TOF interference or camera fault",
                  static_cast<double>(jitter_mm), static_cast<double>(limit_mm));
    return buf;
}

std::string inputDirNotFoundText(const std::string &root_dir) {
    return "input directory not found: " + root_dir;
}

std::string needTwoCamerasText(int found) {
    return "need >=2 cameras, found " + std::to_string(found);
}

std::string noLinkToMainGroupText(const std::string &camera) {
    return "camera \"" + camera +
           "\" has no covisible link to the main group; capture a pose where it and a connected camera both see the "
           "board";
}

std::string refCameraNotFoundText(const std::string &requested) {
    return "specified ref_camera \"" + requested + "\" not found in data; fell back to default";
}

std::string refCameraNotInGroupText(const std::string &requested) {
    return "specified ref_camera \"" + requested + "\" not in the largest connected group; fell back to default";
}

std::string singleCovisiblePoseText(const std::string &cam_a, const std::string &cam_b) {
    return "edge " + cam_a + "-" + cam_b + " has only 1 covisible pose; capture 1-2 more for calibration stability";
}

std::string mergedCloudWriteFailedText(const std::string &path, const std::string &why) {
    return "failed to write merged cloud " + path + ": " + why;
}

} // namespace trivance
