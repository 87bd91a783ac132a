// The shipped translations are complete where it shows: the whole window against a fake center (connected, two
// cameras, results arriving), every dialog it opens and the batch tool are built and shown in English, Japanese and
// Vietnamese with the miss record on, and no Chinese text may come through `translate` without its translation, nor
// a center's English state word reach a Japanese or Vietnamese table.
//
// The dialogs walked are those of windowDialogs() in WindowWalk.cpp: add a new dialog there, in one line.
#include "TranslationTestEnvironment.h"
#include "WindowWalk.h"

#include "app/Rq6MainWindow.h"
#include "app/Theme.h"
#include "app/VisibleTexts.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/TextForms.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>
#include <QTableWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace rq6ui;
using namespace rq6test;

namespace {

[[maybe_unused]] ::testing::Environment *const environment =
    ::testing::AddGlobalTestEnvironment(new TranslationTestEnvironment(
        {"app_translation_check_test", QStringLiteral("rq6 translation check"), nullptr, 0, QStringLiteral("zh-CN"),
         [](QApplication &app) { applyDarkTheme(app); }, shippedTranslationFiles()}));

// Names and messages a center sends stay as sent; the fake center's export categories carry Chinese names, which
// the window shows as they are. Its algorithm names are not among them: the window shows those in the language.
const QSet<QString> kCenterTexts = {"相机数据", "算法日志", "中心日志"};

struct Misses {
    QMutex lock;
    QStringList texts; // "where: text"
    QString where = QStringLiteral("window");
};

class TranslationCheck : public LiveWindowSuite {
protected:

    // Japanese writes with Han characters too: in a Japanese window only a character that none of the Japanese
    // translations uses (机, 组, 个 ...) gives a Chinese text away.
    static QSet<QChar> hanOfJapaneseTranslations() {
        QSet<QChar> used;
        QFile file(QStringLiteral(RQ6_SHIPPED_I18N_DIR "/ja-JP.json"));
        if (!file.open(QIODevice::ReadOnly)) return used;
        const QJsonObject texts = QJsonDocument::fromJson(file.readAll()).object().value("source_texts").toObject();
        for (const QJsonValue &entry : texts) {
            for (QChar c : entry.toObject().value("ja-JP").toString())
                if (c.script() == QChar::Script_Han) used.insert(c);
        }
        return used;
    }

    static bool looksChinese(const QString &text) {
        static const QSet<QChar> japanese = hanOfJapaneseTranslations();
        const bool inJapanese = LanguageManager::instance().currentLanguage() == QLatin1String("ja-JP");
        QString rest = text;
        for (const QString &name : kCenterTexts) rest.remove(name); // a center's name, also inside composed texts
        // A center's name elided to the room of its label.
        if (rest.endsWith(QChar(0x2026))) {
            const QString shown = rest.chopped(1);
            for (const QString &name : kCenterTexts)
                if (!shown.isEmpty() && name.startsWith(shown)) return false;
        }
        return std::any_of(rest.cbegin(), rest.cend(), [&](QChar c) {
            return c.script() == QChar::Script_Han && !(inJapanese && japanese.contains(c));
        });
    }

