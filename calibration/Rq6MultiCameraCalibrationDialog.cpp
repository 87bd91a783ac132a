// Construction, inputs, shared state and the background tasks of the calibration dialog.
#include "calibration/Rq6MultiCameraCalibrationDialog.h"

#include "calibration/CalibrationBackend.h"
#include "calibration/CalibrationDialogState.h"
#include "calibration/CalibrationDialogWidgets.h"
#include "calibration/CalibrationResultRules.h"
#include "calibration/WorkDirectoryClaims.h"

#include "app/Permissions.h"
#include "app/QueuedCall.h"
#include "app/QueuedHandOver.h"
#include "app/SettingsStore.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "live/render/CloudEngineInterface.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRunnable>
#include <QScreen>
#include <QSettings>
#include <QSplitter>
#include <QTabWidget>
#include <QTableWidget>
#include <QThreadPool>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <exception>

namespace rq6ui {

using calibui::setRole;
using calibui::tr8;

namespace {

// Owns one job and runs it once on a pool thread; the pool deletes it afterwards.
class BackendTaskRunnable : public QRunnable {
public:
    // Auto-delete is set, so the runnable has to be created with new and must not be touched once
    // start() has been called.
    explicit BackendTaskRunnable(std::function<void()> job) : m_job(std::move(job)) { setAutoDelete(true); }
    // The hand-over is taken before anything in m_job runs. It names the same pool as the
    // QueuedHandOver that launchTask makes, so the two belong together.
    void run() override {
        takeQueuedHandOver(QThreadPool::globalInstance());
        m_job();
    }

private:
    std::function<void()> m_job;
};

// Overload for the calibration record, which reports through status, error_code and error_msg
// rather than ok and error. The record is reset first, so no matrices or numbers survive beside
// the failure.
void markFailed(trivance::CalibrationResult &r, const std::string &text) {
    r = trivance::CalibrationResult{};
    r.status = "failed";
    r.error_code = 113;
    r.error_msg = text;
}
// Serves the coverage, pose check and verification reports. It leaves the other fields alone,
// which is enough in launchTask because there the report is still the untouched `failed` value.
template <class Report> void markFailed(Report &r, const std::string &text) {
    r.ok = false;
    r.error = text;
}

// The "no calibration yet" value: status is already failed, so it cannot pass for a result, while
// error_code stays 0, unlike the 113 set when a backend call throws. It is both the start value of
// a calibration task and what invalidateResults puts back.
trivance::CalibrationResult failedCalibration() {
    trivance::CalibrationResult r;
    r.status = "failed";
    r.error_code = 0;
    return r;
}

// Runs `call` on the global pool with `claim` held until the library returns, then posts the result to the
// application object; `done` runs there only while the dialog lives. Nothing in the job touches the dialog.
template <class Result, class Call, class Done>
void launchTask(QPointer<Rq6MultiCameraCalibrationDialog> guard, std::shared_ptr<WorkDirectoryClaim> claim,
                Result failed, Call call, Done done) {
    // The job ends up in a std::function, so everything captured must be copyable; that is why the
    // claim travels as a shared_ptr. It captures the dialog only as a QPointer, which is not
    // looked at on the pool thread.
    auto job = [guard, claim = std::move(claim), failed = std::move(failed), call = std::move(call),
                done = std::move(done)]() mutable {
        // If call() throws, the assignment never happens and result still holds `failed`, which
        // the handlers then mark. No exception leaves the job, so the continuation is posted in
        // the failure case too.
        Result result = failed;
        try {
            result = call();
        } catch (const std::exception &e) {
            markFailed(result, e.what());
        } catch (...) {
            markFailed(result, "unknown backend exception");
        }
        // Freed before the result is posted, so that the step that follows it never finds its own directory held.
        if (claim) claim->release();
        // Held by shared_ptr so that the posted closure stays copyable without copying the report;
        // done receives it by move.
        auto shared = std::make_shared<Result>(std::move(result));
        // The guard is tested on the application's thread, where the dialog is also destroyed, so
        // it cannot turn null between the test and done().
        postQueued(QCoreApplication::instance(), [guard, shared, done]() {
            if (!guard) return;
            done(guard.data(), std::move(*shared));
        });
    };
    // Must exist before start(), since a free pool thread may enter run() at once.
    const QueuedHandOver handOver(QThreadPool::globalInstance());
    QThreadPool::globalInstance()->start(new BackendTaskRunnable(std::move(job)), 0);
}

} // namespace

// buildForm comes first because the group boxes, layouts and edits used below are null until it
// has run. Signals are connected late, and the last ones only after the first refresh, so building
// the tabs does not already trigger the handlers.
Rq6MultiCameraCalibrationDialog::Rq6MultiCameraCalibrationDialog(QWidget *parent) : QDialog(parent) {
    buildForm();
    setProperty("role", QStringLiteral("featureDialog"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                   Qt::WindowCloseButtonHint);
    // Closing deletes the dialog, so it must live on the heap. A task still running then finds its
    // QPointer null and its result is dropped.
    setAttribute(Qt::WA_DeleteOnClose);

    QScreen *scr = screen();
    // With no screen an invalid QSize is passed, so calibrationDialogSizeFor has to cope with that
    // too.
    const CalibrationDialogSize size = calibrationDialogSizeFor(scr ? scr->availableGeometry().size() : QSize());
    setMinimumSize(size.minimum);
    resize(size.size);

    viewTabs = new QTabWidget(previewGroup);
    viewTabs->setObjectName(QStringLiteral("viewTabs"));
    viewTabs->setDocumentMode(true);
    viewTabs->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    previewLayout->addWidget(viewTabs, 1);
    // Without an engine or its widget the merged cloud tab is simply not added. The position of
    // the camera tab therefore varies, and code has to use cameraViewTabIndex instead of a fixed
    // number.
    engine = createCloudEngine(previewGroup);
    if (engine && engine->widget()) {
        // Never wider than the preview column at its narrowest, or the view would stick out of its tab.
        engine->widget()->setMinimumSize(size.narrow ? 240 : 320, size.narrow ? 200 : 260);
        engine->widget()->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        viewTabs->addTab(engine->widget(), tr8("合并点云"));
    }

    buildCameraViewTab();
    buildDialogLayout();
    buildResultTabs();

    setWindowTitle(tr8("多相机拼接"));
    inputGroup->setTitle(tr8("相机选择"));
    previewGroup->setTitle(tr8("相机画面"));
    resultGroup->setTitle(tr8("采集记录与对齐结果"));
    titleLabel->setText(tr8("多相机拼接"));
    titleLabel->setFixedHeight(26);
    titleLabel->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    titleLabel->setContentsMargins(2, 0, 0, 0);
    rootLayout->setStretchFactor(detailSplitter, 1);

    // The three columns at their narrowest fit the narrow dialog with its margins and splitter handles.
    // The camera column is as narrow as its table's columns allow (fitColumnsToContents), never narrower.
    previewGroup->setMinimumWidth(size.narrow ? 290 : 420);
    // Extra width is shared 2:6:4, so the preview in the middle takes half of it. The sizes below
    // only set the starting proportions; the splitter scales them to the width it really has.
    mainSplitter->setStretchFactor(0, 2);
    mainSplitter->setStretchFactor(1, 6);
    mainSplitter->setStretchFactor(2, 4);
    mainSplitter->setSizes({300, 540, 380});

    // The button keeps its Close role whatever its text says, so a click still arrives as
    // rejected.
    if (QPushButton *close = buttonBox->button(QDialogButtonBox::Close)) close->setText(tr8("取消"));
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(quickPreviewButton, &QPushButton::clicked, this, [this] { runQuickAlignment(); });
    connect(finishButton, &QPushButton::clicked, this, [this] { finishCalibration(); });
    connect(dataDirEdit, &QLineEdit::editingFinished, this, [this] { refreshWorkDirectory(false); });

    QSettings settings = settingsStore(permissionSettingsOrganization(), permissionSettingsApplication());
    bool numeric = false;
    const int level = settings.value(QLatin1String(PermissionLevels::kLevelKey), 1).toInt(&numeric);
    // Advanced mode needs a stored level that parses as a number of at least 2. A missing key
    // reads as 1 and text such as "abc" fails the conversion, so both end in the basic mode.
    // setAdvancedMode can override this later.
    advancedMode = numeric && level >= 2;

    // The default goes in before restoreDialogState, so that restoring has the last word. The work
    // directory and the tables are refreshed after that, from the restored state.
    paramsEdit->setPlainText(QStringLiteral("{}"));
    restoreDialogState();
    refreshWorkDirectory(false);
    applyAdvancedMode();
    refreshCoverageTable();
    refreshEdgeTable();
    refreshVerificationTable();

    // The timer runs from the start, even before a provider is set; until then, and while the
    // dialog is busy, pullLatestClouds returns at once.
    cloudPollTimer = new QTimer(this);
    cloudPollTimer->setInterval(1000);
    connect(cloudPollTimer, &QTimer::timeout, this, [this] { pullLatestClouds(); });
    cloudPollTimer->start();
    // Switching tabs refreshes the page being entered straight away instead of leaving it stale
    // until the next timer tick.
    connect(viewTabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index == cameraViewTabIndex) {
            refreshRgbTiles();
        } else {
            pullLatestClouds();
            rebuildMergedPreview(false);
        }
    });
    connect(&LanguageManager::instance(), &LanguageManager::languageChanged, this, [this] { retranslateAll(); });
}

