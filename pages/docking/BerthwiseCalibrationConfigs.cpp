/*
 * Turns the record read back from the camera into the records a calibration sends, without
 * touching the network or keeping state between calls. berthwiseStartRefusal first accepts the
 * start document; prepareBerthwiseCalibrationConfigs then reduces the readback to its docking
 * part, merges that document in and derives the three variants. Once a candidate pose exists,
 * buildBerthwiseApplyConfig puts it into the apply base, and withBerthwiseSaveFlag stamps a copy
 * with the answer of berthwiseDeploySaves. Failures travel as text in the returned value, and an
 * empty text means success.
 */
#include "pages/docking/BerthwiseCalibrationConfigs.h"

#include "app/PoseConversions.h"
#include "live/ResultReaders.h"
#include "pages/docking/BerthwiseCalibration.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/docking/BerthwiseReadback.h"

#include <QByteArray>

#include <nlohmann/json.hpp>

#include <cmath>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {

constexpr double kRigidTolerance = 0.001;
// Compared with the sixteen matrix entries, so one limit serves both the millimetres of the
// translation and the ratios of the rotation. A turn of 0.0001 rad, about 0.006°, already puts
// about 0.0001 off the diagonal.
constexpr double kIdentityTolerance = 0.0001;

bool isIdentityExtrinsic(const std::vector<float> &matrix, bool wireRadians) {
    const Transform4 transform = poseToTransform(matrix, wireRadians);
    if (!isRigidTransform(transform, kRigidTolerance)) return false;
    const Transform4 identity = identityTransform();
    for (std::size_t i = 0; i < transform.m.size(); ++i) {
        // Written as a negated comparison so that a NaN entry, which compares false, counts as
        // different from the identity.
        if (!(std::fabs(transform.m[i] - identity.m[i]) <= kIdentityTolerance)) return false;
    }
    return true;
}

std::string sanitized(const std::string &text) {
    const QByteArray clean = sanitizeBerthwiseParams(QByteArray::fromStdString(text));
    return clean.toStdString();
}

BerthwiseCalibrationConfigs failed(const char *reason) {
    BerthwiseCalibrationConfigs configs;
    configs.failure = reason;
    return configs;
}

} // namespace

// startDocument is written on acceptance alone; a refusal leaves the caller's string as it was.
std::string berthwiseStartRefusal(const bool *dockingSwitchOn, const std::vector<std::vector<float>> &cameraExtrinsics,
                                  const std::string &sanitizedDocument, bool wireRadians, std::string &startDocument) {
    if (dockingSwitchOn != nullptr && !*dockingSwitchOn) return "请先启用托盘对接算法。";
    for (const std::vector<float> &extrinsic : cameraExtrinsics) {
        // A camera with no stored extrinsic passes as if it had the identity.
        if (extrinsic.empty()) continue;
        const Pose6 pose = poseFromVector(extrinsic, wireRadians ? 1 : 0);
        for (const float value : {pose.x, pose.y, pose.z, pose.rx, pose.ry, pose.rz}) {
            if (!(std::fabs(value) <= 0.0001f)) return kCameraExtrinsicsNotIdentity;
        }
    }
    json document = parseResultJson(sanitizedDocument);
    if (sanitizedDocument.empty() || !document.is_object()) return "托盘参数 JSON 无效。";
    // This value later wins the merge in prepareBerthwiseCalibrationConfigs, so an enable of false
    // in the device's document is overridden.
    document["enable"] = true;
    startDocument = compactJson(document);
    return std::string();
}

bool hasNonIdentityCameraExtrinsic(const gt::ParamWithPose &record, bool wireRadians) {
    for (const gt::Extrinsic &extrinsic : record.extrinsics) {
        if (!isIdentityExtrinsic(extrinsic.matrix, wireRadians)) return true;
    }
    return false;
}

gt::ParamWithPose withIdentityCameraExtrinsics(const gt::ParamWithPose &record) {
    gt::ParamWithPose reset = record;
    reset.base_params.clear();
    for (gt::Extrinsic &extrinsic : reset.extrinsics) extrinsic.matrix.assign(6, 0.0f);
    return reset;
}

gt::ParamWithPose reduceBerthwiseConfig(const gt::ParamWithPose &record) {
    gt::ParamWithPose reduced;
    reduced.global_matrix = record.global_matrix;
    if (reduced.global_matrix.matrix.empty()) reduced.global_matrix.matrix.assign(6, 0.0f);
    for (const gt::AlgorithmParam &param : record.params) {
        if (param.algorithm_type == kBerthwiseAlgorithmType) reduced.params.push_back(param);
    }
    for (const gt::AlgorithmSwitch &entry : record.switches) {
        if (entry.algorithm_type == kBerthwiseAlgorithmType) reduced.switches.push_back(entry);
    }
    return reduced;
}

