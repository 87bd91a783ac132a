/*
 * Drives the near/far calibration as a chain of asynchronous steps through port: read the original
 * configuration, deploy capture settings, take the near and the far sample, solve, then apply the
 * result or restore the original. Callbacks carry the run number, and the capture steps also a
 * step generation, so that late answers can be recognised and dropped. calibrationRequestBusy
 * marks a request in flight; an abort arriving meanwhile is parked in pendingCalibrationAbort
 * until the answer comes. calibrationOriginalSaved outlives a run and means that the device is
 * still owed its original. Temporary pallet settings, deployed outside a run, share the same
 * deploy and restore path.
 */
#include "pages/docking/BerthwiseCalibrationWorkflow.h"

#include "app/i18n/NumberText.h"

#include "pages/docking/BerthwiseCalibrationConfigs.h"
#include "pages/docking/BerthwiseReadback.h"
#include "live/ResultReaders.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <set>
#include <utility>

namespace rq6ui {

namespace {

using State = BerthwiseCalibrationState;

std::string fixed(double value, int decimals) { return decimalString(value, decimals); }

// Fills %1 to %9 in one pass, so an argument that holds a placeholder is left as it is.
std::string fill(const std::string &pattern, const std::vector<std::string> &arguments) {
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        // A placeholder without an argument stays in the text: "%1, %2" filled with one argument
        // "5" gives "5, %2". One digit is read, so "%10" is the first argument followed by a 0.
        if (pattern[i] == '%' && i + 1 < pattern.size() && pattern[i + 1] >= '1' && pattern[i + 1] <= '9') {
            const std::size_t index = static_cast<std::size_t>(pattern[i + 1] - '1');
            if (index < arguments.size()) {
                out += arguments[index];
                ++i;
                continue;
            }
        }
        out += pattern[i];
    }
    return out;
}

// Reasons that name the restore itself (a withdrawal or restore the user asked for, or one made before what comes
// next), not what made it needed: said while it runs, they are no longer so once it is done, and the banner then
// says only that the original is back.
bool reasonIsTheRestore(const std::string &reason) {
    // Compared in the untranslated source form, so these must stay identical to the sentences the
    // restoring methods pass to abort.
    static const std::set<std::string> restores{"撤销标定托盘设置。", "恢复上一轮标定前的配置。",
                                                "正在恢复临时标定设置之前的原参数。", "重新标定前先恢复原配置。"};
    return restores.count(reason) != 0;
}

} // namespace

std::string berthwiseGroundText(const BerthwiseGroundInfo &ground,
                                const std::function<std::string(const std::string &)> &translate) {
    // Without a P3D ground the fragment is empty, so callers can append the result without asking.
    // Otherwise it starts with a blank, ready to follow a sentence.
    if (!ground.p3dGround) return std::string();
    // Every value other than "lower_edge", an empty one included, is shown as the upper edge.
    const std::string reference = translate(ground.heightReference == "lower_edge" ? "下边缘" : "上边缘");
    return " " + fill(translate("地面候选=%1 mm，检测使用=%2 mm；横梁参考：%3。"),
                      {fixed(ground.estimatedYMm, 1), fixed(ground.usedYMm, 1), reference});
}

std::string BerthwiseCalibrationWorkflow::text(const std::string &source, const std::vector<std::string> &arguments) {
    // Fragments appended to a sentence start with a blank that is no part of their translation key.
    const std::size_t start = source.find_first_not_of(' ');
    // A source that is empty or all blanks has no key to look up and is returned unchanged.
    if (start == std::string::npos) return source;
    return source.substr(0, start) + fill(port.translate(source.substr(start)), arguments);
}

// Shows and logs the same sentence; the mark goes into the log line alone.
void BerthwiseCalibrationWorkflow::answer(const std::string &shown, BerthwiseBannerRole role, const char *mark) {
    port.banner(shown, role);
    port.log(std::string(mark) + " " + shown);
}

void BerthwiseCalibrationWorkflow::refuseOtherGroup() {
    answer(text("请先连接上一轮标定的原相机并恢复外参。"), BerthwiseBannerRole::Err, "[WARN]");
}

std::string BerthwiseCalibrationWorkflow::groundText(const BerthwiseGroundInfo &ground) {
    return berthwiseGroundText(ground, [this](const std::string &source) { return port.translate(source); });
}

// Both must match: the epoch reveals a change that leaves the selected index the same.
bool BerthwiseCalibrationWorkflow::sameCamera(const Context &context) const {
    return context.selectedIndex == calibrationCameraIndex && context.cameraEpoch == calibrationCameraEpoch;
}

// Call this after the state has changed, because the timer remembers the current state. Raising
// the generation retires earlier timers without cancelling them, and with them the trigger and
// solve answers of the previous step.
void BerthwiseCalibrationWorkflow::armCalibrationTimeout() {
    ++calibrationStepGeneration;
    const std::uint64_t runId = berthwiseCalibrationRunId, generation = calibrationStepGeneration;
    const std::int32_t state = berthwiseCalibration.state;
    port.armTimer(kStepTimeoutMs, [this, runId, generation, state] { onCalibrationStepTimeout(runId, generation, state); });
}