// The state is saved in the destructor body because the child widgets are still alive here;
// QObject deletes them only afterwards.
Rq6MultiCameraCalibrationDialog::~Rq6MultiCameraCalibrationDialog() { rememberDialogState(); }

// ---- inputs ----

void Rq6MultiCameraCalibrationDialog::setAdvancedMode(bool advanced) {
    if (advanced == advancedMode) return;
    advancedMode = advanced;
    applyAdvancedMode();
}

// The old keys and indices are taken before the list is replaced, and the table is refilled before
// they are compared, because cameraIndices() reads the table first. A focused camera missing from
// the new list gives way to the first entry: focus 3 with new cameras 1 and 2 becomes 1, and an
// empty list gives -1.
void Rq6MultiCameraCalibrationDialog::setCameras(std::vector<CameraEntry> list) {
    const auto oldKeys = cameraIdentityKeysOf(cameras);
    const auto oldIndices = cameraIndices();
    cameras = std::move(list);
    bool focusKept = false;
    for (const auto &c : cameras) focusKept = focusKept || c.index == focusedCamera;
    if (!focusKept) focusedCamera = cameras.empty() ? -1 : cameras.front().index;
    refreshCameraTable();
    // Sending the same group again keeps the results. A changed identity or index set drops them
    // and moves the data generation on, so tasks started for the old group can be recognised as
    // outdated.
    if (oldKeys != cameraIdentityKeysOf(cameras) || oldIndices != cameraIndices()) {
        invalidateResults();
        rebuildRgbTiles();
    } else {
        rebuildRgbTiles();
        refreshCoverageTable();
    }
    refreshPoseTable();
    scheduleQuietCoverageCheck();
}

