// The library's calls with its three-hole board detector.
#include "calib/BoardDetector.h"
#include "calib/CalibStages.h"
#include "calib/Calibrate.h"
#include "pointcloud/HeldMemory.h"

namespace trivance {

namespace detail {

namespace {

// Adapts BoardDetector to the interface the calibration stages use. Each finder owns its detector,
// because a detection leaves its working data in the detector's members.
class DetectorFinder : public BoardFinder {
public:
    explicit DetectorFinder(const std::string &params_text) { detector_.updatePara(params_text); }

    BoardFinding find(const ColorCloudPtr &cloud) override {
        BoardObservation obs = detector_.detect(cloud);
        BoardFinding f;
        // A true found guarantees three centres to index. It must be worked out before the move
        // below, which empties the list it counts.
        f.found = obs.found && obs.centers.size() == 3;
        f.centers = std::move(obs.centers);
        f.reasons = std::move(obs.reasons);
        f.error_code = obs.error_code;
        return f;
    }
    void setDebugDir(const std::string &dir) override { detector_.debug_dir = dir; }
    void setDebugLevel(int level) override { detector_.debug_level = level; }

private:
    BoardDetector detector_;
};

} // namespace

// The factory captures nothing and builds a new detector on each call, so threads that each ask
// for one share no detector state.
BoardFinderFactory boardDetectorFactory() {
    return [](const std::string &params_text) -> std::unique_ptr<BoardFinder> {
        return std::make_unique<DetectorFinder>(params_text);
    };
}

// A run detects many frames in a row and keeps the neighbour searches' large buffers between them; a finished run
// hands them back, since the next may be hours away.
struct ReleaseScratchAtEnd {
    ReleaseScratchAtEnd() = default;
    // Not copyable, since a copy would release the buffers a second time at the end of its own
    // life.
    ReleaseScratchAtEnd(const ReleaseScratchAtEnd &) = delete;
    ReleaseScratchAtEnd &operator=(const ReleaseScratchAtEnd &) = delete;
    ~ReleaseScratchAtEnd() { tarNel::releaseScratch(); }
};

} // namespace detail

CalibrationResult calibrate(const std::string &root_dir, const std::string &params_json, const CalibOptions &options) {
    // Declared first so that it is destroyed last, after the result has been built; it also runs
    // when the call below throws.
    const detail::ReleaseScratchAtEnd release;
    return detail::calibrateWith(root_dir, params_json, options, detail::boardDetectorFactory());
}

PoseCheckReport checkPose(const std::string &pose_dir, const std::string &params_json, int workers) {
    const detail::ReleaseScratchAtEnd release;
    return detail::checkPoseWith(pose_dir, params_json, workers, detail::boardDetectorFactory());
}

CoverageReport checkCoverage(const std::string &root_dir, const std::string &params_json,
                             const std::vector<std::string> &cameras, int workers) {
    const detail::ReleaseScratchAtEnd release;
    return detail::checkCoverageWith(root_dir, params_json, cameras, workers, detail::boardDetectorFactory());
}

VerifyReport verifyAlignment(const VerifyCloudMap &clouds, const VerifyExtrinsicMap &extrinsics,
                             const std::string &params_json) {
    // The clouds come from the caller's memory instead of a folder, but the detections need the
    // same release at the end.
    const detail::ReleaseScratchAtEnd release;
    return detail::verifyAlignmentWith(clouds, extrinsics, params_json, detail::boardDetectorFactory());
}

} // namespace trivance
