// Results, run state, status footer, camera health and the camera-group list as the window shows them. The
// decisions live in live/ (ResultDisplay, RunState, CameraHealth, ResultsState) and devices/ (CameraGroupList,
// CameraCards); this file only applies them to the form.
#include "app/Rq6MainWindow.h"
#include "app/Repolish.h"

#include "app/BackgroundRunner.h"
#include "app/BusyDialogGate.h"
#include "app/OperationLog.h"
#include "app/QueuedCall.h"
#include "app/Rq6MainWindowForm.h"
#include "app/RuntimeText.h"
#include "app/StatusFooter.h"
#include "app/Theme.h"
#include "app/ViewUtilities.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/MessageBoxes.h"
#include "params/AlgorithmParamTreeWidget.h"
#include "params/Rq6ExtrinsicPage.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "devices/BaseCameraIdentity.h"
#include "devices/CameraCards.h"
#include "live/AlgorithmSwitchTask.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultTexts.h"
#include "live/ResultsState.h"
#include "pages/docking/BerthwiseTexts.h"
#include "pages/docking/Rq6BerthwiseMonitor.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "params/AlgorithmCatalog.h"
#include "params/ParameterRoad.h"
#include "params/ParameterSeams.h"

#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QTime>
#include <QTimer>
#include <QToolButton>

