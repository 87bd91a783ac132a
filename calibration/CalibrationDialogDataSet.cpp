// The data set steps of the calibration dialog: work directory, settings, capture, deletion, reset, pose checks,
// coverage and the pose table.
#include "calibration/Rq6MultiCameraCalibrationDialog.h"

#include "calibration/CalibrationDataSet.h"
#include "calibration/CalibrationDialogWidgets.h"
#include "calibration/CalibrationQuestions.h"
#include "calibration/CalibrationSettingsDialog.h"
#include "calibration/WorkDirectoryClaims.h"

#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTimer>

#include <cmath>

namespace rq6ui {

using calibui::setRole;
using calibui::filled;
using calibui::tr8;

namespace {

// An empty path has to be turned away first, because QDir takes it for the current directory and
// would report the folders found there. The dot entries are filtered out, otherwise an existing
// directory would always seem to hold a sub folder. Hidden folders count here as they do in the
// pose table's listing.
bool hasSubFolder(const QString &dir) {
    return !dir.isEmpty() && !QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden).isEmpty();
}

} // namespace

// Reads the directory field anew on each call and not activeWorkDirectory, so a path just written
// to the field counts at once. The result is empty while the field does not exist, and callers
// treat an empty result as no directory chosen.
QString Rq6MultiCameraCalibrationDialog::workDirectory() const {
    return dataDirEdit ? absoluteDirPath(dataDirEdit->text().trimmed()) : QString();
}

// Blank text and "{}" come out equal, which lets openSettingsDialog compare two results without
// taking an emptied field for a change of parameters.
QString Rq6MultiCameraCalibrationDialog::detectionParamsText() const {
    const QString text = paramsEdit ? paramsEdit->toPlainText().trimmed() : QString();
    return text.isEmpty() ? QStringLiteral("{}") : text;
}

// Pose checks and coverage checks both take their parameters from here, so the two run with the
// same settings as long as the field is unchanged.
QString Rq6MultiCameraCalibrationDialog::libraryParams() const {
    return QString::fromStdString(libraryParamsText(detectionParamsText()));
}

// Keeps the order of cameraIndices(), one folder name per index, for the coverage task.
std::vector<std::string> Rq6MultiCameraCalibrationDialog::cameraFolderList() const {
    std::vector<std::string> folders;
    for (int index : cameraIndices()) folders.push_back(cameraFolderName(index).toStdString());
    return folders;
}

// A true result means that the caller has to stop, and the banner already says why. A caller that
// must stay silent asks isWorkDirectoryBusy itself first, as the quiet coverage check does.
bool Rq6MultiCameraCalibrationDialog::refuseWhileHeld(const QString &dir) {
    if (!isWorkDirectoryBusy(dir)) return false;
    setStatusBanner(tr8("另一个标定窗口的任务仍在使用此数据目录，请等它结束后再试。"), QStringLiteral("bannerWarn"));
    return true;
}

// An empty writer is allowed: capturePose then falls back to binaryPcdWriter().
void Rq6MultiCameraCalibrationDialog::setPcdWriter(PcdWriter writer) { pcdWriter = std::move(writer); }

// ---- work directory ----

void Rq6MultiCameraCalibrationDialog::refreshWorkDirectory(bool explicitRequest) {
    // The same default that buildDialogLayout writes to the field. It stands in for an emptied
    // field, and the comparison with it below decides whether an explicit request may still move
    // to the local directory.
    const QString fallbackDefault = absoluteDirPath(QDir::current().absoluteFilePath(QStringLiteral("TrivanceData")));
    QString dir = workDirectory();
    if (dir.isEmpty()) dir = fallbackDefault;
    QString error;
    bool fellBack = false;
    // The probe comes before any member changes, so an unusable directory leaves the active
    // directory, the cached checks and the selected pose as they were.
    if (!probeWritableDirectory(dir, &error)) {
        const QString local = absoluteDirPath(localDataDirectory());
        QString localError;
        // A directory the user has just picked is not swapped for another one, the default
        // directory excepted. With explicitRequest true and a failing D:/scan the error is shown;
        // with it false the same directory gives way to the local one. The last test avoids
        // probing the local directory a second time.
        if ((!explicitRequest || dir == fallbackDefault) && dir != local) {
            if (probeWritableDirectory(local, &localError)) {
                dir = local;
                fellBack = true;
            } else {
                // Both places failed, so the message gives the reason of the one tried last.
                error = localError;
            }
        }
        if (!fellBack) {
            statusLabel->setText(filled("标定数据目录不可用：%1", {writeTestErrorText(error)}));
            setStatusBanner(filled("无法初始化标定数据目录：%1", {writeTestErrorText(error)}), QStringLiteral("bannerErr"));
            return;
        }
    }
    // On the first call activeWorkDirectory is empty and the block is skipped, which keeps a pose
    // selection brought back by restoreDialogState. On a real change the cached checks, keyed by
    // folder path, and the results of the old directory no longer apply.
    if (!activeWorkDirectory.isEmpty() && activeWorkDirectory != dir) {
        poseChecks.clear();
        currentPoseDir.clear();
        invalidateResults(tr8("数据目录已更改，请重新检查共视覆盖。"));
    }
    // A restored selection may belong to another directory, and the block above does not catch
    // that on the first call. A pose that is not directly below the directory is dropped.
    if (!currentPoseDir.isEmpty() && !isDirectChildOf(dir, currentPoseDir)) currentPoseDir.clear();
    activeWorkDirectory = dir;
    // The field has to hold the final path before refreshWorkspaceState runs, because the pose
    // table finds its directory through workDirectory(), which reads this field.
    dataDirEdit->setText(QDir::toNativeSeparators(dir));
    statusLabel->setText(filled("工作目录已就绪：%1", {QDir::toNativeSeparators(dir)}));
    setRole(statusLabel, QStringLiteral("faint"));
    refreshWorkspaceState();
    // The fallback notice outranks the success message, so an explicit request for the default
    // directory that ended in the local one still tells the user about the move.
    if (fellBack)
        setStatusBanner(tr8("运行目录不可写，已改用本机数据目录。"), QStringLiteral("bannerWarn"));
    else if (explicitRequest)
        setStatusBanner(tr8("标定数据目录已初始化。"), QStringLiteral("bannerOk"));
    scheduleQuietCoverageCheck();
}

