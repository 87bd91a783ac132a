// The window's forwards for camera groups and the current-frame export; the work lives in devices/ and live/.
#include "app/Rq6MainWindow.h"

#include "app/OperationLog.h"
#include "app/Rq6MainWindowForm.h"
#include "app/QueuedCall.h"
#include "app/WindowQuestions.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"
#include "app/widgets/MessageBoxes.h"
#include "devices/CameraCards.h"
#include "devices/CameraGroupMaintenance.h"
#include "devices/CameraGroupNames.h"
#include "devices/CameraGroupsDialog.h"
#include "devices/VirtualCameraCreateDialog.h"
#include "live/CurrentFrameExport.h"
#include "live/LiveConnection.h"
#include "live/LiveViewState.h"
#include "params/AlgorithmCatalog.h"

#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTableWidget>

namespace rq6ui {

namespace {

// Settings key under which exportCurrentFrame keeps the last chosen parent directory and from
// which it takes the start directory of the next export.
const QString kExportParentKey = QStringLiteral("export/current_frame_parent");

// A single-instance dialog asked for again comes to the front instead of a second one.
void showAgain(QWidget *dialog) {
    if (dialog->isMinimized()) dialog->showNormal();
    else dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

} // namespace

// Binds each question to a real dialog box. The window asks through these functions rather than
// calling the boxes directly, so setWindowQuestions can put other answers in their place.
WindowQuestions defaultWindowQuestions() {
    WindowQuestions q;
    q.chooseDirectory = [](QWidget *parent, const QString &title, const QString &start) {
        // A cancelled choice comes back as an empty string, which exportCurrentFrame takes as a
        // wish to stop.
        return QFileDialog::getExistingDirectory(parent, title, start,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };
    q.information = [](QWidget *parent, const QString &title, const QString &text) {
        rq6ui::informationBox(parent, title, text);
    };
    q.warning = [](QWidget *parent, const QString &title, const QString &text) {
        rq6ui::warningBox(parent, title, text);
    };
    q.confirm = [](QWidget *parent, const QString &title, const QString &text, bool defaultNo) {
        // Any answer other than Yes counts as no. With defaultNo the No button is the default, so
        // a hasty Enter key declines; otherwise no default is requested.
        return rq6ui::questionBox(parent, title, text, QMessageBox::Yes | QMessageBox::No,
                                     defaultNo ? QMessageBox::No : QMessageBox::NoButton) == QMessageBox::Yes;
    };
    return q;
}

// Puts a new object in place of the held one, so a reference taken from questionsOf earlier must
// not be used after this call.
void Rq6MainWindow::setWindowQuestions(const WindowQuestions &questions) {
    windowQuestions = std::make_shared<WindowQuestions>(questions);
}

// Fills an empty holder with the default boxes on first use, which is why it takes the pointer by
// non-const reference. The returned reference lives as long as the holder keeps that object.
const WindowQuestions &questionsOf(std::shared_ptr<WindowQuestions> &held) {
    if (!held) held = std::make_shared<WindowQuestions>(defaultWindowQuestions());
    return *held;
}

// Built on first use and then kept, so the groups dialog and the window's own refresh work with
// the same object. The hooks let it reach the window's log, camera list and edit check without
// knowing the window.
CameraGroupMaintenance &Rq6MainWindow::cameraGroupMaintenance() {
    if (!groupMaintenance) {
        CameraGroupMaintenance::Hooks hooks;
        hooks.appendLog = [this](const QString &line) { appendLog(line); };
        hooks.highlightCameraCard = [this](const QByteArray &centerKey, const QString &groupId) {
            return highlightCameraCard(QString::fromUtf8(centerKey), groupId);
        };
        hooks.selectFirstCameraListItem = [this] { selectFirstCameraListItem(); };
        hooks.mayDropTypedEdits = [this](const char *question) { return mayDropUndeployedEdits(question); };
        groupMaintenance = new CameraGroupMaintenance(*connection, *runner, hooks, this);
    }
    return *groupMaintenance;
}

// Null while no dialog is open, since the dialog is deleted on close.
CameraGroupsDialog *Rq6MainWindow::cameraGroupsDialogInstance() const { return cameraGroupsDialog.data(); }

// Walks the list from the top and selects the first visible row that still agrees with the
// connection's groups and the current center. When no row fits, the selection stays as it is.
void Rq6MainWindow::selectFirstCameraListItem() {
    QListWidget *list = form->camList;
    const QString centerKey = QString::fromUtf8(connection->currentCenterKey);
    const auto &groups = connection->cameraGroups;
    for (int row = 0; row < list->count(); ++row) {
        QListWidgetItem *item = list->item(row);
        const QVariant index = item->data(kCameraIndexRole);
        if (item->isHidden() || !index.isValid()) continue;
        const int i = index.toInt();
        // The row stores a position in the group list, which may have become shorter since the row
        // was filled.
        if (i < 0 || i >= int(groups.size())) continue;
        // A position alone can point at another group after a reload: a row with index 2 and id A
        // is skipped when groups[2] now has id B.
        if (item->data(kCameraGroupIdRole).toString() != QString::fromStdString(groups[std::size_t(i)].camera_id))
            continue;
        // An empty center key switches this filter off, so rows of any center qualify.
        if (!centerKey.isEmpty() && item->data(kCameraCenterKeyRole).toString() != centerKey) continue;
        // Not blocked: the list's own handler selects and connects the group.
        list->setCurrentItem(item);
        return;
    }
}

void Rq6MainWindow::refreshCameraIndexMap(std::function<void()> done) {
    cameraGroupMaintenance().refreshCameraIndexMap(std::move(done));
}

// Opens the one groups dialog or brings the open one forward. The hooks hand it the window's state
// and actions, including the ways to the create and configuration dialogs.
void Rq6MainWindow::openCameraGroupsDialog() {
    if (cameraGroupsDialog) {
        showAgain(cameraGroupsDialog);
        return;
    }
    CameraGroupsDialogHooks hooks;
    // Reads the level when asked instead of copying it now, so a change while the dialog is open
    // is seen at the next call.
    hooks.permissionLevel = [this] { return permissionLevel; };
    hooks.algorithmDisplayName = [this](int type) { return algorithmDisplayName(type); };
    // Looks up the algorithm type remembered for this group id, 0 when there is none, and passes
    // it on with the group's own parameters.
    hooks.preferredAlgorithmType = [this](const algPlatform::GrpcTypes::VirtualCameraInfo &group) {
        return preferredAlgorithmType(connection->cameraAlgorithmTypes.value(QString::fromStdString(group.camera_id), 0),
                                      group.param_with_pose);
    };
    // The widget the dialog passes is ignored: the question belongs to the main window. False
    // means that No is not preset as the default.
    hooks.confirm = [this](QWidget *, const QString &title, const QString &text) {
        return questionsOf(windowQuestions).confirm(this, title, text, false);
    };
    hooks.appendLog = [this](const QString &line) { appendLog(line); };
    hooks.openCreate = [this] { openCameraGroupCreateDialog(); };
    hooks.openConfig = [this](const QString &idText) { openVcamConfigDialog(idText); };
    auto *dialog = new CameraGroupsDialog(*connection, cameraGroupMaintenance(), hooks, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    cameraGroupsDialog = dialog;
    LanguageManager::retranslateTree(dialog);
    dialog->show();
}

VirtualCameraCreateDialog *Rq6MainWindow::cameraGroupCreateDialogInstance() const {
    return cameraGroupCreateDialog.data();
}

// Holds one create dialog at a time. Both of its success signals, for a group and for directly
// registered base cameras, end in onCameraGroupCreated.
void Rq6MainWindow::openCameraGroupCreateDialog() {
    if (cameraGroupCreateDialog) {
        showAgain(cameraGroupCreateDialog);
        return;
    }
    auto *dialog = new VirtualCameraCreateDialog(connection->centerHost, connection->centerPort,
                                                 catalogue->algorithmCatalog, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    cameraGroupCreateDialog = dialog;
    connect(dialog, &VirtualCameraCreateDialog::virtualCameraCreated, this, [this] { onCameraGroupCreated(); });
    connect(dialog, &VirtualCameraCreateDialog::baseCamerasCreated, this, [this](int count) {
        appendLog(translatePlural(QStringLiteral("已直接注册 %n 台基础相机到当前中台"), count));
        onCameraGroupCreated();
    });
    dialog->show();
}

void Rq6MainWindow::onCameraGroupCreated() {
    // The table is filled in the callback, after the index map has been refreshed. The user may
    // close the dialog before that, so the callback holds a guarded pointer and does nothing once
    // it is null.
    QPointer<CameraGroupsDialog> groups = cameraGroupsDialog;
    refreshCameraIndexMap([groups] {
        if (groups) groups->fillCameraGroupTable();
    });
}

// Hides the id column and the id labels at permission level 1 and shows them at other levels. The
// widgets are found by object name below the window, so those that exist at the time of the call
// are reached and a renamed one would be missed.
void Rq6MainWindow::refreshCameraGroupViews() {
    const bool hideIds = permissionLevel == 1;
    for (QTableWidget *table : findChildren<QTableWidget *>(QStringLiteral("vcamTable")))
        table->setColumnHidden(2, hideIds);
    for (const char *name : {"vcIdLbl", "vcNameVal"})
        for (QLabel *label : findChildren<QLabel *>(QString::fromLatin1(name))) label->setVisible(!hideIds);
}

void Rq6MainWindow::applyDevicePermission() {
    // Base-camera management, template dispatch and center shutdown are not for operators (level 1).
    const bool show = permissionLevel != 1;
    // Found by object name; a name without a matching button gives an empty list and is passed
    // over.
    for (const char *name : {"addBaseBtn", "replaceBaseBtn", "deleteBaseBtn", "tplDispatchBtn", "shutdownCenterBtn"})
        for (QPushButton *button : findChildren<QPushButton *>(QString::fromLatin1(name))) button->setVisible(show);
}

// Works in three stages: it copies the frame data and asks for a directory on the GUI thread,
// writes the files in a background job, and reports back through onCurrentFrameExported.
void Rq6MainWindow::exportCurrentFrame() {
    const WindowQuestions &ask = questionsOf(windowQuestions);
    const QString title = uiText("当前数据导出");
    // The job gets this copy and does not read liveView, which goes on changing with new frames.
    // For the clouds the copy holds pointers, not a second set of points.
    CurrentFrameSnapshot snapshot;
    snapshot.rgbByCamera = liveView->latestRgbByCamera;
    snapshot.depthByCamera = liveView->latestDepthByCamera;
    snapshot.rawCloudByCamera = liveView->rawCloudByCamera;
    snapshot.shownCloud = liveView->latestShownCloud;
    snapshot.result = liveView->latestResult;
    // Tested before the directory question, so the user is not asked for a place when there is
    // nothing to write.
    if (snapshot.isEmpty()) {
        ask.information(this, title, uiText("尚未收到可导出的帧数据，请先启动需要的 RGB、深度或结果视图。"));
        return;
    }
    snapshot.cameraCaption = connection->cameraCaption;
    snapshot.algorithmType = currentAlgorithmType;
    snapshot.algorithmName = algorithmDisplayName(currentAlgorithmType);

    QSettings settings;
    QString start = settings.value(kExportParentKey).toString();
    // With no directory remembered yet, the choice starts in the user's documents folder.
    if (start.isEmpty()) start = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    const QString parent = ask.chooseDirectory(this, uiText("选择当前数据导出目录"), start);
    if (parent.isEmpty()) return;
    // Remembered as soon as it is chosen, so the next export starts there even if creating the
    // folder below fails.
    keepWindowSettings("导出目录", {{kExportParentKey, parent}});

    QString folder;
    SaveFailure failure;
    // The call hands back the folder path through its argument; the failure text names it and the
    // background job writes into it.
    if (!createCurrentFrameFolder(parent, QDateTime::currentDateTime(), folder, &failure)) {
        ask.warning(this, title, uiText("无法创建导出目录：%1").arg(failedFileText(folder, failure)));
        return;
    }
    // Snapshot and folder are captured by value because this method returns before the job is
    // done.
    runBackground(uiText("[INFO] 正在导出当前帧全部数据…"), [this, snapshot, folder] {
        const CurrentFrameExportOutcome outcome =
            writeCurrentFrameExport(snapshot, folder, QDateTime::currentDateTime());
        // The result is posted back to the window, since log lines and message boxes belong to the
        // GUI thread.
        postQueued(this, [this, outcome] { onCurrentFrameExported(outcome); });
    });
}

// Turns the outcome into one log line and one box; the summary decides whether that box is a
// warning or plain information.
void Rq6MainWindow::onCurrentFrameExported(const CurrentFrameExportOutcome &outcome) {
    const CurrentFrameExportSummary summary = summarizeCurrentFrameExport(outcome, &localizeSaveError);
    appendLog(summary.logLine);
    const WindowQuestions &ask = questionsOf(windowQuestions);
    if (summary.warning) ask.warning(this, summary.title, summary.message);
    else ask.information(this, summary.title, summary.message);
}

} // namespace rq6ui