#include <algorithm>

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {

// Gives a solid 14 by 14 pixel icon, used as the colour key in front of a volume table row's
// label.
QIcon colourSquare(const QColor &colour) {
    QPixmap pixmap(14, 14);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

} // namespace

// Needs the form, whose labels it touches, and must run before the methods that read results,
// since they use the pointer without testing it. With the plain text format, a center name such as
// "<b>A</b>" is shown letter by letter instead of being rendered as markup.
void Rq6MainWindow::createResults() {
    results = std::make_unique<ResultsState>();
    // Lines that carry a center's names and texts.
    for (QLabel *label : {form->statusCam, form->banner, form->leftHead}) label->setTextFormat(Qt::PlainText);
}

// After the pages exist: the docking editor's work-mode and calibration requests, and the look of a window without a
// connection.
void Rq6MainWindow::startResults() {
    // The docking pages may be absent from a window, so the pointer is tested before it is
    // connected.
    if (berthwiseParams)
        connect(berthwiseParams, &Rq6BerthwiseParams::pipelineSwitchRequested, this,
                &Rq6MainWindow::switchBerthwisePipeline);
    connectBerthwiseCalibration();
    // The panels are hooked to the last-result state before the reset below, so that a change the
    // reset makes there reaches them.
    followLastResult();
    refreshConnectionState();
}

// Clears what belongs to the previous group. On request it puts back the trigger and interval
// settings of the algorithms that still have undeployed edits. Example: with type 5 in
// undeployedEdits and an interval of 200 typed for it, 200 is there again afterwards, while a type
// outside that list keeps what groupSelected left. The enabled flags are not put back here.
void Rq6MainWindow::forgetGroupResults(bool keepTypedRunSettings) {
    // A copy, not a reference: groupSelected works on the same ResultsState, and the loop below
    // needs the values from before it.
    const AlgorithmRunFlags typed = results->run;
    results->groupSelected();
    if (!keepTypedRunSettings) return;
    for (int type : connection->undeployedEdits) {
        // The contains tests keep an algorithm without a typed value from gaining an entry of
        // false or 0 that nobody entered.
        if (typed.triggerOnly.contains(type)) results->run.triggerOnly.insert(type, typed.triggerOnly.value(type));
        if (typed.intervalMs.contains(type)) results->run.intervalMs.insert(type, typed.intervalMs.value(type));
    }
}

// ---- Results

ResultDisplayContext Rq6MainWindow::resultDisplayContext(bool fresh) const {
    // Gathers the window's state for decideResultDisplay, so that the decision needs no access to
    // widgets. fresh is true for a result that has just arrived and false when the stored one is
    // written again, for example after a language switch.
    ResultDisplayContext ctx;
    ctx.currentType = currentAlgorithmType;
    ctx.filterType = resultFilterAlgorithmType;
    ctx.fresh = fresh;
    ctx.bannerOwner = bannerOwner();
    // The code left by the previous result; displayAlgorithmResult replaces it once the new result
    // has been shown.
    ctx.lastDepalletizingAlarmCode = results->lastDepalletizingAlarmCode;
    ctx.storedSlotCodes = results->slotStatusCodes;
    ctx.configuredSlots = storageSlotIds();
    ctx.algorithmDisplayName = [this](int type) { return algorithmDisplayName(type); };
    return ctx;
}

// Takes a newly arrived result through its whole path: decide, update the stored state, write the
// panels, then log and raise the alarm. updateMonitorHeader repeats only the panel part of this.
void Rq6MainWindow::displayAlgorithmResult(const gt::AlgoResult &result) {
    // Without a connected camera, a selected group and a known algorithm the result is dropped
    // before it changes stored state. refreshConnectionState sets index -1 and type 0, so a result
    // that lands after a reset ends here.
    if (!connection->cameraConnected || connection->currentCameraGroupIndex < 0 || currentAlgorithmType <= 0) return;
    // Decided before state is updated, so that the result is compared with the alarm code and slot
    // codes of the one before it.
    ResultDisplay display = decideResultDisplay(result, resultDisplayContext(true));
    // Filed under the type the decision gave, which may differ from currentAlgorithmType; the
    // status badge looks up the time by the current type.
    results->lastResultTimeMs[display.type] = QDateTime::currentMSecsSinceEpoch();
    // Before the panels are written, so that they show it as current.
    results->lastResult.arrived(QDateTime::currentDateTime());
    // applyDisplay has to come first: the banner text is built from results->slotStatusCodes, not
    // from the display itself.
    if (display.replaceSlotMaps) {
        results->applyDisplay(display);
        // the storage banner counts the configured slots; one the result lacks counts as unknown
        if (currentAlgorithmType == 5 && display.type == 5)
            display.banner = BannerUpdate{0, storageBannerText(storageSlotIds(), results->slotStatusCodes)};
    }
    applyResultDisplay(result, display);
    if (display.logLine.size()) appendLog(display.logLine, LogOrigin::Program);
    if (display.alarm) pushAlarm(display.alarm->level, display.alarm->title, display.alarm->detail, display.alarm->again);
    // Remembered for the next result's decision. The redraw path does not write it, so a language
    // switch cannot disturb the comparison.
    results->lastDepalletizingAlarmCode = display.alarmCode;
}

// Writes the latest stored result into the panels again. It leaves the arrival time, the alarm
// code and the slot codes alone, and neither logs nor raises an alarm, so it may run repeatedly
// for one result.
void Rq6MainWindow::updateMonitorHeader() {
    // The shared pointer is copied so that the result stays alive through this call even if
    // latestResult is replaced meanwhile.
    const std::shared_ptr<gt::AlgoResult> latest = liveView->latestResult;
    if (!latest || connection->currentCameraGroupIndex < 0 || currentAlgorithmType <= 0) return;
    // While the link is down the panels still show the last result, marked as such; a language switch writes it
    // again in the new words like the rest of the window.
    if (!connection->cameraConnected && !results->lastResult.stale()) return;
    ResultDisplay display = decideResultDisplay(*latest, resultDisplayContext(false));
    // A result no longer current does not speak in the banner again in the new language as if it were.
    if (results->lastResult.stale()) {
        // applyResultDisplay can write the banner in two ways, from the decision's own text and
        // from the docking monitor, so both are switched off.
        display.banner.reset();
        display.dockingBanner = false;
    }
    applyResultDisplay(*latest, display);
}

// The one place where a decision reaches the panels, shared by new results and redraws. The panel
// that receives the result is written before the banner, because the docking banner is read back
// from the monitor.
void Rq6MainWindow::applyResultDisplay(const gt::AlgoResult &record, ResultDisplay &display) {
    if (display.text == ResultDisplay::Text::DockingMonitor && berthwiseMonitor)
        berthwiseMonitor->setResult(record.result_json, record.ret_code, record.error_str);
    if (display.text == ResultDisplay::Text::ResultView) {
        // Kept so that the panel can call it the last result received once the stream stops.
        form->resultView->setProperty("rq6_result_text", display.resultText);
        // The unmarked text goes in first. markResultView only touches a text equal to the stored
        // result or to what it last showed, so the property and the panel must agree before it is
        // called; it then adds the mark if the result is stale.
        form->resultView->setPlainText(display.resultText);
        markResultView();
    }
    if (display.refreshStockMonitor) refreshStockMonitorConfig();
    if (display.refreshSlotList) refreshStorageSlotList();
    if (display.fillVolumeTable) fillVolumeResultTable(record.result_json);
    if (display.banner) setBanner(display.banner->level, display.banner->text, kBannerOwnerResults);
    // Comes after setResult above, since statusLevel and summaryText are asked of the monitor that
    // has just been given this record. If both banners are set, this one is written last and
    // stays.
    if (display.dockingBanner && berthwiseMonitor)
        setBanner(berthwiseMonitor->statusLevel(), berthwiseMonitor->summaryText(), kBannerOwnerResults);
}

// Rebuilds the volume table from the result's JSON, one row per measured box, and then fits the
// table's height to the rows.
void Rq6MainWindow::fillVolumeResultTable(const std::string &resultJson) {
    QTableWidget *table = form->volTable;
    // Dropping the rows also deletes their items, which the table owns, so nothing of an earlier
    // result remains if the new one has fewer rows.
    table->setRowCount(0);
    // Runs before columnCount is read, so that the loop below uses the column layout it leaves.
    updateVolumeTableHeaders();
    const std::vector<VolumeTableRow> rows = volumeTableRows(parseVolumeResult(resultJson, 0, std::string()));
    const int columns = table->columnCount();
    table->setRowCount(static_cast<int>(rows.size()));
    for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
        const VolumeTableRow &row = rows[static_cast<std::size_t>(r)];
        auto *label = new QTableWidgetItem(colourSquare(volumeBoxColor(row.colorIndex)), row.label);
        label->setTextAlignment(Qt::AlignCenter);
        table->setItem(r, 0, label);
        const double values[] = {row.length, row.width, row.height, row.volume, row.realVolume};
        // Bounded by both the table and the five values. A table of 4 columns gets cells 1 to 3;
        // one of 8 columns stops at 5, because values[c - 1] ends at index 4.
        for (int c = 1; c < columns && c <= 5; ++c) {
            auto *item = new QTableWidgetItem(c == 5 ? QStringLiteral("—") : QString());
            // The raw number is kept under UserRole, apart from the displayed text. Columns 1 to 4
            // start with empty text and column 5 with a dash.
            item->setData(Qt::UserRole, values[c - 1]);
            item->setTextAlignment(Qt::AlignCenter);
            table->setItem(r, c, item);
        }
    }
    const int rowHeight = table->verticalHeader()->defaultSectionSize();
    table->setFixedHeight(volumeTableHeight(rowHeight, table->rowCount(), table->horizontalHeader()->height()));
    // Called a second time because the first call met a table without rows; now the cells and
    // their raw values exist.
    updateVolumeTableHeaders();
}

