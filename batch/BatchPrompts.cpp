/*
 * Fills each slot of the prompt table with a real modal box or native chooser; every lambda
 * captures nothing and blocks its caller until the user answers.
 */
#include "batch/BatchPrompts.h"
#include "app/widgets/MessageBoxes.h"

#include <QFileDialog>
#include <QMessageBox>

namespace rq6batch {

BatchPrompts defaultBatchPrompts() {
    BatchPrompts p;
    p.warning = [](QWidget *parent, const QString &title, const QString &text) {
        rq6ui::warningBox(parent, title, text, QMessageBox::Ok);
    };
    p.critical = [](QWidget *parent, const QString &title, const QString &text) {
        rq6ui::criticalBox(parent, title, text, QMessageBox::Ok);
    };
    p.question = [](QWidget *parent, const QString &title, const QString &text) {
        // Only an explicit Yes gives true, so closing the box with Escape counts as a refusal.
        return rq6ui::questionBox(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    p.openFile = [](QWidget *parent, const QString &caption, const QString &filter) {
        // Cancelling the chooser gives a null string, so callers test for an empty path.
        return QFileDialog::getOpenFileName(parent, caption, QString(), filter);
    };
    p.openFiles = [](QWidget *parent, const QString &caption, const QString &filter) {
        return QFileDialog::getOpenFileNames(parent, caption, QString(), filter);
    };
    return p;
}

} // namespace rq6batch