    // Texts shown in Chinese, and outside English a center's state word shown as the center sent it (a camera
    // "running" in a table of the device dialog), which the window shows in its language.
    static QStringList chineseTexts(QWidget *root) {
        static const QSet<QString> stateWords = {QStringLiteral("healthy"), QStringLiteral("running"),
                                                 QStringLiteral("stopped"), QStringLiteral("idle"),
                                                 QStringLiteral("online"), QStringLiteral("offline")};
        const bool english = LanguageManager::instance().currentLanguage().startsWith(QLatin1String("en"));
        QStringList found;
        const auto note = [&found](const QString &text) {
            found << QString(text).replace(QLatin1Char('\n'), QStringLiteral("⏎"));
        };
        for (const QString &text : visibleWidgetTexts(root))
            if (looksChinese(text)) note(text);
        // Table cells also hold names a center sent (template names such as 默认模板), which stay as sent: only its
        // state words are looked for there.
        if (english) return found;
        for (const QTableWidget *table : root->findChildren<QTableWidget *>()) {
            if (!table->isVisible()) continue;
            for (int r = 0; r < table->rowCount(); ++r)
                for (int c = 0; c < table->columnCount(); ++c)
                    if (const QTableWidgetItem *item = table->item(r, c);
                        item && !table->isColumnHidden(c) && stateWords.contains(item->text().trimmed()))
                        note(item->text());
        }
        return found;
    }
};

TEST_P(TranslationCheck, EveryTextOfTheWindowAndItsDialogsHasATranslation) {
    const QString language = QString::fromLatin1(GetParam());
    LanguageManager &manager = LanguageManager::instance();
    manager.setLanguage(QStringLiteral("zh-CN"));

    auto misses = std::make_shared<Misses>();
    LanguageManager::setMissRecorder([misses](const QString &, const QString &text) {
        QString rest = text;
        for (const QString &name : kCenterTexts) rest.remove(name); // a center's name inside a composed text
        if (!rest.contains(QRegularExpression(QStringLiteral("\\p{Han}")))) return;
        QMutexLocker lock(&misses->lock);
        misses->texts << misses->where + QStringLiteral(": ") + QString(text).replace(QLatin1Char('\n'), QStringLiteral("⏎"));
    });
    const auto at = [&](const QString &where) {
        QMutexLocker lock(&misses->lock);
        misses->where = where;
    };

    manager.setLanguage(language);
    EXPECT_TRUE(waitForSettledWindow(*window));
    window->retranslateRuntimeTexts();
    LanguageManager::retranslateTree(window);

    QStringList shownInChinese;
    walkDialogs(*window, {[&](const QString &name) { at(name); },
                          [&](QWidget *shown, const QString &) {
                              LanguageManager::retranslateTree(shown);
                              for (const QString &text : chineseTexts(shown))
                                  shownInChinese << shown->objectName() + QStringLiteral(": ") + text;
                          }});

    at(QStringLiteral("window"));
    EXPECT_TRUE(waitForSettledWindow(*window));
    LanguageManager::retranslateTree(window);
    LanguageManager::setMissRecorder({});

    shownInChinese << chineseTexts(window);

    // What a user sees must be in the language. The miss record tells where each such text came from: a text
    // missing from i18n/<language>.json, or one composed before it was translated.
    QMutexLocker lock(&misses->lock);
    EXPECT_TRUE(shownInChinese.isEmpty())
        << shownInChinese.size() << " texts shown untranslated in " << language.toStdString() << ":\n"
        << shownInChinese.join(QLatin1Char('\n')).toStdString() << "\n\nmissed by translate():\n"
        << misses->texts.join(QLatin1Char('\n')).toStdString();
}

// "关闭" is both a button's "Close" and a switch's "Off": each place gets its own word, and Chinese shows "关闭" for
// both.
TEST(TranslationVariants, CloseButtonsAndOffStatesReadApart) {
    struct Case {
        const char *language;
        const char *button;
        const char *state;
    };
    for (const Case &c : {Case{"zh-CN", "关闭", "关闭"}, Case{"en-US", "Close", "Off"}, Case{"ja-JP", "閉じる", "オフ"},
                          Case{"vi-VN", "Đóng", "Tắt"}}) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(LanguageManager::translate(QStringLiteral("关闭")), QString::fromUtf8(c.button)) << c.language;
        EXPECT_EQ(LanguageManager::switchStateText(false), QString::fromUtf8(c.state)) << c.language;
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

// Counted texts of the batch tool, the operation record and the status texts read "1 camera" and "2 cameras" in
// English, while the one form of Japanese and the Chinese source serve every count.
TEST(TranslationVariants, CountedTextsTakeTheFormOfTheirCount) {
    struct Case {
        const char *language;
        const char *source;
        int count;
        const char *shown;
    };
    const Case cases[] = {
        {"en-US", "%n 份协议均已上传", 1, "1 protocol file uploaded"},
        {"en-US", "%n 份协议均已上传", 2, "All 2 protocol files uploaded"},
        {"en-US", "无法创建工作线程（%1），以 %n 个线程继续。", 1,
         "Cannot create worker threads (%1); continuing with 1 thread."},
        {"en-US", "无法创建工作线程（%1），以 %n 个线程继续。", 3,
         "Cannot create worker threads (%1); continuing with 3 threads."},
        {"en-US", "开始参数扫描：算法=%1，参数=%2，新值=%3，共 %n 台中台", 1,
         "Starting parameter scan: algorithm=%1, key=%2, new value=%3, 1 center"},
        {"en-US", "，%n 项读取异常", 2, ", 2 read errors"},
        {"en-US", "[INFO] 基础相机模板下发成功(%n 台)", 1, "[INFO] Base camera template deployed (1 camera)"},
        {"en-US", "[INFO] 基础相机模板下发成功(%n 台)", 2, "[INFO] Base camera template deployed (2 cameras)"},
        {"en-US", "[INFO] 已连接中台 %1:%2 · 相机 %n 台 · 算法目录 %4 项", 1,
         "[INFO] Connected to center %1:%2 · 1 camera · catalog algorithms: %4"},
        {"en-US", "[WARN] 当前数据导出完成，但有 %n 项失败：%2", 1,
         "[WARN] Current data exported, but 1 item failed: %2"},
        {"en-US", "%n 路基础相机掉线", 1, "1 base camera offline"},
        {"en-US", "%n 路基础相机掉线", 0, "0 base cameras offline"},
        {"en-US", "%1：%n 路%3", 2, "%1: 2 cameras %3"},
        {"ja-JP", "%n 份协议均已上传", 1, "1 件のプロトコルをすべてアップロードしました"},
        {"ja-JP", "[INFO] 基础相机模板下发成功(%n 台)", 2, "[INFO] ベースカメラテンプレートの配信に成功(2 台)"},
        {"zh-CN", "[INFO] 基础相机模板下发成功(%n 台)", 1, "[INFO] 基础相机模板下发成功(1 台)"},
    };
    for (const Case &c : cases) {
        LanguageManager::instance().setLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(translatePlural(QString::fromUtf8(c.source), c.count), QString::fromUtf8(c.shown))
            << c.language << ": " << c.source << " " << c.count;
    }
    LanguageManager::instance().setLanguage(QStringLiteral("zh-CN"));
}

INSTANTIATE_TEST_SUITE_P(ShippedLanguages, TranslationCheck, ::testing::Values("en-US", "ja-JP", "vi-VN"),
                         [](const ::testing::TestParamInfo<const char *> &info) {
                             return QString::fromLatin1(info.param).remove(QLatin1Char('-')).toStdString();
                         });

} // namespace