// Hands a successful status answer to ResultsState and reports the errors it returns. After a
// failed fetch nothing is reported, but the badge is still worked out again, as it also depends on
// the present time.
void Rq6MainWindow::onAlgorithmStatusFetched(const gt::Status &status, const std::vector<gt::AlgorithmRuntimeStatus> &statuses) {
    if (status.code == 0) {
        AlgorithmErrorReports::Texts texts;
        texts.algorithmDisplayName = [this](int type) { return algorithmDisplayName(type); };
        texts.dockingCodeText = berthwiseAlgorithmCodeText;
        for (const auto &report : results->statusFetched(statuses, texts)) {
            appendLog(report.logLine, LogOrigin::Program);
            if (report.alarm) pushAlarm(report.alarm->level, report.alarm->title, report.alarm->detail, report.alarm->again);
        }
    }
    updateAlgorithmStatusBadge();
}

// Shows a demo scene through the same banner and alarm calls as live data, without writing to
// results.
void Rq6MainWindow::applyDemoState(int scene) {
    const DemoScene demo = demoScene(scene);
    setBanner(demo.banner.level, demo.banner.text, kBannerOwnerGeneral);
    pushAlarm(demo.alarm.level, demo.alarm.title, demo.alarm.detail, demo.alarm.again);
}

// Replaces the timer behind the busy dialog. The hook looks at this member each time it is called,
// so it can be set after the gate was built; an empty function brings QTimer back.
void Rq6MainWindow::setBusyDialogTimer(std::function<void(int, std::function<void()>)> timer) {
    busyDialogTimer = std::move(timer);
}

// Builds the gate on first use and then only reports that work has begun. The gate drives the
// dialog through the hooks, so callers never touch the dialog themselves; hideBusyDialog is the
// matching end.
void Rq6MainWindow::showBusyDialog(const QString &text) {
    if (!busyGate) {
        BusyDialogGate::Hooks hooks;
        hooks.timer = [this](int milliseconds, std::function<void()> fired) {
            if (busyDialogTimer) busyDialogTimer(milliseconds, std::move(fired));
            else QTimer::singleShot(milliseconds, this, std::move(fired));
        };
        hooks.show = [this](const QString &label) {
            // The hide hook deletes the dialog, so a new one is built whenever none is showing.
            // While one is up, only its label changes.
            if (!busyDialog) {
                busyDialog = new QProgressDialog(this);
                busyDialog->setWindowTitle(uiText("请稍候"));
                busyDialog->setWindowModality(Qt::ApplicationModal);
                // An equal minimum and maximum of 0 makes Qt show a busy indicator instead of a
                // percentage.
                busyDialog->setRange(0, 0);
                // With no cancel button and, below, no close button in the title bar, the user is
                // offered no button to dismiss the dialog while work is running.
                busyDialog->setCancelButton(nullptr);
                busyDialog->setMinimumDuration(0);
                // Together with the auto reset below, this keeps the dialog from closing on its
                // own progress value; the gate's hide hook is what ends it.
                busyDialog->setAutoClose(false);
                busyDialog->setAutoReset(false);
                busyDialog->setWindowFlags((busyDialog->windowFlags() | Qt::CustomizeWindowHint) &
                                           ~Qt::WindowCloseButtonHint);
            }
            busyDialog->setLabelText(label);
            busyDialog->show();
            busyDialog->raise();
        };
        hooks.hide = [this] {
            if (!busyDialog) return;
            QProgressDialog *dialog = busyDialog;
            // Cleared before the dialog is taken down, so that a show that follows builds a new
            // dialog instead of using one already due for deletion.
            busyDialog = nullptr;
            // The reset stops the dialog's own timer for its minimum duration, which would show it again.
            dialog->reset();
            dialog->hide();
            // A hidden dialog keeps no window: a window manager that gets to a dialog shown and hidden within a
            // moment focuses it after it hid, and Qt then sent every key to the hidden dialog while the display
            // typed into the main window. With its window gone, Qt gives the keys back to the window that has them.
            dialog->deleteLater();
        };
        // Null when no widget of this application has the keyboard focus; giveKeyboard covers that
        // case with the main window.
        hooks.keyboardOwner = [] { return QApplication::focusWidget(); };
        // Activates the window that had the keyboard, or the main window if there was none. The
        // focus goes back to the widget itself only if it is still visible and enabled, since the
        // finished work may have hidden or disabled it.
        hooks.giveKeyboard = [this](QWidget *before) {
            QWidget *top = before ? before->window() : this;
            top->activateWindow();
            if (before && before->isVisible() && before->isEnabled()) before->setFocus(Qt::OtherFocusReason);
        };
        busyGate = std::make_unique<BusyDialogGate>(std::move(hooks));
    }
    busyGate->begin(text);
}