void BerthwiseCalibrationWorkflow::onCalibrationStepTimeout(std::uint64_t runId, std::uint64_t generation,
                                                            std::int32_t state) {
    // A timer acts only if the run, the step and the state are still those it was armed for;
    // otherwise the awaited event has already happened.
    if (runId != berthwiseCalibrationRunId || generation != calibrationStepGeneration ||
        state != berthwiseCalibration.state || !berthwiseCalibrationRunning) {
        return;
    }
    // While a capture can be taken back, the run survives and the operator may take that sample
    // again. The raised generation discards a trigger or solve answer that still arrives.
    if (berthwiseCalibration.undoCapture()) {
        ++calibrationStepGeneration;
        port.controlsChanged();
        answer(text("等待本端有效数据超时，请检查识别结果后重采。"), BerthwiseBannerRole::Err, "[WARN]");
        return;
    }
    // If a request is still in flight, abort just parks the reason, and the restore begins after
    // its answer.
    abort("标定请求超时。");
}

// Begins a new run and binds it to the camera selected now. The document, settings, distance and
// unit are copied here, so the later steps work with the values of the start.
void BerthwiseCalibrationWorkflow::start(const std::string &document, const nlohmann::json &settings,
                                         float rotationCenterDistance, bool radians) {
    const Context context = port.context();
    ++berthwiseCalibrationRunId;
    berthwiseCalibrationRunning = true;
    wireRadians = radians;
    startDocument = document;
    calibrationSettings = settings;
    calibrationCameraIndex = context.selectedIndex;
    calibrationCameraEpoch = context.cameraEpoch;
    calibrationCameraId = context.cameraId;
    calibrationCenterKey = context.centerKey;
    calibrationRotationCenterDistance = rotationCenterDistance;
    // Kept from the start for the far sample, where it is applied to the solved transform.
    calibrationOrientation = berthwiseOrientation(document);
    calibrationNearJson.clear();
    calibrationFarJson.clear();
    calibrationCandidatePose.clear();
    pendingCalibrationAbort.clear();
    berthwiseCalibration.reset();
    berthwiseCalibration.state = State::Preparing;
    calibrationRequestBusy = true;
    port.controlsChanged();
    port.banner(text("正在保存原配置并准备近端采集…"), BerthwiseBannerRole::Warn);
    // Armed before the read, so a read that gets no answer is covered by the timeout too.
    armCalibrationTimeout();
    const std::uint64_t runId = berthwiseCalibrationRunId, epoch = calibrationCameraEpoch;
    port.readConfig([this, runId, epoch](BerthwiseCallStatus status, Record record) {
        if (runId != berthwiseCalibrationRunId || epoch != port.context().cameraEpoch) return;
        onOriginalConfigRead(status, record);
    });
}

void BerthwiseCalibrationWorkflow::onOriginalConfigRead(const BerthwiseCallStatus &status, const Record &record) {
    // Cleared before the checks below, because abort would otherwise park itself and wait for a
    // request that is already over.
    calibrationRequestBusy = false;
    if (!pendingCalibrationAbort.empty()) {
        // The exchange empties the parked reason before abort runs, so the next answer does not
        // find it again.
        abort(std::exchange(pendingCalibrationAbort, std::string()));
        return;
    }
    if (status.code != 0) {
        abort(text("读取原配置失败：%1", {status.message}));
        return;
    }
    const BerthwiseCalibrationConfigs configs =
        prepareBerthwiseCalibrationConfigs(record, startDocument, calibrationSettings, wireRadians);
    if (!configs.failure.empty()) {
        abort(configs.failure);
        // Reported separately as well, so that the window can add who may reset the extrinsics and
        // how.
        if (configs.failure == kCameraExtrinsicsReadBackNotIdentity) port.cameraExtrinsicsRefused(text(configs.failure));
        return;
    }
    calibrationOriginalConfig = configs.original;
    calibrationApplyBase = configs.applyBase;
    calibrationTemporaryConfig = configs.temporary;
    // Set before the deploy: from here on the device may hold temporary settings, even if the
    // deploy reports a failure, so an abort has to restore. The aborts above come before this
    // point and have nothing of this run to undo.
    calibrationOriginalSaved = true;
    calibrationSavedApplyAccepted = false;
    calibrationRestoreFailed = false;
    deployCalibrationConfig(calibrationTemporaryConfig,
                            [this](const BerthwiseCallStatus &applied) { onCalibrationSettingsApplied(applied); });
}

