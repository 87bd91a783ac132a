// The depalletizing page as the window runs it: the template check every deploy, trigger and area calibration passes
// first, the editor's edits into the cache and the raw view, the softpack dialog for one camera group, the copy of
// the active template's calibration to the others, the area calibration and the one-shot trigger. The document, the
// editor, the dialog and what is sent live in pages/docking/; this file only wires them to the window.
#include "app/Rq6MainWindow.h"
#include "app/PlainText.h"

#include "app/BackgroundRunner.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "params/AlgorithmParamTreeWidget.h"
#include "app/widgets/Rq6ToggleSwitch.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "live/ResultsState.h"
#include "pages/docking/Rq6SkidlensParams.h"
#include "pages/docking/Rq6SoftpackDialog.h"
#include "pages/docking/SkidlensAreaCalibration.h"
#include "params/ParameterSeams.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include "client/AlgorithmIds.h"

namespace rq6ui {

namespace gt = algPlatform::GrpcTypes;

namespace {


// Writes the answer only when the user confirms, so a cancelled question leaves the caller's text
// untouched. A confirmed empty line still returns true; whether an empty name is acceptable is for
// the caller to judge.
bool askSoftpackName(QWidget *parent, const QString &title, const QString &label, const QString &text,
                     QString *typed) {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, title, label, QLineEdit::Normal, text, &ok);
    if (ok) *typed = answer;
    return ok;
}

} // namespace

void Rq6MainWindow::startSkidlensPage() {
    // Gives the parameter code a way to run the check without knowing the window. The area
    // calibration and the trigger call the same method directly, so the rules are the same on each
    // of these roads.
    paramSeams->validateSkidlensTemplate = [this] { return validateSkidlensTemplate(); };
}

// ---- Template check

bool Rq6MainWindow::validateSkidlensTemplate() {
    // A request that stops the current algorithm sends no template to check.
    if (currentAlgorithmType != kDepalletizing || results->skipTemplateCheck) return true;
    // Trimmed, so a name made of blanks counts as no template. Each refusal is both logged and
    // shown in a dialog, and the false return is what stops the caller.
    const QString name = form->skParams->currentTemplateName().trimmed();
    if (name.isEmpty()) {
        const QString text = uiText("请先选择拆垛算法模板");
        appendLog(QStringLiteral("[WARN] ") + text);
        questionsOf(windowQuestions).warning(this, uiText("拆垛算法"), text);
        return false;
    }
    QStringList faults;
    // The editor collects the faults it finds in one list, so the user sees them together in a
    // single warning and need not try again after each one.
    if (!form->skParams->validateTemplateSizes(&faults)) {
        const QString joined = joinedClauses(faults);
        appendLog(fillPlaceholders(uiText("[ERR] 尺寸设置错误:%1"), {joined}));
        questionsOf(windowQuestions).warning(this, uiText("尺寸设置错误"), joined);
        return false;
    }
    return true;
}

// ---- Editor and templates

void Rq6MainWindow::onSkidlensParamsEdited() {
    // The whole document is rebuilt from the editor and cached under the depalletizing key even
    // while another algorithm is current. The edit is also noted as undeployed first; only the two
    // views below depend on the current algorithm.
    const QByteArray text = QByteArray::fromStdString(form->skParams->buildParamsJson());
    connection->paramsByAlgorithm.insert(kDepalletizing, text);
    noteUndeployedEdits(kDepalletizing);
    // The raw view and the schema form show the current algorithm's document only.
    if (currentAlgorithmType != kDepalletizing) return;
    setPlainSilently(form->rawJson, text);
    // Without the blocker, filling the form would fire its signals and the window's own update
    // could come back as an edit.
    const QSignalBlocker blocker(form->paramTree);
    form->paramTree->setParamsJson(QString::fromUtf8(text));
}

void Rq6MainWindow::applyCalibrationToAllTemplates() {
    if (currentAlgorithmType != kDepalletizing) {
        appendLog(uiText("[WARN] 当前不是拆垛算法"));
        return;
    }
    int changed = 0;
    // The editor writes the active template's calibration into the others and counts them. The
    // resulting document goes to the cache, to the raw view and back into the editor, so that all
    // three hold what is deployed at the end. The deploy runs even when the count is 0.
    const QByteArray text = QByteArray::fromStdString(form->skParams->applyCurrentTemplateToOthers(&changed));
    connection->paramsByAlgorithm.insert(kDepalletizing, text);
    setPlainSilently(form->rawJson, text);
    form->skParams->loadParamsJson(text);
    appendLog(translatePlural(QStringLiteral("[INFO] 已把当前模板的标定/区域应用到 %n 个其它模板,正在下发…"), changed));
    deployParameters(true, false);
}

