// The shell's services as the window offers them: operation log, background work, permission levels, the current
// algorithm and the live-view reset. The logic lives in the service objects; this file only ties them to the form.
#include "app/Rq6MainWindow.h"

#include "app/ConnectionWatch.h"
#include "app/SettingsStore.h"
#include "client/Logger.h"
#include "client/RecordFileSink.h"
#include "app/i18n/BackendErrors.h"

#include "app/AlgorithmSwitch.h"
#include "app/BackgroundRunner.h"
#include "app/OperationLog.h"
#include "app/PermissionDialogs.h"
#include "app/Permissions.h"
#include "app/Rq6MainWindowForm.h"
#include "app/RuntimeText.h"
#include "app/StatusFooter.h"
#include "app/ViewFilters.h"
#include "app/i18n/LanguageManager.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "live/StreamDisplayPanel.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/LiveViewState.h"
#include "live/LiveConnection.h"
#include "pages/docking/Rq6BerthwiseMonitor.h"
#include "pages/docking/Rq6BerthwiseParams.h"

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QLabel>
#include <QComboBox>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QSettings>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QToolButton>

namespace rq6ui {

namespace {

// Makes a new settings object at each call, on the same organization and application pair that
// loadPermissionLevel turns into a path. Loading, saving and the permission dialog therefore meet
// in one store, though none of them shares an object with another.
QSettings permissionStore() {
    return settingsStore(permissionSettingsOrganization(), permissionSettingsApplication());
}

} // namespace

// Builds the services and hands each one its way back into the window as lambdas. The operation
// log comes first, because the runner made further down reports through appendLog. The hooks look
// the window's members up when they are called, not when they are made, so a hook may name an
// object that is created later in this method.
void Rq6MainWindow::createServices() {
    Ui::Rq6MainWindow &ui = *form;
    OperationLogHooks logHooks;
    logHooks.currentAlgorithmType = [this] { return currentAlgorithmType; };
    logHooks.algorithmDisplayName = [this](int type) { return algorithmDisplayName(type); };
    // isVisibleTo(this) tells whether the panel would show if the window did. isVisible() would
    // answer false while the window itself is still hidden, and a line logged at that time would
    // then hide the panel for good.
    logHooks.afterAppend = [this] {
        lastLogLine = operationLog->newestLine();
        setOperationLogPanelVisible(form->operationLogPanel->isVisibleTo(this));
    };
    logHooks.elide = [](QLabel *label, const char *property) { elideStatusText(label, property); };
    logHooks.setRuntimeText = [](QLabel *label, const QString &source) { setRuntimeText(label, source); };
    operationLog = std::make_unique<OperationLog>(
        OperationLogTargets{ui.logView, ui.operationLogView, ui.statusLog, ui.alarmList, ui.banner},
        std::move(logHooks));
    // The window's own alarm rows speak the language of the moment; what a center wrote stays as it was sent.
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this,
            [this] { operationLog->retranslateAlarms(); });

    permissions = std::make_unique<PermissionLevels>();
    permissionQuestions = std::make_unique<PermissionQuestions>(defaultPermissionQuestions());
    liveView = std::make_unique<LiveViewState>();
    runner = std::make_unique<BackgroundRunner>(this, [this](const QString &line) { appendLog(line); });
    createLiveConnection();

