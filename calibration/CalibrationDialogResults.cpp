// The formal calibration and its result, the finishing gate, the quick alignment and the live verification.
#include "calibration/Rq6MultiCameraCalibrationDialog.h"

#include "calibration/CalibrationDataSet.h"
#include "calibration/CalibrationDialogWidgets.h"
#include "calibration/CalibrationQuestions.h"
#include "calibration/CalibrationResultRules.h"

#include "app/SavedFiles.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>

#include <cmath>

namespace rq6ui {

using calibui::setRole;
using calibui::filled;
using calibui::tr8;

namespace {

// Each caller checks that its list has entries before building a message from it, so a banner or
// question does not end in an empty list of cameras.
QString labelsOf(const std::vector<int> &indices) {
    QStringList labels;
    for (int index : indices) labels << cameraLabel(index);
    return joinedList(labels);
}

// Walks the table's columns rather than the cells: a short list is padded with dashes and surplus
// cells are dropped. The row must already exist, so callers set the row count first. The table
// takes ownership of each new item and deletes the one it replaces.
void setRow(QTableWidget *table, int row, const QStringList &cells) {
    for (int c = 0; c < table->columnCount(); ++c) {
        auto *item = new QTableWidgetItem(c < cells.size() ? cells[c] : QStringLiteral("—"));
        // A long note may be wider than the room left for the last column: it stays whole in the tool tip.
        item->setToolTip(item->text());
        table->setItem(row, c, item);
    }
}

// Gives six cells whatever the input, three translations and then three angles, so the columns
// after them stay aligned. An unusable or non-finite matrix becomes six dashes instead of zeros
// that could pass for a real pose.
QStringList poseCells(const CalibrationMatrix &m, bool usableMatrix) {
    QStringList cells;
    const bool finite = usableMatrix && allFinite(m);
    // In a row-major 4x4 matrix the last column of row r sits at r * 4 + 3, so the translation of
    // rows 0, 1 and 2 is at 3, 7 and 11.
    for (int i : {3, 7, 11}) cells << (finite ? QString::number(double(m[std::size_t(i)]), 'f', 2) : QStringLiteral("—"));
    double rx = 0, ry = 0, rz = 0;
    if (finite) eulerZyxDegrees(m, rx, ry, rz);
    // When the matrix was rejected the angles still hold their initial zeros, so the flag is
    // tested before the value. The separate finite test covers an angle that fails to come out of
    // a finite matrix.
    for (double a : {rx, ry, rz})
        cells << (finite && std::isfinite(a) ? QString::number(a, 'f', 3) : QStringLiteral("—"));
    return cells;
}

// Reads through t(r, c), so Eigen's storage order does not matter here. The element at row 1,
// column 3 lands at 1 * 4 + 3 = 7, where poseCells looks for the second translation.
CalibrationMatrix rowMajor(const Eigen::Matrix4f &t) {
    CalibrationMatrix m{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m[std::size_t(r * 4 + c)] = t(r, c);
    return m;
}

} // namespace

// ---- formal calibration ----

void Rq6MultiCameraCalibrationDialog::startCalibration() {
    // The checks go from cheap to specific, and each one returns before any state changes. A
    // refused start therefore leaves the previous result, its table and its preview as they were.
    if (busy) return;
    const QString root = workDirectory();
    if (root.isEmpty() || !QFileInfo(root).isDir()) {
        setStatusBanner(tr8("请先初始化包含姿态目录的工作目录。"), QStringLiteral("bannerWarn"));
        return;
    }
    const std::vector<int> indices = cameraIndices();
    if (indices.size() < 2) {
        setStatusBanner(tr8("当前相机组至少需要两台相机。"), QStringLiteral("bannerWarn"));
        return;
    }
    std::vector<int> unseen;
    // One usable pose per camera is the minimum to start. All cameras below it are collected
    // first, so that a single banner names them together.
    for (int index : indices)
        if (usablePoseCount(index) < 1) unseen.push_back(index);
    if (!unseen.empty()) {
        setStatusBanner(filled("以下相机尚未识别到标定板：%1。", {labelsOf(unseen)}), QStringLiteral("bannerWarn"));
        return;
    }
    QJsonParseError error{};
    // Parsed here only to reject bad text before the old result is dropped; the document itself is
    // not passed on, and the task gets its parameters from libraryParams().
    const QJsonDocument doc = QJsonDocument::fromJson(detectionParamsText().toUtf8(), &error);
    if (doc.isNull() || !doc.isObject()) {
        // Valid JSON that is not an object, such as an array, leaves no parse error to report, so
        // that case needs its own wording.
        setStatusBanner(filled("参数 JSON 无效: %1", {doc.isNull() ? error.errorString() : tr8("不是 JSON 对象")}),
                        QStringLiteral("bannerErr"));
        return;
    }
    // The old result goes before the task starts, so an ignored run cannot leave it looking
    // current. Flags and matrices are cleared ahead of the refresh because the table reads both:
    // it then has no rows and the error labels show dashes.
    hasFormalResult = false;
    formalMatricesShown = false;
    resultMatrices.clear();
    refreshResultTable();
    rebuildMergedPreview(true);
    setBusyState(true, tr8("正在运行 Trivance 正式标定，检测和全局优化可能需要一些时间…"));
    setStatusBanner(tr8("正在标定，窗口仍可响应取消/关闭以外的操作将暂时锁定。"), QStringLiteral("bannerMuted"));
    // The data generation travels with the task so that onCalibrationFinished can tell whether the
    // data changed meanwhile. The dialog stays busy until that handler releases it.
    runCalibrationTask(root, libraryParams(), QDir(root).filePath(QStringLiteral("merged_cloud.pcd")), cameraFolderList(),
                       dataGeneration);
}

void Rq6MultiCameraCalibrationDialog::onCalibrationFinished(const QString &rootDir, std::uint64_t generation,
                                                            trivance::CalibrationResult result) {
    // A run started at generation 4 that ends at generation 5 describes data that has since
    // changed. It is dropped before anything is stored or written, but the busy state must still
    // be released or the dialog would stay locked.
    if (generation != dataGeneration) {
        setBusyState(false, QString());
        setStatusBanner(tr8("数据已变化，本次标定结果已忽略。"), QStringLiteral("bannerWarn"));
        return;
    }
    calibrationResult = std::move(result);
    // Set for a failed result as well: it says that a run delivered a result, not that the result
    // passed. Code that needs a pass must also ask the verdict or the finishing gate.
    hasFormalResult = true;
    formalMatricesShown = true;
    resultMatrices.clear();
    // Only calibrated cameras that this dialog knows and whose matrix is finite get an entry. The
    // others remain in calibrationResult and keep their row in the table, so the map can be
    // smaller than the camera list.
    for (const auto &camera : calibrationResult.cameras) {
        if (!camera.calibrated) continue;
        const int index = cameraIndexForFolder(QString::fromStdString(camera.camera));
        if (index < 0) continue;
        // Eigen keeps the matrix column by column; the dialog's matrices are row by row.
        const CalibrationMatrix m = rowMajor(camera.T_cam_to_ref);
        if (allFinite(m)) resultMatrices[index] = m;
    }
    // A partial result counts as good here: it is saved and announced as finished, though with a
    // warning. Any other status takes the failure path at the end.
    const bool good = calibrationResult.status == "success" || calibrationResult.status == "partial";
    QString writeError;
    // A failed run does not touch result.json, so a file from an earlier run survives it. A write
    // error does not discard the result in memory; its reason is added to the banner, which then
    // turns into a warning.
    if (good) {
        SaveFailure failure;
        if (!saveFileWhole(QDir(rootDir).filePath(QStringLiteral("result.json")),
                           QByteArray::fromStdString(calibrationResult.toJson()), &failure))
            writeError = failure.reason;
    }
    // Tables, preview and busy state are brought up to date before any message box is raised, so
    // what stands behind the box already matches the new result.
    refreshResultTable();
    refreshEdgeTable();
    refreshPoseTable();
    rebuildMergedPreview(true);
    setBusyState(false, QString());
    const QStringList lines = uncalibratedCameraLines(calibrationResult, [this](const std::string &name) {
        return cameraIndexForFolder(QString::fromStdString(name));
    });
    if (good) {
        const bool partial = calibrationResult.status == "partial";
        if (partial && !lines.isEmpty())
            calibrationQuestions().warning(
                this, tr8("部分相机标定成功"),
                filled("共视图不完整，仅部分相机标定成功。\n以下相机未标定成功：\n%1", {lines.join(QLatin1Char('\n'))}));
        // The count comes from resultMatrices, so a camera reported as calibrated but left out
        // above for an unknown folder or a non-finite matrix is not counted.
        QString text = filled("正式标定完成：%1，参考相机 %2，%3 路结果已写入预览。%4",
                              {partial ? tr8("部分成功") : tr8("成功"),
                               QString::fromStdString(calibrationResult.ref_camera),
                               QString::number(resultMatrices.size()),
                               partial ? tr8("请在覆盖检查中补齐未连通相机") : QString()});
        if (!writeError.isEmpty()) text += QLatin1Char('\n') + filled("result.json 写入失败：%1", {writeError});
        setStatusBanner(text, partial || !writeError.isEmpty() ? QStringLiteral("bannerWarn") : QStringLiteral("bannerOk"));
        if (resultTabs) resultTabs->setCurrentIndex(0);
        return;
    }
    const QString code = QString::number(calibrationResult.error_code);
    const QString message = localizeBackendError(QString::fromStdString(calibrationResult.error_msg), Awaited::Nothing);
    // Without a line for any single camera, the top-level code and message fill the box, so it
    // does not end in an empty list.
    const QString detail = lines.isEmpty() ? filled("顶层错误码 %1：%2", {code, message}) : lines.join(QLatin1Char('\n'));
    calibrationQuestions().critical(this, tr8("多相机标定失败"),
                                    filled("正式标定失败（错误码 %1）。\n以下相机未标定成功：\n%2", {code, detail}));
    setStatusBanner(filled("正式标定失败（错误码 %1）: %2", {code, message}), QStringLiteral("bannerErr"));
}

// Rows come from one of two sources: the formal result, with a row for each camera it reports,
// calibrated or not, or else resultMatrices, with a row for each matrix. The summary labels follow
// the same flag. They are used without a check of their own, so they must exist whenever the table
// does.
void Rq6MultiCameraCalibrationDialog::refreshResultTable() {
    if (!resultTable) return;
    if (formalMatricesShown) {
        const auto &cams = calibrationResult.cameras;
        resultTable->setRowCount(int(cams.size()));
        for (int row = 0; row < int(cams.size()); ++row) {
            const auto &c = cams[std::size_t(row)];
            const QString name = QString::fromStdString(c.camera);
            const int index = cameraIndexForFolder(name);
            QStringList cells;
            cells << (index >= 0 ? QStringLiteral("%1 · %2").arg(cameraLabel(index), cameraFolderName(index)) : name);
            // The order decides the text: calibrated wins over any error code, 206 has its own
            // wording, other non-zero codes are shown as numbers, and zero means simply not
            // calibrated.
            cells << (c.calibrated ? (c.is_ref ? tr8("参考") : tr8("已标定"))
                      : c.error_code == 206 ? tr8("未连通")
                      : c.error_code != 0   ? filled("错误 %1", {QString::number(c.error_code)})
                                            : tr8("未标定"));
            cells << poseCells(rowMajor(c.T_cam_to_ref), c.calibrated);
            cells << errorText(c.edge_error_mm) << errorText(c.worst_edge_error_mm)
                  << (c.worst_edge_peer.empty() ? QStringLiteral("—") : QString::fromStdString(c.worst_edge_peer))
                  << (c.path.empty() ? QStringLiteral("—") : QString::fromStdString(c.path));
            setRow(resultTable, row, cells);
        }
    } else {
        resultTable->setRowCount(int(resultMatrices.size()));
        int row = 0;
        for (const auto &[index, m] : resultMatrices) {
            QStringList cells;
            cells << QStringLiteral("%1 · %2").arg(cameraLabel(index), cameraFolderName(index)) << tr8("快速预览");
            // Both branches must build the same 12 cells: name, state, six for the pose and four
            // more. Here three dashes stand in for the edge errors and the peer, and the ICP note
            // falls into the column that holds the path in a formal row.
            cells << poseCells(m, true) << QStringLiteral("—") << QStringLiteral("—") << QStringLiteral("—")
                  << tr8("当前帧 ICP");
            setRow(resultTable, row++, cells);
        }
    }
    // A negative value means that there is nothing to show, which is why -1 is passed when no
    // formal result is displayed. NaN fails the comparison too and gives a dash, while 0 is a real
    // value and reads 0.00 mm.
    const auto millimetres = [](float value) {
        return value >= 0.0f ? QStringLiteral("%1 mm").arg(double(value), 0, 'f', 2) : QStringLiteral("—");
    };
    maxErrorLabel->setText(millimetres(formalMatricesShown ? maxCalibrationError(calibrationResult) : -1.0f));
    poseErrorLabel->setText(millimetres(formalMatricesShown ? maxPoseResidual(calibrationResult) : -1.0f));
    const PassVerdict verdict = passVerdictFor(formalMatricesShown, calibrationResult, resultMatrices, cameraIndices());
    passLabel->setText(verdict.text.text());
    // The verdict itself first, so that the tool tip holds everything the label shows, then the rule behind it.
    passLabel->setToolTip(verdict.text.text() + QLatin1Char('\n') + tr8(calibui::kPassRuleToolTip));
    passLabel->setStyleSheet(verdict.styleSheet);
    setRole(passLabel, verdict.role);
    mergedViewLabel->setText(resultMatrices.empty() ? QStringLiteral("—")
                             : formalMatricesShown  ? tr8("已生成")
                                                    : tr8("预览可用"));
    setRole(mergedViewLabel, resultMatrices.empty() ? QStringLiteral("faint") : QStringLiteral("accent"));
    refreshIntegrationStatus();
}

// ---- finishing ----

void Rq6MultiCameraCalibrationDialog::onCalibrateClicked() {
    // One button has two meanings. It finishes only outside advanced mode, with a formal result
    // that passes in full and has matrices; in every other case it starts a new calibration. In
    // advanced mode it therefore recalibrates even after a full pass.
    const FinishGate gate = finishGateFor(formalMatricesShown, calibrationResult, resultMatrices, cameraIndices());
    if (advancedMode || !hasFormalResult || resultMatrices.empty() || !gate.fullPass) {
        startCalibration();
        return;
    }
    finishCalibration();
}

void Rq6MultiCameraCalibrationDialog::finishCalibration() {
    if (resultMatrices.empty() || !resultApplier) return;
    // Nothing below a passing full formal result leaves in one click: a partial or failed result, an error of 20 mm
    // or more, or a quick preview would move the cameras of a working cell.
    const FinishGate gate = finishGateFor(formalMatricesShown, calibrationResult, resultMatrices, cameraIndices());
    if (!gate.fullPass) {
        // Outside advanced mode a result below a full pass is refused without a message. Advanced
        // mode may override the gate, but only through the question below.
        if (!advancedMode) return;
        // Name what would be handed back: the formal result by its verdict, else where the matrices came from.
        const QString verdict = formalMatricesShown
                                    ? passVerdictFor(true, calibrationResult, resultMatrices, cameraIndices()).text.text()
                                : currentExtrinsicsShown ? tr8("已加载的现有外参，未经本次标定")
                                                         : tr8("快速预览");
        // Every camera may have a matrix and the result still fail (an error too large): then no camera is named.
        const QString question =
            gate.camerasWithoutMatrix.empty()
                ? filled("当前结果未通过验收（%1）。\n仍要回填并下发吗？", {verdict})
                : filled("当前结果未通过验收（%1）；没有外参的相机：%2。\n仍要回填并下发吗？",
                         {verdict, labelsOf(gate.camerasWithoutMatrix)});
        // Declining leaves the dialog open with nothing handed over, so the user can still
        // calibrate again.
        if (!calibrationQuestions().confirm(this, tr8("完成"), question)) return;
    }
    // The matrices are handed over before accept() closes the dialog.
    resultApplier(resultMatrices);
    accept();
}

// ---- quick alignment ----

void Rq6MultiCameraCalibrationDialog::runQuickAlignment() {
    // Unlike the formal calibration, this runs to its end inside the call: the runner fills a
    // local map, and the displayed matrices are replaced only after every check has passed. A
    // failure therefore leaves the earlier result on screen.
    if (busy || !quickAlignRunner) return;
    pullLatestClouds();
    const CloudMap clouds = currentClouds();
    if (clouds.size() < 2) {
        setStatusBanner(tr8("当前相机组至少需要两路有效且非空的点云才能运行快速对齐预览。"), QStringLiteral("bannerWarn"));
        return;
    }
    // Two clouds are not enough for a larger group: with cameras 0, 1 and 2 and clouds from 0 and
    // 2, the count above passes but camera 1 is named here.
    std::vector<int> missing;
    for (int index : cameraIndices())
        if (!clouds.count(index)) missing.push_back(index);
    if (!missing.empty()) {
        setStatusBanner(filled("当前相机组缺少点云：%1", {labelsOf(missing)}), QStringLiteral("bannerWarn"));
        return;
    }
    // An invalid QVariant would convert to 0, which may be a real camera index. Using -1 instead
    // makes an empty selection end at the warning below.
    const int reference = referenceCombo->currentData().isValid() ? referenceCombo->currentData().toInt() : -1;
    if (!clouds.count(reference)) {
        setStatusBanner(tr8("基准相机尚未收到深度点云。"), QStringLiteral("bannerWarn"));
        return;
    }
    setBusyState(true, tr8("正在计算当前帧快速对齐…"));
    CalibrationMatrixMap matrices;
    QString message;
    bool ok = false;
    // An exception is treated like an ordinary failure, so that the busy state is released below
    // and nothing is thrown into Qt's event handling.
    try {
        ok = quickAlignRunner(clouds, reference, matrices, message);
    } catch (...) {
        ok = false;
    }
    setBusyState(false, QString());
    if (!ok) {
        setStatusBanner(message.isEmpty() ? tr8("快速对齐算法执行失败。") : message, QStringLiteral("bannerErr"));
        return;
    }
    // One unknown index or non-finite matrix rejects the whole set; a mix of accepted and missing
    // cameras would give a misleading merged preview.
    for (const auto &[index, m] : matrices)
        if (!clouds.count(index) || !allFinite(m)) {
            setStatusBanner(tr8("快速对齐结果包含未知索引或非有限矩阵，已拒绝应用。"), QStringLiteral("bannerErr"));
            return;
        }
    // The reference camera defines the common frame, so its own transform is the identity. A
    // runner that leaves it out would otherwise cost it its place in the table and the preview.
    if (!matrices.count(reference)) matrices[reference] = identityCalibrationMatrix();
    resultMatrices = std::move(matrices);
    // Only the display switches to the preview. hasFormalResult and calibrationResult stay, so
    // live verification can still use an earlier formal run, while the verdict and the finishing
    // gate now see a preview.
    formalMatricesShown = false;
    currentExtrinsicsShown = false;
    setStatusBanner(tr8("快速对齐完成。已按当前帧矩阵更新分色合并预览；正式结果请使用姿态数据标定。"), QStringLiteral("bannerOk"));
    refreshResultTable();
    rebuildMergedPreview(true);
}

// ---- live verification ----

void Rq6MultiCameraCalibrationDialog::startLiveVerification() {
    // Checks the formal extrinsics against fresh clouds. The matrices are taken from
    // calibrationResult, not from resultMatrices, so a quick preview shown in the meantime does
    // not change what is verified.
    if (busy) return;
    if (!hasFormalResult || resultMatrices.empty()) {
        setStatusBanner(tr8("请先运行正式标定，再用当前实时点云进行现场验证。"), QStringLiteral("bannerWarn"));
        return;
    }
    pullLatestClouds();
    const std::vector<int> indices = cameraIndices();
    const CloudMap clouds = currentClouds();
    if (indices.size() < 2) {
        setStatusBanner(tr8("现场验证至少需要两路当前点云。"), QStringLiteral("bannerWarn"));
        return;
    }
    std::vector<int> missing;
    for (int index : indices)
        if (!clouds.count(index)) missing.push_back(index);
    if (!missing.empty()) {
        setStatusBanner(filled("当前相机组缺少点云：%1", {labelsOf(missing)}), QStringLiteral("bannerWarn"));
        return;
    }
    // Clouds and matrices are both keyed by the camera's folder name, which lets them be paired;
    // dialog indices mean nothing to the library's result.
    trivance::VerifyCloudMap cloudMap;
    for (const auto &[index, cloud] : clouds) cloudMap[cameraFolderName(index).toStdString()] = cloud;
    trivance::VerifyExtrinsicMap matrices;
    for (const auto &c : calibrationResult.cameras)
        if (c.calibrated) matrices[c.camera] = c.T_cam_to_ref;
    // After a partial calibration some cameras of the group may have no formal matrix. One such
    // camera stops the whole verification and is named, instead of being left out silently.
    std::vector<int> unverifiable;
    for (int index : indices)
        if (!matrices.count(cameraFolderName(index).toStdString())) unverifiable.push_back(index);
    if (!unverifiable.empty()) {
        setStatusBanner(filled("当前相机组缺少可验证外参：%1", {labelsOf(unverifiable)}), QStringLiteral("bannerWarn"));
        return;
    }
    setBusyState(true, tr8("正在用当前点云验证标定后的圆心对齐误差…"));
    // Both maps are moved into the task and must not be used afterwards. The busy state set above
    // lasts until onVerificationFinished clears it.
    runVerificationTask(std::move(cloudMap), std::move(matrices), libraryParams());
}

// The report is stored and shown even when it failed, so the table matches the banner. A
// successful report still earns only a warning with fewer than two detections, because a pairwise
// error needs two cameras that see the board.
void Rq6MultiCameraCalibrationDialog::onVerificationFinished(trivance::VerifyReport report) {
    verifyReport = std::move(report);
    refreshVerificationTable();
    setBusyState(false, QString());
    // Tabs count from zero, so this is the fourth one; changing the tab order means changing this
    // index as well.
    if (resultTabs) resultTabs->setCurrentIndex(3);
    if (!verifyReport.ok)
        setStatusBanner(filled("现场验证失败: %1",
                               {localizeBackendError(QString::fromStdString(verifyReport.error), Awaited::Nothing)}),
                        QStringLiteral("bannerErr"));
    else if (verifyReport.detected_count > 1)
        setStatusBanner(filled("现场验证完成：%1 路相机检出，已生成 %2 条两两误差。",
                               {QString::number(verifyReport.detected_count), QString::number(verifyReport.pairs.size())}),
                        QStringLiteral("bannerOk"));
    else
        setStatusBanner(translatePlural(QStringLiteral("现场验证完成，但只有 %n 路相机检出标定板。"),
                                        int(verifyReport.detected_count)),
                        QStringLiteral("bannerWarn"));
}

// Camera rows come first and pair rows follow, with one running row number across both loops.
// Three cameras and three pairs need six rows, all created up front because setRow only fills
// existing ones. The third column holds a distance for pairs and a dash for cameras.
void Rq6MultiCameraCalibrationDialog::refreshVerificationTable() {
    if (!verifyTable) return;
    verifyTable->setRowCount(int(verifyReport.cameras.size() + verifyReport.pairs.size()));
    int row = 0;
    for (const auto &c : verifyReport.cameras)
        setRow(verifyTable, row++,
               {QString::fromStdString(c.camera), c.detected ? tr8("已检出") : tr8("未检出"), QStringLiteral("—"),
                c.msg.empty() ? tr8("标定板检测")
                              : localizeBackendError(QString::fromStdString(c.msg), Awaited::Nothing)});
    for (const auto &p : verifyReport.pairs)
        setRow(verifyTable, row++,
               {QString::fromStdString(p.cam_a) + QStringLiteral(" ↔ ") + QString::fromStdString(p.cam_b),
                tr8("对齐误差"), errorText(p.board_dist_mm), tr8("当前帧圆心变换到参考系后的平均距离")});
}

} // namespace rq6ui