// Without a formal result this also clears extrinsics loaded by setCurrentExtrinsics, so that
// setter has to be called after this one. The table is refilled before the indices are compared,
// since a new cloud may bring in a new camera.
void Rq6MultiCameraCalibrationDialog::setLatestClouds(const CloudMap &clouds) {
    const auto oldIndices = cameraIndices();
    latestClouds = clouds;
    // A formal result holds for the cameras, not for one frame; a preview result was made from the old frames.
    if (!hasFormalResult) resultMatrices.clear();
    refreshCameraTable();
    if (oldIndices == cameraIndices()) {
        refreshResultTable();
        rebuildMergedPreview(true);
    } else {
        invalidateResults();
        refreshPoseTable();
    }
}

// Replaces the shown matrices as a whole. Entries for cameras outside the group and matrices that
// are not rigid transforms are dropped silently, so the cameras must be set first. The banner
// counts what was kept: four matrices, one of them for an unknown camera, are reported as three,
// and with none left the banner stays as it was.
void Rq6MultiCameraCalibrationDialog::setCurrentExtrinsics(const CalibrationMatrixMap &matrices) {
    const auto known = cameraIndices();
    CalibrationMatrixMap kept;
    for (const auto &[index, m] : matrices)
        if (std::find(known.begin(), known.end(), index) != known.end() && isRigidTransform(m)) kept[index] = m;
    resultMatrices = std::move(kept);
    // Loaded matrices are not the outcome of a formal calibration, and facts() passes this flag to
    // the finish gate.
    formalMatricesShown = false;
    currentExtrinsicsShown = true;
    refreshResultTable();
    rebuildMergedPreview(true);
    refreshIntegrationStatus();
    if (!resultMatrices.empty())
        setStatusBanner(
            translatePlural(QStringLiteral("已加载 %n 路现有标定参数，并应用到点云预览。"), int(resultMatrices.size())),
            QStringLiteral("bannerOk"));
}

