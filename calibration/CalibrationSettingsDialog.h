#pragma once
// "采集与算法设置": the data directory and the detection parameter text of the calibration dialog.
#include <QDialog>

class QLineEdit;
class QPlainTextEdit;

namespace rq6ui {

class CalibrationSettingsDialog : public QDialog {
public:
    CalibrationSettingsDialog(const QString &directory, const QString &params, QWidget *parent);

    QString directoryText() const;
    QString paramsText() const;

    void browseDataDirectory();
    // Files above 1 MiB are refused like unreadable ones: a parameter text is a few hundred bytes.
    void loadParamsFromFile();
    // Accepts only a directory that can be made and a parameter text that is a JSON object.
    void validateSettingsAndAccept();

private:
    QLineEdit *m_directory = nullptr;
    QPlainTextEdit *m_params = nullptr;
};

} // namespace rq6ui