    AlgorithmSwitchHooks h;
    h.discardStorageEdits = [this] { discardStorageEdits(); };
    // The flag and the note belong to one wait and go together; a note left open would announce a
    // calibration that no longer counts as pending.
    h.clearGroundCalibrationWait = [this] {
        liveView->pendingGroundCalibration = false;
        closeGroundCalibrationWaitNote();
    };
    h.rejectCalibrationDialogs = [this] { rejectCalibrationDialogs(); };
    h.dockingCalibrationRunning = [this] { return berthwiseCalibrationRunning(); };
    h.resetBerthwiseCalibrationUi = [this](const QString &message) { resetBerthwiseCalibrationUi(message); };
    h.refreshModelLibrary = [this] { refreshModelLibrary(); };
    h.algorithmDisplayName = [this](int type) { return algorithmDisplayName(type); };
    // The full name is kept in a property and the label shows what elideStatusText makes of it, so
    // the unshortened text is not lost. The monitor's label is looked up by object name and
    // skipped if there is none.
    h.showAlgorithmName = [this](const QString &name) {
        form->statusAlgo->setProperty("rq6_status_footer_full_text", name);
        elideStatusText(form->statusAlgo, "rq6_status_footer_full_text");
        form->algoName->setText(name);
        if (auto *label = findChild<QLabel *>(QStringLiteral("vxMonitorCurrentAlgorithm"))) label->setText(name);
    };
    h.showRunControls = [this] {
        form->algoTriggerOnlySwitch->show();
        form->algoIntervalLbl->show();
        form->algoIntervalSpin->show();
        updateAlgorithmControls(QStringLiteral("enabled"));
    };
    h.setBanner = [this](int level, const QString &text, int owner) { setBanner(level, text, owner); };
    h.fillAlgorithmSwitchCombo = [this](int) { fillAlgorithmSwitchCombo(); };
    h.setDockingResultMode = [this](bool docking) { setDockingResultMode(docking); };
    h.clearDockingResult = [this] {
        if (berthwiseMonitor) berthwiseMonitor->clearResult();
    };
    // The stack is turned to the depalletizing page even when the box is being hidden; visibility
    // alone depends on the argument.
    h.showRegionBox = [this](bool depalletizing) {
        form->regionStack->setCurrentWidget(form->regionSkidlens);
        form->skParams->setVisible(depalletizing);
        form->regionBox->setVisible(depalletizing);
    };
    h.arrangeAlgorithmTabs = [this](bool keep) { arrangeAlgorithmTabs(keep); };
    h.requestStorageParamsRefresh = [this] {
        rememberStoragePage();
        requestStorageParamsRefresh(true);
    };
    h.lockExtrinsicScopeToGlobal = [this] { lockExtrinsicScopeToGlobal(); };
    h.retranslateStoragePages = [this] { retranslateStoragePages(); };
    // Hidden hides the whole stack and leaves its current page as it was. The stock page is found
    // by object name; while none exists, a request for it shows the stack with the page it had
    // before.
    h.showMonitorPage = [this](MonitorPage page) {
        QStackedWidget *stack = form->monMonStack;
        stack->setVisible(page != MonitorPage::Hidden);
        if (page == MonitorPage::Generic) stack->setCurrentWidget(form->monGeneric);
        if (page == MonitorPage::Volume) stack->setCurrentWidget(form->monVolume);
        if (page == MonitorPage::Stock) {
            if (auto *stock = stack->findChild<QWidget *>(QStringLiteral("stockMonitorPage")))
                stack->setCurrentWidget(stock);
        }
    };
    h.refreshStockMonitorConfig = [this] { refreshStockMonitorConfig(); };
    h.setResultBoxVisible = [this](bool visible) { form->resultBox->setVisible(visible); };
    // The view number is an index into the four chips and must lie between 0 and 3; view 2, for
    // example, is the depth cloud. The same number goes on to the display, so the order of this
    // array and the display's numbering must stay in step.
    h.setViewEnabled = [this](int view, bool on) {
        QCheckBox *chips[] = {form->chipRaw, form->chipResultRgb, form->chipDepthCloud, form->chipResultCloud};
        {
            // Blocked, so the chip does not report the change as a click; the display is told
            // directly below.
            const QSignalBlocker blocker(chips[view]);
            chips[view]->setChecked(on);
        }
        form->display->setViewEnabled(view, on);
    };
    h.refreshViewChipTexts = [this] { refreshViewChipTexts(); };
    h.cameraConnected = [this] { return liveConnection().cameraConnected; };
    h.updateStreamSubscriptions = [this] { updateStreamSubscriptions(); };
    // An algorithm without a cached document yields an empty byte array here, not an error.
    h.cachedParams = [this](int type) { return connection->paramsByAlgorithm.value(type); };
    h.applyCachedParams = [this](const QByteArray &json) { applyCachedParams(json); };
    h.refreshOverlays = [this] {
        refreshStorageRoiOverlays();
        refreshVolumeRegionOverlay(QString());
        syncTriggerControls();
    };
    h.refreshAlgorithmVersion = [this] { refreshAlgorithmVersion(); };
    algorithms = std::make_unique<AlgorithmSwitch>(std::move(h));
    createResults();

    // The record file stopped taking lines (a full disk): said once in the window, until it takes them again.
    rq6log::setRecordWriteFailureObserver([window = QPointer<Rq6MainWindow>(this)](const std::string &system) {
        // The message arrives in the system's local encoding. It is converted and copied before
        // queueing, because the string reference need not outlive this call.
        const QString reason = QString::fromLocal8Bit(system.c_str());
        // Queued to the thread of qApp, so appendLog touches the widgets there whichever thread
        // met the failure. The window may be gone by the time the call runs, which is why the
        // QPointer is tested inside the queued part and not before it.
        QMetaObject::invokeMethod(qApp, [window, reason] {
            if (window)
                window->appendLog(
                    LanguageManager::translate(QStringLiteral("[WARN] 程序记录文件无法写入（%1），之后的记录可能缺失"))
                        .arg(localizeBackendError(reason, Awaited::Nothing)));
        }, Qt::QueuedConnection);
    });
}

