/*
 * Decides the run state of algorithms as plain values, from inputs passed in by the caller;
 * nothing is stored between calls. The switch functions turn per-type flags into records, the
 * exclusive variant building each record through the single-type one. The badge is chosen by a
 * chain of checks in which the first match wins, and is then dressed with label, style and stop
 * button. Type numbers of 0 or less stand for no algorithm throughout.
 */
#include "live/RunState.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "live/ResultReaders.h"
#include "live/ResultTexts.h"

#include <algorithm>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace {

// Inclusive: a result exactly 4000 ms old still counts as running, one of 4001 ms does not.
constexpr qint64 kRunningWindowMs = 4000;

// `colour` points to a string literal, so it needs no owner.
struct BadgeState {
    QString text;
    const char *colour;
    QString toolTip;
};

// For docking, the two generic failure texts say nothing about the cause, so the message for the
// return code replaces them if a lookup was supplied. Any other error shows its code, plus the
// localized text when that is not empty.
QString runtimeErrorToolTip(const AlgorithmBadgeInput &in, const algPlatform::GrpcTypes::AlgorithmRuntimeStatus &s) {
    if (in.type == kDocking && (s.last_error == "algorithm run failed" || s.last_error == "algorithm setImage failed") &&
        in.dockingCodeMessage)
        return in.dockingCodeMessage(s.last_error_code);
    const QString code = QString::number(s.last_error_code);
    const QString localized = localizeBackendError(QString::fromStdString(s.last_error), Awaited::Nothing);
    if (!localized.isEmpty()) return fillPlaceholders(uiText("算法运行报错 (code=%1):%2"), {code, localized});
    return fillPlaceholders(uiText("算法运行报错 (code=%1)"), {code});
}

// The order is the rule: registration problems come before creation and initialisation failures,
// those before the disabled state, and a reported error code before recent results. An algorithm
// that still delivers results but has a nonzero code is therefore shown as faulty.
BadgeState badgeState(const AlgorithmBadgeInput &in) {
    const int t = in.type;
    if (t <= 0) return {uiText("—"), "#9aa4b2", uiText("尚未选中相机/未知算法")};
    // Without the camera nothing says how the algorithm runs now; its last known state would read as the present.
    if (!in.cameraConnected) return {uiText("状态未知"), "#9aa4b2", uiText("未连接相机，无法读取算法当前状态")};
    if (in.registrationErrors.contains(t))
        return {uiText("未注册"), "#e05656",
                localizeBackendError(in.registrationErrors.value(t), Awaited::Nothing)};
    // A type missing from `registered` counts as unregistered, but only once the catalog has
    // arrived; before that its absence proves nothing.
    if (in.catalogReceived && !in.registered.value(t, false))
        return {uiText("未注册"), "#9aa4b2", uiText("该算法未在后端注册")};
    const QString lastError =
        in.runtime ? localizeBackendError(QString::fromStdString(in.runtime->last_error), Awaited::Nothing) : QString();
    if (in.runtime && !in.runtime->created)
        return {uiText("不可用"), "#e05656", lastError.isEmpty() ? uiText("算法实例创建失败") : lastError};
    if (in.runtime && !in.runtime->initialized)
        return {uiText("初始化失败"), "#e05656",
                lastError.isEmpty() ? uiText("算法初始化失败(请检查模型/配置路径)") : lastError};
    if (!in.enabled.value(t, false)) return {uiText("已禁用"), "#9aa4b2", uiText("算法已禁用,点击「切换并启用」开始运行")};
    if (in.runtime && in.runtime->last_error_code != 0)
        return {uiText("运行异常"), "#e05656", runtimeErrorToolTip(in, *in.runtime)};
    // Without a displayed result so far, the state falls through to idle.
    if (in.lastResultMs && in.nowMs - *in.lastResultMs <= kRunningWindowMs)
        return {uiText("运行中"), "#46c46a", uiText("正在持续产出结果")};
    return {uiText("已启用(空闲)"), "#5aa7e0", uiText("已启用,等待数据或触发")};
}

} // namespace

