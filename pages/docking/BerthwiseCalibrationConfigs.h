#pragma once

// The three camera configurations one near/far docking calibration deploys, built from the configuration read back
// at its start: the original (what every abort restores), the temporary capture settings and the base of the final
// apply; then the apply itself and the `save` flag of each deploy. Records in, records out; the failure texts are
// the operator's sentences, still untranslated.

#include "client/GrpcTypes.h"

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace rq6ui {

constexpr std::int32_t kBerthwiseAlgorithmType = 3;

// The two refusals for camera extrinsics other than the identity (at the start, from the window's cache; in the
// readback at the start). The window adds to them who may reset the extrinsics and how.
constexpr const char *kCameraExtrinsicsNotIdentity = "相机组仍有非单位相机外参，近远端标定只使用全局安装外参。";
constexpr const char *kCameraExtrinsicsReadBackNotIdentity = "回读发现非单位相机外参，已停止标定。";

// Whether a per-camera extrinsic of the record is not the identity (a rigid transform within 0.0001 of it).
bool hasNonIdentityCameraExtrinsic(const algPlatform::GrpcTypes::ParamWithPose &record, bool wireRadians);
// The record as the camera group holds it with every per-camera extrinsic reset to the identity (six zeros), to be
// sent whole: a center that replaces its record on a deploy keeps the rest of it.
algPlatform::GrpcTypes::ParamWithPose withIdentityCameraExtrinsics(const algPlatform::GrpcTypes::ParamWithPose &record);

// Only the docking parameter entries and switches kept (in order), per-camera extrinsics and base-camera
// parameters removed, an empty global extrinsic replaced by six zeros.
algPlatform::GrpcTypes::ParamWithPose reduceBerthwiseConfig(const algPlatform::GrpcTypes::ParamWithPose &record);

// The operator's start, checked after the editor's own precheck: the first refusal (untranslated), or empty with
// `startDocument` = the sanitised document with `enable` set, written compactly. `dockingSwitchOn` is null when the
// camera group has no docking switch (which counts as on).
std::string berthwiseStartRefusal(const bool *dockingSwitchOn, const std::vector<std::vector<float>> &cameraExtrinsics,
                                  const std::string &sanitizedDocument, bool wireRadians, std::string &startDocument);

struct BerthwiseCalibrationConfigs {
    std::string failure; // empty when the three configurations below are valid
    algPlatform::GrpcTypes::ParamWithPose original;
    algPlatform::GrpcTypes::ParamWithPose applyBase;
    algPlatform::GrpcTypes::ParamWithPose temporary;
};

// From the camera's record read at the start: `startDocument` (the editor's docking document) is merged into the
// device's document as a JSON merge patch; for the pure 3D pipeline the capture settings also carry the editor's
// calibration pallet settings (`calibrationSettings`, an object or null).
BerthwiseCalibrationConfigs prepareBerthwiseCalibrationConfigs(const algPlatform::GrpcTypes::ParamWithPose &record,
                                                               const std::string &startDocument,
                                                               const nlohmann::json &calibrationSettings,
                                                               bool wireRadians);

struct BerthwiseApplyConfig {
    std::string failure;
    algPlatform::GrpcTypes::ParamWithPose config;
};

// The final apply: the candidate's rotation as the global extrinsic (zero translation), its translation as
// `common.t` of the docking document, and the rounded reference height as `p3d.ground_y` when it is written.
BerthwiseApplyConfig buildBerthwiseApplyConfig(const algPlatform::GrpcTypes::ParamWithPose &applyBase,
                                               const std::vector<float> &candidatePose, bool writesReferenceHeight,
                                               double referenceHeight);

// Whether a deploy in `state` is saved on the device. Only the final apply is; a restore is saved too once the
// camera accepted a saved apply, or the device would come back with the rejected candidate at its next restart.
bool berthwiseDeploySaves(std::int32_t state, bool temporarySettingsActive, bool savedApplyAccepted);

// A copy whose docking entries carry `save` and are written compactly; entries that are not JSON objects are kept.
algPlatform::GrpcTypes::ParamWithPose withBerthwiseSaveFlag(const algPlatform::GrpcTypes::ParamWithPose &config,
                                                            bool save);

} // namespace rq6ui
