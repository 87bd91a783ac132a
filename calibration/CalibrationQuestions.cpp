/*
 * Holds one process-wide set of callables through which the calibration dialogs ask questions and
 * choose paths. The set starts out with the real Qt boxes; a caller fetches it and invokes a
 * member. A replacement swaps the whole set, with its null members filled from the defaults, so
 * callers can invoke a member without testing it.
 */
#include "calibration/CalibrationQuestions.h"
#include "app/widgets/MessageBoxes.h"

#include "calibration/CalibrationDialogWidgets.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace rq6ui {

namespace {

CalibrationQuestions defaults() {
    CalibrationQuestions q;
    q.confirm = [](QWidget *parent, const QString &title, const QString &text) {
        // Yes has to be returned explicitly; any other result counts as a refusal.
        return rq6ui::questionBox(parent, title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
               QMessageBox::Yes;
    };
    q.deleteSingleCameraPose = [](QWidget *parent) {
        QMessageBox box(QMessageBox::Warning, calibui::tr8("单相机标定板检测"),
                        calibui::tr8("只有 1 台相机识别到标定板，无法形成跨相机约束。"), QMessageBox::NoButton, parent);
        box.setInformativeText(calibui::tr8("该点位数据可能无效，建议调整标定板位置后重新采集。"));
        box.addButton(calibui::tr8("保留点位"), QMessageBox::AcceptRole);
        QPushButton *remove = box.addButton(calibui::tr8("删除并重采"), QMessageBox::DestructiveRole);
        rq6ui::keepTitleWhole(box);
        box.exec();
        // exec() returns an opaque value for buttons with custom texts, so the clicked button is
        // compared by pointer. Any other outcome keeps the pose.
        return box.clickedButton() == remove;
    };
    q.warning = [](QWidget *parent, const QString &title, const QString &text) {
        rq6ui::warningBox(parent, title, text, QMessageBox::Ok);
    };
    q.critical = [](QWidget *parent, const QString &title, const QString &text) {
        rq6ui::criticalBox(parent, title, text, QMessageBox::Ok);
    };
    q.chooseDirectory = [](QWidget *parent, const QString &title, const QString &start) {
        return QFileDialog::getExistingDirectory(parent, title, start,
                                                 QFileDialog::ShowDirsOnly | QFileDialog::DontResolveSymlinks);
    };
    q.chooseFile = [](QWidget *parent, const QString &title, const QString &filter) {
        return QFileDialog::getOpenFileName(parent, title, QString(), filter);
    };
    return q;
}

CalibrationQuestions &held() {
    // Built on first use, whether the getter or the setter comes first.
    static CalibrationQuestions questions = defaults();
    return questions;
}

} // namespace

const CalibrationQuestions &calibrationQuestions() { return held(); }

void setCalibrationQuestions(CalibrationQuestions questions) {
    // Gaps are filled from fresh defaults, not from the held set, so an earlier replacement does
    // not carry over: passing an empty CalibrationQuestions restores the real boxes.
    const CalibrationQuestions base = defaults();
    if (!questions.confirm) questions.confirm = base.confirm;
    if (!questions.deleteSingleCameraPose) questions.deleteSingleCameraPose = base.deleteSingleCameraPose;
    if (!questions.warning) questions.warning = base.warning;
    if (!questions.critical) questions.critical = base.critical;
    if (!questions.chooseDirectory) questions.chooseDirectory = base.chooseDirectory;
    if (!questions.chooseFile) questions.chooseFile = base.chooseFile;
    held() = std::move(questions);
}

} // namespace rq6ui