// Does nothing if no busy dialog was ever asked for, as the gate does not exist until then.
void Rq6MainWindow::hideBusyDialog() {
    if (busyGate) busyGate->end();
}

// ---- Run state

gt::AlgorithmSwitch Rq6MainWindow::algorithmRunSettings(int type, bool enabled) const {
    // The namespace is spelled out because an unqualified call would find this member, which has
    // the same name, instead of the free function.
    return rq6ui::algorithmRunSettings(type, enabled, results->run);
}

void Rq6MainWindow::fillAlgorithmSwitchCombo() {
    QComboBox *combo = form->algoSwitchCombo;
    // Clearing and filling a combo box changes its index; with its signals blocked, a refill is
    // not taken for a choice by the user.
    const QSignalBlocker blocker(combo);
    combo->clear();
    const SelectorItems items = algorithmSwitchItems(catalogue->catalogTypes(), currentAlgorithmType);
    for (int type : items.types) combo->addItem(algorithmDisplayName(type), type);
    if (items.selected >= 0) combo->setCurrentIndex(items.selected);
}

// Refills the result filter and keeps the chosen type where the catalogue still has it. The first
// entry, with data -1, stands for no filter.
void Rq6MainWindow::fillAlgorithmFilterCombo() {
    QComboBox *combo = form->resultFilterCombo;
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(uiText("全部算法"), -1);
    for (int type : catalogue->catalogTypes()) combo->addItem(algorithmDisplayName(type), type);
    // Example: the filter is 6 but the catalogue now has only 1 and 5. findData gives -1, row 0 is
    // selected and the filter becomes -1, all algorithms.
    const int index = combo->findData(resultFilterAlgorithmType);
    combo->setCurrentIndex(index < 0 ? 0 : index);
    // Written by hand because the blocked signals report no change of selection; without it the
    // filter could name a type that the list does not show.
    resultFilterAlgorithmType = combo->currentData().toInt();
}

// Collects the inputs for algorithmBadge and writes its answer to both labels and the stop button.
// It must be called after a change to the current type, the enabled flags or the runtime status,
// as it does not watch them.
void Rq6MainWindow::updateAlgorithmStatusBadge() {
    AlgorithmBadgeInput in;
    in.type = currentAlgorithmType;
    in.dockingCodeMessage = berthwiseAlgorithmCodeMessage;
    in.cameraConnected = connection && connection->cameraConnected;
    in.catalogReceived = catalogue->catalogReceived;
    in.registered = catalogue->algorithmRegistered;
    in.registrationErrors = catalogue->algorithmRegisterErrors;
    in.enabled = results->run.enabled;
    const auto runtime = results->algorithmRuntimeStatus.find(currentAlgorithmType);
    // The runtime status and the last result time are passed on only if there is an entry for this
    // type; otherwise the input keeps its defaults.
    if (runtime != results->algorithmRuntimeStatus.end()) in.runtime = runtime->second;
    if (results->lastResultTimeMs.contains(currentAlgorithmType))
        in.lastResultMs = results->lastResultTimeMs.value(currentAlgorithmType);
    // The same clock that stamps lastResultTimeMs, so the two values can be subtracted to give a
    // result's age.
    in.nowMs = QDateTime::currentMSecsSinceEpoch();
    const AlgorithmBadge badge = algorithmBadge(in);
    for (QLabel *label : {form->algoStatusLabel, form->algoBadge}) {
        label->setText(badge.labelText);
        label->setStyleSheet(badge.styleSheet);
        label->setToolTip(plainToolTip(badge.toolTip));
    }
    form->algoDisableBtn->setEnabled(badge.stopEnabled);
}

// Only the exact word "enabled" switches the controls on; another spelling, such as "Enabled", or
// an empty string switches them off.
void Rq6MainWindow::updateAlgorithmControls(const QString &state) {
    updateAlgorithmControls(state == QLatin1String("enabled"));
}

