#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <functional>

namespace rq6ui {

// Algorithm types.
enum AlgorithmTypeNumber {
    kGenericAlgorithm = 0,
    kDepalletizingAlgorithm = 1,
    kHumanSafetyAlgorithm = 2,
    kDockingAlgorithm = 3,
    kPickingAlgorithm = 4,
    kStorageSlotAlgorithm = 5,
    kVolumeAlgorithm = 6,
};

// The page of the monitor stack an algorithm shows; Hidden hides the stack.
enum class MonitorPage { Hidden, Generic, Volume, Stock };

// What the right-hand monitor and the stream panel show for one algorithm type.
struct AlgorithmLayout {
    MonitorPage monitor = MonitorPage::Hidden;
    bool resultBoxVisible = true;
    bool depalletizingRegion = false;    // skParams and regionBox
    std::array<bool, 4> views{};         // colour, result image, depth cloud, result cloud
};
AlgorithmLayout algorithmLayout(int algorithmType);

// The result box in docking mode shows the docking monitor instead of the generic result widgets.
struct DockingResultMode {
    bool dockingMonitorVisible;
    bool genericResultWidgetsVisible; // resultFilterLbl, resultFilterCombo, resultBrowseBtn, resultView
    QString titleSource;              // untranslated title of resultBox
};
DockingResultMode dockingResultMode(bool docking);

// What switching the algorithm asks of the window, in the order it asks. Every hook may be empty.
struct AlgorithmSwitchHooks {
    std::function<void()> discardStorageEdits;
    std::function<void()> clearGroundCalibrationWait;
    // The ground-calibration dialog, then the multi-camera calibration dialog, each rejected when open.
    std::function<void()> rejectCalibrationDialogs;
    std::function<bool()> dockingCalibrationRunning;
    std::function<void(const QString &)> resetBerthwiseCalibrationUi;
    std::function<void()> refreshModelLibrary;
    std::function<QString(int)> algorithmDisplayName;
    // statusAlgo (with its full-text property), algoName and "vxMonitorCurrentAlgorithm".
    std::function<void(const QString &)> showAlgorithmName;
    // Shows the trigger switch and interval controls and enables the algorithm controls.
    std::function<void()> showRunControls;
    std::function<void(int level, const QString &text, int owner)> setBanner;
    std::function<void(int)> fillAlgorithmSwitchCombo;
    std::function<void(bool)> setDockingResultMode;
    std::function<void()> clearDockingResult;
    // regionStack to regionSkidlens; skParams and regionBox visible only for depalletizing.
    std::function<void(bool depalletizing)> showRegionBox;
    std::function<void(bool keepCurrentTab)> arrangeAlgorithmTabs;
    // Remembers the current expert tab and forces a refresh of the storage parameters.
    std::function<void()> requestStorageParamsRefresh;
    std::function<void()> lockExtrinsicScopeToGlobal;
    std::function<void()> retranslateStoragePages;
    std::function<void(MonitorPage)> showMonitorPage;
    std::function<void()> refreshStockMonitorConfig;
    std::function<void(bool)> setResultBoxVisible;
    // A view chip set with its signals blocked and passed on to the stream panel.
    std::function<void(int view, bool on)> setViewEnabled;
    std::function<void()> refreshViewChipTexts;
    std::function<bool()> cameraConnected;
    std::function<void()> updateStreamSubscriptions;
    std::function<QByteArray(int)> cachedParams;
    std::function<void(const QByteArray &)> applyCachedParams;
    // Storage overlays, the volume region overlay (emptied) and the trigger controls.
    std::function<void()> refreshOverlays;
    std::function<void()> refreshAlgorithmVersion;
};

// The current algorithm type and the re-arrangement of the window for it.
class AlgorithmSwitch {
public:
    explicit AlgorithmSwitch(AlgorithmSwitchHooks hooks);

    int currentType() const { return current; }
    // Makes `type` current: stops what belongs to the old type, then re-arranges headings, pages and views and
    // loads the cached parameters after the pages and tabs. `keepViews` leaves the view chips as they are.
    void applyAlgorithmType(int type, bool keepViews);

private:
    AlgorithmSwitchHooks hooks;
    int current = kGenericAlgorithm;
};

} // namespace rq6ui
