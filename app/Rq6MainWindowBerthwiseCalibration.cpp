// The near/far docking calibration as the window runs it. The run itself (states, continuations, configurations,
// abort and restore) is BerthwiseCalibrationWorkflow; this file lends it the camera client, the task pool, the timer
// and the docking editor, answers the editor's requests, feeds it the docking frame queue and keeps the window open
// while an original configuration waits to be restored.
#include "app/Rq6MainWindow.h"

#include "app/BackgroundRunner.h"
#include "app/BerthwiseCalibrationWindowPort.h"
#include "app/EndSignals.h"
#include "app/Permissions.h"
#include "app/PoseConversions.h"
#include "app/QueuedCall.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WhenReady.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/MessageBoxes.h"
#include "client/Logger.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "live/ResultReaders.h"
#include "live/ResultsState.h"
#include "pages/docking/BerthwiseCalibrationConfigs.h"
#include "pages/docking/BerthwiseDocument.h"
#include "pages/docking/Rq6BerthwiseParams.h"
#include "params/AlgorithmParamTreeWidget.h"
#include "params/ExtrinsicWireUnit.h"
#include "params/ParameterSeams.h"
#include "params/ParameterTasks.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <mutex>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {

// Only triggerOnce uses this limit. It is thirty seconds, and the parameter reads and deploys pass
// their own timeouts.
constexpr int kTriggerTimeoutMs = 30000;
// Becomes the message of an outcome whose call was skipped because the stream epoch had moved on.
// It is paired with code -1, so it takes the failure path of callStatus.
constexpr const char *kConnectionChanged = "camera connection changed";

using ::uiText;
// Takes the workflow's std::string texts. The using-declaration above is needed beside it: this
// overload alone would hide the global uiText inside the namespace, and the calls here rely on
// both being visible.
QString uiText(const std::string &source) { return LanguageManager::translate(QString::fromStdString(source)); }

// Wire unit 1 is the one passed on as radians. Callers read it on the window's side and hand the
// bool to the workflow or the task, so one operation keeps one unit from start to end.
bool wireRadians() { return extrinsicWireUnit() == 1; }

// A failed camera call reaches the operator in the same words as every other backend failure.
BerthwiseCallStatus callStatus(const gt::Status &status) {
    // A success passes its message through untouched. A failure keeps its numeric code and only
    // has its text reworded, so callers can still branch on the code.
    if (status.code == 0) return {0, status.message};
    return {status.code, backendErrorText(QByteArray::fromStdString(status.message), Awaited::Request).toStdString()};
}

// A null pointer stands for an exception that is not a std::exception and has no text to show. The
// code -1 is what makes a throw count as a failure, since success is tested as code 0.
gt::Status thrownStatus(const std::exception *error) {
    return {-1, error ? error->what() : "camera call failed"};
}

// Muted breaks out to the shared return instead of returning in the switch, so a value outside the
// enumeration also yields a usable name and never a null pointer. With no default label, a
// compiler can still warn about a role added later.
const char *roleName(BerthwiseBannerRole role) {
    switch (role) {
    case BerthwiseBannerRole::Ok: return "bannerOk";
    case BerthwiseBannerRole::Warn: return "bannerWarn";
    case BerthwiseBannerRole::Err: return "bannerErr";
    case BerthwiseBannerRole::Muted: break;
    }
    return "bannerMuted";
}

// Runs `call` on the window's pool under the camera client's mutex, only while the stream epoch is still the one of
// the moment the task was made; every outcome, a thrown one included, is posted back to the GUI thread.
template <typename Outcome, typename Call, typename Done>
void runCameraTask(Rq6MainWindow &window, Call call, Done done) {
    // The task carries raw pointers to the connection and to the window, so both have to outlive
    // it.
    LiveConnection *c = &window.liveConnection();
    // Taken when the task is made, not when it starts. If it is 7 here and the counter reads 8
    // once the mutex is obtained, the call is skipped and done receives code -1.
    const std::uint64_t epoch = c->streamEpoch.load();
    window.runBackground(QString(), [c, epoch, context = static_cast<QObject *>(&window), call, done] {
        Outcome outcome;
        // Failure is the preset. A call that runs overwrites it with its own status; a skipped one
        // leaves it, so done cannot mistake "not attempted" for success.
        outcome.status = {-1, kConnectionChanged};
        try {
            const std::lock_guard<std::mutex> lock(c->cameraClientMutex);
            // Compared after the lock is held because waiting for the mutex can take as long as
            // another camera call. A change during the call itself is not noticed here; a
            // completion that cares compares the epoch again, as resetCameraExtrinsics does.
            if (c->streamEpoch.load() == epoch) call(*c, epoch, outcome);
        } catch (const std::exception &error) {
            outcome.status = thrownStatus(&error);
        } catch (...) {
            outcome.status = thrownStatus(nullptr);
        }
        // The lock's scope has ended by now, so done runs without the camera mutex and may touch
        // widgets or start another camera task. The outcome is copied into the queued call because
        // the local one dies with this task.
        postQueued(context, [done, outcome] { done(outcome); });
    });
}

// A failed or skipped read still delivers a record, possibly a default one, so the status has to
// be checked before the record is used.
struct ReadOutcome {
    gt::Status status;
    gt::ParamWithPose record;
};

// accepted separates two failures that status alone would merge. With accepted false the deploy
// did not succeed; with accepted true and a nonzero status the deploy was taken but its readback
// failed, so what the camera holds is unconfirmed.
struct DeployOutcome {
    gt::Status status;
    bool accepted = false;
    gt::ParamWithPose readback;
};

struct TriggerOutcome {
    gt::Status status;
};

// stillNotIdentity can be true only when all three calls returned code 0. It marks a reset that
// the camera answered with success but that the readback does not bear out.
struct ResetOutcome {
    gt::Status status;
    gt::ParamWithPose readback;
    bool stillNotIdentity = false;
};

// Administrators see the extrinsic pages and deploy from them; operators do not.
constexpr int kExtrinsicDeployLevel = 2;

} // namespace

