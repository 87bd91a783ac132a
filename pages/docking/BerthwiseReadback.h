#pragma once

// What the near/far docking calibration deploys and how it proves that the camera took it unchanged: the mounting
// orientation, the solution as a wire pose, the temporary calibration settings, the readers of leg modes,
// translation and rotation of a docking document, and the two readback verifications. Texts and records in,
// values out; the readback sentences are fixed keys of the calibration panel's translation table.

#include "pages/docking/BerthwiseCalibration.h"

#include <array>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace algPlatform::GrpcTypes {
struct ParamWithPose;
}

namespace rq6ui {

// `common.orientation` when it is a whole number from 0 to 3 (2.0 counts as 2), else 0.
int berthwiseOrientation(const std::string &paramsJson);

// The rotation conjugated by the mounting turn about the optical axis, translation unchanged; 16 zeros for a
// transform that is not rigid.
Transform4 applyMountOrientation(const Transform4 &transform, int orientation);
// Six floats in wire units, or empty for a transform that is not rigid.
std::vector<float> transformToExtrinsicPose(const Transform4 &transform, bool wireRadians);

// The temporary settings deployed while the calibration runs (compact text), or empty when impossible.
std::string buildBerthwiseCalibrationSettings(const std::string &originalParamsJson);

bool hasLegModeKeys(const nlohmann::json &value);
bool readBerthwiseLegModes(const nlohmann::json &document, bool &twoLegs, bool &threeLegs, bool &fourLegs);
bool readBerthwiseTranslationOrZero(const std::string &paramsJson, std::array<float, 3> &translation);
bool readBerthwiseRotation(const std::string &paramsJson, std::array<double, 3> &rotation);

// Status 0, or -3 with the first mismatch (or the JSON library's own error text).
BerthwiseCalibrationSolution verifyBerthwiseParamsReadback(const std::string &expectedJson,
                                                           const std::string &readbackJson);
// Status 0, or -2 with the message; the complete check a deploy runs after reading its record back.
BerthwiseCalibrationSolution verifyBerthwiseCalibrationReadback(const algPlatform::GrpcTypes::ParamWithPose &sent,
                                                                const algPlatform::GrpcTypes::ParamWithPose &readback,
                                                                bool wireRadians);

} // namespace rq6ui
