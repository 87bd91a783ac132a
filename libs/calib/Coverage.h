#pragma once
// Coverage of a whole data set before calibration: which cameras saw the board in which poses, which pairs shared
// a pose, whether every camera is linked into one group, and what to capture next.
#include <cstdint>
#include <string>
#include <vector>

namespace trivance {

struct CoverageCameraStatus {
    std::string camera;
    bool connected = false; // in the largest group, and that group has at least two cameras
    std::int32_t usable_poses = 0;
};

struct CoverageEdge {
    std::string cam_a; // sorts before cam_b
    std::string cam_b;
    std::int32_t shared_poses = 0;
};

struct CoverageSuggestion {
    std::int32_t error_code = 0;
    std::string msg;
};

struct CoverageReport {
    bool ok = false; // the root directory exists
    std::string error;
    std::string root_dir; // exactly as passed in
    std::int32_t pose_count = 0;
    bool all_connected = false;
    std::vector<std::vector<std::string>> groups; // largest first, each in name order
    std::vector<CoverageEdge> edges;
    std::vector<CoverageCameraStatus> cameras;
    std::vector<CoverageSuggestion> suggestions;

    // One line of compact JSON.
    std::string toJson() const;
};

// Uses each pose's pose_check.json when it is readable and runs the pose check (which writes it) otherwise.
// cameras: the cameras to consider; empty means every camera found. workers goes to every pose check.
CoverageReport checkCoverage(const std::string &root_dir, const std::string &params_json,
                             const std::vector<std::string> &cameras, int workers);

} // namespace trivance
