/*
 * Drives an AlgorithmSwitch with no window behind it and checks what it asks for and in which
 * order. Recorder supplies the hooks: the ones that act append a line of text, the ones that ask
 * are answered from its flags or from the type number. A switching test applies a type and
 * compares the lines that take() hands over, emptying the recorder first when an earlier switch
 * only set the scene. The layout test needs no recorder, since it reads the tables directly.
 */
#include "app/AlgorithmSwitch.h"

#include <QStringList>

#include <gtest/gtest.h>

using namespace rq6ui;

namespace {

// Every hook writes one line, so a test reads what the switch asked of the window and in which order.
struct Recorder {
    QStringList calls;
    bool dockingCalibration = false;
    bool connected = true;
    // Declared after the list and the flags, so those exist by the time hooks() runs. The hooks
    // hold this Recorder's address, so a copy would still write into the original.
    AlgorithmSwitch algorithms{hooks()};

    AlgorithmSwitchHooks hooks() {
        AlgorithmSwitchHooks h;
        // The line is captured by value because the hook runs long after the argument is gone.
        const auto note = [this](const QString &line) { return [this, line] { calls << line; }; };
        h.discardStorageEdits = note("discard storage edits");
        h.clearGroundCalibrationWait = note("clear ground wait");
        h.rejectCalibrationDialogs = note("reject calibration dialogs");
        // Read at call time, so a test may set the flag after construction. Asking leaves no line.
        h.dockingCalibrationRunning = [this] { return dockingCalibration; };
        h.resetBerthwiseCalibrationUi = [this](const QString &t) { calls << "reset docking calibration:" + t; };
        h.refreshModelLibrary = note("model library");
        h.algorithmDisplayName = [](int type) { return QStringLiteral("name%1").arg(type); };
        h.showAlgorithmName = [this](const QString &n) { calls << "name " + n; };
        h.setBanner = [this](int level, const QString &t, int owner) {
            calls << QStringLiteral("banner %1 %2 %3").arg(level).arg(t).arg(owner);
        };
        h.setDockingResultMode = [this](bool on) { calls << QStringLiteral("docking mode %1").arg(on); };
        h.clearDockingResult = note("clear docking result");
        h.showRegionBox = [this](bool on) { calls << QStringLiteral("region box %1").arg(on); };
        h.arrangeAlgorithmTabs = [this](bool keep) { calls << QStringLiteral("tabs keep %1").arg(keep); };
        h.requestStorageParamsRefresh = note("storage params refresh");
        h.showMonitorPage = [this](MonitorPage p) { calls << QStringLiteral("monitor %1").arg(int(p)); };
        h.refreshStockMonitorConfig = note("stock monitor config");
        h.setResultBoxVisible = [this](bool on) { calls << QStringLiteral("result box %1").arg(on); };
        h.setViewEnabled = [this](int view, bool on) { calls << QStringLiteral("view %1 %2").arg(view).arg(on); };
        h.cameraConnected = [this] { return connected; };
        h.updateStreamSubscriptions = note("subscriptions");
        // The answer carries the type, so "apply params6" shows that the parameters of type 6 were
        // the ones fetched.
        h.cachedParams = [](int type) { return QByteArray("params") + QByteArray::number(type); };
        h.applyCachedParams = [this](const QByteArray &p) { calls << "apply " + QString::fromLatin1(p); };
        h.refreshAlgorithmVersion = note("version");
        return h;
    }
    // Empties the list as it hands it over, so the next call returns only what was recorded since.
    QStringList take() {
        QStringList taken;
        taken.swap(calls);
        return taken;
    }
};

TEST(AlgorithmSwitch, LeavingStorageSlotsForVolumeDiscardsFirstAndRearrangesTheWindow) {
    Recorder r;
    // Makes storage slots the type being left; the lines of this first switch are dropped.
    r.algorithms.applyAlgorithmType(kStorageSlotAlgorithm, false);
    r.take();
    r.dockingCalibration = true;
    r.algorithms.applyAlgorithmType(kVolumeAlgorithm, false);
    EXPECT_EQ(r.algorithms.currentType(), kVolumeAlgorithm);
    // The whole list is compared, so an extra, missing or moved call fails. Flags print as 0 or 1:
    // the volume views {true, false, true, false} become "view 0 1", "view 1 0", "view 2 1", "view
    // 3 0".
    EXPECT_EQ(r.take(), (QStringList{"discard storage edits", "clear ground wait", "reject calibration dialogs",
                                     "reset docking calibration:算法发生变化，已停止标定。", "model library",
                                     "name name6", "banner -1 运行中 · 等待结果 0", "docking mode 0", "region box 0",
                                     "tabs keep 0", "monitor 2", "result box 0", "view 0 1", "view 1 0", "view 2 1",
                                     "view 3 0", "subscriptions", "apply params6", "version"}));
}

TEST(AlgorithmSwitch, PagesAndViewsPerType) {
    const struct {
        int type;
        MonitorPage monitor;
        bool resultBox, region;
        std::array<bool, 4> views;
    } cases[] = {
        {0, MonitorPage::Hidden, true, false, {true, true, false, false}},
        {1, MonitorPage::Generic, true, true, {true, true, false, false}},
        {2, MonitorPage::Hidden, true, false, {true, true, false, false}},
        {3, MonitorPage::Hidden, true, false, {true, true, false, false}},
        {4, MonitorPage::Hidden, true, false, {true, true, false, false}},
        {5, MonitorPage::Stock, false, false, {true, true, false, false}},
        {6, MonitorPage::Volume, false, false, {true, false, true, false}},
    };
    // The trace adds the type to a failure, as the rows share the same checks.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const AlgorithmLayout layout = algorithmLayout(c.type);
        EXPECT_EQ(layout.monitor, c.monitor);
        EXPECT_EQ(layout.resultBoxVisible, c.resultBox);
        EXPECT_EQ(layout.depalletizingRegion, c.region);
        EXPECT_EQ(layout.views, c.views);
    }
    EXPECT_EQ(dockingResultMode(true).titleSource, "定位结果");
    EXPECT_FALSE(dockingResultMode(true).genericResultWidgetsVisible);
    EXPECT_EQ(dockingResultMode(false).titleSource, "算法结果");
}