// Pulls once immediately instead of waiting up to a second for the timer. An empty provider stops
// the polling but leaves the last clouds in place.
void Rq6MultiCameraCalibrationDialog::setCloudProvider(CloudProvider provider) {
    cloudProvider = std::move(provider);
    pullLatestClouds();
}

void Rq6MultiCameraCalibrationDialog::setRgbFrameProvider(RgbFrameProvider provider) {
    rgbFrameProvider = std::move(provider);
    const bool installed = bool(rgbFrameProvider);
    // These two controls are not members, so they are looked up by object name; renaming them
    // where they are built would silently cut this link.
    auto *autoRefresh = findChild<QWidget *>(QStringLiteral("autoRefreshCheck"));
    auto *refresh = findChild<QWidget *>(QStringLiteral("refreshButton"));
    if (autoRefresh) autoRefresh->setEnabled(installed);
    if (refresh) refresh->setEnabled(installed);
    // The camera tab stays reachable without a provider; only its refresh controls and the timer
    // depend on one.
    if (viewTabs && cameraViewTabIndex >= 0) viewTabs->setTabEnabled(cameraViewTabIndex, true);
    if (installed) {
        if (rgbRefreshTimer) rgbRefreshTimer->start();
        refreshRgbTiles();
    } else {
        if (rgbRefreshTimer) rgbRefreshTimer->stop();
        // facts() reports these cameras as having pictures, so the set must be emptied when the
        // source goes away.
        camerasWithRgb.clear();
        refreshIntegrationStatus();
    }
}

void Rq6MultiCameraCalibrationDialog::setQuickAlignRunner(QuickAlignRunner runner) {
    // An empty runner is allowed: refreshGuidance recomputes the button states from whether one is
    // set.
    quickAlignRunner = std::move(runner);
    quickPreviewButton->setText(tr8("单帧粗配准预览"));
    quickPreviewButton->setToolTip(tr8("仅用当前帧做快速 ICP 预览，不替代正式 Trivance 标定"));
    refreshGuidance();
}

void Rq6MultiCameraCalibrationDialog::setResultApplier(ResultApplier applier) {
    resultApplier = std::move(applier);
    refreshIntegrationStatus();
}

// ---- shared state ----

