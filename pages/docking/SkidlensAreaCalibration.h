#pragma once
// What the depalletizing area calibration and the one-shot trigger send and report, free of widgets.
#include "client/GrpcTypes.h"
#include "live/RunState.h"

#include <QString>

#include <string>
#include <vector>

namespace rq6ui {

// The user text of an area-calibration error code of the algorithm (1, 9 and 10 have their own advice).
QString skidlensAreaCalibrationErrorText(int code, const std::string &message);
// Whether the code's text is also shown in a warning box.
bool skidlensAreaCalibrationCodeAsksUser(int code);

// {"active_template": <trimmed name>, "save": false}, compact: what a depalletizing one-shot trigger sends in place
// of the whole document.
std::string skidlensTriggerParamText(const QString &templateName);

// The request of an area calibration without its extrinsics: the current text as the one type-1 parameter, one
// switch per known type ascending with only type 1 enabled, and type 1 trigger-only.
algPlatform::GrpcTypes::ParamWithPose areaCalibrationRequest(const std::string &paramsText,
                                                             const std::vector<int> &knownTypes,
                                                             const AlgorithmRunFlags &flags);

struct AreaCalibrationOutcome {
    algPlatform::GrpcTypes::Status setParams;
    algPlatform::GrpcTypes::Status setWorkId;
    bool workIdCalled = false;
};

} // namespace rq6ui