// The questions are plain function objects, so the callers depend only on the answers and not on
// how they are asked.
BerthwiseCalibrationQuestions defaultBerthwiseCalibrationQuestions() {
    BerthwiseCalibrationQuestions q;
    // No is the default button, so pressing Enter by habit does not start a run. Every answer
    // other than Yes counts as a refusal.
    q.confirmStart = [](QWidget *parent, const QString &title, const QString &text) {
        return rq6ui::questionBox(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    q.refuseClose = [](QWidget *parent, const QString &title, const QString &text, bool offerRestore,
                       bool offerCloseAnyway) {
        QMessageBox box(QMessageBox::Information, title, text, QMessageBox::Ok, parent);
        // An option that is not offered leaves its pointer null. The comparisons after exec() test
        // the pointer first, so a null clickedButton() cannot match a button that was never added.
        QPushButton *restore =
            offerRestore ? box.addButton(uiText("恢复原配置并关闭"), QMessageBox::AcceptRole) : nullptr;
        QPushButton *closeAnyway =
            offerCloseAnyway ? box.addButton(uiText("仍然关闭"), QMessageBox::DestructiveRole) : nullptr;
        // Enter and Escape both lead to Ok, which ends as Stay. Leaving the window with an
        // unrestored configuration therefore takes a deliberate click.
        box.setDefaultButton(QMessageBox::Ok);
        box.setEscapeButton(QMessageBox::Ok);
        rq6ui::keepTitleWhole(box);
        // exec() runs a nested event loop, so queued completions of camera tasks can still arrive
        // while the box is open.
        box.exec();
        if (restore && box.clickedButton() == restore) return CloseAnswer::RestoreThenClose;
        if (closeAnyway && box.clickedButton() == closeAnyway) return CloseAnswer::CloseAnyway;
        return CloseAnswer::Stay;
    };
    return q;
}

// ---- The port

BerthwiseCalibrationWindowPort::BerthwiseCalibrationWindowPort(Rq6MainWindow &w) : window(w) {
    // The workflow resets its view through this hook because the frame queue, the result counts
    // and the editor belong to the window, not to the workflow.
    workflow.viewReset = [this](const std::string &text) {
        window.resetBerthwiseCalibrationUi(QString::fromStdString(text));
    };
}

void BerthwiseCalibrationWindowPort::readConfig(std::function<void(BerthwiseCallStatus, Record)> done) {
    runCameraTask<ReadOutcome>(
        window,
        [](LiveConnection &c, std::uint64_t, ReadOutcome &out) {
            out.status = c.cameraClient.getParamWithPose(out.record, kParamFetchTimeoutMs);
        },
        [done](const ReadOutcome &out) { done(callStatus(out.status), out.record); });
}

// done receives the status, then whether the deploy was accepted, then the readback. If the deploy
// returns 0 and the read returns 5, done gets code 5 with accepted true and must not treat the
// readback as proof.
void BerthwiseCalibrationWindowPort::deployAndRead(const Record &sent,
                                                   std::function<void(BerthwiseCallStatus, bool, Record)> done) {
    runCameraTask<DeployOutcome>(
        window,
        [sent](LiveConnection &c, std::uint64_t, DeployOutcome &out) {
            // Both calls under one hold of the mutex: nothing of the window's slips between the deploy and its proof.
            out.status = c.cameraClient.setParamWithPose(sent, kParamDeployTimeoutMs);
            // Has to be noted before the next line, where the readback's status replaces that of
            // the deploy.
            out.accepted = out.status.code == 0;
            if (out.accepted) out.status = c.cameraClient.getParamWithPose(out.readback, kParamFetchTimeoutMs);
        },
        [done](const DeployOutcome &out) { done(callStatus(out.status), out.accepted, out.readback); });
}

// done reports only how the trigger call ended. The docking result itself is picked up later by
// handleBerthwiseCalibrationResult. The camera mutex is held for the whole call, so other tasks
// that need the client wait for it.
void BerthwiseCalibrationWindowPort::triggerOnce(std::function<void(BerthwiseCallStatus)> done) {
    runCameraTask<TriggerOutcome>(
        window,
        [](LiveConnection &c, std::uint64_t, TriggerOutcome &out) {
            out.status = c.cameraClient.triggerAlgorithmOnce(kDocking, std::string(), false, kTriggerTimeoutMs);
        },
        [done](const TriggerOutcome &out) { done(callStatus(out.status)); });
}

// Unlike runCameraTask this takes no camera mutex and checks no epoch, so the work must not use
// the camera client. What the work returns is run on the window's thread; the workflow's state is
// to be changed there and not in the work itself.
void BerthwiseCalibrationWindowPort::runBackground(std::function<std::function<void()>()> work) {
    QObject *context = &window;
    window.runBackground(QString(), [work = std::move(work), context] {
        // The solve catches everything itself; a continuation it fails to make is logged by the runner.
        std::function<void()> continuation = work();
        // An empty continuation means there is nothing to carry back, and calling an empty
        // std::function would throw.
        if (continuation) postQueued(context, std::move(continuation));
    });
}

void BerthwiseCalibrationWindowPort::armTimer(int milliseconds, std::function<void()> fired) {
    // A timer that has been set takes over completely and becomes responsible for calling fired.
    // Otherwise the window is the context of the single shot, so Qt drops the call if the window
    // is destroyed first.
    if (timer) {
        timer(milliseconds, std::move(fired));
        return;
    }
    QTimer::singleShot(milliseconds, &window, std::move(fired));
}

void BerthwiseCalibrationWindowPort::banner(const std::string &text, BerthwiseBannerRole role) {
    if (window.berthwiseParams)
        window.berthwiseParams->setCalibrationBanner(QString::fromStdString(text), QString::fromLatin1(roleName(role)));
}

void BerthwiseCalibrationWindowPort::log(const std::string &line) { window.appendLog(QString::fromStdString(line)); }

void BerthwiseCalibrationWindowPort::record(const std::string &line) { rq6log::getDefaultLogger()->warn("{}", line); }

void BerthwiseCalibrationWindowPort::controlsChanged() { window.refreshBerthwiseCalibrationControls(); }

// Called with what the camera read back, not with what was sent. A final apply updates the cache,
// the stored parameters and the editor. A temporary one updates only the cached extrinsic and
// translation, so the editor keeps showing the original.
void BerthwiseCalibrationWindowPort::configurationApplied(const Record &readback, bool finalApply) {
    LiveConnection &c = window.liveConnection();
    c.globalExtrinsic = readback.global_matrix.matrix;
    for (const gt::AlgorithmParam &entry : readback.params) {
        // Only the docking entry matters here. If the readback has none, the cached translation
        // stays as it was while the global extrinsic is still replaced.
        if (entry.algorithm_type != kDocking) continue;
        const QByteArray text = sanitizeBerthwiseParams(QByteArray::fromStdString(entry.param_json));
        // An unreadable translation is cleared instead of kept; the old value would otherwise be
        // combined with the new global extrinsic.
        if (!readBerthwiseTranslation(text, c.berthwiseTranslation)) c.berthwiseTranslation = {};
        // Temporary capture settings stop here. Storing their JSON would overwrite the parameters
        // that the page still presents as the operator's own.
        if (!finalApply) continue;
        c.paramsByAlgorithm.insert(kDocking, text);
        if (window.berthwiseParams) window.berthwiseParams->loadParamsJson(text);
    }
    // Frames are stamped with this counter when they are queued. A frame queued at generation 4
    // keeps 4 after the counter becomes 5, which lets a capture tell it from frames queued after
    // this configuration was applied.
    ++window.globalExtrinsicGenerationValue;
    // The cache holds the translation apart from the global extrinsic, so the two are joined again
    // before the pose is shown.
    if (finalApply) window.showExtrinsicPose(replaceExtrinsicTranslation(c.globalExtrinsic, c.berthwiseTranslation));
    window.pushExtrinsicsToDepthWorker();
}

void BerthwiseCalibrationWindowPort::originalLeftUnrestored() {
    // The capture settings' zero pose and translation went into the cache while the docking editor kept showing the
    // original's; from here on the page is what a deploy sends and what the clouds are drawn with.
    const BerthwiseCalibrationWorkflow::Context now = context();
    // The editor may be taken as the source only while it shows docking parameters of the camera
    // that was calibrated. With another camera selected, its fields would be written into the
    // wrong cache.
    if (!now.dockingCurrent || now.cameraId != workflow.calibrationCameraId || !window.berthwiseParams ||
        !window.berthwiseParams->hasLoadedParams())
        return;
    // Passing true leaves the cache alone when the editor already shows it. In that case nothing
    // changed and the depth worker needs no update.
    if (window.takeBerthwiseExtrinsicFromEditor(true)) window.pushExtrinsicsToDepthWorker();
}

void BerthwiseCalibrationWindowPort::parametersStale() {
    window.updateStreamSubscriptions();
    window.fetchParams();
}

void BerthwiseCalibrationWindowPort::captureSettingsApplied() {
    LiveViewState &live = window.liveViewState();
    // Frames and the last result from before the capture settings are dropped, so the coming
    // capture cannot be paired with data taken under the previous configuration.
    live.dockingFrames.clear(false);
    live.latestDockingResult.reset();
    QCheckBox *depthChip = window.ui()->chipDepthCloud;
    // Setting a box that is already checked emits no toggled signal, so the subscriptions have to
    // be refreshed directly in that case.
    if (depthChip->isChecked())
        window.updateStreamSubscriptions();
    else
        depthChip->setChecked(true); // its own reaction shows the view and starts the stream
}

// A snapshot by value: the workflow can keep one and compare it with a later one to see whether
// the camera, the center or the counters have moved.
BerthwiseCalibrationWorkflow::Context BerthwiseCalibrationWindowPort::context() {
    const LiveConnection &c = window.liveConnection();
    const LiveViewState &live = window.liveViewState();
    BerthwiseCalibrationWorkflow::Context now;
    now.connected = c.cameraConnected;
    now.dockingCurrent = window.algorithmType() == kDocking;
    now.selectedIndex = c.currentCameraGroupIndex;
    now.cameraEpoch = c.streamEpoch.load();
    // The selection can be negative or beyond the current list. The camera id then stays at its
    // default, so callers that compare ids have to allow for it.
    if (now.selectedIndex >= 0 && now.selectedIndex < static_cast<int>(c.cameraGroups.size()))
        now.cameraId = c.cameraGroups[static_cast<std::size_t>(now.selectedIndex)].camera_id;
    now.centerKey = c.currentCenterKey.toStdString();
    // Filled by position: result count, frame sequence, newest frame timestamp, extrinsic
    // generation. Two swapped members of compatible types would still compile.
    now.counters = {live.dockingResultCount, live.dockingFrames.dockingFrameSequence, live.newestDockingTimestamp,
                    window.globalExtrinsicGenerationValue};
    return now;
}

std::string BerthwiseCalibrationWindowPort::translate(const std::string &source) { return uiText(source).toStdString(); }

std::string BerthwiseCalibrationWindowPort::localizeReason(const std::string &reason) {
    return localizeCalibrationError(QString::fromStdString(reason)).toStdString();
}

void BerthwiseCalibrationWindowPort::showInvalidCapture(const std::string &reason) {
    if (window.berthwiseParams) window.berthwiseParams->showInvalidCapture(QString::fromStdString(reason));
}

void BerthwiseCalibrationWindowPort::cameraExtrinsicsRefused(const std::string &refusal) {
    refuseForCameraExtrinsics(QString::fromStdString(refusal));
}

// ---- The window's side

BerthwiseCalibrationWindowPort &Rq6MainWindow::berthwiseCalibration() {
    // Created on first use. Code that must not create it, such as closeEvent and the result check,
    // tests the pointer and reads a missing port as "no calibration has been touched".
    if (!berthwiseCalibrationSide) berthwiseCalibrationSide = std::make_unique<BerthwiseCalibrationWindowPort>(*this);
    return *berthwiseCalibrationSide;
}

bool Rq6MainWindow::berthwiseCalibrationRunning() const {
    return berthwiseCalibrationSide && berthwiseCalibrationSide->workflow.berthwiseCalibrationRunning;
}

void Rq6MainWindow::connectBerthwiseCalibration() {
    ParameterSeams &seams = *paramSeams;
    seams.temporaryCalibrationActive = [this] {
        return berthwiseCalibration().workflow.temporaryCalibrationSettingsActive;
    };
    // The camera id alone is not enough. With id A calibrated through one center, selecting an id
    // A of another center must answer false, so the center key is compared as well.
    seams.temporaryCalibrationOnSelectedGroup = [this] {
        BerthwiseCalibrationWindowPort &side = berthwiseCalibration();
        const BerthwiseCalibrationWorkflow::Context now = side.context();
        return side.workflow.temporaryCalibrationSettingsActive && now.cameraId == side.workflow.calibrationCameraId &&
               now.centerKey == side.workflow.calibrationCenterKey;
    };
    seams.restoreOriginalConfigThen = [this](std::function<void()> then) {
        return restoreOriginalConfigThen(std::move(then));
    };
    Rq6BerthwiseParams *editor = berthwiseParams;
    // The seams above are set before this return, so the parameter code has working callbacks even
    // when the window has no docking editor.
    if (!editor) return;
    connect(editor, &Rq6BerthwiseParams::calibrateRequested, this, &Rq6MainWindow::onBerthwiseCalibrateRequested);
    connect(editor, &Rq6BerthwiseParams::calibrationCancelRequested, this,
            &Rq6MainWindow::onBerthwiseCalibrationCancelRequested);
    connect(editor, &Rq6BerthwiseParams::cameraExtrinsicResetRequested, this,
            [this] { berthwiseCalibration().resetCameraExtrinsics(); });
    connect(editor, &Rq6BerthwiseParams::calibrationRestartRequested, this,
            &Rq6MainWindow::onCalibrationRestartRequested);
    connect(editor, &Rq6BerthwiseParams::calibrationReferenceChanged, this,
            &Rq6MainWindow::onCalibrationReferenceChanged);
    connect(editor, &Rq6BerthwiseParams::calibrationSettingsDeployRequested, this,
            &Rq6MainWindow::onCalibrationSettingsDeployRequested);
    connect(editor, &Rq6BerthwiseParams::edited, this, &Rq6MainWindow::onBerthwiseParamsEdited);
    connect(editor, &Rq6BerthwiseParams::extrinsicEdited, this, &Rq6MainWindow::onBerthwiseExtrinsicEdited);
}

// Derives the state of the controls afresh from the workflow on each call, so it can be repeated
// after any change without tracking what was set before.
void Rq6MainWindow::refreshBerthwiseCalibrationControls() {
    if (!berthwiseParams) return;
    const BerthwiseCalibrationWorkflow &run = berthwiseCalibration().workflow;
    const bool running = run.berthwiseCalibrationRunning;
    const std::int32_t state = run.berthwiseCalibration.state;
    using S = BerthwiseCalibrationState;
    // The editor, the raw JSON and the parameter tree are three ways into the same parameters, so
    // they are locked and released together.
    berthwiseParams->setCalibrationLocked(running);
    form->rawJson->setReadOnly(running);
    form->paramTree->setEnabled(!running);
    // The third argument is true only during a run with no request outstanding and outside
    // Preparing, Applying and Restoring. NearRequested with no busy request gives true; Applying
    // gives false whatever the busy flag says. The second argument marks a saved original that is
    // not merely waiting behind temporary settings.
    berthwiseParams->setCalibrationState(
        state, run.calibrationOriginalSaved && !run.temporaryCalibrationSettingsActive,
        running && !run.calibrationRequestBusy && state != S::Preparing && state != S::Applying && state != S::Restoring,
        run.temporaryCalibrationSettingsActive);
}

void Rq6MainWindow::resetBerthwiseCalibrationUi(const QString &message) {
    BerthwiseCalibrationWorkflow &run = berthwiseCalibration().workflow;
    // The workflow is reset first because the prompt and the controls below are built from its
    // state.
    run.resetView();
    LiveViewState &live = *liveView;
    // The queue, the counts and the last result are cleared together, since context() reports them
    // as one set of counters. This happens even without an editor, which only the prompt and the
    // controls need.
    live.dockingFrames.clear(true);
    live.dockingResultCount = 0;
    live.newestDockingTimestamp = 0;
    live.latestDockingResult.reset();
    if (!berthwiseParams) return;
    berthwiseCalibration().showPrompt(message);
    refreshBerthwiseCalibrationControls();
}

bool Rq6MainWindow::restoreOriginalConfigThen(std::function<void()> continuation) {
    // False means that the continuation was dropped and will not run. Any other answer counts as
    // taken.
    return berthwiseCalibration().workflow.restoreOriginalConfigThen(std::move(continuation)) !=
           BerthwiseCalibrationWorkflow::Continuation::Dropped;
}

void Rq6MainWindow::onBerthwiseCalibrateRequested() {
    BerthwiseCalibrationWorkflow &run = berthwiseCalibration().workflow;
    // The model the run would calibrate with is being replaced.
    if (modelOperationBusy) {
        appendLog(QStringLiteral("[WARN] %1").arg(uiText("正在替换模型…")));
        return;
    }
    if (run.temporaryCalibrationSettingsActive) {
        // The handler calls itself again after the restore instead of going straight to the start.
        // The model, selection and connection checks are thus repeated, as each may have changed
        // while the restore was under way.
        restoreOriginalConfigThen([this] { onBerthwiseCalibrateRequested(); });
        return;
    }
    const LiveConnection &c = *connection;
    const int index = c.currentCameraGroupIndex;
    // startBerthwiseCalibration relies on this check: it uses the editor without testing it for
    // null.
    if (currentAlgorithmType != kDocking || !berthwiseParams || !c.cameraConnected || index < 0 ||
        index >= static_cast<int>(c.cameraGroups.size()))
        return;
    // A capture, the apply, or the restore of a previous calibration's original: the run decides by its state.
    if (run.berthwiseCalibrationRunning || run.calibrationOriginalSaved) {
        run.click();
        return;
    }
    startBerthwiseCalibration();
}

void Rq6MainWindow::startBerthwiseCalibration() {
    // A refusal goes to both the banner and the log, because the next banner replaces the text on
    // the panel.
    const auto refuse = [this](const QString &text) {
        berthwiseParams->setCalibrationBanner(text, QStringLiteral("bannerErr"));
        appendLog(QStringLiteral("[WARN] %1").arg(text));
    };
    const QString precheck = berthwiseParams->calibrationPrecheck();
    if (!precheck.isEmpty()) {
        refuse(precheck);
        return;
    }
    const auto dockingSwitch = results->run.enabled.constFind(kDocking);
    // There are three cases, not two: on, off, and no entry for docking. The last is passed below
    // as a null pointer, so the check can tell an unknown switch from one that is off.
    const bool switchOn = dockingSwitch != results->run.enabled.constEnd() && *dockingSwitch;
    std::vector<std::vector<float>> cameraPoses;
    for (const auto &entry : connection->cameraExtrinsics) cameraPoses.push_back(entry.second);
    const bool radians = wireRadians();
    // Filled by berthwiseStartRefusal while it checks, and used only when that returns no refusal.
    // The run thus starts from the very parameters that were checked.
    std::string document;
    const std::string refusal = berthwiseStartRefusal(
        dockingSwitch != results->run.enabled.constEnd() ? &switchOn : nullptr, cameraPoses,
        sanitizeBerthwiseParams(currentParamsJson()).toStdString(), radians, document);
    // Compared before translation, because the constant is the source text and a translated
    // refusal would no longer match. This refusal has its own road, which can offer the reset of
    // the camera extrinsics.
    if (refusal == kCameraExtrinsicsNotIdentity) {
        berthwiseCalibration().refuseForCameraExtrinsics(uiText(refusal));
        return;
    }
    if (!refusal.empty()) {
        refuse(uiText(refusal));
        return;
    }
    const bool yes = berthwiseCalibration().questions.confirmStart(
        this, uiText("近远端标定"),
        uiText("请将托盘居中摆正并保持门架不变。开始后将临时清零安装外参并采集近端，再直线后退采集远端；取消时恢复原配置。是否开始？"));
    if (!yes) return;
    // Raised only after the operator has agreed, so a declined start does not outdate docking
    // answers that are still on their way.
    ++results->berthwiseRequestGeneration;
    berthwiseCalibration().workflow.start(document, berthwiseParams->calibrationSettings(),
                                          static_cast<float>(berthwiseParams->rotationCenterDistance()), radians);
}

void Rq6MainWindow::onBerthwiseCalibrationCancelRequested() { berthwiseCalibration().workflow.cancelRequested(); }

void Rq6MainWindow::onCalibrationRestartRequested() { berthwiseCalibration().workflow.restartRequested(); }

void Rq6MainWindow::onCalibrationReferenceChanged() { berthwiseCalibration().workflow.rotationCenterChanged(); }

void Rq6MainWindow::onCalibrationSettingsDeployRequested() {
    if (!berthwiseParams) return;
    BerthwiseCalibrationWorkflow &run = berthwiseCalibration().workflow;
    // The deploy call's outcome is judged by the run id. If it goes from 3 to 4 a run was started
    // and pending docking answers are outdated; if it stays at 3 the request was refused and they
    // remain valid.
    const std::uint64_t runBefore = run.berthwiseCalibrationRunId;
    run.deployCalibrationSettings(berthwiseParams->calibrationSettings(), wireRadians());
    // Started (not refused): a docking answer asked for before it describes the configuration it replaces.
    if (run.berthwiseCalibrationRunId != runBefore) ++results->berthwiseRequestGeneration;
}

void Rq6MainWindow::onBerthwiseParamsEdited() {
    ++results->berthwiseRequestGeneration;
    // paramsEdited() stands first so that the workflow hears of every edit, even when there is no
    // loaded editor to read. When it answers false, the edit is not carried into the stored
    // parameters.
    if (!berthwiseCalibration().workflow.paramsEdited() || !berthwiseParams || !berthwiseParams->hasLoadedParams())
        return;
    const QByteArray text = berthwiseParams->buildParamsJson();
    connection->paramsByAlgorithm.insert(kDocking, text);
    noteUndeployedEdits(kDocking);
    // The raw text and the tree show the algorithm that is selected now. With another one
    // selected, docking JSON written there would replace its parameters on the page.
    if (currentAlgorithmType != kDocking) return;
    {
        // Without the blockers, filling these widgets would emit their change signals and look
        // like a further edit by the operator.
        const QSignalBlocker blocker(form->rawJson);
        form->rawJson->setPlainText(QString::fromUtf8(text));
    }
    const QSignalBlocker blocker(form->paramTree);
    form->paramTree->setParamsJson(text.toStdString());
}

void Rq6MainWindow::onBerthwiseExtrinsicEdited() {
    if (currentAlgorithmType != kDocking || !berthwiseParams) return;
    // The workflow can turn the edit down, so it is asked before the cache, the undeployed mark or
    // the request generation is touched.
    if (!berthwiseCalibration().workflow.extrinsicEdited()) return;
    ++results->berthwiseRequestGeneration;
    // False takes the fields as they are. The operator has just typed them, so they win over the
    // cached value.
    takeBerthwiseExtrinsicFromEditor(false);
    noteUndeployedPoses();
    // The six indexed reads below require extrinsicPose() to return at least six values.
    const std::vector<float> shown = berthwiseParams->extrinsicPose();
    showExtrinsicPose(
        poseToVector(Pose6{shown[0], shown[1], shown[2], shown[3], shown[4], shown[5]}, extrinsicWireUnit()));
}

// Returns true only when the cache was written, which tells the caller whether the depth worker
// needs the new values.
bool Rq6MainWindow::takeBerthwiseExtrinsicFromEditor(bool keepWhatItShows) {
    if (!berthwiseParams) return false;
    LiveConnection &c = *connection;
    const int unit = extrinsicWireUnit();
    if (keepWhatItShows) {
        // The fields round to their decimals: a cache they show keeps its full precision.
        const std::vector<float> cached = replaceExtrinsicTranslation(c.globalExtrinsic, c.berthwiseTranslation);
        // A cache without six values cannot be compared with the fields, so the editor's pose is
        // taken instead. As an example of the comparison, if a field shows three decimals, a
        // cached 1.23456 shown as 1.235 returns false and stays 1.23456.
        if (cached.size() == 6) {
            const Pose6 p = poseFromVector(cached, unit);
            if (berthwiseParams->showsExtrinsicPose({p.x, p.y, p.z, p.rx, p.ry, p.rz})) return false;
        }
    }
    const std::vector<float> shown = berthwiseParams->extrinsicPose();
    const ExtrinsicSplit split =
        splitExtrinsicTranslation(poseToVector(Pose6{shown[0], shown[1], shown[2], shown[3], shown[4], shown[5]}, unit));
    // Tested before either member is assigned, so the pose and the translation change together or
    // not at all.
    if (split.pose.size() != 6) return false;
    c.globalExtrinsic = split.pose;
    c.berthwiseTranslation = split.translation;
    return true;
}

// ---- The docking frame queue and the result check

void Rq6MainWindow::bufferDockingDepthFrame(const gt::DepthFrame &frame) {
    LiveViewState &live = *liveView;
    if (currentAlgorithmType == kDocking && frame.camera_index == live.selectedRgbCamera) {
        // The generation is stamped on arrival, which ties the frame to the extrinsic in force
        // when it was queued and not to the one in force when its result comes.
        live.dockingFrames.push(frame, globalExtrinsicGenerationValue);
        // The maximum keeps the mark from moving back when frames arrive out of order: after 120,
        // a frame of 100 leaves it at 120.
        live.newestDockingTimestamp = std::max(live.newestDockingTimestamp, frame.timestamp);
    }
    // Tried on each frame because a result can arrive before the frame it belongs to. The frame
    // that completes the pair then triggers the handling.
    handleBerthwiseCalibrationResult();
}

void Rq6MainWindow::handleBerthwiseCalibrationResult() {
    if (!berthwiseCalibrationSide) return;
    BerthwiseCalibrationWorkflow &run = berthwiseCalibrationSide->workflow;
    const std::int32_t state = run.berthwiseCalibration.state;
    // A copy of the shared pointer, so the result stays alive to the end of this function even if
    // the workflow's handling clears latestDockingResult.
    const std::shared_ptr<gt::AlgoResult> result = liveView->latestDockingResult;
    if (!run.berthwiseCalibrationRunning || !result ||
        (state != BerthwiseCalibrationState::NearRequested && state != BerthwiseCalibrationState::FarRequested))
        return;
    // A result and its frame are paired by equal timestamps, not by arrival order.
    const DockingQueuedFrame *frame = liveView->dockingFrames.findByTimestamp(result->timestamp);
    if (!frame) {
        // The null arrival says that the result exists but its frame is not queued. With a result
        // of 500 and frames 400 and 450 in the queue, the workflow gets this call now and a full
        // one if frame 500 follows while the capture is still waiting.
        run.handleResult(result->timestamp, result->ret_code, std::string(), nullptr);
        return;
    }
    // Carries what the workflow can compare with its earlier counters: how many results have come,
    // which frame this is, and under which extrinsic generation it was queued.
    const CaptureArrival arrival{liveView->dockingResultCount, result->timestamp, frame->sequence,
                                 frame->frame.timestamp, frame->generation};
    const json document = resultArrayOf(result->result_json);
    // If no object or array comes out of the result, the raw text is passed on, so the workflow
    // still sees what the algorithm actually sent.
    const std::string text =
        document.is_object() || document.is_array() ? compactJson(document) : result->result_json;
    run.handleResult(result->timestamp, result->ret_code, text, &arrival);
}

// ---- Closing

namespace {

// The window's dialogs close before it, the topmost first, each by its own road: an editor asks before its changes
// are thrown away. False when one stays open (its "No"), or when a question waits for the user's answer.
bool closeOpenDialogs(QWidget *window) {
    // A message box is a question waiting for its answer, so it is not closed on the user's
    // behalf. Other dialogs may refuse close(), which is why visibility afterwards decides.
    const auto closed = [](QWidget *dialog) {
        if (qobject_cast<QMessageBox *>(dialog)) return false;
        dialog->close();
        return !dialog->isVisible();
    };
    // The active modal widget is read anew after each close, which works down the stack from the
    // top. If the same widget is still active after its close, the loop gives up instead of asking
    // it for ever.
    for (QWidget *modal = QApplication::activeModalWidget(); modal; modal = QApplication::activeModalWidget())
        if (!closed(modal) || modal == QApplication::activeModalWidget()) return false;
    // Modal dialogs are gone by now, so this reaches the modeless ones. isWindow() leaves out
    // dialogs embedded in a page, and hidden ones need no closing.
    for (QDialog *dialog : window->findChildren<QDialog *>())
        if (dialog->isWindow() && dialog->isVisible() && !closed(dialog)) return false;
    return true;
}

} // namespace

void Rq6MainWindow::closeEvent(QCloseEvent *event) {
    // The end on a signal has settled what a close asks; the window goes when it says so.
    if (endingSignal) {
        // Until the ending is marked finished, a close is ignored without asking anything, which
        // keeps the window alive while the restore is awaited.
        if (endingFinished) QMainWindow::closeEvent(event);
        else event->ignore();
        return;
    }
    // The order matters: an open editor may still hand its changes to a page, so the dialogs are
    // settled before the pages are asked about undeployed edits.
    if (!closeOpenDialogs(this)) {
        event->ignore();
        return;
    }
    if (!mayDropUndeployedEdits("参数页上有尚未下发的修改（%1），关闭窗口会丢失这些修改。\n仍要关闭窗口吗？")) {
        event->ignore();
        return;
    }
    // A port that was never created means no calibration was used, so there is nothing to restore.
    if (!berthwiseCalibrationSide || berthwiseCalibrationSide->workflow.mayClose()) {
        QMainWindow::closeEvent(event);
        return;
    }
    BerthwiseCalibrationWindowPort &side = *berthwiseCalibrationSide;
    using Rule = BerthwiseCalibrationWorkflow::CloseRule;
    const Rule rule = side.workflow.closeRule();
    // Closing without the restore is offered under these two rules only; under any other the box
    // has no such button.
    const bool offerCloseAnyway = rule == Rule::RefuseOrCloseAnyway || rule == Rule::RestoreFailedOrCloseAnyway;
    // Nothing runs and the original's camera group is here: the box itself can restore and close, so that what the
    // window shows always leads to a state it may close in.
    const bool offerRestore = side.workflow.canRestoreHere();
    // Only a running calibration has a result to apply; otherwise what stands is an original to put back.
    QString text = side.workflow.berthwiseCalibrationRunning
                       ? uiText("请先应用标定结果或取消并恢复原配置，再关闭窗口。")
                   : side.workflow.temporaryCalibrationSettingsActive
                       ? uiText("标定托盘设置仍为临时下发；请先恢复原配置，再关闭窗口。")
                       : uiText("上一轮标定前的配置尚未恢复；请先恢复原配置，再关闭窗口。");
    if (rule == Rule::RefuseOrCloseAnyway)
        text += QStringLiteral("\n") + uiText("原相机组当前未连接，无法在此恢复原配置。");
    if (rule == Rule::RestoreFailedOrCloseAnyway)
        text += QStringLiteral("\n") + uiText("原配置恢复失败；可留在此处重试恢复，或仍然关闭窗口。");
    const CloseAnswer answer =
        side.questions.refuseClose(this, uiText("近远端标定"), text, offerRestore, offerCloseAnyway);
    // The answer is checked against what was offered, so a replaced question function cannot force
    // a close that the rule does not allow. The workflow is told before the window goes, while it
    // can still record what is left unrestored.
    if (answer == CloseAnswer::CloseAnyway && offerCloseAnyway) {
        side.workflow.closingUnrestored();
        QMainWindow::closeEvent(event);
        return;
    }
    // Closed only once the readback confirmed the restore; a failed restore leaves the window open with its reason.
    if (answer == CloseAnswer::RestoreThenClose && offerRestore)
        side.workflow.restoreSavedOriginalThen([this] { postQueued(this, [this] { close(); }); });
    // Reached for Stay and for RestoreThenClose alike. After a restore, the queued close() brings
    // a new close event that passes through all the checks above again, this time with the
    // original back in place.
    event->ignore();
}

void Rq6MainWindow::endOnSignal(int signal) {
    const QString name = endSignalName(signal);
    if (endingSignal) {
        if (!endingFinished)
            appendLog(fillPlaceholders(uiText("[WARN] 再次收到结束信号 %1：不再等待，程序立即结束。"), {name}));
        finishEnding();
        return;
    }
    // Set before any dialog is dismissed: from here on closeEvent asks no questions, and a further
    // signal takes the branch above that ends at once.
    endingSignal = signal;
    appendLog(fillPlaceholders(uiText("[WARN] 收到结束信号 %1：程序不再询问，按关闭窗口的流程结束。"), {name}));
    // An editor dismissed here names its own changes on the way out (mayDropEditorEdits).
    for (const QString &title : dismissDialogsFromNowOn(this))
        appendLog(fillPlaceholders(uiText("[WARN] 程序结束时对话框“%1”未能关闭，其中的内容未保存"), {title}));
    // Collected after the dialogs were dismissed, so edits that a dialog passed to a page on its
    // way out are named too.
    const QStringList pages = pagesWithUndeployedEdits();
    if (!pages.isEmpty())
        appendLog(fillPlaceholders(uiText("[WARN] 程序结束，参数页上尚未下发的修改未保存：%1"), {joinedList(pages)}));
    if (!berthwiseCalibrationSide || berthwiseCalibrationSide->workflow.mayClose()) {
        finishEnding();
        return;
    }
    // What the panel's cancel does: a run stops and puts the original back, temporary settings are restored. The
    // center gets a short while; what it has not confirmed by then is named as not restored.
    BerthwiseCalibrationWorkflow &run = berthwiseCalibrationSide->workflow;
    if (run.berthwiseCalibrationRunning) run.cancelRequested();
    else run.restoreSavedOriginalThen({});
    // A request can still be outstanding after the run flag has dropped, so both have to be clear.
    // The reference is valid because the window owns the port and does not replace it.
    const auto settled = [&run] { return !run.berthwiseCalibrationRunning && !run.calibrationRequestBusy; };
    // Whether the wait ended by settling or by its time limit makes no difference here:
    // finishEnding asks mayClose() itself and reports an unrestored original.
    whenReady(this, settled, endRestoreBoundMs, [this](bool) { finishEnding(); });
}

void Rq6MainWindow::finishEnding() {
    if (!endingFinished) {
        // Set before close(), because closeEvent accepts an ending window only once this flag is
        // true. It also keeps a second call from reporting and closing again.
        endingFinished = true;
        if (berthwiseCalibrationSide && !berthwiseCalibrationSide->workflow.mayClose())
            berthwiseCalibrationSide->workflow.closingUnrestored();
        // Refused only while a close of the user's is under way (its question was dismissed): the end goes on.
        close();
    }
    // Every event loop ends, those of dismissed dialogs included, and the program with the code of a close.
    if (endEventLoops) endEventLoops();
    else QCoreApplication::exit(0);
}

// ---- Camera extrinsics in the way of a near/far calibration

void BerthwiseCalibrationWindowPort::showPrompt(const QString &message) {
    if (!window.berthwiseParams) return;
    QString text = message.isEmpty() ? uiText("等待采集近端；托盘需居中摆正，保持门架不变。") : message;
    // Only a saved original adds the note and the log line; an ordinary prompt goes to the banner
    // alone.
    if (workflow.calibrationOriginalSaved) {
        // What waits for its restore, and the button that does it, as the panel shows them now: temporary pallet
        // settings are restored by the cancel button, a stopped run's original by the apply button.
        const bool here = workflow.canRestoreHere();
        // here chooses between naming the button to press and asking for the original camera group
        // to be connected first, since the restore cannot be done from another group.
        const char *note = workflow.temporaryCalibrationSettingsActive
                               ? (here ? "标定托盘设置仍为临时下发；点击“恢复原配置”可恢复。"
                                       : "标定托盘设置仍为临时下发；重新连接原相机组后点击“恢复原配置”。")
                               : (here ? "原相机标定外参尚未恢复；点击“恢复原标定外参”可恢复。"
                                       : "原相机标定外参尚未恢复；重新连接原相机后点击恢复。");
        text += QStringLiteral(" ") + uiText(note);
        window.appendLog(QStringLiteral("[WARN] %1").arg(text));
    }
    window.berthwiseParams->setCalibrationBanner(text, QStringLiteral("bannerMuted"));
}

void BerthwiseCalibrationWindowPort::refuseForCameraExtrinsics(const QString &refusal) {
    if (!window.berthwiseParams) return;
    // The same flag selects the wording and is passed to the editor, so the text cannot promise a
    // reset that this permission level is denied.
    const bool mayReset = window.permissionLevel >= kExtrinsicDeployLevel;
    const QString how = mayReset ? uiText("点击“重置相机外参”可将本相机组的全部相机外参重置为单位矩阵并下发。")
                                 : fillPlaceholders(uiText("重置相机外参需要%1或更高权限，请联系管理员。"),
                                                    {permissionLevelName(kExtrinsicDeployLevel)});
    const QString text = refusal + QStringLiteral(" ") + how;
    window.berthwiseParams->showCameraExtrinsicRefusal(text, mayReset);
    window.appendLog(QStringLiteral("[WARN] %1").arg(text));
}

void BerthwiseCalibrationWindowPort::resetCameraExtrinsics() {
    Rq6MainWindow &w = window;
    const LiveConnection &c = w.liveConnection();
    const int index = c.currentCameraGroupIndex;
    // The permission is checked again here and not left to the button, because this is where the
    // deploy is started. A running calibration excludes the reset, as both would write the same
    // camera configuration.
    if (!w.berthwiseParams || w.permissionLevel < kExtrinsicDeployLevel || workflow.berthwiseCalibrationRunning ||
        w.currentAlgorithmType != kDocking || !c.cameraConnected || index < 0 ||
        index >= static_cast<int>(c.cameraGroups.size()))
        return;
    if (!questionsOf(w.windowQuestions)
             .confirm(&w, uiText("重置相机外参"),
                      uiText("将本相机组的全部相机外参重置为单位矩阵并下发？全局安装外参保持不变。"), true))
        return;
    w.berthwiseParams->setCalibrationBanner(uiText("正在重置相机外参…"), QStringLiteral("bannerWarn"));
    const std::uint64_t epoch = c.streamEpoch.load();
    // Read before the task is queued, so the check of the readback uses the unit in force when the
    // reset was requested.
    const bool radians = wireRadians();
    runCameraTask<ResetOutcome>(
        w,
        [radians](LiveConnection &camera, std::uint64_t, ResetOutcome &out) {
            // The record goes back whole, as the group holds it, with only the camera extrinsics changed.
            gt::ParamWithPose held;
            // The read, the deploy and the readback share one hold of the camera mutex, so no
            // other task of this window can change the record between them and have its change
            // overwritten.
            out.status = camera.cameraClient.getParamWithPose(held, kParamFetchTimeoutMs);
            // Each step runs only if the one before returned 0, so status names the first failure.
            // If the read gives 0 and the deploy gives 5, the readback is skipped and the operator
            // sees the deploy's message.
            if (out.status.code == 0)
                out.status =
                    camera.cameraClient.setParamWithPose(withIdentityCameraExtrinsics(held), kParamDeployTimeoutMs);
            if (out.status.code == 0)
                out.status = camera.cameraClient.getParamWithPose(out.readback, kParamFetchTimeoutMs);
            out.stillNotIdentity = out.status.code == 0 && hasNonIdentityCameraExtrinsic(out.readback, radians);
        },
        [&w, index, epoch](const ResetOutcome &out) {
            LiveConnection &now = w.liveConnection();
            // The task compared the epoch only before its calls. The selection or the connection
            // may have changed since, and this result would then be written into another group's
            // cache, so it is dropped without a message.
            if (now.currentCameraGroupIndex != index || now.streamEpoch.load() != epoch || !w.berthwiseParams) return;
            if (out.status.code != 0 || out.stillNotIdentity) {
                // In the stillNotIdentity case the status is 0 and its message explains nothing,
                // so the reason has to be supplied here.
                const QString reason = out.stillNotIdentity ? uiText("回读仍有非单位相机外参")
                                                            : QString::fromStdString(callStatus(out.status).message);
                w.berthwiseParams->setCalibrationBanner(fillPlaceholders(uiText("重置相机外参失败：%1"), {reason}),
                                                        QStringLiteral("bannerErr"));
                w.appendLog(fillPlaceholders(uiText("[ERR] 重置相机外参失败：%1"), {reason}));
                return;
            }
            // The cache takes the values read back, keyed by camera index. The depth worker is
            // updated only after the loop, so it receives the complete set.
            for (const gt::Extrinsic &extrinsic : out.readback.extrinsics)
                now.cameraExtrinsics[extrinsic.camera_index] = extrinsic.matrix;
            w.pushExtrinsicsToDepthWorker();
            w.berthwiseParams->setCalibrationBanner(uiText("相机外参已重置为单位矩阵并下发，可以开始近远端标定。"),
                                                    QStringLiteral("bannerOk"));
            w.appendLog(uiText("[INFO] 相机外参已重置为单位矩阵并下发"));
        });
}

} // namespace rq6ui