std::vector<int> Rq6MultiCameraCalibrationDialog::cameraIndices() const {
    // The set sorts the indices and removes duplicates. With an empty table, entries 2 and 0 and
    // clouds for 0 and 3 give 0, 2, 3. Once the table has rows it alone decides, so a cloud of a
    // camera without a row is ignored.
    std::set<int> indices;
    if (cameraTable && cameraTable->rowCount() > 0) {
        for (int row = 0; row < cameraTable->rowCount(); ++row)
            if (QTableWidgetItem *item = cameraTable->item(row, 1)) indices.insert(item->data(Qt::UserRole).toInt());
    } else {
        for (const auto &c : cameras) indices.insert(c.index);
        for (const auto &entry : latestClouds) indices.insert(entry.first);
    }
    return {indices.begin(), indices.end()};
}

// Missing, null and empty clouds are all left out, so the size of the map is the number of cameras
// that are ready. facts() and pullLatestClouds rely on that.
Rq6MultiCameraCalibrationDialog::CloudMap Rq6MultiCameraCalibrationDialog::currentClouds() const {
    CloudMap out;
    for (int index : cameraIndices()) {
        const auto found = latestClouds.find(index);
        if (found != latestClouds.end() && found->second && !found->second->empty()) out[index] = found->second;
    }
    return out;
}

std::vector<int> Rq6MultiCameraCalibrationDialog::shownCameraIndices() const {
    if (cameraTable && cameraTable->rowCount() > 0) {
        std::vector<int> shown;
        for (int row = 0; row < cameraTable->rowCount(); ++row) {
            // Column 0 carries the check box and also the camera index in its user data;
            // cameraIndices() reads the index from column 1, so both cells must be filled with it.
            QTableWidgetItem *item = cameraTable->item(row, 0);
            if (item && item->checkState() == Qt::Checked) shown.push_back(item->data(Qt::UserRole).toInt());
        }
        return shown;
    }
    // The qualifier is needed: the member function hides the free function of the same name.
    return rq6ui::shownCameraIndices(cameraIndices(), selection);
}

// An index without an entry still gets a usable name, for example camera_7 for index 7.
QString Rq6MultiCameraCalibrationDialog::cameraFolderName(int index) const {
    const auto names = cameraFolderNames(cameras);
    const auto found = names.find(index);
    return found != names.end() ? found->second : QStringLiteral("camera_%1").arg(index);
}

// The text is sanitized before the comparison, so a name as typed finds its folder. The camera_N
// fallback of cameraFolderName is not reversed here: an index without an entry gives -1.
int Rq6MultiCameraCalibrationDialog::cameraIndexForFolder(const QString &text) const {
    const QString wanted = sanitizeFolderName(text);
    const auto names = cameraFolderNames(cameras);
    for (const auto &c : cameras) {
        const auto found = names.find(c.index);
        if (found != names.end() && found->second == wanted) return c.index;
    }
    return -1;
}

bool Rq6MultiCameraCalibrationDialog::poseSelected() const { return !selectedPoseDir().isEmpty(); }

// The current table row wins; currentPoseDir is used only when there is no table, no current row
// or no item in it. An empty string means that no pose is selected.
QString Rq6MultiCameraCalibrationDialog::selectedPoseDir() const {
    if (poseTable) {
        const int row = poseTable->currentRow();
        if (QTableWidgetItem *item = row >= 0 ? poseTable->item(row, 0) : nullptr)
            return item->data(Qt::UserRole).toString();
    }
    return currentPoseDir;
}