// The capture emptied the coverage card while its pose folder still stood; with the folder gone the card is drawn
// again from what is on disk, and the poses that remain get their coverage back.
void Rq6MultiCameraCalibrationDialog::coverageAfterPoseRemoved() {
    // Drawn right away because the scheduled check may not run at all: with the last sub folder
    // gone it returns early, and the card would keep its old content.
    renderCoverage();
    scheduleQuietCoverageCheck();
}

// The check is posted to the event loop and starts after the current handler has finished its own
// updates. Another task may have begun by then, hence the second look at busy; a check skipped
// this way is not posted again here. With the dialog as the timer's context, no call arrives once
// it is destroyed.
void Rq6MultiCameraCalibrationDialog::scheduleQuietCoverageCheck() {
    // Coverage relates at least two cameras over at least one pose. Any sub folder passes this
    // cheap test, whether it is a pose or not.
    if (cameraIndices().size() < 2 || !hasSubFolder(workDirectory())) return;
    QTimer::singleShot(0, this, [this] {
        if (!busy) runCoverageCheck(true);
    });
}

void Rq6MultiCameraCalibrationDialog::openSettingsDialog() {
    if (busy) return;
    CalibrationSettingsDialog settings(dataDirEdit->text(), detectionParamsText(), this);
    // The hook has to run before exec(), which does not return until the settings dialog is
    // closed.
    if (settingsOpened) settingsOpened(&settings);
    if (settings.exec() != QDialog::Accepted) return;
    // The old parameters are read before the fields are overwritten; afterwards the comparison
    // would find no difference.
    const QString before = detectionParamsText();
    // A blank directory stays blank through cleanPath, and refreshWorkDirectory then puts the
    // default in its place.
    dataDirEdit->setText(QDir::toNativeSeparators(QDir::cleanPath(settings.directoryText().trimmed())));
    const QString params = settings.paramsText().trimmed();
    paramsEdit->setPlainText(params.isEmpty() ? QStringLiteral("{}") : params);
    if (detectionParamsText() != before) {
        // Detections made with the old parameters say nothing about the new ones. The field
        // already holds the newly chosen path, so the checks invalidated are those of that
        // directory. They are left alone while another window works there, but this window's cache
        // is dropped either way.
        poseChecks.clear();
        if (!refuseWhileHeld(workDirectory())) invalidatePoseChecks(workDirectory());
        invalidateResults(tr8("检测参数已更改，请重新检查共视覆盖。"));
    }
    refreshWorkDirectory(true);
}

// ---- capture, deletion, reset ----

