#pragma once
// The modal questions and file choosers of the calibration dialogs, replaceable so that tests answer them. The
// defaults show the real boxes.
#include <QString>

#include <functional>

class QWidget;

namespace rq6ui {

struct CalibrationQuestions {
    // Yes/No with No the default; true for Yes.
    std::function<bool(QWidget *parent, const QString &title, const QString &text)> confirm;
    // The fresh pose where one camera saw the board: true for "删除并重采".
    std::function<bool(QWidget *parent)> deleteSingleCameraPose;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> warning;
    std::function<void(QWidget *parent, const QString &title, const QString &text)> critical;
    // A folder, or empty when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &start)> chooseDirectory;
    // A file, or empty when cancelled.
    std::function<QString(QWidget *parent, const QString &title, const QString &filter)> chooseFile;
};

// GUI thread only. A null member of a replacement falls back to the default.
const CalibrationQuestions &calibrationQuestions();
void setCalibrationQuestions(CalibrationQuestions questions);

} // namespace rq6ui