// The one route by which this workflow writes a configuration. The result is read back and
// compared, and `then` gets a single status covering both the call and the comparison. `then` is
// not called for a stale answer, nor when a parked abort takes over.
void BerthwiseCalibrationWorkflow::deployCalibrationConfig(const Record &config,
                                                           std::function<void(const BerthwiseCallStatus &)> then) {
    // Taken at sending time, since the state may have moved on before the answer arrives.
    const std::int32_t state = berthwiseCalibration.state;
    // True for the final apply and for a restore after a run, false for capture settings and for
    // taking back temporary pallet settings.
    const bool finalApply = state == State::Applying || (state == State::Restoring && !temporaryCalibrationSettingsActive);
    const Record sent = withBerthwiseSaveFlag(
        config, berthwiseDeploySaves(state, temporaryCalibrationSettingsActive, calibrationSavedApplyAccepted));
    calibrationRequestBusy = true;
    port.controlsChanged();
    const std::uint64_t runId = berthwiseCalibrationRunId;
    const int index = calibrationCameraIndex;
    const std::uint64_t epoch = calibrationCameraEpoch;
    const bool radians = wireRadians;
    // The callback owns a copy of what was sent, save flag included, so the readback is compared
    // with exactly that record.
    port.deployAndRead(sent, [this, sent, runId, index, epoch, finalApply, radians, state,
                              then = std::move(then)](BerthwiseCallStatus status, bool accepted, Record readback) {
        const Context context = port.context();
        if (runId != berthwiseCalibrationRunId || index != context.selectedIndex || epoch != context.cameraEpoch) {
            port.log(text("[WARN] 托盘标定：过期的下发结果已丢弃"));
            return;
        }
        // Noted before the status is examined: an accepted apply may already be stored on the
        // device although its readback fails, and then the restore has to be saved as well.
        if (accepted && state == State::Applying && !temporaryCalibrationSettingsActive) {
            calibrationSavedApplyAccepted = true;
        }
        if (status.code == 0) {
            const BerthwiseCalibrationSolution verified = verifyBerthwiseCalibrationReadback(sent, readback, radians);
            if (verified.status != 0) {
                // The banners show the reason in the operator's language; the log keeps the sentence as written.
                port.log("[WARN] Berthwise calibration: " + verified.message);
                // A mismatch is turned into a failed status, so `then` needs no second failure
                // path.
                status = {verified.status, port.localizeReason(verified.message)};
            }
        }
        // Must come before abort and `then`, both of which may send the next request.
        calibrationRequestBusy = false;
        if (status.code == 0) port.configurationApplied(readback, finalApply);
        if (!pendingCalibrationAbort.empty()) {
            std::string reason = std::exchange(pendingCalibrationAbort, std::string());
            // In Restoring the original is already being sent, so a parked abort has nothing to
            // add; its reason is dropped and the restore finishes normally.
            if (berthwiseCalibration.state != State::Restoring) {
                abort(reason);
                return;
            }
        }
        then(status);
    });
}

// Follows the capture settings directly with the near request, so the first sample needs no click.
void BerthwiseCalibrationWorkflow::onCalibrationSettingsApplied(const BerthwiseCallStatus &status) {
    if (status.code != 0) {
        abort(text("准备外参失败：%1", {status.message}));
        return;
    }
    port.captureSettingsApplied();
    // Read after the deploy, so the freshness test can tell results made before the new settings
    // from those after. The same mark serves both transitions.
    const CaptureMark counters = port.context().counters;
    berthwiseCalibration.markPrepared(counters);
    berthwiseCalibration.requestCapture(counters);
    port.banner(text("等待准备完成后的近端数据…"), BerthwiseBannerRole::Warn);
    port.controlsChanged();
    // Has to precede the trigger, which remembers the generation raised here.
    armCalibrationTimeout();
    triggerCalibrationCapture();
}

void BerthwiseCalibrationWorkflow::triggerCalibrationCapture() {
    bool triggerOnly = false;
    // One docking switch in trigger mode is enough to send a trigger. Without one, the device is
    // expected to deliver results by itself and the method does nothing.
    for (const auto &entry : calibrationTemporaryConfig.switches) triggerOnly = triggerOnly || entry.trigger_only;
    if (!triggerOnly) return;
    const std::uint64_t runId = berthwiseCalibrationRunId, generation = calibrationStepGeneration;
    port.triggerOnce([this, runId, generation](BerthwiseCallStatus status) {
        // Success needs no action, because the sample itself arrives through handleResult.
        if (runId != berthwiseCalibrationRunId || generation != calibrationStepGeneration || status.code == 0) return;
        // A refusal means the capture can no longer be taken back, so the failed trigger is
        // ignored.
        if (!berthwiseCalibration.undoCapture()) return;
        ++calibrationStepGeneration;
        port.controlsChanged();
        answer(text("本端触发失败，请重采：%1", {status.message}), BerthwiseBannerRole::Err, "[ERR]");
    });
}

