/*
 * Decides whether a camera group may change to another algorithm and carries the change out as one
 * blocking call. planAlgorithmSwitch turns the selection, the run flags and the cached parameters
 * into a plan without touching the client. A plan of kind Send holds the record that
 * runAlgorithmSwitch takes, together with the stream epoch the caller noted; the run compares that
 * epoch with the live counter once it holds the client mutex.
 */
#include "live/AlgorithmSwitchTask.h"

#include "client/CameraClient.h"
#include "app/i18n/LanguageManager.h"
#include "live/ResultTexts.h"

#include <exception>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace {
} // namespace

QString algorithmSwitchNeedsAType() { return uiText("[WARN] 请选择具体算法再切换并启用:通用算法不能单独运行"); }

AlgorithmSwitchPlan planAlgorithmSwitch(int target, int currentType, bool cameraConnected,
                                        const AlgorithmRunFlags &flags, const QHash<int, QByteArray> &paramsByAlgorithm,
                                        const std::vector<int> &knownTypes,
                                        const std::function<QByteArray(const QByteArray &)> &volumeWireText) {
    AlgorithmSwitchPlan plan;
    using Kind = AlgorithmSwitchPlan::Kind;
    if (!cameraConnected) {
        plan.kind = Kind::Refuse;
        plan.logLine = uiText("[WARN] 相机未连接,无法切换算法");
        return plan;
    }
    // The selector lists what the catalogue lists, the generic type among them; it has nothing to switch to.
    if (target <= 0) {
        plan.kind = Kind::Refuse;
        plan.logLine = algorithmSwitchNeedsAType();
        return plan;
    }
    // Choosing the current type again builds no record. With target 3 and currentType 3, an
    // enabled flag gives AlreadyActive, while a false or absent flag gives EnableCurrent.
    if (target == currentType) {
        if (flags.enabled.value(target, false)) {
            plan.kind = Kind::AlreadyActive;
            plan.logLine = uiText("[INFO] 已是该算法");
        } else {
            plan.kind = Kind::EnableCurrent;
        }
        return plan;
    }
    QByteArray cached = paramsByAlgorithm.value(target);
    // An older one-region document counts as one region once folded, and the center gets the keyed form.
    if (target == kVolume && !cached.isEmpty() && volumeWireText) cached = volumeWireText(cached);
    if (target == kVolume && !cached.isEmpty()) {
        // An empty count lets the document through; a refusal needs a known count above
        // kMaxVolumeRegions.
        const std::optional<int> regions = cachedVolumeRegionCount(cached);
        if (regions && *regions > kMaxVolumeRegions) {
            plan.kind = Kind::Refuse;
            plan.warning = fillPlaceholders(uiText("体积检测最多支持 5 个区域；缓存参数包含 %1 个，已阻止切换并启用。"),
                                            {QString::number(*regions)});
            plan.warningTitle = uiText("检测区域超限");
            plan.logLine = QStringLiteral("[ERR] %1").arg(plan.warning);
            return plan;
        }
    }
    plan.kind = Kind::Send;
    plan.record.switches = exclusiveAlgorithmSwitches(target, knownTypes, flags);
    // Without cached parameters the record carries the switches alone.
    if (!cached.isEmpty()) {
        algPlatform::GrpcTypes::AlgorithmParam param;
        param.algorithm_type = target;
        param.param_json = cached.toStdString();
        plan.record.params.push_back(param);
    }
    return plan;
}

AlgorithmSwitchOutcome runAlgorithmSwitch(algPlatformGrpc::CameraClient &client, std::mutex &clientMutex,
                                          const std::atomic<std::uint64_t> &streamEpoch, std::uint64_t epoch,
                                          bool connected, const algPlatform::GrpcTypes::ParamWithPose &record,
                                          int timeoutMs) {
    AlgorithmSwitchOutcome outcome;
    try {
        // The epoch must be read after the lock is taken: read before it, the value could be
        // outdated by the time the call is made.
        const std::lock_guard<std::mutex> lock(clientMutex);
        // The client was reconnected to the newly selected group while this task waited for the lock.
        if (streamEpoch.load() != epoch) {
            outcome.stale = true;
            return outcome;
        }
        // When not connected, the outcome keeps its default status of -1, "not connected", so the
        // caller sees a failure although no call was made.
        if (connected) outcome.status = client.setParamWithPose(record, timeoutMs);
    } catch (const std::exception &e) {
        // An exception becomes a status of -1, so it does not leave the background body; the mutex
        // is already released here.
        outcome.status = {-1, e.what()};
    } catch (...) {
        outcome.status = {-1, "unknown failure"};
    }
    return outcome;
}

} // namespace rq6ui
