#include "app/OperationLog.h"
#include "app/Repolish.h"

#include "app/PlainText.h"
#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QClipboard>
#include <QColor>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace rq6ui {

namespace {

QString firstLine(const QString &text) {
    const int end = text.indexOf(QLatin1Char('\n'));
    return end < 0 ? text : text.left(end);
}

const QString kTimeFormat = QStringLiteral("HH:mm:ss.zzz");
const QString kEntrySeparator = QStringLiteral("  ");
const QLatin1String kMeasurementHead("[PERF]");
// What of an entry's further lines the footer's tool tip holds: a failure's raw text, not a deploy's whole document.
constexpr int kToolTipChars = 1000;

} // namespace

OperationLog::OperationLog(OperationLogTargets targets, OperationLogHooks hooks)
    : views(std::move(targets))
    , hooks(std::move(hooks)) {
    ownClock.start();
}

void OperationLog::setClock(std::function<qint64()> elapsedMs) {
    hooks.elapsedMs = std::move(elapsedMs);
}

qint64 OperationLog::clockMs() const {
    return hooks.elapsedMs ? hooks.elapsedMs() : ownClock.elapsed();
}

bool OperationLog::takesFooter(LogOrigin origin) const {
    switch (origin) {
    case LogOrigin::UserAction: return true;
    case LogOrigin::Program: return answerShownAt < 0 || clockMs() - answerShownAt >= kAnswerHoldMs;
    case LogOrigin::Measurement: return false;
    }
    return false;
}

int OperationLog::algorithmType() const {
    return hooks.currentAlgorithmType ? hooks.currentAlgorithmType() : -1;
}

void OperationLog::appendLog(const QString &text, LogOrigin origin) {
    record(text, origin, {});
}

void OperationLog::appendLog(const std::function<QString()> &line, LogOrigin origin) {
    record(line ? line() : QString(), origin, line);
}

void OperationLog::record(const QString &text, LogOrigin origin, const std::function<QString()> &again) {
    const QString head = firstLine(text);
    const QTime now = hooks.now ? hooks.now() : QTime::currentTime();
    // An address in the record stays on one line, as it does in a label; the marks that keep it so are the view's
    // own (a copy leaves them out), never part of the text a caller gets back.
    const QString entry = now.toString(kTimeFormat) + kEntrySeparator + withUnbrokenAddresses(text);

    if (takesFooter(origin)) {
        lastLine = head;
        if (origin == LogOrigin::UserAction) answerShownAt = clockMs();
        if (QLabel *status = views.statusLog) {
            status->setProperty("rq6_status_full_text", head);
            if (hooks.elide)
                hooks.elide(status, "rq6_status_full_text");
            else
                status->setText(head);
            // Names quoted in a line come from a center or a user: shown as they are, never as markup.
            // The lines after the first (a failure's raw text, a detail) are read here rather than in the footer.
            status->setToolTip(plainToolTip(uiText("最近操作：%1").arg(head) + text.mid(head.size()).left(kToolTipChars)));
        }
    }
    std::function<bool(const QString &)> replaces;
    if (origin == LogOrigin::Measurement) {
        const QString kind = measurementKind(head);
        // A block's line follows its time stamp, as appended here.
        const int textStart = kTimeFormat.size() + kEntrySeparator.size();
        if (!kind.isEmpty())
            replaces = [kind, textStart](const QString &block) {
                return measurementKind(withoutBreakMarks(block.mid(textStart))) == kind;
            };
    }
    appendToLogView(views.logView, entry, kRunLogBlocks, replaces);
    appendToLogView(views.operationLogView, entry, kOperationLogBlocks, replaces);
    if (hooks.afterAppend) hooks.afterAppend();

    // The alarms are the center's and the link's: what answers a user's action (a refusal, "kept your edits") is
    // read in the footer and the record, never listed among them.
    if (algorithmType() != kDepalletizing || origin != LogOrigin::Program) return;
    const bool error = text.startsWith(QLatin1String("[ERR]"));
    // The level the line has in the log: a warning is called a warning wherever it shows.
    if (!error && !text.startsWith(QLatin1String("[WARN]"))) return;
    const int headSize = error ? 5 : 6;
    const Words detail = again ? Words([again, headSize] { return again().mid(headSize).trimmed(); })
                               : Words([fixed = text.mid(headSize).trimmed()] { return fixed; });
    pushAlarm(error ? 2 : 1, [error] { return uiText(error ? "错误" : "警告"); }, detail);
}

QString deployRecordText(const QString &algorithmName, const QByteArray &json) {
    QString text = QStringLiteral("[INFO] %1 [%2]").arg(uiText("参数下发记录"), algorithmName);
    if (json.isEmpty()) return text;
    QString document = QString::fromUtf8(json);
    if (document.size() > OperationLog::kDeployJsonChars)
        document = document.left(OperationLog::kDeployJsonChars) + QStringLiteral(" …");
    return text + QLatin1Char('\n') + document;
}

void OperationLog::appendDeployRecord(int type, const QByteArray &json) {
    const QString name = hooks.algorithmDisplayName ? hooks.algorithmDisplayName(type) : QString::number(type);
    appendLog(deployRecordText(name, json), LogOrigin::Program);
}

namespace {

QString alarmRowText(const QTime &at, const QString &title, const QString &detail) {
    return QStringLiteral("[%1] %2 · %3").arg(at.toString(QStringLiteral("HH:mm:ss")), title, detail);
}

} // namespace

void OperationLog::pushAlarm(int level, const QString &title, const QString &detail) {
    pushAlarm(level, [title] { return title; }, [detail] { return detail; });
}