// One button whose meaning follows the state: restore an original still owed when no run is
// active, apply in Solved, or request a sample in ReadyNear and ReadyFar. In other states a step
// is under way and the click is ignored.
void BerthwiseCalibrationWorkflow::click() {
    if (!berthwiseCalibrationRunning) {
        if (calibrationOriginalSaved) restorePreviousCalibration();
        return;
    }
    const std::int32_t state = berthwiseCalibration.state;
    if (state == State::Solved) {
        startApply();
        return;
    }
    if (state != State::ReadyNear && state != State::ReadyFar) return;
    // A refused request means the counters no longer fit the prepared run, so it ends and the
    // original is restored.
    if (!berthwiseCalibration.requestCapture(port.context().counters)) {
        abort("外参已变化，请重新开始标定。");
        return;
    }
    port.banner(text(berthwiseCalibration.state == State::NearRequested ? "等待本次点击之后的近端数据…"
                                                                         : "等待本次点击之后的远端数据…"),
                BerthwiseBannerRole::Warn);
    port.controlsChanged();
    armCalibrationTimeout();
    triggerCalibrationCapture();
}

// Takes results as they arrive and uses one only while a sample is awaited. An accepted result is
// checked or solved in the background and comes back through onCalibrationSampleSolved.
void BerthwiseCalibrationWorkflow::handleResult(std::uint64_t resultTimestamp, int retCode,
                                                const std::string &resultText, const CaptureArrival *frame) {
    const std::int32_t state = berthwiseCalibration.state;
    if (!berthwiseCalibrationRunning || (state != State::NearRequested && state != State::FarRequested)) return;
    const Context context = port.context();
    if (!context.dockingCurrent || !sameCamera(context)) {
        abort("标定期间相机或算法已变化。");
        return;
    }
    // Without the depth frame that belongs to this result, its freshness cannot be judged; the run
    // keeps waiting for another.
    if (frame == nullptr || frame->resultTimestamp != resultTimestamp) return;
    // A stale arrival is passed over silently. The timer is not re-armed, so a stream of old
    // results cannot postpone the timeout.
    if (!berthwiseCalibration.acceptArrival(*frame)) return;
    const bool nearSample = state == State::NearRequested;
    port.banner(text(nearSample ? "正在校验近端托盘结果…" : "正在计算近远端旋转及平移…"), BerthwiseBannerRole::Warn);
    port.controlsChanged();
    armCalibrationTimeout();
    // Read after arming, so the answer carries the generation of this step. The background work
    // uses copies like these, and members are touched again only in the function it returns.
    const std::uint64_t runId = berthwiseCalibrationRunId, generation = calibrationStepGeneration;
    const std::string nearJson = calibrationNearJson;
    const float distance = calibrationRotationCenterDistance;
    // The deployed capture settings serve as the frozen parameters that the sample is checked
    // against.
    const std::string settings =
        calibrationTemporaryConfig.params.empty() ? std::string() : calibrationTemporaryConfig.params.front().param_json;
    port.runBackground([this, nearSample, runId, generation, resultText, nearJson, distance, settings,
                        retCode]() -> std::function<void()> {
        BerthwiseCalibrationSolution solution;
        BerthwiseNearFarDiagnostics diagnostics;
        try {
            if (retCode != 0) {
                // An algorithm failure takes the same way as a rejected sample, so the operator
                // can simply capture again.
                solution = {-3, identityTransform(), "algorithm execution failed"};
            } else if (nearSample) {
                solution = checkBerthwiseNearSample(resultText, settings, &diagnostics.nearGround);
            } else {
                solution = solveBerthwiseNearFar({nearJson, resultText, distance, settings}, &diagnostics);
            }
        } catch (const std::exception &error) {
            solution = {-3, identityTransform(), error.what()};
        } catch (...) {
            solution = {-3, identityTransform(), "calibration failed"};
        }
        return [this, nearSample, runId, generation, resultText, solution, diagnostics] {
            onCalibrationSampleSolved(nearSample, runId, generation, resultText, solution, diagnostics);
        };
    });
}