algPlatform::GrpcTypes::AlgorithmSwitch algorithmRunSettings(int type, bool enabled, const AlgorithmRunFlags &flags) {
    algPlatform::GrpcTypes::AlgorithmSwitch s;
    s.algorithm_type = type;
    s.enable = enabled;
    s.trigger_only = flags.triggerOnly.value(type, false);
    const int interval = flags.intervalMs.value(type, 0);
    // For storage, an interval of 0 means unset and becomes 1000, while 250 stays 250. The clamp
    // must come before the cast, as -5 would otherwise wrap to a huge unsigned interval.
    s.detection_interval_ms = static_cast<std::uint32_t>(std::max(0, (type == kStorage && interval == 0) ? 1000 : interval));
    return s;
}

std::vector<algPlatform::GrpcTypes::AlgorithmSwitch> exclusiveAlgorithmSwitches(int target, std::vector<int> knownTypes,
                                                                                const AlgorithmRunFlags &flags) {
    // The target is added before duplicates are removed, so it gets a record even if it was not
    // known. Target 3 with known types 5, 1, 3, 0 gives 1 off, 3 on, 5 off; the 0 is dropped. A
    // target of 0 or less switches all known types off.
    knownTypes.push_back(target);
    std::sort(knownTypes.begin(), knownTypes.end());
    knownTypes.erase(std::unique(knownTypes.begin(), knownTypes.end()), knownTypes.end());
    std::vector<algPlatform::GrpcTypes::AlgorithmSwitch> switches;
    for (int type : knownTypes) {
        if (type > 0) switches.push_back(algorithmRunSettings(type, type == target, flags));
    }
    return switches;
}

AlgorithmBadge algorithmBadge(const AlgorithmBadgeInput &input) {
    const BadgeState state = badgeState(input);
    AlgorithmBadge badge;
    badge.stateText = state.text;
    badge.colour = QString::fromLatin1(state.colour);
    badge.toolTip = state.toolTip;
    // With no type selected, the badge state returns before it looks at the connection, so the
    // missing camera is added here.
    if (!input.cameraConnected && input.type <= 0) badge.toolTip += QStringLiteral(" · ") + uiText("未连接相机");
    badge.labelText = QStringLiteral("● %1").arg(state.text);
    badge.styleSheet = QStringLiteral("color:%1;font-weight:bold;").arg(badge.colour);
    // Follows the enabled flag and not the badge text, so an algorithm in an error state can still
    // be stopped.
    badge.stopEnabled = input.cameraConnected && input.type > 0 && input.enabled.value(input.type, false);
    return badge;
}

SelectorItems algorithmSwitchItems(std::vector<int> catalogTypes, int currentType) {
    SelectorItems items;
    // `unique` removes neighbours only, hence the sort. A catalog of 7, 2, 7 with current type 7
    // gives the items 2, 7 and selects index 1; current type 4 would select index 0.
    std::sort(catalogTypes.begin(), catalogTypes.end());
    catalogTypes.erase(std::unique(catalogTypes.begin(), catalogTypes.end()), catalogTypes.end());
    items.types = catalogTypes;
    if (items.types.empty() && currentType > 0) items.types.push_back(currentType);
    if (items.types.empty()) return items;
    const auto it = std::find(items.types.begin(), items.types.end(), currentType);
    items.selected = it == items.types.end() ? 0 : static_cast<int>(it - items.types.begin());
    return items;
}

// No value means the text could not be read as an object, while 0 means it was read but has no
// usable "regions". A "regions" array of two entries gives 2, a plain number gives 0.
std::optional<int> cachedVolumeRegionCount(const QByteArray &paramsJson) {
    // The view borrows the bytes of `paramsJson`, which outlives the parse.
    const json document = parseResultJson(std::string_view(paramsJson.constData(), std::size_t(paramsJson.size())));
    if (!document.is_object()) return std::nullopt;
    const auto regions = document.find("regions");
    if (regions == document.end() || !(regions->is_object() || regions->is_array())) return 0;
    return static_cast<int>(regions->size());
}

} // namespace rq6ui