// Brings the algorithm pages in line with one flag. The tabs are arranged before pages are enabled
// or disabled, and the flag is kept in results for others to read.
void Rq6MainWindow::updateAlgorithmControls(bool enabled) {
    results->algorithmControlsEnabled = enabled;
    arrangeAlgorithmTabs(true);
    form->tabParam->setEnabled(enabled);
    // These pages are set to enabled whatever the flag says. In Qt this takes effect only while
    // none of their ancestors is disabled.
    for (const char *name : {"stockParameterPage", "volumeExpertPage", "skidlensExpertPage"}) {
        if (auto *page = findChild<QWidget *>(QString::fromLatin1(name))) page->setEnabled(true);
    }
    if (berthwiseTab) berthwiseTab->setEnabled(true);
    // Entries may be null, because some pages are optional and findChild may find nothing; the
    // loop below skips those.
    QWidget *const followers[] = {form->tabVolume, form->tabSkidlens, stockConfigPage,
                                  stockParameterTabs ? stockParameterTabs->widget(1) : nullptr,
                                  findChild<QWidget *>(QStringLiteral("algorithmControlBar"))};
    for (QWidget *w : followers) {
        if (w) w->setEnabled(enabled);
    }
    for (const auto &entry : extrinsicPages)
        if (entry.second) entry.second->setEnabled(enabled);
    const int type = currentAlgorithmType;
    // Only types 1, 5 and 6 show this stack, and only while enabled: type 5 with enabled false
    // hides it, and so does type 0 after a reset.
    form->monMonStack->setVisible(enabled && (type == 1 || type == 5 || type == 6));
    // Arranging the tabs may leave none selected; the first is then chosen so that the area is not
    // blank.
    if (form->expertTabs->count() > 0 && form->expertTabs->currentIndex() < 0) form->expertTabs->setCurrentIndex(0);
}

// Without an argument the call means stop; it does not flip the current state.
void Rq6MainWindow::toggleCurrentAlgorithm() {
    toggleCurrentAlgorithm(false);
}

// Sets the current algorithm to the given state: it records the wish, deploys it, and takes the
// record back if the deploy did not start. Without a camera the wish is kept and there is nothing
// to take back.
void Rq6MainWindow::toggleCurrentAlgorithm(bool on) {
    if (berthwiseCalibrationRunning()) {
        appendLog(uiText("[WARN] 标定正在进行，请先应用或取消标定再切换相机或算法。"));
        return;
    }
    if (!requireSuperAdmin(on ? uiText("切换并启用") : uiText("停止当前算法"))) return;
    const int type = currentAlgorithmType;
    if (type <= 0) {
        appendLog(uiText("[WARN] 未知算法,无法启停"));
        return;
    }
    QHash<int, bool> &enabled = results->run.enabled;
    // Two values, because "no entry" differs from "false": the camera cards treat a missing entry
    // as unknown. Undoing a refused start must restore whichever of the two there was.
    const bool had = enabled.contains(type);
    const bool old = enabled.value(type);
    enabled[type] = on;
    updateAlgorithmStatusBadge();
    if (!connection->cameraConnected) {
        appendLog(on ? uiText("[INFO] 已标记启用,连接相机后自动下发") : uiText("[INFO] 已标记禁用,连接相机后自动下发"));
        return;
    }
    // Applies to this one deploy: stopping an algorithm skips the template check, starting it does
    // not. It is cleared right after, so that later deploys are checked again.
    results->skipTemplateCheck = !on;
    const bool started = deployParameters(true, false);
    results->skipTemplateCheck = false;
    const QString name = algorithmDisplayName(type);
    if (started) {
        appendLog(fillPlaceholders(on ? uiText("[INFO] 启用请求已发送:%1") : uiText("[INFO] 停止请求已发送:%1"), {name}));
        // Triggers a status request now, so that the badge does not have to wait for the next
        // regular tick.
        connection->onAlgorithmStatusTick();
        return;
    }
    // Example: type 5 had no entry and its start was refused, so the entry is removed; had it been
    // false, false would be written back.
    if (had)
        enabled[type] = old;
    else
        enabled.remove(type);
    updateAlgorithmStatusBadge();
    appendLog(fillPlaceholders(on ? uiText("[WARN] 启用算法未下发:%1") : uiText("[WARN] 禁用算法未下发:%1"), {name}));
}

