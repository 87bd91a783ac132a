// Switching languages loses nothing: the window against a fake center, started in English and in Chinese, goes
// through the four languages in every order, and after each switch shows what a window started in that language
// shows. Texts that change by themselves (numbers, the last log line) are compared without their figures.
#include "TranslationTestEnvironment.h"
#include "WindowWalk.h"

#include "app/Rq6MainWindow.h"
#include "app/Theme.h"
#include "app/VisibleTexts.h"
#include "app/i18n/LanguageManager.h"
#include "app/widgets/ElidingLabel.h"
#include "live/LiveConnection.h"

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
        for (int i = 0; i < list->count(); ++i) texts << list->item(i)->text();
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

} // namespace