void Rq6MultiCameraCalibrationDialog::capturePose() {
    // A capture runs from these checks through writeCapture to checkPoseFolder, and
    // onPoseCheckResult finally decides whether the pose stays. The refusals come before mkpath,
    // so a refused capture leaves no pose folder behind.
    if (busy) return;
    const QString root = workDirectory();
    if (root.isEmpty()) {
        setStatusBanner(tr8("请先初始化工作目录，再采集姿态。"), QStringLiteral("bannerWarn"));
        return;
    }
    if (refuseWhileHeld(root)) return;
    QString error;
    // Probed again for each capture, since a drive can fill up or disappear after the directory
    // was initialised.
    if (!probeWritableDirectory(root, &error)) {
        setStatusBanner(filled("标定数据目录不可用：%1", {writeTestErrorText(error)}), QStringLiteral("bannerErr"));
        return;
    }
    const std::vector<int> indices = cameraIndices();
    if (indices.size() < 2) {
        setStatusBanner(tr8("当前相机组至少需要两台相机。"), QStringLiteral("bannerWarn"));
        return;
    }
    // The provider is asked at the moment of the click; without one, the clouds already held are
    // used.
    if (cloudProvider) {
        latestClouds = cloudProvider();
        refreshCloudStates();
    }
    const CloudMap clouds = currentClouds();
    // A pose needs one cloud per camera. With cameras 1, 2 and 3 and clouds for 1 and 3 only, the
    // sizes are 2 and 3 and the capture stops.
    if (clouds.size() < indices.size()) {
        std::set<int> present;
        for (const auto &entry : clouds) present.insert(entry.first);
        setStatusBanner(filled("缺少点云：%1。", {missingCameraLabels(indices, present)}), QStringLiteral("bannerWarn"));
        return;
    }
    // The number is worked out from the directory itself; the name proposed in poseNameEdit is not
    // read here.
    const QString name = poseFolderName(nextPoseNumber(root));
    const QString poseDir = QDir(root).filePath(name);
    // exists() follows links and is false for a link whose target is gone, so the second test is
    // needed to keep the capture off that name as well.
    if (QFileInfo(poseDir).exists() || QFileInfo(poseDir).isSymLink()) {
        setStatusBanner(tr8("姿态目录已存在，请换一个姿态名，避免覆盖已有采集数据。"), QStringLiteral("bannerWarn"));
        return;
    }
    if (!QDir().mkpath(poseDir)) {
        setStatusBanner(filled("无法创建姿态目录: %1", {poseDir}), QStringLiteral("bannerErr"));
        return;
    }
    // One time stamp, down to the millisecond, is shared by the clouds of the pose.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss_zzz"));
    const CaptureOutcome outcome =
        writeCapture(poseDir, clouds, cameraFolderNames(cameras), stamp, pcdWriter ? pcdWriter : binaryPcdWriter());
    // Without a single cloud the new folder is removed again, provided it still passes as an entry
    // of the data set. This return comes before invalidateResults, so earlier results stay in
    // place. One saved cloud is enough to go on.
    if (outcome.saved == 0) {
        if (isDeletableDataSetEntry(root, poseDir)) removePathRecursively(poseDir, nullptr);
        setStatusBanner(tr8("当前姿态没有成功写入 PCD 文件。"), QStringLiteral("bannerErr"));
        return;
    }
    invalidateResults(tr8("已新增点位，正在更新共视覆盖。"));
    // Cleaned to the form of the pose table's keys, because the row to select is found by plain
    // string comparison.
    currentPoseDir = QDir::cleanPath(poseDir);
    // translatePlural settles %n first, and fillPlaceholders then puts the pose name into %1 of
    // the chosen form.
    statusLabel->setText(
        outcome.failed.isEmpty()
            ? fillPlaceholders(
                  translatePlural(QStringLiteral("已保存姿态 %1，共 %n 路点云；正在自动检查。"), outcome.saved), {name})
            : filled("姿态 %1 已保存 %2 路，失败: %3；正在检查已保存数据。",
                     {name, QString::number(outcome.saved), joinedList(outcome.failed)}));
    if (!outcome.failed.isEmpty())
        setStatusBanner(filled("姿态 %1 已保存 %2 路，失败: %3；正在检查已保存数据。",
                               {name, QString::number(outcome.saved), joinedList(outcome.failed)}),
                        QStringLiteral("bannerWarn"));
    // The second argument marks the pose as fresh, which goes into the choice of the follow-up
    // once the report is in.
    checkPoseFolder(currentPoseDir, true);
}

void Rq6MultiCameraCalibrationDialog::deletePose(const QString &poseDir) {
    if (busy) return;
    const QString root = workDirectory();
    // Both the button in a table row and the menu lead here with a path stored in the table. Later
    // steps use this copy, because refreshWorkspaceState rebuilds the table and the stored paths
    // with it.
    const QString pose = absoluteDirPath(poseDir);
    if (!isDeletableDataSetEntry(root, pose) || !QFileInfo(pose).isDir()) {
        setStatusBanner(tr8("请选择工作目录内的有效采集点位。"), QStringLiteral("bannerWarn"));
        return;
    }
    if (refuseWhileHeld(root)) return;
    const QString name = QFileInfo(pose).fileName();
    if (!calibrationQuestions().confirm(this, tr8("删除采集点位"),
                                        filled("确定删除“%1”及其中的点云吗？已有对齐结果将失效。此操作不可撤销。", {name})))
        return;
    // The answer took a while: the folder may have been swapped for a link meanwhile.
    QString error;
    // The test stands before the removal, so error stays empty when the entry is refused, and the
    // message below then takes its general form.
    const bool removed = isDeletableDataSetEntry(root, pose) && removePathRecursively(pose, &error);
    if (!removed) {
        setStatusBanner(error.isEmpty() ? tr8("删除点位失败，请关闭占用该目录的程序后重试。")
                                        : filled("删除点位失败：%1 正在被占用或不可写。", {error}),
                        QStringLiteral("bannerErr"));
        return;
    }
    // Reached after a successful removal only; a failed one keeps the cached report and the row.
    poseChecks.erase(pose.toStdString());
    currentPoseDir.clear();
    invalidateResults(tr8("采集记录已变化，请重新检查共视覆盖。"));
    refreshWorkspaceState();
    setStatusBanner(filled("已删除采集点位“%1”，请重新检查覆盖并开始对齐。", {name}), QStringLiteral("bannerOk"));
    // The row count is that of the table refreshWorkspaceState has just rebuilt.
    if (poseTable->rowCount() > 0) scheduleQuietCoverageCheck();
}

