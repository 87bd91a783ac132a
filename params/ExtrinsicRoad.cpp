/*
 * Decides which extrinsic pose is shown, stored, handed to the depth worker and sent to the
 * camera. The functions work on the cache or request they are given and do no sending themselves:
 * planExtrinsicDeploy() returns either a refusal or a complete record with the values to keep
 * afterwards. Docking is the special case throughout, because its global pose is split into a
 * rotation and a separate translation.
 */
#include "params/ExtrinsicRoad.h"

#include "app/i18n/LanguageManager.h"
#include "live/ResultReaders.h"
#include "pages/docking/BerthwiseDocument.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {


// A pose the depth worker can place clouds with, in its own units too: a finite wire angle in radians may still
// leave the float range as degrees.
std::optional<Pose6> placingPose(const std::vector<float> &values, int wireUnit) {
    if (!isFinitePoseVector(values)) return std::nullopt;
    const Pose6 pose = poseFromVector(values, wireUnit);
    if (!isFinitePose(pose)) return std::nullopt;
    return pose;
}

} // namespace

// A pose that placingPose() rejects is left out as if it were absent, so one bad camera does not
// disable the others. One usable pose, global or per camera, is enough to set `enabled`.
ExtrinsicSnapshot extrinsicSnapshot(const AlgorithmParameterCache &cache, int wireUnit) {
    ExtrinsicSnapshot s;
    if (const std::optional<Pose6> pose = placingPose(cache.globalExtrinsic, wireUnit)) {
        s.defaultPose = *pose;
        s.hasDefault = true;
    }
    for (const auto &[index, values] : cache.cameraExtrinsics)
        if (const std::optional<Pose6> pose = placingPose(values, wireUnit)) s.perCamera[index] = *pose;
    s.enabled = s.hasDefault || !s.perCamera.empty();
    return s;
}

std::vector<float> shownExtrinsicPose(const AlgorithmParameterCache &cache, int type, int scope, int cameraIndex) {
    if (scope == 1) {
        const auto it = cache.cameraExtrinsics.find(cameraIndex);
        return it == cache.cameraExtrinsics.end() ? std::vector<float>() : it->second;
    }
    if (type == kDocking) return replaceExtrinsicTranslation(cache.globalExtrinsic, cache.berthwiseTranslation);
    return cache.globalExtrinsic;
}

void storeExtrinsic(AlgorithmParameterCache &cache, int scope, int cameraIndex, const std::vector<float> &pose) {
    if (scope == 1) cache.cameraExtrinsics[cameraIndex] = pose;
    else cache.globalExtrinsic = pose;
}

// The checks run in order and the first failure returns at once, with the record still empty. Only
// a refusal that has a log line fills logLine.
ExtrinsicDeployPlan planExtrinsicDeploy(const ExtrinsicDeployRequest &request, const AlgorithmRunFlags &flags,
                                        const VolumeParamFunctions &volume) {
    ExtrinsicDeployPlan plan;
    const auto refuse = [&plan](const char *logLine, const char *reason) {
        plan.refused = true;
        if (logLine) plan.logLine = tr_(logLine);
        plan.refusal = {-1, reason};
        return plan;
    };
    if (request.dockingCalibrationRunning) return refuse(nullptr, "near/far calibration is in progress");
    if (!request.cameraConnected || request.type <= 0)
        return refuse("[WARN] 相机未连接/未知算法,无法下发外参", "camera disconnected or algorithm unknown");
    const std::vector<float> &pose = request.pose;
    if (!isFinitePoseVector(pose))
        return refuse("[WARN] 外参无效,未下发", "invalid extrinsic");

    const int type = request.type;
    // A docking pose for a single camera is not split: it is stored and sent whole, and
    // plan.translation stays zero.
    plan.dockingGlobal = type == kDocking && !request.perCamera;
    plan.storedPose = pose;
    if (plan.dockingGlobal) {
        const ExtrinsicSplit split = splitExtrinsicTranslation(pose);
        if (split.pose.size() != 6) return refuse(nullptr, "invalid extrinsic");
        plan.storedPose = split.pose;
        plan.translation = split.translation;
    }

    // A type without an entry in the flags counts as enabled.
    plan.enable = flags.enabled.value(type, true);
    if (type != kDocking) {
        plan.paramText = request.paramText;
        json doc = parseResultJson(std::string_view(plan.paramText.constData(), std::size_t(plan.paramText.size())));
        if (doc.is_object()) {
            // The flag is written before normalizeText runs, so the normalizer sees the final
            // document. A text that is no JSON object goes on without the flag.
            doc["enable"] = plan.enable;
            plan.paramText = QByteArray::fromStdString(compactJson(doc));
        }
        if (type == kVolume && volume.normalizeText) plan.paramText = volume.normalizeText(plan.paramText);
    }

    gt::ParamWithPose &record = plan.record;
    record.global_matrix.camera_index = 0;
    // Only one of the two places carries the pose; for a single camera the global matrix keeps
    // only its index 0.
    if (request.perCamera) record.extrinsics.push_back({request.cameraIndex, plan.storedPose});
    else record.global_matrix.matrix = plan.storedPose;
    if (!plan.paramText.isEmpty()) record.params.push_back({type, plan.paramText.toStdString()});
    if (type != kDocking) record.switches.push_back(algorithmRunSettings(type, plan.enable, flags));
    return plan;
}

QString extrinsicDeployStartLine(bool dockingGlobal) {
    return dockingGlobal ? tr_("[INFO] 正在下发托盘对接外参：R→全局，t→算法…") : tr_("[INFO] 正在下发外参…");
}

} // namespace rq6ui
