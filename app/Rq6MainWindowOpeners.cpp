// The window's feature dialogs: each kind opens once and an open one is brought to the front; every dialog gets the
// center the window is connected to now.
#include "app/Rq6MainWindow.h"

#include "app/CloudRenderSettingsDialog.h"
#include "app/SettingsStore.h"
#include "app/Rq6MainWindowForm.h"
#include "live/LiveConnection.h"
#include "batch/BatchCenterUpgradeDialog.h"
#include "editors/OverheadAnnotateDialog.h"
#include "live/StreamDisplayPanel.h"
#include "maintenance/CenterUpgradeDialog.h"
#include "maintenance/ExportDialog.h"
#include "maintenance/MaintenanceOpeners.h"
#include "maintenance/ResultBrowserDialog.h"
#include "protocols/ProtocolConfigDialog.h"

#include <QDialog>
#include <QVariant>

namespace rq6ui {

void Rq6MainWindow::openExportDialog() {
    ::openExportDialog(exportDialog, this, connection->centerHost, connection->centerPort, currentAlgorithmType,
                       permissionLevel);
}

void Rq6MainWindow::openResultBrowserDialog() {
    ::openResultBrowserDialog(resultBrowser, this, connection->centerHost, connection->centerPort);
}

void Rq6MainWindow::openCenterUpgrade() {
    ::openCenterUpgradeDialog(centerUpgradeDialog, this, connection->centerHost, connection->centerPort);
}

void Rq6MainWindow::openProtocolConfigDialog() {
    if (protocolConfigDialog) {
        ::bringToFront(protocolConfigDialog);
        return;
    }
    // Type 0 is no algorithm at all: the dialog then shows every algorithm's protocols.
    protocolConfigDialog = new ProtocolConfigDialog(connection->centerHost, connection->centerPort, this, true,
                                                    currentAlgorithmType > 0 ? currentAlgorithmType : -1);
    protocolConfigDialog->setAttribute(Qt::WA_DeleteOnClose);
    protocolConfigDialog->setProperty("role", QStringLiteral("featureDialog"));
    protocolConfigDialog->show();
}

void Rq6MainWindow::openBatchManager() {
    // An open tool comes to the front on the page where it was left; a new one opens on the camera parameters.
    rq6batch::showBatchManager(this);
}

void Rq6MainWindow::openCloudRenderSettings() {
    StreamDisplayPanel *panel = form->display;
    CloudRenderSettingsDialog dialog(panel->pointSize(), panel->downsampleLeafSize(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    const int leaf = dialog.leafSize();
    SaveFailure notKept;
    const bool kept = panel->setPointSize(dialog.pointSize(), &notKept) && panel->setDownsampleLeafSize(leaf, &notKept);
    // An open top-view editor draws its clouds like the live view: the panel's point size as it stored it.
    if (overheadDialog) overheadDialog->setRenderSettings(panel->pointSize(), leaf);
    refreshStreamCloudViews();
    appendLog(kept ? cloudRenderSettingsLogLine(dialog.pointSize(), leaf) : settingNotKeptLine("点云显示设置", notKept));
}

} // namespace rq6ui
