/*
 * Rearranges the window for an algorithm type through hooks, so this code touches no widget
 * itself. A pure table turns the type into a layout, and the switch then calls the hooks in a
 * fixed order: stop what belonged to the old type, record the new one, then set headings, pages,
 * views and parameters. Applying the current type again still refreshes the window but skips the
 * steps guarded by a change of type.
 */
#include "app/AlgorithmSwitch.h"

#include "app/i18n/LanguageManager.h"

namespace rq6ui {

namespace {

// Any hook may be left empty; it is then skipped, so a caller can supply just the ones it needs.
template <class Hook, class... Args> void call(const Hook &hook, Args &&...args) {
    if (hook) hook(std::forward<Args>(args)...);
}

} // namespace

AlgorithmLayout algorithmLayout(int type) {
    AlgorithmLayout layout;
    switch (type) {
    case kDepalletizingAlgorithm: layout.monitor = MonitorPage::Generic; break;
    case kVolumeAlgorithm:
        layout.monitor = MonitorPage::Volume;
        layout.resultBoxVisible = false;
        break;
    case kStorageSlotAlgorithm:
        layout.monitor = MonitorPage::Stock;
        layout.resultBoxVisible = false;
        break;
    default: break;
    }
    layout.depalletizingRegion = type == kDepalletizingAlgorithm;
    // Order as in AlgorithmLayout: volume (6) gives colour and depth cloud, {true, false, true,
    // false}; every other type gives colour and result image, {true, true, false, false}.
    layout.views = {true, type != kVolumeAlgorithm, type == kVolumeAlgorithm, false};
    return layout;
}

DockingResultMode dockingResultMode(bool docking) {
    return {docking, !docking, docking ? QStringLiteral("定位结果") : QStringLiteral("算法结果")};
}

AlgorithmSwitch::AlgorithmSwitch(AlgorithmSwitchHooks hooks)
    : hooks(std::move(hooks)) {}

void AlgorithmSwitch::applyAlgorithmType(int type, bool keepViews) {
    const bool changed = type != current;
    // Runs before `current` changes, so a hook that asks currentType() still gets the storage type
    // whose edits are dropped.
    if (current == kStorageSlotAlgorithm && type != kStorageSlotAlgorithm) call(hooks.discardStorageEdits);
    if (changed) {
        call(hooks.clearGroundCalibrationWait);
        call(hooks.rejectCalibrationDialogs);
        // An empty query hook counts as no calibration running.
        if (hooks.dockingCalibrationRunning && hooks.dockingCalibrationRunning())
            call(hooks.resetBerthwiseCalibrationUi, LanguageManager::translate(QStringLiteral("算法发生变化，已停止标定。")));
    }

    // From here on, hooks that read currentType() see the new type.
    current = type;
    call(hooks.refreshModelLibrary);
    call(hooks.showAlgorithmName, hooks.algorithmDisplayName ? hooks.algorithmDisplayName(type) : QString());
    call(hooks.showRunControls);
    call(hooks.setBanner, -1, QStringLiteral("运行中 · 等待结果"), 0);
    call(hooks.fillAlgorithmSwitchCombo, type);
    call(hooks.setDockingResultMode, type == kDockingAlgorithm);
    if (changed && type == kDockingAlgorithm) call(hooks.clearDockingResult);

    const AlgorithmLayout layout = algorithmLayout(type);
    call(hooks.showRegionBox, layout.depalletizingRegion);
    // The open tab is kept only when the type stays the same.
    call(hooks.arrangeAlgorithmTabs, !changed);
    if (changed && type == kStorageSlotAlgorithm) call(hooks.requestStorageParamsRefresh);
    call(hooks.lockExtrinsicScopeToGlobal);
    call(hooks.retranslateStoragePages);

    if (changed && type == kDockingAlgorithm) call(hooks.resetBerthwiseCalibrationUi, QString());
    call(hooks.showMonitorPage, layout.monitor);
    if (layout.monitor == MonitorPage::Stock) call(hooks.refreshStockMonitorConfig);
    call(hooks.setResultBoxVisible, layout.resultBoxVisible);

    if (!keepViews) {
        for (int view = 0; view < 4; ++view) call(hooks.setViewEnabled, view, layout.views[std::size_t(view)]);
    }
    call(hooks.refreshViewChipTexts);
    // Follows the view loop, so subscriptions are updated from the new view states, and only while
    // a camera is connected.
    if (!keepViews && hooks.cameraConnected && hooks.cameraConnected()) call(hooks.updateStreamSubscriptions);

    call(hooks.applyCachedParams, hooks.cachedParams ? hooks.cachedParams(type) : QByteArray());
    call(hooks.refreshOverlays);
    call(hooks.refreshAlgorithmVersion);
}

} // namespace rq6ui
