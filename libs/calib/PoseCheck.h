#pragma once
// Check of one pose folder before calibration: board detection in every frame of every camera, the hole triangle
// against its nominal size and the frame-to-frame jitter. The report is also stored as <pose_dir>/pose_check.json.
#include <cstdint>
#include <string>
#include <vector>

namespace trivance {

struct PoseCheckCameraReport {
    std::string camera;
    std::int32_t total_frames = 0;
    std::int32_t detected = 0;
    std::int32_t usable = 0;     // detected frames whose triangle passed the gate
    std::int32_t error_code = 0; // code of reason; 0 while the camera has usable frames
    std::string reason;
    float jitter_mm = -1.0f; // -1 with fewer than two usable frames
    std::int32_t warn_code = 0;
    std::string warn_msg;
};

struct PoseCheckReport {
    bool ok = false; // the folder was read and has at least one camera folder
    std::string error;
    std::string pose_dir; // exactly as passed in
    std::vector<PoseCheckCameraReport> cameras;
    // Only an ok check writes pose_check.json; whether that worked and, if not, why.
    bool file_written = false;
    std::string file_error;

    // The one-line compact JSON of pose_check.json (without its final line feed).
    std::string toJson() const;
};

// workers 0 or less: one thread per hardware thread. Blocks until every frame is checked and the file written.
PoseCheckReport checkPose(const std::string &pose_dir, const std::string &params_json, int workers);

} // namespace trivance
