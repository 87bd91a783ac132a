#pragma once
// What the depalletizing area calibration and the one-shot trigger send and report, free of widgets.
#include "client/GrpcTypes.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace algPlatformGrpc {
class CameraClient;
}

namespace rq6ui {

// The user text of an area-calibration error code of the algorithm (1, 9 and 10 have their own advice).
QString skidlensAreaCalibrationErrorText(int code, const std::string &message);
// Whether the code's text is also shown in a warning box.
bool skidlensAreaCalibrationCodeAsksUser(int code);

// {"active_template": <trimmed name>, "save": false}, compact: what a depalletizing one-shot trigger sends in place
// of the whole document.
std::string skidlensTriggerParamText(const QString &templateName);

// The request of an area calibration without its extrinsics: the current text as the one type-1 parameter and the
// window's switches (one per known type, only type 1 enabled), with type 1 made trigger-only.
algPlatform::GrpcTypes::ParamWithPose
areaCalibrationRequest(const std::string &paramsText, std::vector<algPlatform::GrpcTypes::AlgorithmSwitch> switches);

struct AreaCalibrationOutcome {
    algPlatform::GrpcTypes::Status setParams{-1, "not connected"};
    algPlatform::GrpcTypes::Status setWorkId{-1, "not called"};
    bool workIdCalled = false;
};

// SetParamWithPose (90 s) and, only when it succeeded, SetWorkId with type 1 and work id 2 (60 s), both under the
// camera-client mutex. Each call is made only while the stream epoch is still `epoch`: a request built for one
// camera group (type 1 alone enabled) must never switch off the algorithms of the group selected meanwhile.
// Never throws; a failure becomes the status.
AreaCalibrationOutcome runAreaCalibrationCalls(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                               const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                               const algPlatform::GrpcTypes::ParamWithPose &request);

} // namespace rq6ui