// Takes one snapshot of the dialog for the rule functions, which turn it into the hint, the
// banner, the titles and the button states without reading widgets. A new condition for a button
// therefore starts as a field here.
CalibrationDialogFacts Rq6MultiCameraCalibrationDialog::facts() const {
    CalibrationDialogFacts f;
    f.busy = busy;
    f.advancedMode = advancedMode;
    f.indices = cameraIndices();
    for (const auto &entry : currentClouds()) f.readyCameras.insert(entry.first);
    f.rgbCameras = camerasWithRgb;
    f.rgbProvider = bool(rgbFrameProvider);
    f.shownCount = int(shownCameraIndices().size());
    f.poses = poseTable ? poseTable->rowCount() : 0;
    f.poseSelected = poseSelected();
    f.coverageOk = coverageReport.ok;
    f.coverageAllConnected = coverageReport.all_connected;
    f.hasFormalResult = hasFormalResult;
    f.matrixCount = int(resultMatrices.size());
    f.quickAlignRunner = bool(quickAlignRunner);
    f.resultApplier = bool(resultApplier);
    // Worked out anew on each call from the current matrices and indices, so it cannot lag behind
    // a change of the group.
    f.fullPass = finishGateFor(formalMatricesShown, calibrationResult, resultMatrices, f.indices).fullPass;
    return f;
}

void Rq6MultiCameraCalibrationDialog::setStatusBanner(const QString &text, const QString &role) {
    if (!bannerLabel) return;
    bannerLabel->setText(text);
    setRole(bannerLabel, role);
}

// The flag is set first because refreshGuidance at the end reads it through facts(). An empty text
// leaves the status line as it is.
void Rq6MultiCameraCalibrationDialog::setBusyState(bool busyNow, const QString &text) {
    busy = busyNow;
    if (busyIndicator) busyIndicator->setVisible(busy);
    // The camera table, settings and reset buttons get their state only here; the other buttons
    // are set again by refreshIntegrationStatus according to the rules.
    for (QWidget *w : std::initializer_list<QWidget *>{cameraTable, settingsButton, resetButton, moreButton,
                                                       captureButton, recheckButton, coverageButton, calibrateButton,
                                                       verifyButton, quickPreviewButton, finishButton})
        if (w) w->setEnabled(!busy);
    // The loop above has just enabled these two unconditionally. This narrows them again even when
    // refreshGuidance returns early for lack of a hint label.
    if (!busy) {
        quickPreviewButton->setEnabled(bool(quickAlignRunner));
        finishButton->setEnabled(resultApplier && !resultMatrices.empty());
    }
    if (!text.isEmpty() && statusLabel) {
        statusLabel->setText(text);
        setRole(statusLabel, busy ? QStringLiteral("bannerMuted") : QStringLiteral("faint"));
    }
    refreshGuidance();
}

// Calls refreshIntegrationStatus but is not called by it, so either may be used without a loop.
// Use this one when the hint may have changed as well.
void Rq6MultiCameraCalibrationDialog::refreshGuidance() {
    if (!hintLabel) return;
    guidance = guidanceFor(facts());
    hintLabel->setText(guidance.text());
    refreshIntegrationStatus();
}

void Rq6MultiCameraCalibrationDialog::refreshIntegrationStatus() {
    if (!cameraTable) return;
    const CalibrationDialogFacts f = facts();
    cameraReadyLabel->setText(cameraReadyText(f).text());
    inputSummary->setText(inputSummaryText(f).text());
    const BannerState banner = integrationBannerFor(f);
    integrationStatusLabel->setText(banner.text.text());
    integrationStatusLabel->setToolTip(banner.tooltip.text());
    setRole(integrationStatusLabel, banner.role);

    // A reference camera that has left the group is replaced by the lowest index: with cameras 1
    // and 3 and the box at 2, it moves to 1. If the box has no item for that index yet, the
    // selection stays.
    if (!f.indices.empty()) {
        const int current = referenceCombo->currentData().isValid() ? referenceCombo->currentData().toInt() : -1;
        if (std::find(f.indices.begin(), f.indices.end(), current) == f.indices.end()) {
            const int item = referenceCombo->findData(f.indices.front());
            if (item >= 0) referenceCombo->setCurrentIndex(item);
        }
    }
    poseGroup->setTitle(poseGroupTitle(f).text());

    const CalibrationControlStates s = controlStatesFor(f);
    // A shut step says why under its own tool tip, so the user is not left with a button that does nothing.
    const QString blocked = stepBlockedReason(f).text();
    const auto gate = [&blocked](QPushButton *button, bool enabled, const char *toolTip) {
        button->setEnabled(enabled);
        const QString own = toolTip ? tr8(toolTip) : QString();
        if (enabled || blocked.isEmpty()) button->setToolTip(own);
        else button->setToolTip(own.isEmpty() ? blocked : own + QLatin1Char('\n') + blocked);
    };
    gate(captureButton, s.capture, calibui::kCaptureToolTip);
    recheckButton->setEnabled(s.recheck);
    // There is no tool tip of its own here, so a blocked button shows the reason alone.
    gate(coverageButton, s.coverage, nullptr);
    gate(calibrateButton, s.calibrate, calibui::kCalibrateToolTip);
    // One button serves two steps, and its label tells the user which one the next click performs.
    calibrateButton->setText(s.calibrateFinishes ? tr8("完成标定") : tr8("开始标定"));
    verifyButton->setEnabled(s.verify);
    quickPreviewButton->setEnabled(s.quickPreview);
    finishButton->setEnabled(s.finish);
    advancedToggle->setEnabled(s.advancedToggle);
    moreButton->setEnabled(s.more);
}

