// Switching languages loses nothing: the window against a fake center, started in English and in Chinese, goes
// through the four languages in every order, and after each switch shows what a window started in that language
// shows. Texts that change by themselves (numbers, the last log line) are compared without their figures; an alarm
// that a late answer of the center raised is a record of that moment and is left out.
#include "TranslationTestEnvironment.h"
#include "WindowWalk.h"

#include "app/Rq6MainWindow.h"
#include "app/Theme.h"
#include "app/VisibleTexts.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/ElidingLabel.h"
#include "live/ConnectionTexts.h"
#include "live/LiveConnection.h"
#include "support/FakeCenter.h"

#include <QAction>
#include <QApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QRegularExpression>
#include <QSet>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>

using namespace rq6ui;
using namespace rq6test;

namespace {

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_language_switch_test", QStringLiteral("rq6 language switch"), nullptr, 0, QStringLiteral("zh-CN"),
         [](QApplication &app) { applyDarkTheme(app); }, shippedTranslationFiles()}));

const char *const kLanguages[] = {"zh-CN", "en-US", "ja-JP", "vi-VN"};

// The whole text behind a label that elides to its width; empty for any other label.
QString wholeTextOf(const QLabel *label) {
    if (auto *eliding = dynamic_cast<const ElidingLabel *>(label)) return eliding->fullText();
    return label->property("rq6_status_footer_full_text").toString();
}

// How the window words a call the center answered after its deadline, in each language the suite has shown.
QSet<QString> &timeOutReasons() {
    static QSet<QString> reasons;
    return reasons;
}

void noteTimeOutReason() {
    for (Awaited awaited : {Awaited::Request, Awaited::Heartbeat, Awaited::Listing, Awaited::Nothing})
        timeOutReasons() << backendErrorText(QByteArrayLiteral("Deadline Exceeded"), awaited);
}

// An alarm raised by a time-out: on a loaded machine a heartbeat's answer can come after its deadline, and the window
// reports it, rightly, in the language of that moment. The row keeps its words like every alarm (a record is not
// translated afterwards), and a fresh window has none: it says when the machine was slow, not what the language
// makes of the window.
bool timeOutAlarm(const QListWidget *list, const QString &row) {
    if (list->objectName() != QLatin1String("alarmList")) return false;
    const QSet<QString> &reasons = timeOutReasons();
    return std::any_of(reasons.cbegin(), reasons.cend(), [&](const QString &reason) { return row.contains(reason); });
}

// What a user reads in the window: the visible texts, the entries of the camera list and every menu entry
// (menus are closed while they are compared). Figures become "#": frame rates and results move on their own.
// An elided text counts by its whole text: how much of it shows depends on the width the docks leave, which a
// window that went through other languages may set apart from a fresh one.
QStringList shownTexts(Rq6MainWindow &window) {
    QStringList texts = visibleWidgetTexts(&window);
    for (QLabel *label : window.findChildren<QLabel *>()) {
        const QString whole = wholeTextOf(label);
        if (!label->isVisible() || whole.isEmpty() || whole == label->text()) continue;
        if (texts.removeOne(label->text())) texts << whole;
    }
    for (QListWidget *list : window.findChildren<QListWidget *>()) {
        if (!list->isVisible()) continue;
        for (int i = 0; i < list->count(); ++i) {
            if (!timeOutAlarm(list, list->item(i)->text())) texts << list->item(i)->text();
        }
    }
    for (QMenu *menu : window.findChildren<QMenu *>()) {
        texts << menu->title();
        for (QAction *action : menu->actions()) texts << action->text();
    }
    static const QRegularExpression figures(QStringLiteral("\\d+([.,]\\d+)*"));
    for (QString &text : texts) text.replace(figures, QStringLiteral("#"));
    // The last operation-log line tells when it was written, not what the language makes of the window.
    if (auto *log = window.findChild<QLabel *>(QStringLiteral("statusLog")))
        texts.removeAll(log->text().replace(figures, QStringLiteral("#")));
    texts.removeAll(QString());
    std::sort(texts.begin(), texts.end());
    return texts;
}

// The texts once the window has settled: the answers that follow a connection (the version, the status polls) come
// in over seconds. The texts stand for the window once a whole round of its status polls (heartbeat, base cameras,
// algorithm run state) has come back without changing them, no parameter read is out and the window is laid out.
QStringList settledTexts(Rq6MainWindow &window) {
    LiveConnection &connection = window.liveConnection();
    QObject context;
    QSet<QTimer *> polled;
    for (QTimer *poll : {&connection.heartbeatTimer, &connection.baseCameraStatusTimer, &connection.algorithmStatusTimer})
        QObject::connect(poll, &QTimer::timeout, &context, [&polled, poll] { polled.insert(poll); });
    // Every poll has asked again since the last look and had its answer.
    const auto nextRound = [&](int timeoutMs) {
        polled.clear();
        return waitUntil(
                   [&] {
                       return polled.size() == 3 && !connection.heartbeatInFlight &&
                              !connection.baseCameraStatusInFlight && !connection.algorithmStatusInFlight &&
                              connection.paramFetchesInFlight == 0;
                   },
                   timeoutMs) &&
               waitForSettledWindow(window, timeoutMs);
    };
    const QDeadlineTimer deadline(60000);
    QStringList last;
    bool looked = false;
    while (nextRound(int(std::max<qint64>(deadline.remainingTime(), 1)))) {
        const QStringList now = shownTexts(window);
        if (looked && now == last) break;
        last = now;
        looked = true;
        if (deadline.hasExpired()) break;
    }
    return looked ? last : shownTexts(window);
}