void BerthwiseCalibrationWorkflow::onCalibrationSampleSolved(bool nearSample, std::uint64_t runId,
                                                             std::uint64_t generation, const std::string &resultText,
                                                             const BerthwiseCalibrationSolution &solution,
                                                             const BerthwiseNearFarDiagnostics &diagnostics) {
    // The answer may come after an abort, a timeout or a new run, and must not alter the state
    // then.
    if (runId != berthwiseCalibrationRunId || !berthwiseCalibrationRunning || generation != calibrationStepGeneration) {
        return;
    }
    // The matrix is tested even when the status reports success, for the near check as well as for
    // the solve. After undoCapture the state differs from the one the timer remembers, so that
    // timer lapses while the operator repositions.
    if (solution.status != 0 || !isRigidTransform(solution.transform, 0.001)) {
        berthwiseCalibration.undoCapture();
        port.controlsChanged();
        port.showInvalidCapture(solution.message);
        // The footer says it as the panel does; the sentence as the check wrote it goes to the program's record.
        port.log("[WARN] " + text("本次采集无效，请停稳后重采：%1", {port.localizeReason(solution.message)}));
        port.record("[WARN] Berthwise calibration: " + solution.message);
        return;
    }
    if (!berthwiseCalibration.completeCapture()) {
        port.controlsChanged();
        return;
    }
    if (nearSample) {
        // Stored as raw text, because the solve reads both samples again from their JSON.
        calibrationNearJson = resultText;
        nearGround = diagnostics.nearGround;
        answer(text("近端已保存。保持门架及朝向不变，直线后退，停稳后点击“标定远端”。") + groundText(nearGround),
               BerthwiseBannerRole::Ok, "[INFO]");
        port.controlsChanged();
        return;
    }
    calibrationFarJson = resultText;
    // The near sample's ground is preferred; the far one counts only if the near sample had no P3D
    // ground.
    const BerthwiseGroundInfo &heightSource = nearGround.p3dGround ? nearGround : diagnostics.farGround;
    calibrationWritesReferenceHeight = heightSource.p3dGround && std::isfinite(heightSource.estimatedYMm);
    // Kept unrounded: an estimate of 1234.6 is passed on as it is, while the banner shows 1235.
    calibrationReferenceHeight = calibrationWritesReferenceHeight ? heightSource.estimatedYMm : 0.0;
    // The mounting orientation is applied to the solved transform before it becomes a pose, so the
    // candidate is already in the unit that is sent.
    calibrationCandidatePose =
        transformToExtrinsicPose(applyMountOrientation(solution.transform, calibrationOrientation), wireRadians);
    if (calibrationCandidatePose.size() != 6) {
        abort("最终外参转换失败。");
        return;
    }
    std::string banner;
    // A message on a successful solve is a caution and leads the banner.
    if (!solution.message.empty()) banner = port.localizeReason(solution.message) + "\n";
    const std::vector<float> &pose = calibrationCandidatePose;
    // The banner is in degrees whatever the wire unit: with radians, an RX of 0.0175 appears as
    // 1.003°.
    const double toDegrees = wireRadians ? 180.0 / 3.14159265358979323846 : 1.0;
    banner += text("待应用：RX=%1°，RY=%2°，RZ=%3°；TX=%4，TY=%5，TZ=%6 mm。近远跨度=%7 mm，横移=%8 mm，俯仰修正=%9°。",
                   {fixed(pose[3] * toDegrees, 3), fixed(pose[4] * toDegrees, 3), fixed(pose[5] * toDegrees, 3),
                    fixed(pose[0], 2), fixed(pose[1], 2), fixed(pose[2], 2), fixed(diagnostics.spanMm, 1),
                    fixed(diagnostics.lateralMm, 1), fixed(diagnostics.pitchCorrectionDeg, 3)});
    if (calibrationWritesReferenceHeight) {
        banner += text(" 应用时将写入基准高度 %1 mm。", {fixed(std::round(calibrationReferenceHeight), 0)});
    }
    if (nearGround.p3dGround) {
        banner += text(" 近端：") + groundText(nearGround) + text(" 远端：") + groundText(diagnostics.farGround);
    }
    // A solve with a caution leads with it, and the footer shows that line.
    answer(banner, BerthwiseBannerRole::Warn, solution.message.empty() ? "[INFO]" : "[WARN]");
    port.controlsChanged();
}

void BerthwiseCalibrationWorkflow::startApply() {
    // Comes before the deploy, which derives the save flag from the Applying state.
    berthwiseCalibration.beginApply();
    // Starts from the apply base, not from the temporary configuration, so the capture settings do
    // not end up in the final parameters.
    const BerthwiseApplyConfig apply = buildBerthwiseApplyConfig(calibrationApplyBase, calibrationCandidatePose,
                                                                 calibrationWritesReferenceHeight,
                                                                 calibrationReferenceHeight);
    if (!apply.failure.empty()) {
        abort(apply.failure);
        return;
    }
    port.banner(text("正在应用近远端标定结果并回读确认…"), BerthwiseBannerRole::Warn);
    armCalibrationTimeout();
    deployCalibrationConfig(apply.config,
                            [this](const BerthwiseCallStatus &status) { onCalibrationResultApplied(status); });
}

void BerthwiseCalibrationWorkflow::onCalibrationResultApplied(const BerthwiseCallStatus &status) {
    if (status.code != 0) {
        abort(text("标定下发或回读失败：%1", {status.message}));
        return;
    }
    berthwiseCalibration.markApplied();
    // The device now holds the confirmed result, so the original is no longer owed and a later
    // click or abort will not bring it back.
    calibrationOriginalSaved = false;
    calibrationSavedApplyAccepted = false;
    berthwiseCalibrationRunning = false;
    port.controlsChanged();
    std::string banner = text("近远端标定完成。旋转和平移已下发并回读确认。");
    if (calibrationWritesReferenceHeight) {
        banner += text(" 基准高度已更新为 %1 mm。", {fixed(std::round(calibrationReferenceHeight), 0)});
    }
    port.banner(banner, BerthwiseBannerRole::Ok);
    port.log(text("[INFO] 托盘近远端标定已完成"));
    port.parametersStale();
}

