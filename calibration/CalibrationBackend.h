#pragma once
// The four calls of the calibration library that the calibration dialog makes, behind one replaceable object so
// that tests can hold a call open or make it throw. Every call runs on a pool thread.
#include "calib/CalibRecords.h"
#include "calib/Coverage.h"
#include "calib/PoseCheck.h"
#include "calib/Verify.h"

#include <memory>
#include <string>
#include <vector>

namespace rq6ui {

class CalibrationBackend {
public:
    virtual ~CalibrationBackend() = default;
    virtual trivance::CalibrationResult calibrate(const std::string &rootDir, const std::string &paramsJson,
                                                  const trivance::CalibOptions &options) = 0;
    virtual trivance::CoverageReport checkCoverage(const std::string &rootDir, const std::string &paramsJson,
                                                   const std::vector<std::string> &cameras) = 0;
    virtual trivance::PoseCheckReport checkPose(const std::string &poseDir, const std::string &paramsJson) = 0;
    virtual trivance::VerifyReport verifyAlignment(const trivance::VerifyCloudMap &clouds,
                                                   const trivance::VerifyExtrinsicMap &extrinsics,
                                                   const std::string &paramsJson) = 0;
};

// The backend new tasks use: the library itself unless replaced. Thread-safe; a running task keeps the backend it
// started with.
std::shared_ptr<CalibrationBackend> calibrationBackend();
// Null restores the library.
void setCalibrationBackend(std::shared_ptr<CalibrationBackend> backend);

} // namespace rq6ui
