// The parameter page of the batch tool: scan and preview, apply with backup, rollback.
#include "batch/BatchCenterUpgradeDialog.h"
#include "app/i18n/Placeholders.h"
#include "batch/BatchText.h"

#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>

namespace rq6batch {
namespace {

// Limits only what the table shows. previewItems keeps every change of the scan, so applying also
// covers matches beyond the last visible row.
constexpr int kMaxPreviewRows = 10000;

} // namespace

// Fills the request only after both fields have passed; on false the request is untouched and the
// error holds the text for the user.
bool BatchCenterUpgradeDialog::readParameterReplacement(ParameterReplacement &request, QString &error) const {
    const QString key = keyCombo->currentText().trimmed();
    if (key.isEmpty()) {
        error = batchText("参数名不能为空");
        return false;
    }
    // Trimming serves this test alone. The parser below gets the text as typed, so blanks around a
    // value are its business.
    if (valueEdit->text().trimmed().isEmpty()) {
        error = batchText("替换值不能为空；如需空字符串，请明确输入 \"\"");
        return false;
    }
    request.key = key;
    parseReplacementValue(valueEdit->text(), request.value, request.valueText);
    request.algorithmType = algorithmCombo->currentData().toInt();
    return true;
}

void BatchCenterUpgradeDialog::startParameterScan() {
    if (running) return;
    ParameterReplacement request;
    QString error;
    if (!readParameterReplacement(request, error)) {
        prompts.warning(this, batchText("无法扫描"), error);
        return;
    }
    // Input and targets are both checked before anything is cleared, so a refused start leaves the
    // earlier preview as it was.
    std::vector<BatchTarget> targets;
    if (!readTargets(targets)) return;
    previewItems.clear();
    previewTable->setRowCount(0);
    beginRun(BatchOperation::ParameterScan, targets);
    statusValueLabel->setText(batchText("准备扫描"));
    summaryLabel->setText(batchText("正在枚举中台和虚拟相机"));
    const int workers = workerCountFor(targets.size());
    // The lambda carries its own copies of the targets, the request and the deadlines, so the run
    // does not depend on later edits in the dialog. It still uses the dialog through this, which
    // therefore has to outlive the run.
    launchCoordinator([this, targets = std::move(targets), request, workers, d = deadlines] {
        ParameterScanResult result = runParameterScan(*this, targets, request, workers, d, threadStarter);
        // Qt widgets may only be touched from the GUI thread, so the result is handed over here
        // and the dialog's state changes in finishParameterScan.
        postToGui(this, [this, result = std::move(result)] { finishParameterScan(result); });
    });
}

void BatchCenterUpgradeDialog::finishParameterScan(const ParameterScanResult &result) {
    operation = BatchOperation::None;
    // The run is marked as over before the controls are unlocked and before the close() at the
    // end.
    running.exchange(false);
    if (result.cancelled) {
        // A cancelled scan offers nothing to apply: with no items, confirmParameterApply returns
        // at once, so a partial result cannot be sent out.
        previewItems.clear();
    } else {
        previewItems = result.changes;
        // The request is kept together with its items because the input fields can be edited after
        // the scan. The question, the backup and the deploy all use this copy.
        lastScanRequest = result.request;
        previewScanned = true;
        scanHadFailures = result.counts.failed > 0;
    }
    fillParameterPreviewTable(previewItems);
    setInputsLocked(false);
    updateActionButtons();
    // Cancelled targets do not count as done: 10 targets with 3 cancelled show 7 of 10.
    showFinalProgress(result.total, result.total - result.counts.cancelled);
    statusValueLabel->setText(result.cancelled ? batchText("参数扫描已取消") : batchText("参数扫描已完成"));
    if (result.cancelled) {
        summaryLabel->setText(batchText("未生成可下发预览"));
    } else {
        QString tail;
        // With 12000 matches the table stops at 10000 rows, and the summary adds "10000 / 12000"
        // so the cut is visible.
        if (previewTable->rowCount() < result.totalMatches)
            tail = batchText("；表格显示 %1 / %2 行").arg(previewTable->rowCount()).arg(result.totalMatches);
        summaryLabel->setText(batchText("%1 台中台扫描完成，%2 台异常；%3%4")
                                  .arg(result.counts.success)
                                  .arg(result.counts.failed)
                                  .arg(scanCountsText(result.documentsRead, int(result.changes.size()),
                                                      result.totalMatches))
                                  .arg(tail));
    }
    if (closeWhenFinished) close();
}

void BatchCenterUpgradeDialog::fillParameterPreviewTable(const std::vector<ParameterChange> &items) {
    // Rows are counted first so that the table is sized once. At 9990 rows, an item with 50
    // matches brings the count to the limit of 10000 and ends the counting.
    int rows = 0;
    for (const auto &item : items) {
        rows = std::min(kMaxPreviewRows, rows + static_cast<int>(item.matches.size()));
        if (rows == kMaxPreviewRows) break;
    }
    // Painting is held back while the cells are filled. Any return added before updates are
    // switched on again would leave the table frozen.
    previewTable->setUpdatesEnabled(false);
    previewTable->clearContents();
    previewTable->setRowCount(rows);
    int r = 0;
    for (const auto &item : items) {
        for (const auto &match : item.matches) {
            // Leaves only the inner loop; the items that follow stop here at their first match, so
            // no row past the counted ones is written.
            if (r >= rows) break;
            auto *camera = new QTableWidgetItem(item.virtualCameraName);
            camera->setToolTip(QStringLiteral("%1\nID: %2").arg(item.virtualCameraName, item.virtualCameraId));
            // setItem hands the cell to the table, which deletes it later, so nothing here frees
            // the items.
            previewTable->setItem(r, 0, new QTableWidgetItem(item.centerLabel));
            previewTable->setItem(r, 1, camera);
            previewTable->setItem(r, 2, new QTableWidgetItem(batchAlgorithmLabel(item.algorithmType)));
            const QString cells[] = {match.pointer, match.oldValue, match.newValue};
            // Pointer, old value and new value go to columns 3 to 5, each with its full text as a
            // tooltip for when the column is too narrow.
            for (int c = 0; c < 3; ++c) {
                auto *cell = new QTableWidgetItem(cells[c]);
                cell->setToolTip(cells[c]);
                previewTable->setItem(r, 3 + c, cell);
            }
            ++r;
        }
    }
    previewTable->setUpdatesEnabled(true);
}

void BatchCenterUpgradeDialog::confirmParameterApply() {
    if (running || previewItems.empty()) return;
    QSet<QString> centers;
    QSet<QString> groups;
    int matches = 0;
    // The sets count distinct centers and cameras. Two algorithm items for A/cam1 and one for
    // B/cam1 make 2 centers, 2 cameras and 3 JSON documents; the center in the key keeps cameras
    // of the same name apart.
    for (const auto &item : previewItems) {
        centers.insert(item.centerLabel);
        groups.insert(QStringLiteral("%1/%2").arg(item.centerLabel, item.virtualCameraName));
        matches += item.matchCount;
    }
    QString notes;
    if (scanHadFailures)
        notes += batchText("\n\n注意：扫描时有设备或参数读取失败；本次只会下发预览中成功读取的项目。");
    if (!rollbackItems.empty())
        notes += batchText("\n\n当前还有上一批次的一键回滚记录；新批次一旦有项目写入，一键回滚将切换到新批次，"
                           "旧批次仍可使用本地备份人工恢复。");
    // All values go in with one call. With chained arg() calls, a key or value that itself
    // contains something like %3 would be filled in by a later argument.
    const QString question = fillPlaceholders(
        batchText("将把参数“%1”替换为 %2。\n涉及 %3 台中台、%4 个虚拟相机、%5 个算法 JSON，共 %6 处。%7\n\n"
                  "下发前会保存本地备份，是否继续？"),
        {lastScanRequest.key, lastScanRequest.valueText, QString::number(centers.size()),
         QString::number(groups.size()), QString::number(previewItems.size()), QString::number(matches), notes});
    if (!prompts.question(this, batchText("确认批量参数下发"), question)) return;
    QString error;
    // The backup is made after the user agrees and before the deploy starts. An empty path means
    // it failed, and then nothing is sent.
    const QString path = writeParameterBackup(previewItems, lastScanRequest, backupBaseFolder(), error);
    if (path.isEmpty()) {
        prompts.critical(this, batchText("无法下发"),
                         batchText("参数备份失败，为避免无法恢复，本次未下发：%1").arg(error));
        return;
    }
    logMessage(batchText("参数原值已备份：%1").arg(QDir::toNativeSeparators(path)));
    std::vector<ParameterChange> items;
    std::vector<BatchTarget> targets;
    splitChangesByCenter(previewItems, items, targets);
    startParameterDeploy(ParameterDeployMode::Apply, std::move(items), std::move(targets), lastScanRequest);
}

void BatchCenterUpgradeDialog::confirmParameterRollback() {
    if (running || rollbackItems.empty()) return;
    const QString question =
        batchText("将尝试把本次成功下发的 %1 个算法参数 JSON 恢复为下发前的完整内容。\n"
                  "回滚前同样会检查当前内容仍是本工具刚下发的版本；有并发改动的项目会跳过。是否继续？")
            .arg(rollbackItems.size());
    if (!prompts.question(this, batchText("确认回滚参数"), question)) return;
    // The rollback record is passed as copies and stays in place during the run;
    // finishParameterDeploy replaces it with what is left.
    startParameterDeploy(ParameterDeployMode::Rollback, rollbackItems, rollbackTargets, lastApplyRequest);
}

void BatchCenterUpgradeDialog::startParameterDeploy(ParameterDeployMode mode, std::vector<ParameterChange> items,
                                                    std::vector<BatchTarget> targets, ParameterReplacement request) {
    const bool apply = mode == ParameterDeployMode::Apply;
    // Unlike the other runs, the log and the preview table stay: they explain what is being written.
    beginRun(apply ? BatchOperation::ParameterApply : BatchOperation::ParameterRollback, targets, false);
    statusValueLabel->setText(apply ? batchText("准备下发参数") : batchText("准备回滚参数"));
    summaryLabel->setText(apply ? batchText("已创建备份，正在检查参数是否变化")
                                : batchText("正在检查当前参数是否仍为本次下发版本"));
    // Must be worked out before the next statement, which moves targets into the lambda and leaves
    // this vector without its contents.
    const int workers = workerCountFor(targets.size());
    launchCoordinator([this, mode, items = std::move(items), targets = std::move(targets), request = std::move(request),
                       workers, d = deadlines] {
        ParameterDeployResult result =
            runParameterDeploy(*this, items, targets, request, workers, mode, d, threadStarter);
        postToGui(this, [this, result = std::move(result)] { finishParameterDeploy(result); });
    });
}

void BatchCenterUpgradeDialog::finishParameterDeploy(const ParameterDeployResult &result) {
    const bool apply = result.mode == ParameterDeployMode::Apply;
    operation = BatchOperation::None;
    running.exchange(false);
    if (!apply) {
        // Whatever was not restored stays on record, so the rollback can be started again for the
        // rest; once nothing remains, confirmParameterRollback returns at once.
        rollbackItems = result.remaining;
    } else {
        // An apply that wrote nothing keeps the previous batch's rollback record. One that wrote
        // something replaces items, targets and request together, because a rollback needs all
        // three from the same batch.
        if (!result.results.empty()) {
            rollbackItems = result.results;
            rollbackTargets = result.targets;
            lastApplyRequest = result.request;
        }
        // Cleared after every apply, even a cancelled one, since the old values in the preview may
        // no longer be what the centers hold. Another apply needs a new scan.
        previewItems.clear();
    }
    setInputsLocked(false);
    updateActionButtons();
    showFinalProgress(result.total, result.total - result.counts.cancelled);
    statusValueLabel->setText(
        apply ? (result.cancelled ? batchText("参数下发已取消") : batchText("参数下发已结束"))
              : (result.cancelled ? batchText("参数回滚已取消") : batchText("参数回滚已结束")));
    // The last number is read from rollbackItems, so this has to follow the update above.
    summaryLabel->setText((apply ? batchText("成功 %1 台，失败 %2 台，取消 %3 台；可回滚 %4 个 JSON")
                                 : batchText("成功 %1 台，失败 %2 台，取消 %3 台；仍待回滚 %4 个 JSON"))
                              .arg(result.counts.success)
                              .arg(result.counts.failed)
                              .arg(result.counts.cancelled)
                              .arg(rollbackItems.size()));
    if (closeWhenFinished) close();
}

} // namespace rq6batch