// Ends in one of three ways: parked behind a request in flight, restoring the original, or ended
// on the spot. The continuation runs only after a successful restore; in the other cases it is
// discarded and the log says so.
void BerthwiseCalibrationWorkflow::abort(const std::string &reason, std::function<void()> continuation) {
    if (calibrationRequestBusy) {
        // A later abort replaces the parked reason, so the last one is shown.
        pendingCalibrationAbort = reason;
        port.banner(text(reason) + text(" 等待当前请求结束后恢复原配置…"), BerthwiseBannerRole::Warn);
        if (continuation) port.log(text("[WARN] 托盘标定：等待中的后续操作已丢弃"));
        return;
    }
    // Makes outstanding answers of the old run stale before the restore starts under a new number.
    ++berthwiseCalibrationRunId;
    calibrationNearJson.clear();
    calibrationFarJson.clear();
    calibrationCandidatePose.clear();
    const Context context = port.context();
    // The original belongs to one camera, so it is sent only while that camera is connected,
    // selected and showing the docking algorithm.
    if (calibrationOriginalSaved && context.connected && context.dockingCurrent && sameCamera(context)) {
        // Set before the deploy, which reads the state to choose the save flag and to treat
        // further aborts.
        berthwiseCalibration.state = State::Restoring;
        berthwiseCalibrationRunning = true;
        port.banner(text(reason) + text(" 正在恢复原配置…"), BerthwiseBannerRole::Warn);
        armCalibrationTimeout();
        deployCalibrationConfig(calibrationOriginalConfig,
                                [this, reason, continuation](const BerthwiseCallStatus &status) {
                                    onOriginalConfigRestored(status, reason, continuation);
                                });
        return;
    }
    berthwiseCalibrationRunning = false;
    // Nothing can be sent here, or nothing was changed. An original still owed stays stored, and a
    // later click can restore it.
    berthwiseCalibration.state = State::Ended;
    port.controlsChanged();
    port.banner(calibrationOriginalSaved ? text(reason) + text(" 原配置尚未恢复，请重连原相机后恢复。") : text(reason),
                BerthwiseBannerRole::Err);
    port.log("[WARN] " + text(reason));
    if (calibrationOriginalSaved) port.originalLeftUnrestored();
    if (continuation) port.log(text("[WARN] 托盘标定：原配置未恢复，后续操作已取消"));
}

void BerthwiseCalibrationWorkflow::onOriginalConfigRestored(const BerthwiseCallStatus &status,
                                                            const std::string &reason,
                                                            std::function<void()> continuation) {
    berthwiseCalibrationRunning = false;
    berthwiseCalibration.state = State::Ended;
    // Remembered for closeRule, which offers a different way out once a restore has failed.
    calibrationRestoreFailed = status.code != 0;
    if (status.code == 0) {
        // Cleared on success alone; after a failure the saved record and its flags remain, so the
        // restore can be repeated.
        calibrationOriginalSaved = false;
        temporaryCalibrationSettingsActive = false;
        calibrationSavedApplyAccepted = false;
    }
    port.controlsChanged();
    if (status.code == 0) {
        port.banner(reasonIsTheRestore(reason) ? text("原配置已恢复并回读确认。")
                                               : text(reason) + text(" 原配置已恢复并回读确认。"),
                    BerthwiseBannerRole::Muted);
        port.log("[INFO] " + text(reason));
        // The continuation takes over from here; only without one are the parameters reported
        // stale.
        if (continuation) {
            continuation();
        } else {
            port.parametersStale();
        }
        return;
    }
    port.banner(text(reason) + text(" 恢复未完成：%1。请点击恢复重试。", {status.message}), BerthwiseBannerRole::Err);
    port.log("[ERR] " + text(reason));
    port.originalLeftUnrestored();
    if (continuation) port.log(text("[WARN] 托盘标定：原配置未恢复，后续操作已取消"));
}

BerthwiseCalibrationWorkflow::Continuation
BerthwiseCalibrationWorkflow::restoreOriginalConfigThen(std::function<void()> continuation) {
    // Looks at temporary pallet settings alone. An original left over from an interrupted run does
    // not hold the continuation back.
    if (!temporaryCalibrationSettingsActive) {
        continuation();
        return Continuation::Ran;
    }
    if (berthwiseCalibrationRunning || calibrationRequestBusy) {
        port.log(text("[WARN] 托盘标定：恢复进行中，本次操作未执行"));
        return Continuation::Dropped;
    }
    const Context context = port.context();
    // Compares the camera id and the center key, because index and epoch may have changed since
    // the settings were deployed.
    if (!context.connected || context.selectedIndex < 0 || context.cameraId != calibrationCameraId ||
        context.centerKey != calibrationCenterKey) {
        refuseOtherGroup();
        return Continuation::Dropped;
    }
    // Rebinds to the current index and epoch; abort would otherwise find a different camera and
    // end without restoring.
    calibrationCameraIndex = context.selectedIndex;
    calibrationCameraEpoch = context.cameraEpoch;
    abort("正在恢复临时标定设置之前的原参数。", std::move(continuation));
    // abort leaves the running flag set when it started the restore and clears it when it could
    // not.
    return berthwiseCalibrationRunning ? Continuation::Waits : Continuation::Dropped;
}

