#pragma once

#include <QMessageBox>

// Message boxes whose title the window manager shows whole. Qt sizes a message box to its text only, so a short text
// under a longer title ("テンプレートが無効" over one line) leaves the title bar too narrow and the title is cut; these
// boxes are at least as wide as the title needs beside the frame's icon and buttons. Drop-in forms of
// QMessageBox::warning, critical, information and question.

namespace rq6ui {

// Widens `box` to its window title's width; call after its title, text and buttons are set.
void keepTitleWhole(QMessageBox &box);

QMessageBox::StandardButton warningBox(QWidget *parent, const QString &title, const QString &text,
                                       QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                       QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton criticalBox(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton informationBox(QWidget *parent, const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                                           QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
QMessageBox::StandardButton questionBox(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Yes | QMessageBox::No,
                                        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);

} // namespace rq6ui