// The generation moves first. Calibration, coverage and pose check tasks carry the number they
// were started with: one started at 4 comes back to find 5 and can be told apart as outdated. A
// running task is not stopped, and busy is left alone. The fields are reset before the refreshes,
// which draw from them.
void Rq6MultiCameraCalibrationDialog::invalidateResults(const QString &reason) {
    ++dataGeneration;
    coverageReport = trivance::CoverageReport{};
    calibrationResult = failedCalibration();
    verifyReport = trivance::VerifyReport{};
    hasFormalResult = false;
    formalMatricesShown = false;
    resultMatrices.clear();
    refreshCoverageTable();
    refreshResultTable();
    refreshEdgeTable();
    refreshVerificationTable();
    rebuildMergedPreview(true);
    if (coverageLabel) {
        coverageLabel->setText(reason.isEmpty() ? tr8("数据或相机组已变化，请重新检查共视覆盖。") : reason);
        setRole(coverageLabel, QStringLiteral("faint"));
    }
    refreshGuidance();
}

// Does nothing while a step is running, so the clouds do not change under it. Unlike
// setLatestClouds, it keeps the matrices and does not compare the camera group.
void Rq6MultiCameraCalibrationDialog::pullLatestClouds() {
    if (!cloudProvider || busy) return;
    latestClouds = cloudProvider();
    refreshCloudStates();
    // The preview is rebuilt when the number of ready cameras changes, not for each new frame:
    // going from two clouds to three rebuilds it, three newer clouds do not.
    if (!resultMatrices.empty() && currentClouds().size() != previewCloudCount) rebuildMergedPreview(true);
}

// ---- tasks ----

std::shared_ptr<WorkDirectoryClaim> Rq6MultiCameraCalibrationDialog::claimOrRefuse(const QString &dir) {
    // The caller is already busy, so a refusal has to end that state here; the caller then returns
    // false without launching anything. The claim covers tasks of other dialogs too.
    std::shared_ptr<WorkDirectoryClaim> claim = tryClaimWorkDirectory(dir);
    if (!claim) {
        setBusyState(false, QString());
        setStatusBanner(tr8("另一个标定窗口的任务仍在使用此数据目录，请等它结束后再试。"), QStringLiteral("bannerWarn"));
    }
    return claim;
}