void Rq6MultiCameraCalibrationDialog::deleteSelectedPose() {
    // Column 0 carries the full path of the pose folder under Qt::UserRole, while its visible text
    // is just the folder name.
    const int row = poseTable->currentRow();
    QTableWidgetItem *item = row >= 0 ? poseTable->item(row, 0) : nullptr;
    if (!item) {
        setStatusBanner(tr8("请先选择要删除的点位。"), QStringLiteral("bannerWarn"));
        return;
    }
    deletePose(item->data(Qt::UserRole).toString());
}

void Rq6MultiCameraCalibrationDialog::resetWorkspace() {
    if (busy) return;
    const QString rootText = dataDirEdit->text().trimmed();
    if (rootText.isEmpty()) {
        setStatusBanner(tr8("标定数据目录为空，无法初始化拼接。"), QStringLiteral("bannerErr"));
        return;
    }
    const QString root = absoluteDirPath(rootText);
    // The plan is made once, before the question, so that the number the user confirms and the
    // entries removed come from the same listing.
    const WorkspaceResetPlan plan = planWorkspaceReset(
        root, QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    if (plan.refused) {
        setStatusBanner(tr8("为避免误删，不能重置系统根目录、用户目录、文档目录或链接目录。"), QStringLiteral("bannerErr"));
        return;
    }
    if (plan.entries.isEmpty()) {
        setStatusBanner(tr8("当前拼接已经处于初始状态。"), QStringLiteral("bannerMuted"));
        return;
    }
    if (refuseWhileHeld(root)) return;
    if (!calibrationQuestions().confirm(
            this, tr8("初始化拼接"),
            translatePlural(
                QStringLiteral("初始化将清空当前拼接中检测到的 %n "
                               "个标定点位目录及结果文件。\n\n其他文件会保留；清空的标定数据不可恢复。确定继续吗？"),
                int(plan.poseFolderCount))))
        return;
    QStringList failed;
    // Each entry is tested again, as the directory may have changed while the question was open. A
    // refused or failed entry is noted and the loop goes on, so one locked folder does not keep
    // the others from being cleared.
    for (const QString &entry : plan.entries) {
        const QString fileName = QFileInfo(entry).fileName();
        if (!isDeletableDataSetEntry(root, entry)) {
            failed << fileName;
            continue;
        }
        QString error;
        if (!forceRemovePath(entry, &error)) failed << (error.isEmpty() ? fileName : error);
    }
    // The caches go even after a partial failure. Poses whose check files survived come back when
    // refreshPoseTable reads them, so the table shows what is really left.
    poseChecks.clear();
    currentPoseDir.clear();
    invalidateResults(tr8("共视覆盖尚未检查"));
    refreshWorkspaceState();
    if (failed.isEmpty())
        setStatusBanner(tr8("拼接已初始化，可以重新采集点位。"), QStringLiteral("bannerOk"));
    else
        setStatusBanner(filled("数据目录仅部分清空，以下项目删除失败：%1", {joinedList(failed)}),
                        QStringLiteral("bannerErr"));
}

// Counts the poses in which this camera detected the board at least once; the decision rests on
// c.detected, and c.usable is not looked at. With detections of 4, 0 and 2 in three poses the
// result is 2.
int Rq6MultiCameraCalibrationDialog::usablePoseCount(int cameraIndex) const {
    const QString root = workDirectory();
    if (root.isEmpty() || !QFileInfo(root).isDir()) return 0;
    const QString folder = cameraFolderName(cameraIndex);
    int count = 0;
    for (const QFileInfo &sub : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        const trivance::PoseCheckReport *report = nullptr;
        // Declared outside the branch because report may point to it and must stay valid until the
        // cameras have been walked through.
        trivance::PoseCheckReport read;
        // The cache is asked first: a report whose file could not be written exists nowhere else.
        const auto cached = poseChecks.find(QDir::cleanPath(sub.absoluteFilePath()).toStdString());
        if (cached != poseChecks.end())
            report = &cached->second;
        else if (readPoseCheckFile(sub.absoluteFilePath(), &read))
            report = &read;
        if (!report) continue;
        // Names are compared after sanitising, and the break counts a pose once even if two
        // reported cameras come down to the same folder name.
        for (const auto &c : report->cameras)
            if (c.detected > 0 && sanitizeFolderName(QString::fromStdString(c.camera)) == folder) {
                ++count;
                break;
            }
    }
    return count;
}

// ---- pose checks ----

void Rq6MultiCameraCalibrationDialog::checkPoseFolder(const QString &poseDir, bool afterCapture) {
    if (busy) return;
    PoseCheckContext context;
    // The context freezes the camera group, its folder names and the data generation.
    // onPoseCheckResult judges the report against these copies and not against a group that
    // changed while the check ran.
    context.poseDir = QDir::cleanPath(poseDir);
    context.cameraIndices = cameraIndices();
    for (int index : context.cameraIndices) context.cameraFolders.insert(cameraFolderName(index).toStdString());
    context.afterCapture = afterCapture;
    context.generation = dataGeneration;
    // Set before the task starts, so that capture, deletion, reset and further checks are refused
    // until onPoseCheckResult ends the busy state.
    setBusyState(true, filled("正在检查 %1 的标定板检测质量…", {QFileInfo(context.poseDir).fileName()}));
    // A separate copy is needed: arguments are evaluated in no fixed order, so context.poseDir
    // could already be moved away when it is read for the first parameter.
    const QString pose = context.poseDir;
    runPoseCheckTask(pose, libraryParams(), std::move(context));
}

void Rq6MultiCameraCalibrationDialog::recheckSelectedPose() {
    const QString pose = selectedPoseDir();
    if (pose.isEmpty() || !QFileInfo(pose).isDir()) {
        setStatusBanner(tr8("请选择一个已采集姿态，再重新检查。"), QStringLiteral("bannerWarn"));
        return;
    }
    currentPoseDir = QDir::cleanPath(pose);
    checkPoseFolder(currentPoseDir, false);
}

// Removes without asking; the caller reports the outcome. poseDir must have the cleaned form used
// as cache key, as it has in PoseCheckContext. The cached report is dropped even when the removal
// fails.
bool Rq6MultiCameraCalibrationDialog::deletePoseFolderNow(const QString &poseDir, QString *error) {
    poseChecks.erase(poseDir.toStdString());
    if (currentPoseDir == poseDir) currentPoseDir.clear();
    const QString root = workDirectory();
    return isDeletableDataSetEntry(root, poseDir) && removePathRecursively(poseDir, error);
}

void Rq6MultiCameraCalibrationDialog::onPoseCheckResult(const PoseCheckContext &context,
                                                        trivance::PoseCheckReport report) {
    // The report is thrown away and the pose stays on disk unjudged. The busy state has to end on
    // this way out too, or the dialog would go on refusing captures and checks.
    if (context.generation != dataGeneration) {
        setBusyState(false, QString());
        setStatusBanner(tr8("相机组或数据已变化，请重新检查点位。"), QStringLiteral("bannerWarn"));
        return;
    }
    const int usable = usableCameraCount(report, context.cameraFolders);
    const PoseCheckFollowUp next = poseCheckFollowUp(context.afterCapture, report.ok, usable);
    // The capture announced a coverage update; when none follows, the coverage line must not keep promising one
    // beside a banner that says the pose was dropped or not checked.
    const bool coverageFollows = next == PoseCheckFollowUp::QuietCoverage || next == PoseCheckFollowUp::AskSingleCamera;
    if (context.afterCapture && !coverageFollows) invalidateResults(tr8("共视覆盖尚未检查"));
    if (next == PoseCheckFollowUp::DeleteWithoutBoard) {
        const bool removed = deletePoseFolderNow(context.poseDir, nullptr);
        setBusyState(false, QString());
        refreshWorkspaceState();
        setStatusBanner(removed ? tr8("未识别到标定板，点位未保存。") : tr8("未识别到标定板，临时点位清理失败。"),
                        removed ? QStringLiteral("bannerWarn") : QStringLiteral("bannerErr"));
        coverageAfterPoseRemoved();
        return;
    }
    // A failed check counts as written, which keeps the file warning for checks that succeeded.
    // With ok true and file_written false the result is false and the warning appears; with ok
    // false it is true whatever became of the file.
    const bool fileWritten = report.file_written || !report.ok;
    // Stored before refreshWorkspaceState, so that the table can show the pose from memory even
    // without a check file.
    poseChecks[context.poseDir.toStdString()] = report;
    currentPoseDir = context.poseDir;
    // Has to end before the last line of the method, because runCoverageCheck returns at once
    // while busy is set.
    setBusyState(false, QString());
    refreshWorkspaceState();
    showPoseCheckResult(context.poseDir, report, context.cameraIndices);
    // The warning is appended to the text showPoseCheckResult has just set, so it must follow that
    // call.
    if (!fileWritten) {
        // The report lives only in this window: the next opening would not find the pose.
        setStatusBanner(bannerLabel->text() + QLatin1Char('\n') +
                            filled("检查结果未能写入 pose_check.json（%1），重新打开窗口后该点位会消失。",
                                   {QString::fromStdString(report.file_error)}),
                        QStringLiteral("bannerWarn"));
    }
    // The question opens for a single-camera capture only, with the result already on screen. A
    // refusal keeps the pose and falls through to the coverage check below.
    if (next == PoseCheckFollowUp::AskSingleCamera && calibrationQuestions().deleteSingleCameraPose(this)) {
        QString error;
        const bool removed = deletePoseFolderNow(context.poseDir, &error);
        invalidateResults(tr8("单相机点位已删除，请调整后重新采集。"));
        refreshWorkspaceState();
        if (removed)
            setStatusBanner(tr8("单相机点位已删除，请调整标定板后重新采集。"), QStringLiteral("bannerWarn"));
        else
            setStatusBanner(error.isEmpty() ? tr8("单相机点位删除失败。") : filled("单相机点位删除失败: %1", {error}),
                            QStringLiteral("bannerErr"));
        coverageAfterPoseRemoved();
        return;
    }
    if (next != PoseCheckFollowUp::Nothing) runCoverageCheck(true);
}

void Rq6MultiCameraCalibrationDialog::showPoseCheckResult(const QString &poseDir,
                                                          const trivance::PoseCheckReport &report,
                                                          const std::vector<int> &indices) {
    if (!report.ok) {
        setStatusBanner(tr8("标定板检查失败，请重试。"), QStringLiteral("bannerErr"));
        return;
    }
    QStringList listed;
    int usable = 0;
    for (const auto &c : report.cameras) {
        const QString name = QString::fromStdString(c.camera);
        const int index = cameraIndexForFolder(name);
        // With a camera group given, folders outside it are left out, unknown ones included. With
        // an empty group each reported camera passes, and one without an index is listed by its
        // sanitised folder name.
        if (!indices.empty() && (index < 0 || std::find(indices.begin(), indices.end(), index) == indices.end()))
            continue;
        if (c.detected <= 0) continue;
        listed << (index >= 0 ? cameraLabel(index) : sanitizeFolderName(name));
        if (c.usable > 0) ++usable;
    }
    if (listed.isEmpty()) {
        setStatusBanner(tr8("未识别到标定板，请调整后重试。"), QStringLiteral("bannerWarn"));
        return;
    }
    // The set folds repeated indices: 1, 2, 2 gives a total of 2. Without a group the number of
    // reported cameras is the total.
    const std::set<int> distinct(indices.begin(), indices.end());
    const int of = indices.empty() ? int(report.cameras.size()) : int(distinct.size());
    // The colour compares usable with recognised cameras and not with the total. Two of three
    // cameras recognised and both usable reads 2/3 and still gets bannerOk; with one of the two
    // usable it is bannerWarn.
    setStatusBanner(filled("已采集 %1：识别 %2（%3/%4 路），可用 %5 路。",
                           {QFileInfo(poseDir).fileName(), joinedList(listed),
                            QString::number(listed.size()), QString::number(of), QString::number(usable)}),
                    usable == listed.size() ? QStringLiteral("bannerOk") : QStringLiteral("bannerWarn"));
}

// ---- coverage ----

void Rq6MultiCameraCalibrationDialog::runCoverageCheck(bool quiet) {
    if (busy) return;
    const QString root = workDirectory();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        // The old report is cleared before rendering because renderCoverage draws from this
        // member. The hint on coverageLabel follows for quiet calls as well.
        coverageReport = trivance::CoverageReport{};
        renderCoverage();
        coverageLabel->setText(tr8("请先初始化包含姿态目录的工作目录。"));
        setRole(coverageLabel, QStringLiteral("bannerWarn"));
        return;
    }
    if (cameraIndices().size() < 2) {
        coverageReport = trivance::CoverageReport{};
        renderCoverage();
        if (!quiet) setStatusBanner(tr8("当前相机组至少需要两台相机。"), QStringLiteral("bannerWarn"));
        return;
    }
    if (isWorkDirectoryBusy(root)) {
        if (!quiet) refuseWhileHeld(root);
        return;
    }
    coverageSummaryLabel->setText(tr8("标定板联通 · 正在计算…"));
    setRole(coverageSummaryLabel, QStringLiteral("faint"));
    coverageDetailLabel->setText(tr8("正在分析当前相机组的有效共视点位。"));
    coverageDetailLabel->setVisible(true);
    setBusyState(true, tr8("正在计算共视覆盖关系…"));
    // The generation travels with the task and comes back to onCoverageResult, which compares it
    // with the current one to notice data that changed meanwhile.
    runCoverageTask(root, libraryParams(), cameraFolderList(), quiet, dataGeneration);
}