void BerthwiseCalibrationWorkflow::restorePreviousCalibration() {
    const Context context = port.context();
    if (context.cameraId != calibrationCameraId || context.centerKey != calibrationCenterKey) {
        refuseOtherGroup();
        return;
    }
    restoreSavedOriginal("恢复上一轮标定前的配置。", {});
}

// Opens a short run for the restore alone. The new binding lets the camera test in abort pass, and
// abort clears the running flag again if the camera is out of reach.
void BerthwiseCalibrationWorkflow::restoreSavedOriginal(const std::string &reason, std::function<void()> then) {
    const Context context = port.context();
    ++berthwiseCalibrationRunId;
    berthwiseCalibrationRunning = true;
    calibrationCameraIndex = context.selectedIndex;
    calibrationCameraEpoch = context.cameraEpoch;
    abort(reason, std::move(then));
}

bool BerthwiseCalibrationWorkflow::canRestoreHere() const {
    if (berthwiseCalibrationRunning || calibrationRequestBusy || !calibrationOriginalSaved) return false;
    const Context context = port.context();
    return context.connected && context.dockingCurrent && context.selectedIndex >= 0 &&
           context.cameraId == calibrationCameraId && context.centerKey == calibrationCenterKey;
}

bool BerthwiseCalibrationWorkflow::restoreSavedOriginalThen(std::function<void()> then) {
    if (!canRestoreHere()) return false;
    // Both sentences are among those reasonIsTheRestore knows, so the final banner says simply
    // that the original is back.
    restoreSavedOriginal(temporaryCalibrationSettingsActive ? "撤销标定托盘设置。" : "恢复上一轮标定前的配置。",
                         std::move(then));
    return berthwiseCalibrationRunning;
}

// Deploys pallet settings for trying them out, outside a near/far run. It does nothing while
// disconnected or while a run or request is active.
void BerthwiseCalibrationWorkflow::deployCalibrationSettings(const nlohmann::json &settings, bool radians) {
    const Context context = port.context();
    if (!context.connected || !context.dockingCurrent || context.selectedIndex < 0 || berthwiseCalibrationRunning ||
        calibrationRequestBusy) {
        return;
    }
    const bool sameGroup = context.cameraId == calibrationCameraId && context.centerKey == calibrationCenterKey;
    bool keepOriginal = false;
    if (temporaryCalibrationSettingsActive && calibrationOriginalSaved) {
        if (!sameGroup) {
            refuseOtherGroup();
            return;
        }
        // The device already holds temporary settings, so reading it again would take those for
        // the original. The stored original stays the base.
        keepOriginal = true;
    } else if (!temporaryCalibrationSettingsActive && calibrationOriginalSaved) {
        // An original without temporary settings comes from an interrupted run and must be
        // restored first; a new one would overwrite it.
        refuseOtherGroup();
        return;
    }
    wireRadians = radians;
    ++berthwiseCalibrationRunId;
    calibrationCameraIndex = context.selectedIndex;
    calibrationCameraEpoch = context.cameraEpoch;
    calibrationCameraId = context.cameraId;
    calibrationCenterKey = context.centerKey;
    berthwiseCalibrationRunning = true;
    calibrationRequestBusy = true;
    port.controlsChanged();
    if (keepOriginal) {
        // Joins the same path as a fresh read, with the stored original in place of the device's
        // answer.
        onCalibrationSettingsBaseFetched({0, "ok"}, calibrationOriginalConfig, true, settings);
        return;
    }
    const std::uint64_t runId = berthwiseCalibrationRunId, epoch = calibrationCameraEpoch;
    port.readConfig([this, runId, epoch, settings](BerthwiseCallStatus status, Record record) {
        if (runId != berthwiseCalibrationRunId || epoch != port.context().cameraEpoch) return;
        onCalibrationSettingsBaseFetched(status, record, false, settings);
    });
}