// True means only that the task was launched; success or failure arrives in onCalibrationFinished.
// The generation is passed in by the caller and handed back unchanged for comparison.
bool Rq6MultiCameraCalibrationDialog::runCalibrationTask(const QString &rootDir, const QString &paramsText,
                                                         const QString &mergedCloudPath,
                                                         std::vector<std::string> cameraFolders,
                                                         std::uint64_t generation) {
    std::shared_ptr<WorkDirectoryClaim> claim = claimOrRefuse(rootDir);
    if (!claim) return false;
    auto backend = calibrationBackend();
    trivance::CalibOptions options;
    options.merged_cloud_path = mergedCloudPath.toStdString();
    options.cameras = std::move(cameraFolders);
    // Converted on the GUI thread, so the job owns plain UTF-8 copies and shares no string with
    // the widgets.
    const std::string root = rootDir.toStdString();
    const std::string params = paramsText.toStdString();
    launchTask(
        QPointer<Rq6MultiCameraCalibrationDialog>(this), claim, failedCalibration(),
        [backend, root, params, options] { return backend->calibrate(root, params, options); },
        [rootDir, generation](Rq6MultiCameraCalibrationDialog *d, trivance::CalibrationResult r) {
            d->onCalibrationFinished(rootDir, generation, std::move(r));
        });
    return true;
}

bool Rq6MultiCameraCalibrationDialog::runCoverageTask(const QString &rootDir, const QString &paramsText,
                                                      std::vector<std::string> cameraFolders, bool quiet,
                                                      std::uint64_t generation) {
    std::shared_ptr<WorkDirectoryClaim> claim = claimOrRefuse(rootDir);
    if (!claim) return false;
    auto backend = calibrationBackend();
    const std::string root = rootDir.toStdString();
    const std::string params = paramsText.toStdString();
    // Inside the call, `cameras` is the captured folder list, not the dialog's member of the same
    // name. The quiet flag and the generation go only to the continuation; the library never sees
    // them.
    launchTask(
        QPointer<Rq6MultiCameraCalibrationDialog>(this), claim, trivance::CoverageReport{},
        [backend, root, params, cameras = std::move(cameraFolders)] {
            return backend->checkCoverage(root, params, cameras);
        },
        [quiet, generation](Rq6MultiCameraCalibrationDialog *d, trivance::CoverageReport r) {
            d->onCoverageResult(quiet, generation, std::move(r));
        });
    return true;
}

bool Rq6MultiCameraCalibrationDialog::runPoseCheckTask(const QString &poseDir, const QString &paramsText,
                                                       PoseCheckContext context) {
    // The pose check writes into its pose folder; the data set it belongs to is what other steps must not touch.
    std::shared_ptr<WorkDirectoryClaim> claim = claimOrRefuse(QFileInfo(poseDir).absolutePath());
    if (!claim) return false;
    auto backend = calibrationBackend();
    const std::string pose = poseDir.toStdString();
    const std::string params = paramsText.toStdString();
    // The context was filled at the start, so the report is judged against the cameras of that
    // moment and not against a group that may have changed since.
    launchTask(
        QPointer<Rq6MultiCameraCalibrationDialog>(this), claim, trivance::PoseCheckReport{},
        [backend, pose, params] { return backend->checkPose(pose, params); },
        [context = std::move(context)](Rq6MultiCameraCalibrationDialog *d, trivance::PoseCheckReport r) {
            d->onPoseCheckResult(context, std::move(r));
        });
    return true;
}

// Works on clouds and matrices in memory and is given no directory, so it takes no claim and
// cannot be refused; hence no return value. No generation travels with it either: the continuation
// gets just the report.
void Rq6MultiCameraCalibrationDialog::runVerificationTask(trivance::VerifyCloudMap clouds,
                                                          trivance::VerifyExtrinsicMap matrices,
                                                          const QString &paramsText) {
    auto backend = calibrationBackend();
    const std::string params = paramsText.toStdString();
    launchTask(
        QPointer<Rq6MultiCameraCalibrationDialog>(this), nullptr, trivance::VerifyReport{},
        [backend, clouds = std::move(clouds), matrices = std::move(matrices), params] {
            return backend->verifyAlignment(clouds, matrices, params);
        },
        [](Rq6MultiCameraCalibrationDialog *d, trivance::VerifyReport r) { d->onVerificationFinished(std::move(r)); });
}

} // namespace rq6ui
