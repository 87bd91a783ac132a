/*
 * Shows modal message boxes that are wide enough for their window titles. The four public
 * functions differ only in the icon they pass to ask, which builds the box, widens it through
 * keepTitleWhole, runs it and returns the button chosen. keepTitleWhole can also be called on a
 * box built elsewhere, once its title is set and before it is shown.
 */
#include "app/widgets/MessageBoxes.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QSpacerItem>

namespace rq6ui {

namespace {

// What a window manager's frame takes beside the title: the window icon and the close button, with their margins.
constexpr int kFrameRoom = 160;

QMessageBox::StandardButton ask(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
    QMessageBox box(icon, title, text, buttons, parent);
    // NoButton leaves the choice of default to QMessageBox.
    if (defaultButton != QMessageBox::NoButton) box.setDefaultButton(defaultButton);
    // Has to precede exec, which shows the box and blocks until it is closed.
    keepTitleWhole(box);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

} // namespace

void keepTitleWhole(QMessageBox &box) {
    // Relies on QMessageBox arranging its content in a grid; with any other layout, or without a
    // title, the box keeps its usual width.
    auto *grid = qobject_cast<QGridLayout *>(box.layout());
    if (!grid || box.windowTitle().isEmpty()) return;
    // Title bars draw their text bold.
    QFont font = box.font();
    font.setBold(true);
    // A title 200 pixels wide in bold asks for 360. The spacer has no height and goes into a new
    // last row across all columns, so it widens the box without moving its content; the grid takes
    // ownership of it.
    const int width = QFontMetrics(font).horizontalAdvance(box.windowTitle()) + kFrameRoom;
    // The box takes the smallest width its layout allows; a spacer across the grid raises that to the title's.
    grid->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Fixed), grid->rowCount(), 0, 1,
                  grid->columnCount());
}

// Blocks the caller until the user answers, as do the three functions below.
QMessageBox::StandardButton warningBox(QWidget *parent, const QString &title, const QString &text,
                                       QMessageBox::StandardButtons buttons,
                                       QMessageBox::StandardButton defaultButton) {
    return ask(QMessageBox::Warning, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton criticalBox(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    return ask(QMessageBox::Critical, parent, title, text, buttons, defaultButton);
}

QMessageBox::StandardButton informationBox(QWidget *parent, const QString &title, const QString &text,
                                           QMessageBox::StandardButtons buttons,
                                           QMessageBox::StandardButton defaultButton) {
    return ask(QMessageBox::Information, parent, title, text, buttons, defaultButton);
}

// The result is the button itself, so a caller compares it with the values it passed in `buttons`.
QMessageBox::StandardButton questionBox(QWidget *parent, const QString &title, const QString &text,
                                        QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) {
    return ask(QMessageBox::Question, parent, title, text, buttons, defaultButton);
}

} // namespace rq6ui
