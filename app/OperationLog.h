#pragma once

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QTime>

#include <functional>

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace rq6ui {

// The widgets the operation log writes; any may be missing and is then skipped.
struct OperationLogTargets {
    QPointer<QPlainTextEdit> logView;          // the long run log
    QPointer<QPlainTextEdit> operationLogView; // the short log under the live view
    QPointer<QLabel> statusLog;                // first line of the newest entry, elided
    QPointer<QListWidget> alarmList;           // depalletizing alarms, newest first
    QPointer<QLabel> banner;                   // the monitor page's state line
};

// What the log asks of the window. Every hook may be empty.
struct OperationLogHooks {
    std::function<int()> currentAlgorithmType;
    std::function<QString(int)> algorithmDisplayName;
    // Re-applies the operation-log panel's visibility, which refreshes its toggle with the new line.
    std::function<void()> afterAppend;
    // Shows the label's full text kept in the named property, elided to its width.
    std::function<void(QLabel *, const char *)> elide;
    // Sets a label text from an untranslated source so that it follows language changes.
    std::function<void(QLabel *, const QString &)> setRuntimeText;
    std::function<QTime()> now; // local time; QTime::currentTime when empty
};

// Everything the window wants the user to know in passing: the two timestamped logs, the status line, the alarm
// list of the depalletizing monitor and the banner. GUI thread only; background tasks reach it through their
// continuations. Nothing of it is written to the log file or kept across runs.
class OperationLog {
public:
    static constexpr int kRunLogBlocks = 500;
    static constexpr int kOperationLogBlocks = 120;
    static constexpr int kMaxAlarms = 30;
    static constexpr int kDeployJsonChars = 2000;
    static constexpr int kDepalletizing = 1;

    OperationLog(OperationLogTargets targets, OperationLogHooks hooks);

    // "HH:mm:ss.zzz  text" into both views; the first line to the status line; with depalletizing current a text
    // starting "[ERR]" or "[WARN]" also raises an alarm.
    void appendLog(const QString &text);
    // The head "[INFO] 参数下发记录 [name]" and the sent document, cut to its first 2000 characters.
    void appendDeployRecord(int algorithmType, const QByteArray &json);
    // Only while depalletizing is current: level 2 or more red, 1 amber, else grey; at most 30 rows.
    void pushAlarm(int level, const QString &title, const QString &detail);
    // Level below 0 muted, 0 ok, 1 warning, 2 or more error. `owner` says which feature set it (0 general, 1 camera
    // health, 2 result monitor).
    void setBanner(int level, const QString &text, int owner);
    void copyRunLogToClipboard();
    void copyOperationLogToClipboard();

    QString newestLine() const { return lastLine; }
    int bannerOwner() const { return owner; }
    const OperationLogTargets &targets() const { return views; }

private:
    void copyToClipboard(QPlainTextEdit *view, const QString &confirmation);
    int algorithmType() const;

    OperationLogTargets views;
    OperationLogHooks hooks;
    QString lastLine;
    int owner = 0;
};

// Appends one entry as plain text, then trims the oldest blocks down to `limit` with one cursor; a view scrolled to
// its bottom follows the new entry, one the reader scrolled up stays where it is.
void appendToLogView(QPlainTextEdit *view, const QString &entry, int limit);

// The `role` of the banner for a level.
QString bannerRole(int level);

// User message for a failed local save: a known prefix translated with the rest kept as it is, anything else as
// a backend error.
QString localizeSaveError(const QString &text);

// The record text of a deploy: head, and when the document is not empty a line end and the document, cut.
QString deployRecordText(const QString &algorithmName, const QByteArray &json);

} // namespace rq6ui