void BerthwiseCalibrationWorkflow::onCalibrationSettingsBaseFetched(const BerthwiseCallStatus &status,
                                                                    const Record &record, bool keepOriginal,
                                                                    const nlohmann::json &settings) {
    calibrationRequestBusy = false;
    Record reduced = reduceBerthwiseConfig(record);
    nlohmann::json document;
    if (reduced.params.size() == 1) document = parseResultJson(reduced.params.front().param_json);
    // The tests run from left to right: value() throws on anything but an object, so is_object has
    // to come first.
    const bool valid = status.code == 0 && document.is_object() && document.value("pipeline", json()) == "p3d" &&
                       document.contains("p3d") && document["p3d"].is_object() &&
                       isRigidTransform(poseToTransform(reduced.global_matrix.matrix, wireRadians), 0.001);
    if (!valid || !settings.is_object()) {
        berthwiseCalibrationRunning = false;
        port.controlsChanged();
        answer(text("未获取有效的纯 3D 原参数，未下发标定设置。"), BerthwiseBannerRole::Err, "[WARN]");
        return;
    }
    if (!keepOriginal) {
        // The stored original carries no save flag of its own, since each deploy sets one to suit
        // its state.
        document.erase("save");
        reduced.params.front().param_json = compactJson(document);
        calibrationOriginalConfig = reduced;
        calibrationRestoreFailed = false;
    }
    // Settings go onto the original, so repeated deploys do not add up: after {"a":1} and then
    // {"b":2}, a is back at its original value.
    Record config = calibrationOriginalConfig;
    for (auto item = settings.begin(); item != settings.end(); ++item) document["p3d"][item.key()] = item.value();
    document["save"] = false;
    config.params.front().param_json = compactJson(document);
    // Set before the deploy, so that it goes out unsaved and can still be restored if its answer
    // is a failure.
    temporaryCalibrationSettingsActive = true;
    calibrationOriginalSaved = true;
    // An idle state keeps the deploy from being treated as an apply or a restore.
    berthwiseCalibration = BerthwiseCalibrationState();
    deployCalibrationConfig(config, [this](const BerthwiseCallStatus &deployed) {
        berthwiseCalibrationRunning = false;
        port.controlsChanged();
        if (deployed.code == 0) {
            answer(text("标定托盘设置已临时下发。"), BerthwiseBannerRole::Ok, "[INFO]");
        } else {
            answer(text("标定设置下发失败，前端设置已保留，可重试。"), BerthwiseBannerRole::Err, "[ERR]");
        }
    });
}

void BerthwiseCalibrationWorkflow::cancelRequested() {
    if (berthwiseCalibrationRunning) {
        abort("已取消近远端标定。");
        return;
    }
    // Outside a run the panel's cancel is the restore of temporary calibration pallet settings.
    if (!temporaryCalibrationSettingsActive || calibrationRequestBusy) return;
    if (!restoreSavedOriginalThen({}) && !berthwiseCalibrationRunning)
        refuseOtherGroup();
}

// With an original still owed and no run active, nothing happens here; it has to be restored
// first.
void BerthwiseCalibrationWorkflow::restartRequested() {
    if (berthwiseCalibrationRunning) {
        abort("重新标定前先恢复原配置。");
    } else if (!calibrationOriginalSaved) {
        resetView();
        if (viewReset) viewReset(text("先近端，后远端。"));
    }
}

void BerthwiseCalibrationWorkflow::rotationCenterChanged() {
    if (berthwiseCalibrationRunning) {
        abort("安装偏移发生变化，请重新开始。");
        return;
    }
    // Only near data already taken was measured against the old distance; before that there is nothing to re-take.
    const bool nearTaken = !calibrationNearJson.empty();
    // The near data is looked at before this call because resetView clears it.
    resetView();
    if (viewReset) viewReset(text(nearTaken ? "旋转中心距离已更改，请重新采集近端数据。" : "先近端，后远端。"));
}

// Returns true when no run is active. During a run the edit ends it and the answer is false.
bool BerthwiseCalibrationWorkflow::paramsEdited() {
    if (!berthwiseCalibrationRunning) return true;
    abort("标定期间参数发生变化，请重新开始。");
    return false;
}

bool BerthwiseCalibrationWorkflow::extrinsicEdited() {
    if (!berthwiseCalibrationRunning) return true;
    abort("标定期间外参被修改，请重新开始。");
    return false;
}

// Once closing is not free, an unreachable camera is considered first, since no restore can be
// made there; then a restore that failed and is not being retried; otherwise closing is refused.
BerthwiseCalibrationWorkflow::CloseRule BerthwiseCalibrationWorkflow::closeRule() const {
    if (mayClose()) return CloseRule::Close;
    const Context context = port.context();
    const bool reachable = context.connected && context.cameraId == calibrationCameraId &&
                           context.centerKey == calibrationCenterKey;
    if (!reachable) return CloseRule::RefuseOrCloseAnyway;
    // A retry under way gets its answer first.
    if (calibrationRestoreFailed && !berthwiseCalibrationRunning) return CloseRule::RestoreFailedOrCloseAnyway;
    return CloseRule::Refuse;
}

void BerthwiseCalibrationWorkflow::closingUnrestored() {
    port.log(text("[WARN] 窗口已关闭，相机组 %1 的原配置尚未恢复", {calibrationCameraId}));
}

// Forgets the samples and the candidate but keeps the saved original and the temporary-settings
// flag, so what the device is owed survives. The raised run number makes outstanding answers
// stale.
void BerthwiseCalibrationWorkflow::resetView() {
    ++berthwiseCalibrationRunId;
    berthwiseCalibrationRunning = false;
    calibrationRequestBusy = false;
    pendingCalibrationAbort.clear();
    berthwiseCalibration = BerthwiseCalibrationState();
    calibrationNearJson.clear();
    calibrationFarJson.clear();
    calibrationCandidatePose.clear();
    calibrationReferenceHeight = 0.0;
    calibrationWritesReferenceHeight = false;
    nearGround = BerthwiseGroundInfo();
    port.controlsChanged();
}

} // namespace rq6ui