// Works in stages: permission, a plan made without sending anything, the question about unsaved
// edits, then the call on a background thread. The answer returns through onAlgorithmSwitched;
// until then currentAlgorithmType is left as it is.
void Rq6MainWindow::switchAlgorithm(int type) {
    // The picker names the algorithm in force: after a refusal, a "No" or while the center has not yet answered, the
    // one chosen is not it. The switch's answer fills the picker again when it lands.
    const auto showInForce = qScopeGuard([this] { fillAlgorithmSwitchCombo(); });
    if (berthwiseCalibrationRunning()) {
        appendLog(uiText("[WARN] 标定正在进行，请先应用或取消标定再切换相机或算法。"));
        return;
    }
    if (!requireSuperAdmin(uiText("切换并启用"))) return;
    AlgorithmSwitchPlan plan = planAlgorithmSwitch(type, currentAlgorithmType, connection->cameraConnected,
                                                   results->run, connection->paramsByAlgorithm, {},
                                                   paramSeams->volume.normalizeText);
    using Kind = AlgorithmSwitchPlan::Kind;
    // The plan may carry a log line or a warning whatever its kind, so both are shown before the
    // kind is acted on.
    if (!plan.logLine.isEmpty()) appendLog(plan.logLine);
    if (!plan.warning.isEmpty()) rq6ui::warningBox(this, plan.warningTitle, plan.warning);
    if (plan.kind == Kind::Send) {
        // Every known type goes out, only the target enabled; the target's document as a deploy would send it.
        plan.record.switches.clear();
        appendAlgorithmSwitches(plan.record, type, true);
        for (auto &param : plan.record.params)
            param.param_json = switchDocument(type, QByteArray::fromStdString(param.param_json), paramSeams->volume).toStdString();
        // A record whose document came out empty is taken out, so that no empty parameter document
        // is sent.
        plan.record.params.erase(std::remove_if(plan.record.params.begin(), plan.record.params.end(),
                                                [](const gt::AlgorithmParam &p) { return p.param_json.empty(); }),
                                 plan.record.params.end());
    }
    // Here the current algorithm only has to be enabled, so it takes the ordinary start path with
    // its own checks and its undo. No documents are exchanged, hence no question about unsaved
    // edits.
    if (plan.kind == Kind::EnableCurrent) toggleCurrentAlgorithm(true);
    if (plan.kind != Kind::Send) return;
    // The switch brings the center's documents and poses, and leaving the storage pages drops their unsaved work.
    if (!mayDropUndeployedEdits("参数页上有尚未下发的修改（%1），切换算法会丢失这些修改。\n仍要切换算法吗？")) return;

    LiveConnection *c = connection.get();
    // The epoch, the group and the connection are noted on the window's side before the work
    // begins. runAlgorithmSwitch compares the noted epoch with the live one to see whether the
    // stream has changed meanwhile.
    const std::uint64_t epoch = c->streamEpoch.load();
    const int index = c->currentCameraGroupIndex;
    const bool connected = c->cameraConnected;
    // The worker gets its own copy of the record and touches no widgets; whatever concerns the
    // window goes through postQueued.
    runBackground(uiText("正在切换算法..."), [this, c, epoch, index, connected, type, record = plan.record] {
        const AlgorithmSwitchOutcome outcome =
            runAlgorithmSwitch(c->cameraClient, c->cameraClientMutex, c->streamEpoch, epoch, connected, record);
        // An answer for a stream that is no longer current is dropped, so it cannot change the
        // window's state for the new one.
        if (outcome.stale) return;
        postQueued(this, [this, status = outcome.status, type, epoch, index] {
            onAlgorithmSwitched(status, type, epoch, index);
        });
    });
}

// ---- Status bar and camera health

void Rq6MainWindow::setCameraStatusText(const QString &source, int level, int count) {
    // The source text, level and count are kept as properties beside the finished text, so that
    // the line can be composed again, in another language for instance, without a new status.
    QLabel *label = form->statusCam;
    label->setProperty("rq6_status_camera_state_source", source);
    label->setProperty("rq6_status_camera_state_count", count);
    label->setProperty("rq6_status_camera_level", level);
    const QString text = cameraStatusDisplayText({source, level, count}, connection ? connection->cameraCaption : QString());
    // The whole text is stored before eliding: the label may end up showing only part of it, and
    // readers such as the connection watch take the property instead.
    label->setProperty("rq6_status_footer_full_text", text);
    label->setText(text);
    elideStatusText(label, "rq6_status_footer_full_text");
    setStatusDot(level);
}

void Rq6MainWindow::setStatusDot(int level) {
    form->statusDot->setStyleSheet(statusDotStyleSheet(level));
}

void Rq6MainWindow::updateAcquisitionFooter(const gt::CameraPingInfo &ping) {
    // beat turns one ping into the footer's texts and state, which are only applied here.
    const AcquisitionFooter::Update u = results->footer.beat(ping);
    setCameraStatusText(u.state.source, u.state.level, u.state.count);
    QLabel *fps = form->statusFps;
    fps->setProperty("rq6_status_footer_full_text", u.text);
    fps->setText(u.text);
    elideStatusText(fps, "rq6_status_footer_full_text");
    // The rate may be elided in a narrow footer: the tool tip leads with it whole, then the cameras' details.
    fps->setToolTip(plainToolTip(u.toolTip.isEmpty() ? u.text : u.text + QLatin1Char('\n') + u.toolTip));
    if (!u.logLine.isEmpty()) appendLog(u.logLine, LogOrigin::Program);
    // The style sheet can select on this property, but Qt does not look at it again when it
    // changes; the repolish makes the new colour appear.
    fps->setProperty("state", u.warn ? QStringLiteral("warn") : QStringLiteral("normal"));
    rq6ui::repolish(fps);
}

void Rq6MainWindow::resetStatusFooter() {
    // A group that does not answer delivers no frames: the rate says 0, not "unknown".
    const AcquisitionFooter::Reset r =
        connection && connection->cameraLinkLost() ? results->footer.stopped() : results->footer.reset();
    QLabel *fps = form->statusFps;
    fps->setProperty("rq6_status_footer_full_text", r.text);
    fps->setText(r.text);
    fps->setToolTip(r.toolTip);
    // Takes back a warning that an earlier ping may have left, so that a stopped or empty rate is
    // not shown in the warning style.
    fps->setProperty("state", QStringLiteral("normal"));
    rq6ui::repolish(fps);
}

