/*
 * Exercises the process-wide LanguageManager: its list of languages, the saved choice, the change
 * signal, lookups from other threads, the reporting of missing translations and Qt's own texts.
 * The manager is a singleton, so a language set by one test would carry over to the next; the
 * fixture therefore puts zh-CN back before and after each one. Tests switch through setLanguage
 * and then look texts up by their Chinese source, which is the key passed to translate.
 */
#include "ShellTestEnvironment.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"

#include <QCoreApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QStringList>

#include "QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

class LanguageManagerTest : public ::testing::Test {
protected:
    void SetUp() override { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
    void TearDown() override { LanguageManager::instance().setLanguage(QStringLiteral("zh-CN")); }
};

TEST_F(LanguageManagerTest, ListsTheBuiltInLanguagesInCodeOrder) {
    QStringList codes;
    QStringList nativeNames;
    for (const LanguageInfo &language : LanguageManager::instance().languages()) {
        codes << language.code;
        nativeNames << language.nativeName;
    }
    EXPECT_EQ(codes, QStringList({"en-US", "ja-JP", "vi-VN", "zh-CN"}));
    EXPECT_EQ(nativeNames, QStringList({"English", "日本語", "Tiếng Việt", "简体中文"}));
}

TEST_F(LanguageManagerTest, SetLanguageSavesTheChoiceAndSignalsOnce) {
    LanguageManager &manager = LanguageManager::instance();
    // Attached after SetUp has already chosen zh-CN, so the fixture's own switch is not in the
    // count.
    QSignalSpy changed(&manager, &LanguageManager::languageChanged);

    manager.setLanguage(QStringLiteral("en-US"));
    // Fatal on a mismatch, because at(0) below needs a recorded signal to read.
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("en-US"));
    EXPECT_EQ(QSettings().value(QStringLiteral("ui/language")).toString(), QStringLiteral("en-US"));
    EXPECT_EQ(manager.currentLanguage(), QStringLiteral("en-US"));
    EXPECT_EQ(LanguageManager::translate(QStringLiteral("确定")), QStringLiteral("OK"));

    // Unchanged, empty and unknown codes change nothing: no signal, no setting.
    for (const QString &ignored : {QStringLiteral("en-US"), QString(), QStringLiteral("xx-XX")}) {
        manager.setLanguage(ignored);
        EXPECT_EQ(changed.count(), 1) << ignored.toStdString();
        EXPECT_EQ(QSettings().value(QStringLiteral("ui/language")).toString(), QStringLiteral("en-US"));
        EXPECT_EQ(manager.currentLanguage(), QStringLiteral("en-US"));
    }

    manager.setLanguage(QStringLiteral("ja-JP"));
    EXPECT_EQ(changed.count(), 2);
    EXPECT_EQ(LanguageManager::translate(QStringLiteral("确定")), QStringLiteral("了解"));
}

// Workers build messages while the user switches languages: every text they get is a whole translation.
TEST_F(LanguageManagerTest, TranslatesOnWorkerThreadsWhileTheLanguageChanges) {
    // One entry for each language in the cycle below; zh-CN yields the source text itself. A
    // worker cannot know which language is current at its call, so any of the three passes.
    const QStringList valid = {QStringLiteral("确定"), QStringLiteral("OK"), QStringLiteral("了解")};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        // The lambda holds references to this test's locals, so the threads must be joined before
        // the test returns.
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (!valid.contains(LanguageManager::translate(QStringLiteral("确定")))) ++wrong;
                if (!valid.contains(localizeBackendError(QStringLiteral("确定"), Awaited::Request))) ++wrong;
            }
        });
    }
    const QStringList cycle = {QStringLiteral("en-US"), QStringLiteral("ja-JP"), QStringLiteral("zh-CN")};
    // Rounds 0, 1 and 2 pick en-US, ja-JP and zh-CN, so neighbouring rounds always differ and each
    // call is a real switch. Round 299 gives 299 % 3 = 2, ending on zh-CN.
    for (int round = 0; round < 300; ++round) LanguageManager::instance().setLanguage(cycle.at(round % 3));
    // Must come before the joins: the workers loop until they see it.
    stop = true;
    for (std::thread &worker : workers) worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace

namespace {

// Each missed text is reported once per language, however often the window translates it.
TEST_F(LanguageManagerTest, ReportsEachMissOncePerLanguage) {
    QStringList misses;
    // The recorder writes to a local list by reference, so it has to be removed before the test
    // ends.
    LanguageManager::setMissRecorder([&](const QString &language, const QString &text) {
        misses << language + ":" + text;
    });
    LanguageManager &manager = LanguageManager::instance();
    manager.setLanguage(QStringLiteral("en-US"));
    for (int i = 0; i < 3; ++i) {
        LanguageManager::translate(QStringLiteral("没有译文的文字"));
        // Has a translation in both languages used here, so it must not show up among the misses.
        LanguageManager::translate(QStringLiteral("确定"));
    }
    manager.setLanguage(QStringLiteral("ja-JP"));
    LanguageManager::translate(QStringLiteral("没有译文的文字"));
    LanguageManager::setMissRecorder({});
    // A text not missed before, so only the removed recorder keeps it out of the list.
    LanguageManager::translate(QStringLiteral("另一段没有译文的文字"));
    EXPECT_EQ(misses, QStringList({"en-US:没有译文的文字", "ja-JP:没有译文的文字"}));
}

// Qt's own texts (standard buttons) follow the interface language; Vietnamese has no Qt translation and shows
// Qt's English.
TEST_F(LanguageManagerTest, QtsOwnTextsFollowTheLanguage) {
    LanguageManager &manager = LanguageManager::instance();
    const auto cancel = [] { return QCoreApplication::translate("QPlatformTheme", "Cancel"); };
    struct Case {
        const char *language;
        const char *cancel;
    } cases[] = {{"ja-JP", "キャンセル"}, {"en-US", "Cancel"}, {"zh-CN", "取消"}, {"vi-VN", "Cancel"}};
    // The order matters: en-US follows ja-JP and vi-VN follows zh-CN, so a Qt translation left
    // over from the previous language would show instead of "Cancel".
    for (const Case &c : cases) {
        manager.setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(cancel(), QString::fromUtf8(c.cancel)) << c.language;
    }
}

} // namespace