TEST(AlgorithmSwitch, ReapplyingTheTypeWithKeepViewsClosesNothingAndLeavesTheChips) {
    Recorder r;
    r.algorithms.applyAlgorithmType(kStorageSlotAlgorithm, false);
    r.take();
    r.algorithms.applyAlgorithmType(kStorageSlotAlgorithm, true);
    const QStringList calls = r.take();
    // The recorder reports a connected camera, so "subscriptions" is absent because of the reapply
    // and not for want of a connection.
    for (const char *absent : {"discard storage edits", "reject calibration dialogs", "storage params refresh",
                               "subscriptions"})
        EXPECT_FALSE(calls.contains(absent)) << absent;
    // filter() matches substrings, so this covers all view indexes and both states.
    EXPECT_TRUE(calls.filter("view ").isEmpty());
    EXPECT_TRUE(calls.contains("tabs keep 1"));
    EXPECT_TRUE(calls.contains("stock monitor config"));
}

TEST(AlgorithmSwitch, SwitchingToDockingClearsItsResultAndShowsTheDockingMonitor) {
    Recorder r;
    r.connected = false;
    r.algorithms.applyAlgorithmType(kDockingAlgorithm, false);
    const QStringList calls = r.take();
    // Checked before the order below, because indexOf() gives -1 for an absent line and that would
    // pass as earlier.
    EXPECT_TRUE(calls.contains("docking mode 1"));
    EXPECT_LT(calls.indexOf("docking mode 1"), calls.indexOf("clear docking result"));
    // No calibration is running here, so the reset carries an empty message and its line ends at
    // the colon.
    EXPECT_LT(calls.indexOf("reset docking calibration:"), calls.indexOf("monitor 0"));
    EXPECT_TRUE(calls.contains("result box 1"));
    EXPECT_FALSE(calls.contains("subscriptions")) << "no camera group connected";
    EXPECT_FALSE(calls.contains("reset docking calibration:算法发生变化，已停止标定。"));
}

} // namespace
