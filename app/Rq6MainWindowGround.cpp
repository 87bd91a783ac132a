// The ground calibration from the window's side: the start from the extrinsic page (adopt a camera's frame at once,
// wait for the group's clouds, or open the dialog over a snapshot of them), the fit over the newest clouds, and the
// dialog's fit, deploy and zeroing, which act only while the group, the algorithm and the stream it opened for are
// still current. The fit itself and the dialog's texts live in calibration/.
#include "app/Rq6MainWindow.h"

#include "app/PoseConversions.h"
#include "app/Rq6MainWindowForm.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/MessageBoxes.h"
#include "calibration/GroundFit.h"
#include "calibration/Rq6GroundCalibDialog.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "params/ExtrinsicWireUnit.h"
#include "params/Rq6ExtrinsicPage.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QCheckBox>
#include <QComboBox>
#include <QMessageBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>

#include <algorithm>

namespace rq6ui {

namespace {

// Points in the newest cloud of the camera the live view shows.
bool hasPoints(const tarNel::ColorCloudPtr &cloud) { return cloud && !cloud->empty(); }

} // namespace

Rq6GroundCalibDialog *Rq6MainWindow::groundCalibrationDialog() const { return groundCalibDialog; }

QMessageBox *Rq6MainWindow::groundCalibrationWaitNote() const { return groundWaitNote; }

// The note carries WA_DeleteOnClose, so closing it also deletes it; the next wait builds a fresh
// note instead of showing a hidden one.
void Rq6MainWindow::closeGroundCalibrationWaitNote() {
    if (groundWaitNote) groundWaitNote->close();
}

// Reads the live view, the extrinsic page and the connection at the moment of the call. The fit,
// the camera-frame shortcut and the dialog's snapshot each call it for themselves, so a later call
// sees clouds that arrived after an earlier one.
GroundFitSources Rq6MainWindow::groundFitSources() const {
    GroundFitSources s;
    s.cameraClouds = liveView->rawCloudByCamera;
    s.shownCloud = liveView->latestRawCloud;
    s.shownCamera = liveView->latestRawCamera;
    s.selectedCamera = liveView->shownCameraIndex;
    const Rq6ExtrinsicPage *page = currentExtrinsicPage;
    // A combo box without a selection reports index -1, and there may be no page at all; both give
    // camera 0. With an entry selected whose data is 3, the fallback is 3.
    s.fallbackCamera = page && page->extCamCombo->currentIndex() >= 0 ? page->extCamCombo->currentData().toInt() : 0;
    s.extrinsics = connection->cameraExtrinsics;
    s.wireUnit = extrinsicWireUnit();
    return s;
}

// Collects the points anew instead of using the dialog's snapshot, so pressing recalibrate fits
// the clouds that have arrived since the dialog opened. On false, runGroundFit shows the text left
// in error.
bool Rq6MainWindow::fitGroundPlane(int mode, std::vector<float> &pose, GroundFitStats &stats, QString &error) {
    return fitGroundPlaneInPoints(collectGroundPoints(groundFitSources()), mode, extrinsicWireUnit(), pose, stats,
                                  error);
}

// The checks run in a fixed order: connection, dialog already open, full set of clouds,
// camera-frame mode, some points at all. openWaitingGroundCalibration comes back through here too,
// so a start that had to wait passes every check again with the state of that later moment.
void Rq6MainWindow::calibrateGround() {
    LiveConnection &c = *connection;
    if (!c.cameraConnected || currentAlgorithmType <= 0) {
        const QString text = uiText("请先选择并连接相机");
        appendLog(uiText("[WARN] %1").arg(text));
        questionsOf(windowQuestions).information(this, uiText("地面标定"), text);
        return;
    }
    // An open dialog keeps its session and snapshot; a second start brings it forward without
    // building another.
    if (groundCalibDialog) {
        closeGroundCalibrationWaitNote();
        if (groundCalibDialog->isMinimized()) groundCalibDialog->showNormal();
        else groundCalibDialog->show();
        groundCalibDialog->raise();
        groundCalibDialog->activateWindow();
        return;
    }
    const int group = c.currentCameraGroupIndex;
    // The group index can lie outside the list, for example -1; the count is then 0 and the
    // full-set check below does not apply.
    const std::size_t cameras = group >= 0 && group < int(c.cameraGroups.size())
                                    ? c.cameraGroups[std::size_t(group)].base_cameras.size()
                                    : 0;
    const std::size_t clouds = liveView->rawCloudByCamera.size();
    // With 3 cameras and 2 clouds the start waits, since 2 < 3. A group of one camera skips this
    // and is judged by the point check further down. The check stands before the mode is read, so
    // it holds for mode 2 as well.
    if (cameras > 1 && clouds < cameras) {
        waitForGroundClouds(fillPlaceholders(uiText("全局地面标定需要当前相机组的全部 %1 路点云，当前仅收到 %2 路。"),
                                             {QString::number(cameras), QString::number(clouds)}));
        return;
    }
    const Rq6ExtrinsicPage *page = currentExtrinsicPage;
    const int mode = page ? page->groundDirCombo->currentIndex() : 0;
    // Mode 2 computes its pose from the camera extrinsics and needs no points, so it leaves before
    // the check for an empty cloud.
    if (mode == 2) {
        adoptCameraFrameAsGround();
        return;
    }
    // Two or more clouds pass here without a look at their content; with one or none, the shown
    // cloud must have points. openGroundCalibDialog counts the points of the snapshot again and
    // returns to waiting when there are none.
    if (clouds < 2 && !hasPoints(liveView->latestRawCloud)) {
        waitForGroundClouds(uiText("当前尚无可用于标定的点云。"));
        return;
    }
    openGroundCalibDialog();
}

// Sets the flag that openWaitingGroundCalibration looks for, makes sure the depth cloud is
// requested, and tells the user why nothing has opened yet.
void Rq6MainWindow::waitForGroundClouds(const QString &reason) {
    liveView->pendingGroundCalibration = true;
    setBanner(-1, QStringLiteral("正在等待地面标定点云…"), 0);
    // Setting a checked box to checked emits no signal, so in that case the subscriptions are
    // renewed directly.
    if (form->chipDepthCloud->isChecked()) updateStreamSubscriptions();
    else form->chipDepthCloud->setChecked(true);
    const QString text = reason + QStringLiteral("\n") + uiText("已自动开启深度点云；数据到齐后会自动打开标定窗口。");
    appendLog(uiText("[INFO] %1").arg(text));
    // A note rather than a modal box: the dialog opens by itself while the user reads, and a box left over it would
    // still say that the clouds are missing.
    if (!groundWaitNote) {
        auto *note = new QMessageBox(QMessageBox::Information, uiText("正在准备地面标定"), QString(), QMessageBox::Ok, this);
        note->setObjectName(QStringLiteral("groundCalibrationWaitNote"));
        note->setWindowModality(Qt::NonModal);
        note->setAttribute(Qt::WA_DeleteOnClose);
        note->setProperty("rq6_i18n_ignore", true); // written in the language of its moment
        groundWaitNote = note;
    }
    // A note that is still open gets the new text, so repeated starts do not stack up boxes.
    groundWaitNote->setText(text);
    rq6ui::keepTitleWhole(*groundWaitNote);
    groundWaitNote->show();
    groundWaitNote->raise();
}

// Finishes a start that waitForGroundClouds put off. It returns at once when none is pending, and
// while clouds are still missing it leaves the flag set so that a later call can try again.
void Rq6MainWindow::openWaitingGroundCalibration() {
    if (!liveView->pendingGroundCalibration) return;
    const LiveConnection &c = *connection;
    const int group = c.currentCameraGroupIndex;
    const std::size_t cameras = group >= 0 && group < int(c.cameraGroups.size())
                                    ? c.cameraGroups[std::size_t(group)].base_cameras.size()
                                    : 0;
    // Without a valid group the camera count is 0, yet one cloud is still needed: 0 cameras need
    // 1, 3 cameras need 3.
    const std::size_t need = std::max<std::size_t>(1, cameras);
    if (!hasPoints(liveView->latestRawCloud) || liveView->rawCloudByCamera.size() < need) return;
    // Cleared before the start is posted, so a further call before the timer fires does not post a
    // second one.
    liveView->pendingGroundCalibration = false;
    appendLog(translatePlural(QStringLiteral("[INFO] 地面标定所需 %n 路点云已到齐，正在打开标定窗口"), int(need)));
    // Runs from the event loop after the caller has returned. Group or connection may change in
    // between, which calibrateGround checks for itself.
    QTimer::singleShot(0, this, [this] { calibrateGround(); });
}

// Makes one camera's frame the ground without a fit or a dialog: the global pose is derived from
// that camera's own extrinsics and deployed straight away.
void Rq6MainWindow::adoptCameraFrameAsGround() {
    const GroundFitSources sources = groundFitSources();
    const int camera = groundReferenceCamera(sources);
    const std::vector<float> pose = cameraFrameGlobalPose(sources.extrinsics, camera, sources.wireUnit);
    deployExtrinsic(pose, false, {}); // refuses a missing pose with its own warning
    if (pose.empty()) return;
    appendLog(fillPlaceholders(uiText("[INFO] 已设为当前相机坐标系:全局外参已抵消 C[%1]"), {QString::number(camera)}));
}

void Rq6MainWindow::openGroundCalibDialog() {
    liveView->pendingGroundCalibration = false;
    GroundCalibSession session;
    session.snapshot = buildGroundSnapshot(groundFitSources());
    // The pending flag was cleared above; going back to waiting sets it again, so the start is not
    // lost.
    if (session.snapshot.points() == 0) {
        waitForGroundClouds(uiText("当前尚无可用于标定的点云。"));
        return;
    }
    const LiveConnection &c = *connection;
    // These three values stamp the session. groundDialogStillCurrent compares them with the
    // window's state before a fit or a deploy, so a pose made for one group or stream is not sent
    // to another.
    session.context.cameraGroup = c.currentCameraGroupIndex;
    session.context.algorithmType = currentAlgorithmType;
    session.context.streamEpoch = c.streamEpoch.load();
    const Rq6ExtrinsicPage *page = currentExtrinsicPage;
    // A combo box without a selection gives -1, which becomes mode 0.
    session.mode = page ? std::max(0, page->groundDirCombo->currentIndex()) : 0;

    closeGroundCalibrationWaitNote();
    // The session is moved into the dialog; from here on it is reached through dialog->session().
    auto *dialog = new Rq6GroundCalibDialog(this, std::move(session), c.globalExtrinsic, extrinsicWireUnit());
    groundCalibDialog = dialog;
    Ui_Rq6GroundCalibDialog &ui = dialog->form();
    // The dialog is the context object of these connections, so they end with it and the captured
    // pointer is not used after its deletion.
    connect(ui.recalibBtn, &QPushButton::clicked, dialog, [this, dialog] { runGroundFit(dialog); });
    connect(ui.applyBtn, &QPushButton::clicked, dialog, [this, dialog] { applyGroundExtrinsic(dialog); });
    connect(ui.zeroPoseBtn, &QPushButton::clicked, dialog, [this, dialog] { zeroGroundPreviewPose(dialog); });
    dialog->mayDiscardEdits = [this](QWidget *shown) { return mayDropEditorEdits(shown); };
    dialog->show();
}

bool Rq6MainWindow::groundDialogStillCurrent(Rq6GroundCalibDialog *dialog) const {
    const LiveConnection &c = *connection;
    return dialog->session().context.stillCurrent(c.cameraConnected, c.currentCameraGroupIndex, currentAlgorithmType,
                                                  c.streamEpoch.load());
}

// Runs one fit and moves the status text through its states: 1 while running, then 2 with a pose
// or 3 with an error. It returns without a change when the dialog no longer matches the window.
void Rq6MainWindow::runGroundFit(Rq6GroundCalibDialog *dialog) {
    if (!groundDialogStillCurrent(dialog)) return;
    GroundCalibSession &s = dialog->session();
    Ui_Rq6GroundCalibDialog &ui = dialog->form();
    s.text.state = 1;
    dialog->refreshGroundCalibStatus();
    ui.recalibBtn->setEnabled(false);
    ui.applyBtn->setEnabled(false);
    // The fit holds the GUI thread; the banner has to be on screen before it starts.
    QPointer<Rq6GroundCalibDialog> guard(dialog);
    // Lets the repaint through but holds back clicks and keys. Other events still run and may
    // delete the dialog, hence the guarded pointer tested next.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    if (!guard) return;

    std::vector<float> pose;
    GroundFitStats stats;
    QString error;
    if (fitGroundPlane(s.mode, pose, stats, error)) {
        // applyGroundExtrinsic deploys this pose, so it is stored before the apply button is
        // enabled again.
        s.previewPose = pose;
        s.autoFit = true;
        dialog->loadGroundPreviewPose(pose);
        const Pose6 p = poseFromVector(pose, extrinsicWireUnit());
        s.text.tz = p.z;
        s.text.rx = p.rx;
        s.text.ry = p.ry;
        s.text.rz = p.rz;
        s.text.stats = stats;
        s.text.state = 2;
        s.text.error.clear();
        dialog->refreshGroundCalibStatus();
        dialog->setPoseStatus(stats.warning ? "自动标定姿态已加载；请核对地面平整度后再应用"
                                            : "自动标定姿态已加载，可继续手动微调");
        const QString warning = groundFitWarningText(stats);
        QString line = QStringLiteral("%1%2").arg(stats.warning ? QStringLiteral("[WARN] ") : QStringLiteral("[INFO] "),
                                                   groundFitSummaryText(stats));
        if (!warning.isEmpty()) line += QStringLiteral("; ") + warning;
        appendLog(line);
        ui.applyBtn->setEnabled(true);
    } else {
        // previewPose is not touched on failure, and the apply button stays as disabled above.
        s.autoFit = false;
        s.text.state = 3;
        s.text.error = error;
        dialog->refreshGroundCalibStatus();
        dialog->setPoseStatus("自动标定失败，仍可输入六轴观察点云变化");
    }
    ui.recalibBtn->setEnabled(true);
}

void Rq6MainWindow::applyGroundExtrinsic(Rq6GroundCalibDialog *dialog) {
    if (!groundDialogStillCurrent(dialog)) return;
    // A copy, so the pose does not depend on the dialog's session while it is deployed. Anything
    // but six values is not sent.
    const std::vector<float> pose = dialog->session().previewPose;
    if (pose.size() != 6) return;
    deployExtrinsic(pose, false, {});
    appendLog(uiText("[INFO] 地面标定全局外参已下发,可在「外参设置」查看/微调"));
    dialog->accept();
}

void Rq6MainWindow::rejectGroundCalibration() {
    // Deleted on close: rejecting ends the instance and clears the guarded pointer.
    if (groundCalibDialog) groundCalibDialog->rejectWithoutAsking();
}

void Rq6MainWindow::zeroGroundPreviewPose(Rq6GroundCalibDialog *dialog) {
    // The question can run its own event loop, during which the dialog may be closed and deleted;
    // the guard is tested after the answer. The last argument of confirm makes No the default
    // button.
    QPointer<Rq6GroundCalibDialog> guard(dialog);
    const bool yes = questionsOf(windowQuestions)
                         .confirm(this, uiText("确认外参归零"),
                                  uiText("确定将当前预览的六轴外参全部归零吗？\n此操作会覆盖当前预览值。"), true);
    if (yes && guard) dialog->zeroPreviewPose();
}

} // namespace rq6ui
