#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QPointer>
#include <QString>
#include <QTime>

#include <functional>
#include <unordered_map>

class QLabel;
class QListWidget;
class QPlainTextEdit;

namespace rq6ui {

// Whom a log line answers, which decides whether it may take the footer. The footer is where a user reads the answer
// to what they just did, so that answer holds it for kAnswerHoldMs or until the answer to their next action; what the
// program writes by itself meanwhile goes to the two views only. Callers mark their own lines; the text is never
// looked at for it.
enum class LogOrigin : int {
    UserAction,  // the answer to a user's action (deploy, fetch, apply, save, a refusal): takes and holds the footer
    Program,     // written by the program by itself (a re-fetch, periodic results): takes the footer unless held
    Measurement, // figures logged by the clock (the depth slot's cost): the views only, never the footer, and each
                 // view keeps only the newest line of each kind (measurementKind), so that a line a second never
                 // pushes what the user did out of them; the window's record file keeps them all
};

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
    // Milliseconds on a monotonic clock, for how long an answer has held the footer; a clock started with the log
    // when empty.
    std::function<qint64()> elapsedMs;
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
    // How long the answer to a user's action keeps the footer against the program's own lines.
    static constexpr qint64 kAnswerHoldMs = 10000;

    OperationLog(OperationLogTargets targets, OperationLogHooks hooks);

    // "HH:mm:ss.zzz  text" into both views; the first line to the status line as `origin` allows; with depalletizing
    // current a line the program wrote by itself starting "[ERR]" or "[WARN]" also raises an alarm.
    void appendLog(const QString &text, LogOrigin origin = LogOrigin::UserAction);
    // The same for a line composed in the window's language of the moment: an alarm it raises is composed again
    // after a change of language (a center's text inside stays as the composer keeps it).
    void appendLog(const std::function<QString()> &line, LogOrigin origin);
    // The head "[INFO] 参数下发记录 [name]" and the sent document, cut to its first 2000 characters. A record beside
    // the deploy's answer, not the answer: it does not replace a held answer in the footer.
    void appendDeployRecord(int algorithmType, const QByteArray &json);
    void setClock(std::function<qint64()> elapsedMs);
    // Only while depalletizing is current: level 2 or more red, 1 amber, else grey; at most 30 rows. The words are
    // composed now and again after every change of language (retranslateAlarms); a row given as texts keeps them.
    using Words = std::function<QString()>;
    void pushAlarm(int level, Words title, Words detail);
    void pushAlarm(int level, const QString &title, const QString &detail);
    void retranslateAlarms();
    // Level below 0 muted, 0 ok, 1 warning, 2 or more error. `owner` says which feature set it (0 general, 1 camera
    // health, 2 result monitor).
    void setBanner(int level, const QString &text, int owner);
    void copyRunLogToClipboard();
    void copyOperationLogToClipboard();

    // The line the footer shows: the newest that was allowed to take it.
    QString newestLine() const { return lastLine; }
    int bannerOwner() const { return owner; }
    const OperationLogTargets &targets() const { return views; }

private:
    void copyToClipboard(QPlainTextEdit *view, const QString &confirmation);
    int algorithmType() const;
    qint64 clockMs() const;
    void record(const QString &text, LogOrigin origin, const std::function<QString()> &again);
    bool takesFooter(LogOrigin origin) const;

    OperationLogTargets views;
    OperationLogHooks hooks;
    QElapsedTimer ownClock;
    QString lastLine;
    // What each alarm row is composed of, by the row's key (Qt::UserRole); rows taken away leave theirs behind until
    // the next retranslation, which sweeps them.
    struct AlarmRow {
        QTime at;
        Words title, detail;
    };
    std::unordered_map<qint64, AlarmRow> alarmRows;
    qint64 nextAlarmKey = 0;
    qint64 answerShownAt = -1; // clock time the footer's answer came; negative while it holds none
    int owner = 0;
};

// Appends one entry as plain text, then trims the oldest blocks down to `limit` with one cursor; a view scrolled to
// its bottom follows the new entry, one the reader scrolled up stays where it is. Every earlier block for which
// `replaces` holds is taken out first: the new entry stands in for it.
void appendToLogView(QPlainTextEdit *view, const QString &entry, int limit,
                     const std::function<bool(const QString &block)> &replaces = {});

// What a measurement line measures: its words after "[PERF]" up to its first figure ("深度槽 onPointCloudReady: 到达"),
// empty for a line that is not a measurement. Two lines of one kind differ only in their figures.
QString measurementKind(const QString &line);

// The `role` of the banner for a level.
QString bannerRole(int level);

// User message for a failed local save: a known prefix translated with the rest kept as it is, anything else as
// a backend error.
QString localizeSaveError(const QString &text);

// The record text of a deploy: head, and when the document is not empty a line end and the document, cut.
QString deployRecordText(const QString &algorithmName, const QByteArray &json);

} // namespace rq6ui
