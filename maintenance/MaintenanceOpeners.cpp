/*
 * Opens the maintenance dialogs through pointers the caller owns and passes by reference, so that
 * a later call finds the same dialog. The export and upgrade dialogs are deleted when closed,
 * which sets their QPointer to null and makes the next call build a new one. The result browser
 * sits behind a plain pointer and must therefore not delete itself.
 */
#include "maintenance/MaintenanceOpeners.h"

#include "maintenance/CenterUpgradeDialog.h"
#include "maintenance/ExportDialog.h"
#include "maintenance/ResultBrowserDialog.h"

#include <QVariant>

void bringToFront(QWidget *dialog) {
    // showNormal would also undo a maximised window, so it is kept for minimised ones.
    if (dialog->isMinimized())
        dialog->showNormal();
    else
        dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

ExportDialog *openExportDialog(QPointer<ExportDialog> &dialog, QWidget *window, const QString &host, quint16 port,
                               int algorithmType, int permissionLevel) {
    if (dialog) {
        // Only the endpoint follows the window here; algorithm and permission level are handed
        // over at creation.
        dialog->setCenterEndpoint(host, port);
        bringToFront(dialog);
        return dialog;
    }
    dialog = new ExportDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setCenterEndpoint(host, port);
    dialog->setPreferredAlgorithm(algorithmType);
    dialog->setProperty("role", QStringLiteral("featureDialog"));
    dialog->setPermissionLevel(permissionLevel);
    dialog->show();
    return dialog;
}

CenterUpgradeDialog *openCenterUpgradeDialog(QPointer<CenterUpgradeDialog> &dialog, QWidget *window,
                                             const QString &host, quint16 port) {
    if (dialog) {
        dialog->setCenterEndpoint(host, port);
        bringToFront(dialog);
        return dialog;
    }
    dialog = new CenterUpgradeDialog(window);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setCenterEndpoint(host, port);
    dialog->show();
    return dialog;
}

ResultBrowserDialog *openResultBrowserDialog(ResultBrowserDialog *&browser, QWidget *window, const QString &host,
                                             quint16 port) {
    if (!browser) browser = new ResultBrowserDialog(window);
    // Set before show: a hidden browser only stores the endpoint, and its showEvent then does the
    // loading.
    browser->setCenterEndpoint(host, port);
    browser->show();
    browser->raise();
    browser->activateWindow();
    return browser;
}