void Rq6MultiCameraCalibrationDialog::onCoverageResult(bool quiet, std::uint64_t generation,
                                                       trivance::CoverageReport report) {
    if (generation != dataGeneration) {
        setBusyState(false, QString());
        if (!quiet) setStatusBanner(tr8("数据已变化，请重新检查共视覆盖。"), QStringLiteral("bannerWarn"));
        return;
    }
    // The parameter is spent after the move, so everything below reads the member.
    coverageReport = std::move(report);
    refreshCoverageTable();
    setBusyState(false, QString());
    refreshWorkspaceState();
    if (coverageReport.ok) {
        // coverageLabel changes in quiet mode too, but the banner is kept for explicit requests,
        // so that an automatic check does not overwrite the message of the capture or deletion
        // before it.
        coverageLabel->setText(filled("%1 个姿态 · %2 路相机 · %3",
                                      {QString::number(coverageReport.pose_count),
                                       QString::number(coverageReport.cameras.size()),
                                       coverageReport.all_connected ? tr8("覆盖完整") : tr8("存在未连通相机或弱边")}));
        setRole(coverageLabel, coverageReport.all_connected ? QStringLiteral("bannerOk") : QStringLiteral("bannerWarn"));
        if (!quiet)
            setStatusBanner(coverageReport.all_connected ? tr8("共视关系完整，可以运行正式标定。") : tr8("共视关系仍需补拍。"),
                            coverageReport.all_connected ? QStringLiteral("bannerOk") : QStringLiteral("bannerWarn"));
    } else {
        coverageLabel->setText(tr8("覆盖检查失败，请检查采集数据。"));
        setRole(coverageLabel, QStringLiteral("bannerErr"));
        if (!quiet) setStatusBanner(tr8("共视覆盖检查失败。"), QStringLiteral("bannerErr"));
    }
}