// Evaluates the center's camera statuses, repaints the cards, and then lets the selected group
// speak in the status bar and the banner.
void Rq6MainWindow::updateCameraHealth(const std::vector<gt::BaseCameraStatus> &statuses) {
    const CameraHealthMonitor::Update u =
        results->health.evaluate(connection->cameraGroups, statuses, connection->currentCameraGroupIndex, bannerOwner());
    // Follows evaluate because the cards are painted from the monitor's last evaluation; the other
    // way round they would lag one poll behind.
    paintCameraCards();
    if (!u.logLine.isEmpty()) appendLog(u.logLine, LogOrigin::Program);
    // While the selected group does not answer, the status bar and the banner say so, not the center's last word.
    if (connection->cameraLinkLost()) return;
    if (u.current) {
        setCameraStatusText(u.current->state.source, u.current->state.level, u.current->state.count);
        setBanner(u.current->state.level, u.current->bannerText, kBannerOwnerHealth);
    } else if (u.restoreOnline) {
        // The selected group has recovered: the online text replaces the fault, and the banner
        // goes back to the general owner.
        setCameraStatusText(QStringLiteral("在线"), 0, -1);
        setBanner(-1, uiText("运行中 · 等待结果"), kBannerOwnerGeneral);
    }
}

// Asks the center for camera statuses on a background thread. The generation says which connection
// the poll belongs to. Example: a poll begun at generation 7 runs when a reconnect has made it 8;
// the request is skipped, the status stays -1 and no health is updated.
void Rq6MainWindow::pollBaseCameraStatus(std::int64_t generation) {
    LiveConnection *c = connection.get();
    runBackground(QString(), [this, c, generation] {
        // Starts as a failure, so that a skipped request is not mistaken for a successful answer
        // with no cameras.
        gt::Status status{-1, "not connected"};
        std::vector<gt::BaseCameraStatus> statuses;
        {
            const std::lock_guard<std::mutex> lock(c->centerClientMutex);
            // Tested under the client's lock, which is held for the whole request, so other users
            // of this mutex wait until it returns.
            if (c->connectGeneration.load() == generation) status = c->centerClient.getBaseCameraStatus({}, statuses, 1200);
        }
        postQueued(this, [this, c, generation, status, statuses] {
            // Called for skipped and failed polls too, so that the connection learns in each case
            // that this one is over.
            c->onBaseCameraStatusFinished();
            // Tested a second time because the connection may have changed between the request and
            // this queued call.
            if (c->connectGeneration.load() == generation && status.code == 0) updateCameraHealth(statuses);
        });
    });
}

// Puts the window into its state without a camera, at start-up and after a disconnect alike. The
// index and the type are cleared early, and the controls and the badge are updated at the end,
// because they read what was reset before them.
void Rq6MainWindow::refreshConnectionState() {
    connection->currentCameraGroupIndex = -1;
    closeSoftpackDialog();
    resetBerthwiseCalibrationUi(uiText("相机未连接，请连接后再执行标定。"));
    results->connectionReset();
    refreshBaseCameraCombo();
    currentAlgorithmType = 0;
    setDockingResultMode(false);
    if (berthwiseMonitor) berthwiseMonitor->clearResult();
    connection->cameraCaption.clear();
    setStatusDot(-1);
    resetStatusFooter();
    connection->heartbeatTimer.stop();

    form->algoName->setText(QStringLiteral("—"));
    QLabel *cam = form->statusCam;
    // An invalid QVariant removes a dynamic property, so no earlier camera state is left from
    // which the line could be composed again.
    for (const char *property :
         {"rq6_status_camera_state_source", "rq6_status_camera_state_count", "rq6_status_camera_level"})
        cam->setProperty(property, QVariant());
    for (QLabel *label : {cam, form->statusAlgo}) {
        label->setProperty("rq6_status_footer_full_text", QStringLiteral("—"));
        label->setText(QStringLiteral("—"));
    }
    if (auto *algorithm = findChild<QLabel *>(QStringLiteral("vxMonitorCurrentAlgorithm")))
        algorithm->setText(QStringLiteral("—"));
    setBanner(-1, connection->centerConnected ? uiText("未连接相机") : uiText("未连接中台"), kBannerOwnerGeneral);

    form->alarmList->clear();
    form->volTable->setRowCount(0);
    if (auto *table = form->monVolume->findChild<QTableWidget *>(QStringLiteral("vxMonitorRegionTable")))
        table->setRowCount(0);
    if (auto *hint = form->monVolume->findChild<QLabel *>(QStringLiteral("vxMonitorRegionLimitHint"))) hint->hide();
    // The stored result text stays in the panel's property, but markResultView compares it with
    // what is showing. An empty panel matches neither the result nor its marked form, so the old
    // result is not written back.
    form->resultView->clear();
    applyCachedParams(QByteArray());
    form->monBtn->setChecked(true);
    form->rightStack->setCurrentIndex(0);
    // With the type already 0 this also hides the monitor stack.
    updateAlgorithmControls(false);
    clearRuntimeText(form->algoVersionLabel);
    form->algoVersionLabel->clear();
    updateAlgorithmStatusBadge();
}