void Rq6MainWindow::openSoftpackDialog() {
    if (currentAlgorithmType != kDepalletizing) {
        appendLog(uiText("[WARN] 软包模板仅用于拆垛算法"));
        return;
    }
    // One dialog at a time: a second request brings the open one forward with its unfinished work.
    // A minimized dialog needs showNormal, since show would leave it minimized.
    if (softpackDialog) {
        if (softpackDialog->isMinimized()) softpackDialog->showNormal();
        else softpackDialog->show();
        softpackDialog->raise();
        softpackDialog->activateWindow();
        return;
    }
    // Group and epoch are read at opening and captured by value. onSoftpackDone gets these old
    // values back and compares them with the current ones, so work begun on one connection cannot
    // land in the document of another.
    const int group = connection->currentCameraGroupIndex;
    const std::uint64_t epoch = connection->streamEpoch.load();
    Rq6SoftpackDialog::Hooks hooks;
    hooks.askName = askSoftpackName;
    hooks.appendLog = [this](const QString &line) { appendLog(line); };
    hooks.done = [this, group, epoch](const std::string &text, int templates) {
        onSoftpackDone(QByteArray::fromStdString(text), templates, group, epoch);
    };
    hooks.mayDiscardEdits = [this](QWidget *dialog) { return mayDropEditorEdits(dialog); };
    // The dialog starts from the text of the current document, and the window's cache changes only
    // when the done hook delivers a result.
    auto *dialog = new Rq6SoftpackDialog(this, currentParamsJson().toStdString(), std::move(hooks));
    dialog->openedGroup = group;
    dialog->openedEpoch = epoch;
    LanguageManager::retranslateTree(dialog);
    softpackDialog = dialog;
    dialog->show();
}

void Rq6MainWindow::onSoftpackDone(const QByteArray &text, int templates, int group, std::uint64_t epoch) {
    // The dialog is closed when its group goes; this only guards a "完成" that slipped through.
    if (group != connection->currentCameraGroupIndex || epoch != connection->streamEpoch.load()) {
        appendLog(uiText("[WARN] 相机连接已变化,软包模板的修改未写回"));
        return;
    }
    // Cached before the algorithm is looked at, so the result is kept even when the user has moved
    // on to another algorithm. Nothing is sent from here.
    connection->paramsByAlgorithm.insert(kDepalletizing, text);
    // Another algorithm became current meanwhile: its raw view and pages keep its own document.
    if (currentAlgorithmType == kDepalletizing) {
        setPlainSilently(form->rawJson, text);
        applyCachedParams(text);
    }
    appendLog(fillPlaceholders(uiText("[INFO] 软包模板已更新(共 %1 个),需「下发参数」生效"),
                               {QString::number(templates)}));
}

void Rq6MainWindow::closeSoftpackDialog() {
    if (!softpackDialog) return;
    Rq6SoftpackDialog *dialog = softpackDialog;
    // The member is cleared before the dialog closes, so a call that arrives during the closing
    // finds no dialog and neither logs nor closes a second time.
    softpackDialog.clear();
    appendLog(uiText("[WARN] 相机连接已变化,软包模板的修改未写回"));
    dialog->closeWithoutAsking(); // deletes itself; the working copy goes with it
}

// ---- Area calibration