void Rq6MultiCameraCalibrationDialog::renderCoverage() {
    if (!coverageSummaryLabel || !coverageDetailLabel) return;
    QStringList lines;
    for (const auto &c : cameras)
        lines << QStringLiteral("%1 = %2").arg(cameraLabel(c.index), cameraFolderName(c.index));
    // The card is worked out from the report, the size of the group and whether the directory
    // holds any sub folder. A folder name that belongs to no known camera is shown as reported.
    const CoverageCard card = coverageCardFor(
        coverageReport, int(cameraIndices().size()), hasSubFolder(workDirectory()),
        [this](const std::string &name) {
            const int index = cameraIndexForFolder(QString::fromStdString(name));
            return index >= 0 ? cameraLabel(index) : QString::fromStdString(name);
        },
        lines);
    coverageSummaryLabel->setText(card.headline.text());
    setRole(coverageSummaryLabel, card.role);
    const QString details = card.details.join(QLatin1Char('\n'));
    coverageDetailLabel->setText(details);
    coverageDetailLabel->setVisible(!details.isEmpty());
    coverageSummaryLabel->setToolTip(card.tooltip);
    coverageDetailLabel->setToolTip(card.tooltip);
}

// ---- pose table and workspace ----

void Rq6MultiCameraCalibrationDialog::refreshPoseTable() {
    if (!poseTable) return;
    const QString root = workDirectory();
    // The table is rebuilt from nothing on each call. The buttons go with their rows and the
    // selection is lost; it is restored by path further down.
    poseTable->setRowCount(0);
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        poseTable->hide();
        emptyPoseHint->show();
        poseGroup->setTitle(filled("采集点位 · %1 个", {QStringLiteral("0")}));
        refreshIntegrationStatus();
        return;
    }
    const std::vector<int> indices = cameraIndices();
    for (const QFileInfo &sub : QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (sub.isSymLink()) continue;
        // The same string serves as cache key, item data, argument of the delete button and
        // partner of currentPoseDir, so its form must not differ between them.
        const QString key = QDir::cleanPath(sub.absoluteFilePath());
        trivance::PoseCheckReport report;
        // A sub folder with neither a cached report nor a readable check file is not taken for a
        // pose and is passed over.
        const auto cached = poseChecks.find(key.toStdString());
        if (cached != poseChecks.end())
            report = cached->second;
        else if (!readPoseCheckFile(key, &report))
            continue;
        QStringList labels, details;
        int usable = 0;
        for (const auto &c : report.cameras) {
            if (c.detected <= 0) continue;
            const QString name = sanitizeFolderName(QString::fromStdString(c.camera));
            const int index = cameraIndexForFolder(name);
            if (!indices.empty() && (index < 0 || std::find(indices.begin(), indices.end(), index) == indices.end()))
                continue;
            const QString label = index >= 0 ? cameraLabel(index) : name;
            labels << label;
            details << filled("%1 = %2（识别 %3/%4 帧，可用 %5 帧）",
                              {label, name, QString::number(c.detected), QString::number(c.total_frames),
                               QString::number(c.usable)});
            if (c.usable > 0) ++usable;
        }
        // A pose that none of the group's cameras recognised gets no row, though its folder stays
        // on disk. The group title therefore counts rows and not folders.
        if (labels.isEmpty()) continue;
        const int row = poseTable->rowCount();
        poseTable->insertRow(row);
        auto *nameItem = new QTableWidgetItem(sub.fileName());
        nameItem->setData(Qt::UserRole, key);
        poseTable->setItem(row, 0, nameItem);
        auto *labelItem = new QTableWidgetItem(labels.join(QStringLiteral(" / ")));
        labelItem->setToolTip(details.join(QLatin1Char('\n')));
        poseTable->setItem(row, 1, labelItem);
        auto *countItem = new QTableWidgetItem(QString::number(labels.size()));
        countItem->setTextAlignment(Qt::AlignCenter);
        countItem->setToolTip(filled("本点位联调 %1 路 · 可用 %2 路\n%3",
                                     {QString::number(labels.size()), QString::number(usable),
                                      details.join(QLatin1Char('\n'))}));
        poseTable->setItem(row, 2, countItem);
        auto *errorItem = new QTableWidgetItem(QStringLiteral("—"));
        errorItem->setTextAlignment(Qt::AlignCenter);
        errorItem->setToolTip(tr8("完成正式标定后显示本点位独立残差。"));
        if (formalMatricesShown) {
            for (const auto &r : calibrationResult.pose_residuals) {
                if (QString::fromStdString(r.pose) != sub.fileName()) continue;
                // Anything not finite or below zero is treated as no residual. 0.347 is shown as
                // 0.35 mm, and 0 is a valid value.
                if (std::isfinite(r.rms_residual_mm) && r.rms_residual_mm >= 0.0f) {
                    errorItem->setText(QStringLiteral("%1 mm").arg(double(r.rms_residual_mm), 0, 'f', 2));
                    errorItem->setToolTip(filled("最终外参下，本点位 %1 台可用相机、%2 组相机对、%3 组圆心对的距离 RMS。",
                                                 {QString::number(r.usable_camera_count),
                                                  QString::number(r.camera_pair_count),
                                                  QString::number(r.point_pair_count)}));
                } else {
                    errorItem->setToolTip(tr8("本点位可用相机不足 2 台，无法计算跨相机残差。"));
                }
                break;
            }
        }
        poseTable->setItem(row, 3, errorItem);
        auto *remove = new QPushButton(tr8("删除"), poseTable);
        remove->setProperty("role", QStringLiteral("danger"));
        remove->setToolTip(filled("删除点位 %1", {sub.fileName()}));
        // The path is captured by value: a row number would point to another pose once a row above
        // it is gone.
        connect(remove, &QPushButton::clicked, this, [this, key] { deletePose(key); });
        poseTable->setCellWidget(row, 4, remove);
    }
    if (!currentPoseDir.isEmpty()) {
        for (int row = 0; row < poseTable->rowCount(); ++row)
            if (poseTable->item(row, 0)->data(Qt::UserRole).toString() == currentPoseDir) {
                poseTable->selectRow(row);
                break;
            }
    }
    // Texts and buttons are in place by now, which the measuring needs. The result column comes
    // second, because its minimum width depends on the width just given to the table.
    calibui::fitColumnsToContents(poseTable);
    fitResultColumn();
    const int rows = poseTable->rowCount();
    poseTable->setVisible(rows > 0);
    emptyPoseHint->setVisible(rows == 0);
    poseGroup->setTitle(filled("采集点位 · %1 个", {QString::number(rows)}));
    // Without a remembered pose the last row is selected, which is the last in name order.
    if (rows > 0 && poseTable->currentRow() < 0) poseTable->selectRow(rows - 1);
    refreshIntegrationStatus();
}