// ---- Camera-group list

void Rq6MainWindow::refreshCameraList() {
    // The cards are built from cameraCache, so the current center's groups must be stored there
    // first. The rebuild is told not to keep the selection.
    storeCurrentCenterCameras();
    rebuildCameraCards(false);
}

void Rq6MainWindow::storeCurrentCenterCameras() {
    LiveConnection &c = *connection;
    // Without a key there is no current center, and operator[] below would create a cache entry
    // under an empty key.
    if (c.currentCenterKey.isEmpty()) return;
    CenterCacheEntry &entry = cameraCache[c.currentCenterKey];
    entry.info.ip = c.centerHost.toStdString();
    entry.info.grpc_port = c.centerPort;
    entry.cameraGroups = c.cameraGroups;
    entry.algorithmTypes = c.cameraAlgorithmTypes;
    entry.online = true;
}

void Rq6MainWindow::mergeCenterCameraRecord(CenterCameraRecord record) {
    const QByteArray key = centerKeyOf(QString::fromStdString(record.info.ip), record.info.grpc_port);
    // Only the center in use right now counts as current; a matching key left from a closed
    // connection does not. Key and flag are worked out before the record is moved away.
    const bool current = connection->centerConnected && key == connection->currentCenterKey;
    ::mergeCenterCameraRecord(cameraCache, key, current, std::move(record));
}

// Builds the camera list anew from the cached centers. With keepSelection, the selected card is
// noted before the list is cleared, and the group in use serves as the fallback.
void Rq6MainWindow::rebuildCameraCards(bool keepSelection) {
    LiveConnection &c = *connection;
    std::optional<CameraListSelection> keep;
    if (keepSelection) {
        CameraListSelection fallback;
        // The index is checked against the list's present size, as the groups may have been
        // replaced since it was set.
        if (c.currentCameraGroupIndex >= 0 && c.currentCameraGroupIndex < static_cast<int>(c.cameraGroups.size()))
            fallback = {QString::fromUtf8(c.currentCenterKey),
                        cameraCardGroupId(c.cameraGroups[static_cast<std::size_t>(c.currentCameraGroupIndex)]),
                        c.currentCameraGroupIndex};
        keep = currentCameraListSelection(form->camList, fallback);
    }
    const QList<LocalAddressEntry> local = localInterfaceAddresses();
    // The local addresses are read once above and shared by the scoring calls, so that each center
    // is ranked against the same set.
    const std::vector<CameraCard> cards = collectCameraCards(
        cameraCache, c.currentCenterKey, [&local](const QString &ip) { return localSubnetScore(ip, local); });
    CameraCardContext context;
    context.algorithmDisplayName = [this](int type) { return algorithmDisplayName(type); };
    context.badgeStyleSheet = [](int level) { return statusBadgeStyleSheet(level); };
    // Three answers: enabled, disabled, or nothing known. value alone would return false for a
    // type without an entry and make it look disabled.
    context.algorithmEnabled = [this](int type) -> std::optional<bool> {
        if (!results->run.enabled.contains(type)) return std::nullopt;
        return results->run.enabled.value(type);
    };
    context.showGroupId = permissionLevel != 1;
    // The callback applies the typed filter again, since new items would otherwise show up
    // regardless of it.
    rebuildCameraList(form->camList, form->leftHead, cards, context, keep,
                      [this] { filterCameraList(form->camFilterEdit->text()); });
    // The new cards do not carry the live health yet; painting gives them the last evaluation at
    // once instead of at the next poll.
    paintCameraCards();
}

// Tries the wanted group first, then the center's other cards from the top until one can be
// highlighted. Example: the group is gone but two others remain, so the upper one is tried next.
// False means that no card of this center could be selected.
bool Rq6MainWindow::selectCenterCard(const QByteArray &centerKey, const QString &groupId) {
    const QString key = QString::fromUtf8(centerKey);
    if (highlightCameraCard(key, groupId)) return true;
    QListWidget *list = form->camList;
    for (int row = 0; row < list->count(); ++row) {
        const QListWidgetItem *item = list->item(row);
        // Cards with a negative index are passed over, as they stand for no group that could be
        // selected.
        if (item->data(kCameraCenterKeyRole).toString() == key && item->data(kCameraIndexRole).toInt() >= 0 &&
            highlightCameraCard(key, item->data(kCameraGroupIdRole).toString()))
            return true;
    }
    return false;
}

bool Rq6MainWindow::highlightCameraCard(const QString &centerKey, const QString &groupId) {
    // The leading :: picks the free function of the same name; it calls back into selectCamera
    // with the index of the group to select.
    return ::highlightCameraCard(form->camList, centerKey, groupId, connection->cameraGroups,
                                 [this](int index) { selectCamera(index); });
}

} // namespace rq6ui