// ---- Operation log

void Rq6MainWindow::appendLog(const QString &text) {
    appendLog(text, LogOrigin::UserAction);
}

// The operation log and the connection watch are each tested first, so a line that comes before
// they exist is passed over. A measurement logged while endingSignal is set reaches the log file
// once, as info, since the second branch is an else.
void Rq6MainWindow::appendLog(const QString &text, LogOrigin origin) {
    if (operationLog) operationLog->appendLog(text, origin);
    if (connectionWatch) connectionWatch->logLine(text);
    // The figures are read afterwards, when a slow machine is looked into: they also go to the log file. So does what
    // the end on a signal records, which the window's own record does not outlive.
    if (origin == LogOrigin::Measurement) rq6log::getDefaultLogger()->info("{}", text.toStdString());
    else if (endingSignal) rq6log::getDefaultLogger()->warn("{}", text.toStdString());
}

// Needs createServices to have run: like pushAlarm and setBanner, and unlike appendLog, it uses
// operationLog without a test.
void Rq6MainWindow::setOperationLogClock(std::function<qint64()> elapsedMs) {
    operationLog->setClock(std::move(elapsedMs));
}

void Rq6MainWindow::appendDeployRecord(int type, const QByteArray &json) {
    operationLog->appendDeployRecord(type, json);
}

// With again given, title and detail are not used: the log receives two functions that call it and
// take one half each, so an alarm row can be written anew after a language change. One refresh of
// both halves calls again twice, so it should be cheap and free of side effects.
void Rq6MainWindow::pushAlarm(int level, const QString &title, const QString &detail,
                              const std::function<std::pair<QString, QString>()> &again) {
    if (!again) {
        operationLog->pushAlarm(level, title, detail);
        return;
    }
    operationLog->pushAlarm(level, [again] { return again().first; }, [again] { return again().second; });
}

// The operation log gets the function itself, while the connection watch gets the text it yields
// now, in the present language. An empty function is not called. Unlike the text form above, this
// one writes nothing to the log file, whatever the origin.
void Rq6MainWindow::appendLog(const std::function<QString()> &line, LogOrigin origin) {
    if (operationLog) operationLog->appendLog(line, origin);
    if (connectionWatch && line) connectionWatch->logLine(line());
}

void Rq6MainWindow::setBanner(int level, const QString &text, int owner) {
    operationLog->setBanner(level, text, owner);
}

int Rq6MainWindow::bannerOwner() const {
    return operationLog->bannerOwner();
}

void Rq6MainWindow::copyRunLogToClipboard() {
    operationLog->copyRunLogToClipboard();
}

void Rq6MainWindow::copyOperationLogToClipboard() {
    operationLog->copyOperationLogToClipboard();
}

void Rq6MainWindow::filterCameraList(const QString &filter) {
    // The namespace must be spelled out: inside the class the plain name finds this member first,
    // which hides the free function of the same name.
    rq6ui::filterCameraList(form->camList, filter);
}

// ---- Background work

void Rq6MainWindow::runBackground(const QString &logText, std::function<void()> work) {
    runner->runBackground(logText, std::move(work));
}

// ---- Permission levels

void Rq6MainWindow::loadPermissionLevel() {
    const QString permissionPath =
        settingsStorePath(permissionSettingsOrganization(), permissionSettingsApplication());
    // Must come before the store is opened further down, so that the levels are not read from a
    // damaged file.
    setAsideDamagedStore(permissionPath);
    // Stores found damaged at start (this one, and those the program checked before the window existed) are told
    // here, where the user reads the record.
    for (const SetAsideStore &setAside : takeSetAsideStores())
        appendLog(setAsideStoreLine(setAside, setAside.path == permissionPath));
    // And those a save finds damaged later (cut while the program runs), when that save sets them aside.
    tellSetAsideStores(this, [this, permissionPath](const SetAsideStore &setAside) {
        appendLog(setAsideStoreLine(setAside, setAside.path == permissionPath));
    });
    QSettings store = permissionStore();
    // The candidate files of the working and the program directory, the environment override and
    // the store are handed over together; which of them wins is decided by PermissionLevels. An
    // unset variable arrives as an empty byte array.
    permissions->load(permissionFileCandidates(QDir::currentPath(), QCoreApplication::applicationDirPath()),
                      qgetenv(PermissionLevels::kOverrideVariable), store);
    for (const QString &warning : permissions->warnings()) appendLog(warning);
    // The window keeps its own copy of the level, and the methods below read that copy. It has to
    // be taken again after each change in permissions, as openPermissionDialog does. The widgets
    // follow when applyPermissionLevel runs, which this method does not call.
    permissionLevel = permissions->level();
}

