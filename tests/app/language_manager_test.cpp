#include "ShellTestEnvironment.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"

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
    QSignalSpy changed(&manager, &LanguageManager::languageChanged);

    manager.setLanguage(QStringLiteral("en-US"));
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
    const QStringList valid = {QStringLiteral("确定"), QStringLiteral("OK"), QStringLiteral("了解")};
    std::atomic<bool> stop{false};
    std::atomic<int> wrong{0};
    std::vector<std::thread> workers;
    for (int i = 0; i < 3; ++i) {
        workers.emplace_back([&] {
            while (!stop.load()) {
                if (!valid.contains(LanguageManager::translate(QStringLiteral("确定")))) ++wrong;
                if (!valid.contains(localizeBackendError(QStringLiteral("确定")))) ++wrong;
            }
        });
    }
    const QStringList cycle = {QStringLiteral("en-US"), QStringLiteral("ja-JP"), QStringLiteral("zh-CN")};
    for (int round = 0; round < 300; ++round) LanguageManager::instance().setLanguage(cycle.at(round % 3));
    stop = true;
    for (std::thread &worker : workers) worker.join();
    EXPECT_EQ(wrong.load(), 0);
}

} // namespace
