/*
 * Passes calibration calls straight to the library and holds the one backend used by the whole
 * process. The getter creates the library version when none is stored and returns a shared
 * pointer, and the setter swaps the stored one. Both take the same mutex, but calls on the backend
 * itself run outside it.
 */
#include "calibration/CalibrationBackend.h"

#include "calib/Calibrate.h"

#include <mutex>

namespace rq6ui {

namespace {

class LibraryBackend final : public CalibrationBackend {
public:
    trivance::CalibrationResult calibrate(const std::string &rootDir, const std::string &paramsJson,
                                          const trivance::CalibOptions &options) override {
        return trivance::calibrate(rootDir, paramsJson, options);
    }
    trivance::CoverageReport checkCoverage(const std::string &rootDir, const std::string &paramsJson,
                                           const std::vector<std::string> &cameras) override {
        return trivance::checkCoverage(rootDir, paramsJson, cameras, 0);
    }
    trivance::PoseCheckReport checkPose(const std::string &poseDir, const std::string &paramsJson) override {
        return trivance::checkPose(poseDir, paramsJson, 0);
    }
    trivance::VerifyReport verifyAlignment(const trivance::VerifyCloudMap &clouds,
                                           const trivance::VerifyExtrinsicMap &extrinsics,
                                           const std::string &paramsJson) override {
        return trivance::verifyAlignment(clouds, extrinsics, paramsJson);
    }
};

std::mutex backendMutex;
// Callers must hold backendMutex for as long as they use the returned reference.
std::shared_ptr<CalibrationBackend> &currentBackend() {
    static std::shared_ptr<CalibrationBackend> backend;
    return backend;
}

} // namespace

std::shared_ptr<CalibrationBackend> calibrationBackend() {
    std::lock_guard<std::mutex> lock(backendMutex);
    auto &backend = currentBackend();
    if (!backend) backend = std::make_shared<LibraryBackend>();
    return backend;
}

void setCalibrationBackend(std::shared_ptr<CalibrationBackend> backend) {
    std::lock_guard<std::mutex> lock(backendMutex);
    // A null pointer makes the next calibrationBackend() call build a LibraryBackend. The old
    // backend may be destroyed here under the lock, so its destructor must not call either
    // function.
    currentBackend() = std::move(backend);
}

} // namespace rq6ui