void Rq6MainWindow::savePermissionLevel() {
    QSettings store = permissionStore();
    permissions->save(store);
}

void Rq6MainWindow::setPermissionQuestions(const PermissionQuestions &questions) {
    *permissionQuestions = questions;
}

// Compares the window's copy of the level, so a stale copy would give a stale answer. The caller
// must drop its action when this returns false.
bool Rq6MainWindow::requireSuperAdmin(const QString &actionName) {
    return rq6ui::requireSuperAdmin(this, permissionLevel, actionName, *permissionQuestions,
                                    [this](const QString &line) { appendLog(line); });
}

void Rq6MainWindow::openPermissionDialog() {
    QSettings store = permissionStore();
    if (!switchPermissionLevel(this, *permissions, store, *permissionQuestions,
                               [this](const QString &line) { appendLog(line); }))
        return;
    // The copy is renewed before the widgets are touched, because applyPermissionLevel reads
    // permissionLevel and not the service. When the switch is not made, the early return leaves
    // both as they were.
    permissionLevel = permissions->level();
    applyPermissionLevel();
}

void Rq6MainWindow::onExpertButtonClicked() {
    if (!confirmExpertEntry(this, *permissionQuestions, [this](const QString &line) { appendLog(line); })) {
        // The stack has not moved yet at this point, so checking the monitor button again is
        // enough to bring the buttons back in line with the page shown.
        form->monBtn->setChecked(true);
        return;
    }
    // Changing the page fires the stack's currentChanged. The handler connected in
    // buildStorageParamPage then fetches the storage parameters if this is the expert page.
    form->rightStack->setCurrentIndex(1);
    scheduleRightDockFit();
}

void Rq6MainWindow::openExpertPasswordSettings() {
    editExpertPassword(this, permissionLevel, *permissionQuestions, [this](const QString &line) { appendLog(line); });
}

void Rq6MainWindow::applyPermissionLevel() {
    if (!form) return;
    // The two marks build on each other: level 2 opens the advanced groups alone, level 3 opens
    // them and sets the super administrator as well, and level 1 gives neither.
    const bool admin = permissionLevel >= 2;
    const bool super = permissionLevel >= 3;
    retranslateStoragePages();
    updateModelManageAction();
    if (berthwiseParams) {
        berthwiseParams->showAdvancedGroups(admin);
        berthwiseParams->setSuperAdministrator(super);
    }
    arrangeAlgorithmTabs(true);
    applyPermissionControls(this, permissionLevel);
    if (auto *action = findChild<QAction *>(QStringLiteral("permissionAction")))
        action->setToolTip(QStringLiteral("%1: %2").arg(LanguageManager::translate(QStringLiteral("权限")),
                                                        permissionLevelName(permissionLevel)));
    applyDevicePermission();
    refreshCameraGroupViews();
    if (currentAlgorithmType == kDockingAlgorithm) lockExtrinsicScopeToGlobal();
}

// ---- The current algorithm

void Rq6MainWindow::applyAlgorithmType(int type, bool keepViews) {
    // A rectangle drawn for the previous algorithm would land in the next one's region (and the button that shows
    // the mode may not exist on its pages).
    if (type != currentAlgorithmType) leaveRoiDrawMode();
    // The switch's hooks (cached parameters, version query, pages) already read the new type.
    currentAlgorithmType = type;
    algorithms->applyAlgorithmType(type, keepViews);
    // The switch has the last word: whatever type it settled on is what the window keeps, even if
    // another one was asked for.
    currentAlgorithmType = algorithms->currentType();
    // Each algorithm brings its own pages, tabs and head texts: the right dock takes the width they need.
    scheduleRightDockFit();
}

// Does nothing until the docking monitor exists. After that the monitor and the four general
// result widgets are set from one decision, so they cannot drift apart, and the title is
// translated here because the decision carries its source text.
void Rq6MainWindow::setDockingResultMode(bool docking) {
    if (!berthwiseMonitor) return;
    const DockingResultMode mode = dockingResultMode(docking);
    berthwiseMonitor->setVisible(mode.dockingMonitorVisible);
    QWidget *const generic[] = {form->resultFilterLbl, form->resultFilterCombo, form->resultBrowseBtn,
                                form->resultView};
    for (QWidget *w : generic) w->setVisible(mode.genericResultWidgetsVisible);
    form->resultBox->setTitle(LanguageManager::translate(mode.titleSource));
}

// ---- The live view


} // namespace rq6ui