BerthwiseCalibrationConfigs prepareBerthwiseCalibrationConfigs(const gt::ParamWithPose &record,
                                                               const std::string &startDocument,
                                                               const json &calibrationSettings, bool wireRadians) {
    // Checked on the full record, because the reduction below drops the per-camera extrinsics and
    // would hide them.
    if (hasNonIdentityCameraExtrinsic(record, wireRadians)) return failed(kCameraExtrinsicsReadBackNotIdentity);
    const gt::ParamWithPose reduced = reduceBerthwiseConfig(record);
    // The front() calls below rely on this count being one.
    if (reduced.params.size() != 1) return failed("回读未得到唯一的托盘对接参数。");
    // A record without a docking switch passes, since the loop then finds nothing to refuse.
    for (const gt::AlgorithmSwitch &entry : reduced.switches) {
        if (!entry.enable) return failed("服务端托盘算法未启用，请先启用算法。");
    }
    // The length is tested first, so the conversion runs on six numbers or not at all.
    if (reduced.global_matrix.matrix.size() != 6 ||
        !isRigidTransform(poseToTransform(reduced.global_matrix.matrix, wireRadians), kRigidTolerance)) {
        return failed("原全局外参无效，无法保存恢复快照。");
    }

    json device = parseResultJson(reduced.params.front().param_json);
    const json patch = parseResultJson(startDocument);
    if (!device.is_object() || !patch.is_object()) return failed("托盘参数 JSON 无效。");
    // A merge patch changes the keys it names, deletes those it sets to null and replaces arrays
    // whole. With {"a":1,"p3d":{"x":1,"y":2}} on the device and {"p3d":{"y":3}} as patch, the
    // result is {"a":1,"p3d":{"x":1,"y":3}}.
    device.merge_patch(patch);
    const std::string base = sanitized(compactJson(device));
    if (base.empty()) return failed("托盘参数 JSON 无效。");

    // A separate parse of base, so the calibration pallet settings added below stay out of
    // applyBase and therefore out of the final apply.
    json captureSource = parseResultJson(base);
    const auto pipeline = captureSource.find("pipeline");
    if (pipeline != captureSource.end() && *pipeline == "p3d" && calibrationSettings.is_object()) {
        json &p3d = captureSource["p3d"];
        // operator[] creates a missing p3d as null, which becomes an object here. A p3d of another
        // type is left alone and receives no settings.
        if (p3d.is_null()) p3d = json::object();
        if (p3d.is_object()) {
            for (auto item = calibrationSettings.begin(); item != calibrationSettings.end(); ++item) {
                p3d[item.key()] = item.value();
            }
        }
    }
    const std::string settings = buildBerthwiseCalibrationSettings(compactJson(captureSource));
    if (settings.empty()) return failed("托盘参数 JSON 无效。");

    BerthwiseCalibrationConfigs configs;
    // original keeps the parameter text exactly as read, since a restore must bring that back.
    // applyBase holds the merged document with the global pose still unchanged, and temporary
    // combines the capture settings with a zero global pose.
    configs.original = reduced;
    configs.applyBase = reduced;
    configs.applyBase.params.front().param_json = base;
    configs.temporary = reduced;
    configs.temporary.global_matrix.matrix.assign(6, 0.0f);
    configs.temporary.params.front().param_json = settings;
    return configs;
}

BerthwiseApplyConfig buildBerthwiseApplyConfig(const gt::ParamWithPose &applyBase,
                                               const std::vector<float> &candidatePose, bool writesReferenceHeight,
                                               double referenceHeight) {
    BerthwiseApplyConfig result;
    const ExtrinsicSplit split = splitExtrinsicTranslation(candidatePose);
    if (split.pose.size() != 6) {
        result.failure = "标定候选外参无效。";
        return result;
    }
    result.config = applyBase;
    result.config.global_matrix.matrix = split.pose;
    for (gt::AlgorithmParam &param : result.config.params) {
        if (param.algorithm_type != kBerthwiseAlgorithmType) continue;
        QByteArray text = writeBerthwiseTranslation(QByteArray::fromStdString(param.param_json), split.translation);
        if (text.isEmpty()) {
            result.failure = "托盘参数 JSON 无效。";
            return result;
        }
        if (writesReferenceHeight) {
            const QByteArray withHeight = writeBerthwiseGroundY(text, referenceHeight);
            // An empty answer keeps the document that already holds the translation, and the apply
            // goes on without the height.
            if (!withHeight.isEmpty()) text = withHeight;
        }
        param.param_json = text.toStdString();
    }
    return result;
}

bool berthwiseDeploySaves(std::int32_t state, bool temporarySettingsActive, bool savedApplyAccepted) {
    // Tested before the state, so temporary settings win: even Applying gives false while they are
    // active. Without them, Restoring gives false until a saved apply was accepted and true
    // afterwards.
    if (temporarySettingsActive) return false;
    if (state == BerthwiseCalibrationState::Applying) return true;
    return state == BerthwiseCalibrationState::Restoring && savedApplyAccepted;
}

gt::ParamWithPose withBerthwiseSaveFlag(const gt::ParamWithPose &config, bool save) {
    gt::ParamWithPose copy = config;
    for (gt::AlgorithmParam &param : copy.params) {
        if (param.algorithm_type != kBerthwiseAlgorithmType) continue;
        json document = parseResultJson(param.param_json);
        if (!document.is_object()) continue;
        document["save"] = save;
        param.param_json = compactJson(document);
    }
    return copy;
}

} // namespace rq6ui
