// The run side of the batch tool: posting from the run's threads, rows, progress, the shared start and finish,
// closing during a run, and the protocol and camera parameter pages.
#include "batch/BatchCenterUpgradeDialog.h"

#include "app/PlainText.h"
#include "app/i18n/FileDialogLocale.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"
#include "batch/BatchText.h"

#include "batch/ProtocolRuleUpload.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QThread>

#include <algorithm>
#include <numeric>
#include <system_error>

namespace rq6batch {
namespace {

// Exactly 3 × 1024 × 1024 bytes. importCameraTemplate rejects only files above it, so a file of
// exactly this size still loads.
constexpr qint64 kMaxTemplateBytes = 3145728;

} // namespace

// The queued connection defers the closure even when the caller is already on the dialog's thread,
// and the caller doesn't wait for it. A closure must therefore capture its data by value: the
// caller's locals may be gone by the time it runs.
void postToGui(QObject *dialog, std::function<void()> closure) {
    QMetaObject::invokeMethod(dialog, std::move(closure), Qt::QueuedConnection);
}

// Called from another thread, the method posts itself to the dialog's thread and returns, so the
// clock is read and the view is touched only there. The time on such a line is therefore when it
// was shown, not when the worker logged it. Both arguments go into one arg call, so a "%1" inside
// the text is left as it is.
void BatchCenterUpgradeDialog::logMessage(const QString &text) {
    if (QThread::currentThread() != thread()) {
        postToGui(this, [this, text] { logMessage(text); });
        return;
    }
    // An address stays whole in the log as in the main window's record (a copy leaves the marks out).
    logView->appendPlainText(
        QStringLiteral("[%1] %2").arg(clock().toString(QStringLiteral("HH:mm:ss")), withUnbrokenAddresses(text)));
}

// Rebuilds the table and the two per-row vectors together, so one index addresses the same target
// in all three. updateTargetRow and setRowPercent use the cells without a null check and rely on
// every cell being filled here. The table owns the new items, and clearContents deletes the old
// ones.
void BatchCenterUpgradeDialog::resetTargetRows(const std::vector<BatchTarget> &targets) {
    rowPercents.assign(targets.size(), 0);
    rowOutputs.assign(targets.size(), QString());
    targetTable->setUpdatesEnabled(false);
    targetTable->clearContents();
    targetTable->setRowCount(static_cast<int>(targets.size()));
    for (int i = 0; i < static_cast<int>(targets.size()); ++i) {
        // The order is the column order the other row methods count on: 0 label, 1 status, 2
        // percent, 3 detail.
        const QString cells[] = {targets[i].label, batchText("等待"), QStringLiteral("0%"),
                                 batchText("等待开始")};
        for (int c = 0; c < 4; ++c) targetTable->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
    targetTable->setUpdatesEnabled(true);
}

// An index outside the table is dropped and the percent is held to 0–100, so 130 shows as 100%.
// The detail text must be set before the tool tip is refreshed, because the tool tip is built from
// that cell.
void BatchCenterUpgradeDialog::updateTargetRow(int index, const QString &status, int percent, const QString &detail) {
    if (index < 0 || index >= targetTable->rowCount()) return;
    const int clamped = std::clamp(percent, 0, 100);
    targetTable->item(index, 1)->setText(status);
    targetTable->item(index, 3)->setText(detail);
    refreshDetailToolTip(index);
    setRowPercent(index, clamped);
}

// The Details column is cut to its width: its tool tip holds the whole text, then what the program underneath said.
void BatchCenterUpgradeDialog::refreshDetailToolTip(int index) {
    QTableWidgetItem *item = targetTable->item(index, 3);
    if (!item) return;
    // Without output for the row, the tool tip is the detail text alone; with it, a blank line
    // separates the two.
    const QString output = std::size_t(index) < rowOutputs.size() ? rowOutputs[std::size_t(index)] : QString();
    const QString whole = output.isEmpty() ? item->text() : item->text() + QStringLiteral("\n\n") + output;
    item->setToolTip(whole.isEmpty() ? QString() : rq6ui::plainToolTip(whole));
}

// Expects an index that is inside the table, which its callers check first. The current bar shows
// the integer mean of all rows: with rows at 100, 50 and 0 it stands at 50, with 100, 0 and 0 at
// 33.
void BatchCenterUpgradeDialog::setRowPercent(int index, int percent) {
    targetTable->item(index, 2)->setText(QStringLiteral("%1%").arg(percent));
    if (std::size_t(index) < rowPercents.size()) rowPercents[index] = percent;
    if (!rowPercents.empty()) {
        // The 0LL start value makes accumulate add in long long rather than int.
        const long long sum = std::accumulate(rowPercents.begin(), rowPercents.end(), 0LL);
        currentBar->setValue(static_cast<int>(sum / static_cast<long long>(rowPercents.size())));
    }
}

void BatchCenterUpgradeDialog::postRow(int index, const QString &status, int percent, const QString &detail) {
    postToGui(this, [this, index, status, percent, detail] { updateTargetRow(index, status, percent, detail); });
}

// The text is kept in rowOutputs as well as shown, so that a later updateTargetRow, which rebuilds
// the detail tool tip, doesn't lose it.
void BatchCenterUpgradeDialog::postRowToolTip(int index, const QString &text) {
    postToGui(this, [this, index, text] {
        if (index < 0 || index >= targetTable->rowCount()) return;
        if (std::size_t(index) < rowOutputs.size()) rowOutputs[std::size_t(index)] = text;
        for (int column = 0; column < targetTable->columnCount(); ++column)
            if (QTableWidgetItem *item = targetTable->item(index, column)) item->setToolTip(rq6ui::plainToolTip(text));
        // Must follow the loop, which has just given the detail cell the bare output; this puts
        // the full detail text back in front of it.
        refreshDetailToolTip(index);
    });
}

// Every run kind measures its progress alike: targets whose work is over, of all targets.
void BatchCenterUpgradeDialog::postTargetEnded(int index) {
    // The row goes to 100 whether its target succeeded, failed or was cancelled; status and detail
    // stay as they were. The index is checked here because setRowPercent doesn't check it.
    postToGui(this, [this, index] {
        if (index >= 0 && index < targetTable->rowCount()) setRowPercent(index, 100);
    });
}

void BatchCenterUpgradeDialog::postProgress(const QString &phase, const BatchCounts &counts, int total) {
    postToGui(this, [this, phase, counts, total] {
        // The shown count stays between 0 and the total, and a negative total counts as 0.
        const int value = std::clamp(counts.finished, 0, std::max(total, 0));
        // The maximum is at least 1 because a QProgressBar with the range 0 to 0 turns into a busy
        // indicator.
        overallBar->setRange(0, std::max(total, 1));
        overallBar->setValue(value);
        overallBar->setFormat(QStringLiteral("%1 / %2").arg(value).arg(total));
        statusValueLabel->setText(batchText("%1：已结束 %2 / %3").arg(phase).arg(value).arg(total));
        summaryLabel->setText(batchText("成功 %1 台，失败 %2 台，取消 %3 台")
                                  .arg(counts.success)
                                  .arg(counts.failed)
                                  .arg(counts.cancelled));
    });
}

// Blocks until the coordinator has returned. The joinable test covers the dialog that has not run
// anything yet and the thread that was already joined, where join would throw.
void BatchCenterUpgradeDialog::joinBatchThread() {
    if (batchThread.joinable()) batchThread.join();
}

// One worker per target at most, and at least one: with the spin box at 5, 12 targets get 5
// workers, 3 targets get 3, and none still gives 1. It reads a widget, so callers work it out
// before the coordinator starts.
int BatchCenterUpgradeDialog::workerCountFor(std::size_t targets) const {
    return std::max(1, std::min(static_cast<int>(targets), concurrencySpin->value()));
}

// Runs on the dialog's thread before launchCoordinator. The join at its start is also what lets
// launchCoordinator assign batchThread: assigning over a thread that is still joinable ends the
// program.
void BatchCenterUpgradeDialog::beginRun(BatchOperation kind, const std::vector<BatchTarget> &targets, bool clearLog) {
    // The previous coordinator has posted its finish already and is at most leaving.
    joinBatchThread();
    operation = kind;
    running.exchange(true);
    // Cleared before the coordinator exists; a cancel left over from the last run would otherwise
    // stop the new one at once.
    cancelRequested.exchange(false);
    closeWhenFinished = false;
    // The run's own texts take the summary from here on.
    previewOutdated = false;
    setInputsLocked(true);
    if (clearLog) logView->clear();
    resetTargetRows(targets);
    const int n = static_cast<int>(targets.size());
    overallBar->setRange(0, n);
    overallBar->setValue(0);
    overallBar->setFormat(QStringLiteral("0 / %1").arg(n));
    currentBar->setRange(0, 100);
    currentBar->setValue(0);
}

// Does not join the coordinator, which may still be returning after its last post. The next
// beginRun, or the closing of the window, does that.
void BatchCenterUpgradeDialog::endRun() {
    operation = BatchOperation::None;
    running.exchange(false);
    setInputsLocked(false);
    updateActionButtons();
}

// When the starter throws, the assignment never happens and batchThread stays empty, so later
// joins do nothing. endRun undoes the running flag and the locked inputs that beginRun set.
void BatchCenterUpgradeDialog::launchCoordinator(std::function<void()> body) {
    try {
        batchThread = threadStarter(std::move(body));
    } catch (const std::system_error &e) {
        // No coordinator, no run: back to idle with nothing half started.
        const QString reason = QString::fromLocal8Bit(e.what());
        logMessage(batchText("无法创建批量任务线程：%1").arg(reason));
        endRun();
        statusValueLabel->setText(batchText("批次未能启动"));
        summaryLabel->setText(batchText("无法创建批量任务线程"));
        prompts.warning(this, batchText("无法启动"), batchText("无法创建批量任务线程：%1").arg(reason));
    }
}

// The run executes on the coordinator and its result is copied into the closure for the dialog's
// thread. Queued calls are delivered in posting order, so row and progress updates posted before
// the run returned are shown before the finish step.
void BatchCenterUpgradeDialog::launchBatchRun(std::function<BatchRunResult()> run) {
    launchCoordinator([this, run = std::move(run)] {
        const BatchRunResult result = run();
        postToGui(this, [this, result] { finishBatchRun(result); });
    });
}

// An empty list is the sign of failure, and the parser's error text is then shown to the user. The
// caller's list is replaced in either case.
bool BatchCenterUpgradeDialog::readTargets(std::vector<BatchTarget> &targets) {
    QString error;
    targets = parseBatchTargets(&error);
    if (!targets.empty()) return true;
    prompts.warning(this, batchText("地址无效"), error);
    return false;
}

void BatchCenterUpgradeDialog::showFinalProgress(int total, int value) {
    overallBar->setRange(0, std::max(total, 1));
    overallBar->setValue(std::clamp(value, 0, std::max(total, 1)));
    overallBar->setFormat(QStringLiteral("%1 / %2").arg(value).arg(total));
}

void BatchCenterUpgradeDialog::finishBatchRun(const BatchRunResult &result) {
    endRun();
    // A cancelled run counts only the targets that were not cancelled: 10 targets with 4 cancelled
    // end at "6 / 10". A run that was not cancelled ends full.
    showFinalProgress(result.total, result.cancelled ? result.total - result.counts.cancelled : result.total);
    if (result.cancelled) {
        statusValueLabel->setText(batchText("批次已取消"));
        summaryLabel->setText(batchText("成功 %1 台，失败 %2 台，取消 %3 台")
                                  .arg(result.counts.success)
                                  .arg(result.counts.failed)
                                  .arg(result.counts.cancelled));
    } else {
        statusValueLabel->setText(batchText("批次已完成"));
        summaryLabel->setText(
            batchText("成功 %1 台，失败 %2 台").arg(result.counts.success).arg(result.counts.failed));
    }
    // A close was asked for during the run. endRun has already cleared the running flag, so
    // close() now takes the accepting path of closeEvent; with the flag still set, it would be
    // refused again.
    if (closeWhenFinished) {
        joinBatchThread();
        close();
    }
}

void BatchCenterUpgradeDialog::closeEvent(QCloseEvent *event) {
    if (running) {
        // Waiting here for calls in flight would freeze the window for up to their deadlines: ask the run to stop
        // and let its finish step close the window.
        requestCancel();
        closeWhenFinished = true;
        cancelButton->setEnabled(false);
        statusValueLabel->setText(batchText("正在停止…"));
        event->ignore();
        return;
    }
    // No run is active, but the last coordinator may not have been joined yet, and destroying a
    // joinable std::thread ends the program.
    joinBatchThread();
    QDialog::closeEvent(event);
}

// The files are loaded here to check and list them, but only their paths are kept;
// startProtocolUpload reads them again. A cancelled or invalid choice leaves the earlier one in
// place.
void BatchCenterUpgradeDialog::chooseProtocolRuleFiles() {
    const QStringList paths = prompts.openFiles(this, batchText("选择协议规则文件"),
                                                batchText("协议规则 JSON (*.json);;所有文件 (*)"));
    if (paths.isEmpty()) return;
    QString error;
    const auto files = loadProtocolRuleFiles(paths, &error);
    if (files.empty()) {
        prompts.warning(this, batchText("协议文件无效"), error);
        return;
    }
    protocolFiles = paths;
    QStringList entries;
    for (const auto &f : files)
        entries << QStringLiteral("%1  ·  %2\n%3").arg(f.fileName, fileSizeText(std::uint64_t(f.size)), f.path);
    protocolFilesView->setPlainText(entries.join(QStringLiteral("\n\n")));
    // Each entry spans two lines in the view, so its line breaks become spaces to keep the log
    // message on one line.
    logMessage(fillPlaceholders(batchCountedText("已选择 %n 份协议文件：%2", int(files.size())),
                                {joinedList(entries).replace(QLatin1Char('\n'), QLatin1Char(' '))}));
    updateActionButtons();
}

void BatchCenterUpgradeDialog::startProtocolUpload() {
    if (running) return;
    QString error;
    ProtocolUploadJob job;
    // Read again at the start, so the upload carries the files as they are now, and a file that
    // has become unreadable or invalid since it was chosen is reported before any device is
    // contacted.
    job.files = loadProtocolRuleFiles(protocolFiles, &error);
    if (job.files.empty()) {
        prompts.warning(this, batchText("协议文件无效"), error);
        return;
    }
    if (!readTargets(job.targets)) return;
    const QString question =
        batchCountedText("将向 %n 台中台上传 %2 份协议文件。同名文件会被覆盖并保留 .bak 备份；各设备、各文件独立校验，"
                         "失败不会阻止其它设备。是否继续？",
                         int(job.targets.size()))
            .arg(job.files.size());
    // Asked before beginRun, so declining leaves the rows, the log and the inputs untouched.
    if (!prompts.question(this, batchText("确认批量上传协议"), question)) return;
    beginRun(BatchOperation::ProtocolUpload, job.targets);
    statusValueLabel->setText(batchText("准备上传协议"));
    summaryLabel->setText(batchText("正在连接目标中台"));
    job.workerCount = workerCountFor(job.targets.size());
    // The job moves into the closure and lives as long as the run does, so everything in it must
    // be set before this line.
    launchBatchRun([this, job = std::move(job)] { return runProtocolUpload(*this, job, threadStarter); });
}

bool BatchCenterUpgradeDialog::checkCameraTemplate(const QString &text, std::string &paramJson, bool &reset) {
    QString error;
    if (parseCameraTemplate(text, paramJson, reset, error)) return true;
    prompts.warning(this, batchText("模板无效"), error);
    return false;
}

// A template that doesn't parse changes neither the check box nor the editor.
void BatchCenterUpgradeDialog::loadCameraTemplate(const QString &text) {
    bool reset = true;
    std::string paramJson;
    if (!checkCameraTemplate(text, paramJson, reset)) return;
    resetStreamCheck->setChecked(reset);
    cameraTemplateEdit->setPlainText(indentedCameraTemplate(paramJson));
}

void BatchCenterUpgradeDialog::importCameraTemplate() {
    const QString path = prompts.openFile(this, batchText("选择相机参数模板"), QStringLiteral("JSON (*.json)"));
    if (path.isEmpty()) return;
    QFile file(path);
    // The size is checked before readAll, so an oversized file is never read into memory.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxTemplateBytes) {
        prompts.warning(this, batchText("读取失败"), batchText("模板不可读或超过 3 MB"));
        return;
    }
    const QString text = QString::fromUtf8(file.readAll());
    bool reset = true;
    std::string paramJson;
    // Checked before it is added, so a file that doesn't parse never becomes an entry in the
    // preset list.
    if (!checkCameraTemplate(text, paramJson, reset)) return;
    // The entry that said there are no presets leaves once there is a template to choose.
    if (cameraPresetCombo->count() == 1 && !cameraPresetCombo->itemData(0).isValid()) cameraPresetCombo->removeItem(0);
    cameraPresetCombo->addItem(QFileInfo(path).fileName(), text);
    const int index = cameraPresetCombo->count() - 1;
    cameraPresetCombo->setItemData(index, path, Qt::ToolTipRole);
    // Adding to an empty combo box makes the new item current by itself, as happens when the
    // placeholder was just removed: the count goes from 1 to 0 to 1 and index 0 is current.
    // setCurrentIndex would then change nothing and send no signal, hence the direct load.
    if (cameraPresetCombo->currentIndex() == index)
        loadCameraTemplate(text); // the first item became current on its own, before its text was complete
    else
        cameraPresetCombo->setCurrentIndex(index);
}

// Only ever ticks the box. Text that doesn't ask for a reset leaves the user's choice alone.
void BatchCenterUpgradeDialog::onCameraTemplateEdited() {
    if (templateAsksForStreamReset(cameraTemplateEdit->toPlainText())) resetStreamCheck->setChecked(true);
}

void BatchCenterUpgradeDialog::startCameraParameterBatch() {
    if (running) return;
    CameraTemplateJob job;
    // The reset flag comes from the check box, not from the edited text.
    job.reset = resetStreamCheck->isChecked();
    // The editor shows the parameter object that is sent: read once, as it stands.
    QString error;
    if (!parseCameraParameterText(cameraTemplateEdit->toPlainText(), job.paramJson, error)) {
        prompts.warning(this, batchText("模板无效"), error);
        return;
    }
    if (!readTargets(job.targets)) return;
    beginRun(BatchOperation::CameraParameters, job.targets);
    // The widgets are read here, on the dialog's thread, and their values copied into the job,
    // since the coordinator must not touch them.
    job.cameraType = cameraTypeCombo->currentData().toInt();
    job.cameraId = cameraIdEdit->text().trimmed().toStdString();
    job.workerCount = workerCountFor(job.targets.size());
    launchBatchRun([this, job = std::move(job)] { return runCameraParameterBatch(*this, job, threadStarter); });
}

} // namespace rq6batch