void Rq6MultiCameraCalibrationDialog::refreshWorkspaceState() {
    refreshGuidance();
    refreshPoseTable();
    refreshCameraTable();
    const QString root = workDirectory();
    if (root.isEmpty()) {
        statusLabel->setText(tr8("工作目录尚未初始化，请点击“初始化工作目录”。"));
    } else if (!QFileInfo(root).isDir()) {
        statusLabel->setText(tr8("工作目录不存在，将在初始化时创建。"));
    } else {
        // Counts the rows refreshPoseTable has just filled, so that call must stay ahead of this
        // one.
        statusLabel->setText(translatePlural(QStringLiteral("已识别 %n 个有效点位；每次采集会同时写入当前组全部相机。"),
                                             poseTable->rowCount()));
        // A proposed name that is still free is kept. Otherwise the lowest free number is taken,
        // gaps included: with the folders for 1 and 3 present, the one for 2 is proposed. If 1 to
        // 9999 are all taken, the field keeps its text.
        const QString proposed = poseNameEdit->text().trimmed();
        if (proposed.isEmpty() || QFileInfo(QDir(root).filePath(proposed)).exists()) {
            for (int i = 1; i < 10000; ++i) {
                const QString name = poseFolderName(i);
                if (!QFileInfo(QDir(root).filePath(name)).exists() && !QFileInfo(QDir(root).filePath(name)).isSymLink()) {
                    poseNameEdit->setText(name);
                    break;
                }
            }
        }
    }
    // Repeated because the pose table, the camera table and the proposed name may have changed
    // since the first call.
    refreshGuidance();
}

} // namespace rq6ui