void Rq6MainWindow::calibrateDepalletizingArea() {
    if (!connection->cameraConnected || currentAlgorithmType != kDepalletizing) {
        appendLog(uiText("[WARN] 请先连接拆垛相机"));
        return;
    }
    if (!validateSkidlensTemplate()) return;
    const QByteArray text = currentParamsJson();
    if (text.isEmpty()) {
        appendLog(uiText("[WARN] 请先获取参数"));
        return;
    }
    // The result views are switched on before the request, so the outcome of the calibration is
    // visible without a further click.
    form->chipResultRgb->setChecked(true);
    form->chipResultCloud->setChecked(true);

    // A scratch record: only its switches are moved into the real request, which
    // areaCalibrationRequest builds from the document. The extrinsics are added last, to the
    // finished request.
    gt::ParamWithPose switches;
    appendAlgorithmSwitches(switches, kDepalletizing, true);
    gt::ParamWithPose request = areaCalibrationRequest(text.toStdString(), std::move(switches.switches));
    appendExtrinsics(request);

    appendLog(uiText("[INFO] 正在执行区域标定…"));
    const std::uint64_t epoch = connection->streamEpoch.load();
    const int group = connection->currentCameraGroupIndex;
    // The log text is empty because the line above has already announced the work. Epoch and group
    // were read before the job starts, so they describe the connection the user asked for and not
    // the one present when the job gets its turn.
    runBackground(QString(), [this, request = std::move(request), epoch, group] { runAreaCalibration(request, epoch, group); });
}

// Body of the background job: it makes the calls and touches no widget. The result is posted
// together with the snapshot of the start and a way to take a fresh one, so that an answer for an
// earlier epoch or another group can be told from a current one.
void Rq6MainWindow::runAreaCalibration(const gt::ParamWithPose &request, std::uint64_t epoch, int group) {
    LiveConnection *c = connection.get();
    const AreaCalibrationOutcome outcome =
        runAreaCalibrationCalls(c->cameraClient, c->cameraClientMutex, c->streamEpoch, epoch, request);
    postIfCurrent(
        this, TaskSnapshot{epoch, {}, {}, group},
        [c] { return TaskSnapshot{c->streamEpoch.load(), {}, {}, c->currentCameraGroupIndex}; },
        [this, outcome] { onAreaCalibrationResult(outcome); });
}

void Rq6MainWindow::onAreaCalibrationResult(const AreaCalibrationOutcome &outcome) {
    // The two answers are read in the order of the calls. If the parameters were not accepted, the
    // calibration's own code means nothing and is not looked at.
    if (outcome.setParams.code != 0) {
        appendLog(fillPlaceholders(
            uiText("[ERR] 区域标定下发失败:%1"),
            {backendErrorText(QByteArray::fromStdString(outcome.setParams.message), Awaited::Request)}));
        return;
    }
    if (outcome.setWorkId.code == 0) {
        // After a success the algorithm counts as enabled in trigger-only mode. The state is
        // written first, and syncTriggerControls then shows it without the controls reporting an
        // edit.
        setAlgorithmEnabled(kDepalletizing, true);
        results->run.triggerOnly.insert(kDepalletizing, true);
        syncTriggerControls();
        appendLog(uiText("[INFO] 区域标定完成,自动触发一次"));
        fetchParams();
        triggerOnce();
        return;
    }
    const QString text = skidlensAreaCalibrationErrorText(outcome.setWorkId.code, outcome.setWorkId.message);
    appendLog(fillPlaceholders(uiText("[ERR] 区域标定失败(code=%1):%2"),
                               {QString::number(outcome.setWorkId.code), text}));
    // Some codes need the user to act and also open a dialog; for the others the log line is
    // enough.
    if (skidlensAreaCalibrationCodeAsksUser(outcome.setWorkId.code))
        questionsOf(windowQuestions).warning(this, uiText("区域标定失败"), text);
}

// ---- One-shot trigger

void Rq6MainWindow::triggerOnce() {
    if (berthwiseCalibrationRunning()) {
        appendLog(uiText("[WARN] 标定期间请使用近端或远端采集按钮。"));
        return;
    }
    const int type = currentAlgorithmType;
    // Algorithm numbers start at 1 here, so 0 or a negative type is refused like a missing camera.
    // The template check that follows lets the other algorithms through at once.
    if (!connection->cameraConnected || type < 1) {
        appendLog(uiText("[WARN] 相机未连接/未知算法"));
        return;
    }
    if (!validateSkidlensTemplate()) return;
    QString text = QString::fromUtf8(currentParamsJson());
    if (type == kDepalletizing) {
        // The algorithm holds the document already; a trigger only names the template to run.
        text = QString::fromStdString(skidlensTriggerParamText(form->skParams->currentTemplateName()));
        form->chipResultRgb->setChecked(true);
    }
    const bool softTrigger = form->regionSoftTrigger->isChecked();
    appendLog(uiText("[INFO] 正在触发…"));
    connection->triggerOnce(type, text, softTrigger);
}

} // namespace rq6ui
