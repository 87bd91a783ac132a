#pragma once

// How the main window opens the maintenance dialogs. An open export or upgrade dialog is brought to the front and
// also handed the window's current center, so that it never works on a center the window has left (it ignores the
// endpoint while a job runs). The result browser is made once and kept; closing it only hides it.

#include <QPointer>
#include <QString>

class CenterUpgradeDialog;
class ExportDialog;
class QWidget;
class ResultBrowserDialog;

// Shows a dialog normal again when it was minimised, raises it and activates its window.
void bringToFront(QWidget *dialog);

ExportDialog *openExportDialog(QPointer<ExportDialog> &dialog, QWidget *window, const QString &host, quint16 port,
                               int algorithmType, int permissionLevel);
CenterUpgradeDialog *openCenterUpgradeDialog(QPointer<CenterUpgradeDialog> &dialog, QWidget *window,
                                             const QString &host, quint16 port);
ResultBrowserDialog *openResultBrowserDialog(ResultBrowserDialog *&browser, QWidget *window, const QString &host,
                                             quint16 port);
