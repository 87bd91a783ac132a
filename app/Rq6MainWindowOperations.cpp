// Operations of the window that later parts of the program provide. The frame already connects every control to
// its operation; until an operation is filled in here, its control does nothing.
#include "app/Rq6MainWindow.h"

#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QPlainTextEdit>

namespace rq6ui {

void Rq6MainWindow::copyRunLogToClipboard() {
    QGuiApplication::clipboard()->setText(form->logView->toPlainText());
    appendLog(LanguageManager::translate(QStringLiteral("[INFO] 运行日志已复制到剪贴板")));
}

void Rq6MainWindow::copyOperationLogToClipboard() {
    QGuiApplication::clipboard()->setText(form->operationLogView->toPlainText());
    appendLog(LanguageManager::translate(QStringLiteral("[INFO] 操作记录已复制到剪贴板")));
}

// Operation log.
void Rq6MainWindow::appendLog(const QString &) {}

// Center, devices and camera groups.
void Rq6MainWindow::openDeviceConnect() {}
void Rq6MainWindow::openCameraGroupsDialog() {}
void Rq6MainWindow::filterCameraList(const QString &) {}
void Rq6MainWindow::onCameraCardActivated(QListWidgetItem *, QListWidgetItem *) {}
void Rq6MainWindow::refreshCameraList() {}
void Rq6MainWindow::refreshBaseCameraCombo() {}

// Feature dialogs and tools.
void Rq6MainWindow::openProtocolConfigDialog() {}
void Rq6MainWindow::openExportDialog() {}
void Rq6MainWindow::openResultBrowserDialog() {}
void Rq6MainWindow::openBatchManager() {}
void Rq6MainWindow::openCloudRenderSettings() {}
void Rq6MainWindow::openCenterUpgrade() {}
void Rq6MainWindow::exportCurrentFrame() {}

// Permissions and the expert view.
void Rq6MainWindow::openExpertPasswordSettings() {}
void Rq6MainWindow::openPermissionDialog() {}
void Rq6MainWindow::onExpertButtonClicked() {}
void Rq6MainWindow::applyPermissionLevel() {}

// Live view, results and the status footer.
void Rq6MainWindow::applyDemoState(int) {}
void Rq6MainWindow::updateStreamSubscriptions() {}
void Rq6MainWindow::onDepthColorizeToggled(bool) {}
void Rq6MainWindow::refreshStreamCloudViews() {}
void Rq6MainWindow::showCachedRgbFrame(int) {}
void Rq6MainWindow::fillAlgorithmFilterCombo() {}
void Rq6MainWindow::fillAlgorithmSwitchCombo() {}
void Rq6MainWindow::switchAlgorithm(int) {}
void Rq6MainWindow::toggleCurrentAlgorithm() {}
void Rq6MainWindow::setDockingResultMode(bool) {}
void Rq6MainWindow::updateMonitorHeader() {}
void Rq6MainWindow::resetStatusFooter() {}
void Rq6MainWindow::setCameraStatusText(const QString &, int, int) {}

// Parameters, models and extrinsics.
void Rq6MainWindow::fetchParams() {}
void Rq6MainWindow::onDeployRawJsonClicked() {}
bool Rq6MainWindow::deployParameters(bool, bool) { return false; }
void Rq6MainWindow::onParamTreeEdited(const QString &) {}
void Rq6MainWindow::onParamTextEdited() {}
void Rq6MainWindow::onSkidlensParamsEdited() {}
void Rq6MainWindow::openModelManager() {}
void Rq6MainWindow::updateModelManageAction() {}
void Rq6MainWindow::retranslateExpertTabs() {}
void Rq6MainWindow::reloadExtrinsicPage() {}
void Rq6MainWindow::lockExtrinsicScopeToGlobal() {}
void Rq6MainWindow::applyCalibrationToAllTemplates() {}
QString Rq6MainWindow::algorithmDisplayName(int) const { return QString(); }

// Docking, depalletizing, storage-slot and volume pages, region editors and calibrations.
void Rq6MainWindow::onDetectionIntervalChanged(int) {}
void Rq6MainWindow::syncTriggerControls() {}
void Rq6MainWindow::refreshStorageSlotList() {}
void Rq6MainWindow::setStorageDirty(bool) {}
void Rq6MainWindow::openSoftpackDialog() {}
void Rq6MainWindow::triggerOnce() {}
void Rq6MainWindow::calibrateDepalletizingArea() {}
void Rq6MainWindow::calibrateGround() {}
void Rq6MainWindow::applyVolumePanelToParams() {}
void Rq6MainWindow::updateVolumeTableHeaders() {}
void Rq6MainWindow::openOverhead() {}
void Rq6MainWindow::openBoxEditor() {}
void Rq6MainWindow::onRegionSelectToggled(bool) {}
void Rq6MainWindow::openHandEyeTool() {}
void Rq6MainWindow::sendCloudToHandEyeTool() {}
void Rq6MainWindow::applyHandEyeResult() {}

} // namespace rq6ui