// The texts one side shows and the other does not, with how often.
QString difference(const QStringList &shown, const QStringList &expected) {
    QMap<QString, int> count;
    for (const QString &text : shown) ++count[text];
    for (const QString &text : expected) --count[text];
    QStringList lines;
    for (auto it = count.cbegin(); it != count.cend(); ++it) {
        if (it.value() > 0) lines << QStringLiteral("  shown, not expected: ") + it.key();
        if (it.value() < 0) lines << QStringLiteral("  expected, not shown: ") + it.key();
    }
    return lines.join(QLatin1Char('\n'));
}

class LanguageSwitch : public ::testing::Test {
protected:
    // A fresh window started in each language, once for the whole suite.
    static void SetUpTestSuite() {
        for (const char *language : kLanguages) {
            LanguageManager::instance().setLanguage(QString::fromLatin1(language));
            noteTimeOutReason();
            LiveWindow live;
            ASSERT_TRUE(live.start()) << "the fake center did not start or sent no result";
            expected()[QString::fromLatin1(language)] = settledTexts(live.window());
        }
    }
    static void TearDownTestSuite() { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }

    static QMap<QString, QStringList> &expected() {
        static QMap<QString, QStringList> texts;
        return texts;
    }

    // Switches and waits until the window shows what a fresh window in that language shows.
    static void switchAndCompare(Rq6MainWindow &window, const QString &language, const QString &path) {
        LanguageManager::instance().setLanguage(language);
        const QStringList &wanted = expected().value(language);
        const bool same = waitUntil([&] { return shownTexts(window) == wanted; }, 60000);
        EXPECT_TRUE(same) << path.toStdString() << ":\n" << difference(shownTexts(window), wanted).toStdString();
    }

    static void everyOrderFrom(const char *start) {
        const QString first = QString::fromLatin1(start);
        LanguageManager::instance().setLanguage(first);
        LiveWindow live;
        ASSERT_TRUE(live.start()) << "the fake center did not start or sent no result";
        Rq6MainWindow &window = live.window();
        settledTexts(window);

        QStringList others;
        for (const char *language : kLanguages) {
            if (first != QLatin1String(language)) others << QString::fromLatin1(language);
        }
        std::sort(others.begin(), others.end());
        do {
            QString path = first;
            for (const QString &language : others) {
                path += QStringLiteral(" → ") + language;
                switchAndCompare(window, language, path);
            }
            path += QStringLiteral(" → ") + first;
            switchAndCompare(window, first, path);
        } while (std::next_permutation(others.begin(), others.end()) && !::testing::Test::HasFailure());
    }
};

TEST_F(LanguageSwitch, EveryOrderFromEnglish) {
    everyOrderFrom("en-US");
}

TEST_F(LanguageSwitch, EveryOrderFromChinese) {
    everyOrderFrom("zh-CN");
}

// A heartbeat that the center answers after the window's deadline: the window reports it and reconnects, and then
// shows in every language what a fresh window shows, the alarm of the time-out apart.
TEST_F(LanguageSwitch, AHeartbeatThatTimedOutLeavesOnlyItsAlarm) {
    LanguageManager::instance().setLanguage(QStringLiteral("en-US"));
    LiveWindow live;
    ASSERT_TRUE(live.start()) << "the fake center did not start or sent no result";
    Rq6MainWindow &window = live.window();
    settledTexts(window);

    QObject context;
    bool lost = false;
    bool back = false;
    QObject::connect(&window.liveConnection(), &LiveConnection::cameraHeartbeat, &context, [&](bool answered) {
        if (!answered) lost = true;
        else if (lost) back = true;
    });
    InjectedFailure late;
    late.delayMs = 5000; // far past the heartbeat's deadline
    late.times = 1;
    live.center().injectFailure(FakeCenter::cameraMethod("CameraPing"), late);
    ASSERT_TRUE(waitUntil([&] { return back; }, 60000)) << "no heartbeat timed out and came back";
    const auto *alarms = window.findChild<QListWidget *>(QStringLiteral("alarmList"));
    ASSERT_TRUE(alarms);
    bool reported = false;
    for (int i = 0; i < alarms->count(); ++i) reported = reported || timeOutAlarm(alarms, alarms->item(i)->text());
    ASSERT_TRUE(reported) << "the window raised no alarm for the time-out";

    QString path = QStringLiteral("en-US, a heartbeat timed out");
    for (const char *language : {"zh-CN", "ja-JP", "vi-VN", "en-US"}) {
        path += QStringLiteral(" → ") + QString::fromLatin1(language);
        switchAndCompare(window, QString::fromLatin1(language), path);
    }
}

} // namespace