void OperationLog::pushAlarm(int level, Words title, Words detail) {
    if (algorithmType() != kDepalletizing) return;
    QListWidget *list = views.alarmList;
    if (!list) return;
    const QTime now = hooks.now ? hooks.now() : QTime::currentTime();
    auto *row = new QListWidgetItem(alarmRowText(now, title ? title() : QString(), detail ? detail() : QString()));
    row->setForeground(QColor(level >= 2 ? "#F87171" : level == 1 ? "#FBBF24" : "#94A3B8"));
    const qint64 key = nextAlarmKey++;
    row->setData(Qt::UserRole, key);
    alarmRows[key] = AlarmRow{now, std::move(title), std::move(detail)};
    list->insertItem(0, row);
    while (list->count() > kMaxAlarms) delete list->takeItem(list->count() - 1);
    // The words of rows trimmed away or cleared by the window go with the next sweep.
    if (alarmRows.size() > std::size_t(2 * kMaxAlarms)) retranslateAlarms();
}

void OperationLog::retranslateAlarms() {
    QListWidget *list = views.alarmList;
    std::unordered_map<qint64, AlarmRow> kept;
    for (int i = 0; list && i < list->count(); ++i) {
        QListWidgetItem *row = list->item(i);
        const auto found = alarmRows.find(row->data(Qt::UserRole).toLongLong());
        if (found == alarmRows.end()) continue;
        const AlarmRow &words = found->second;
        row->setText(alarmRowText(words.at, words.title ? words.title() : QString(), words.detail ? words.detail() : QString()));
        kept.insert(*found);
    }
    alarmRows = std::move(kept);
}

QString bannerRole(int level) {
    if (level < 0) return QStringLiteral("bannerMuted");
    if (level == 0) return QStringLiteral("bannerOk");
    if (level == 1) return QStringLiteral("bannerWarn");
    return QStringLiteral("bannerErr");
}

void OperationLog::setBanner(int level, const QString &text, int newOwner) {
    owner = newOwner;
    QLabel *banner = views.banner;
    if (!banner) return;
    banner->setProperty("role", bannerRole(level));
    if (hooks.setRuntimeText)
        hooks.setRuntimeText(banner, text);
    else
        banner->setText(LanguageManager::translate(text));
    // The style sheet selects on the role: polishing again applies the new colours to the same label. A frame takes
    // the padding of its new rule only once told that its style changed; without that the banner keeps the text
    // against its border until a language switch sets the whole sheet again.
    rq6ui::repolish(banner);
}

void OperationLog::copyToClipboard(QPlainTextEdit *view, const QString &confirmation) {
    QApplication::clipboard()->setText(view ? withoutBreakMarks(view->toPlainText()) : QString());
    appendLog(confirmation);
}

void OperationLog::copyRunLogToClipboard() {
    copyToClipboard(views.logView, uiText("[INFO] 运行日志已复制到剪贴板"));
}

void OperationLog::copyOperationLogToClipboard() {
    copyToClipboard(views.operationLogView, uiText("[INFO] 操作记录已复制到剪贴板"));
}

QString measurementKind(const QString &line) {
    if (!line.startsWith(kMeasurementHead)) return {};
    const QString rest = line.mid(kMeasurementHead.size());
    int end = 0;
    while (end < rest.size() && !rest.at(end).isDigit()) ++end;
    const QString kind = rest.left(end).trimmed();
    // A line of no words still is a measurement: its head stands for its kind.
    return kind.isEmpty() ? QString(kMeasurementHead) : kind;
}

void appendToLogView(QPlainTextEdit *view, const QString &entry, int limit,
                     const std::function<bool(const QString &block)> &replaces) {
    if (!view) return;
    QScrollBar *bar = view->verticalScrollBar();
    const bool atBottom = bar->value() >= bar->maximum() - 4;
    QTextDocument *document = view->document();
    // A log is not edited back: an undo history would keep every trimmed or replaced line for as long as it runs.
    if (document->isUndoRedoEnabled()) document->setUndoRedoEnabled(false);
    if (replaces) {
        // Newest first by number: taking a block out leaves the numbers of those before it as they were.
        for (int number = document->blockCount() - 1; number >= 0; --number) {
            const QTextBlock block = document->findBlockByNumber(number);
            if (!replaces(block.text())) continue;
            QTextCursor cursor(block);
            cursor.select(QTextCursor::BlockUnderCursor);
            cursor.removeSelectedText();
            // The first block has no line end before it: the one after it goes instead.
            if (number == 0) cursor.deleteChar();
        }
    }
    view->appendPlainText(entry);
    const int excess = view->document()->blockCount() - limit;
    if (excess > 0) {
        QTextCursor cursor(view->document());
        cursor.beginEditBlock();
        cursor.movePosition(QTextCursor::Start);
        for (int i = 0; i < excess; ++i) {
            cursor.select(QTextCursor::BlockUnderCursor);
            cursor.removeSelectedText();
            cursor.deleteChar();
        }
        cursor.endEditBlock();
    }
    if (atBottom) bar->setValue(bar->maximum());
}

QString localizeSaveError(const QString &text) {
    static const char *const prefixes[][2] = {
        {"写入失败：", "写入失败：%1"},
        {"图像保存失败：", "图像保存失败：%1"},
        {"点云保存失败：", "点云保存失败：%1"},
    };
    for (const auto &p : prefixes) {
        const QString prefix = QString::fromUtf8(p[0]);
        if (text.startsWith(prefix))
            return uiText(p[1]).arg(localizeBackendError(text.mid(prefix.size()), Awaited::Nothing));
    }
    return localizeBackendError(text, Awaited::Nothing);
}

} // namespace rq6ui
