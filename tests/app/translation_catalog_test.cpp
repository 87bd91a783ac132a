/*
 * Writes small JSON language files to a temporary directory, loads them through loadAll() and
 * checks the texts, language codes and language names the catalog then reports. Config files and
 * directories go into one loadAll() call, where for the same text the entry loaded later replaces
 * the earlier one. translate() answers for whichever language is current at the moment of the
 * call, so the tests switch languages on a loaded catalog without reloading. The load observer is
 * installed through a free function instead of on a catalog and has to be in place before
 * loadAll(), while the miss recorder belongs to one catalog and acts during translate().
 */
#include "app/i18n/TranslationCatalog.h"

#include "app/i18n/TextForms.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// Language files written into a private temporary directory.
class TranslationCatalogTest : public ::testing::Test {
protected:
    // Creates missing parent directories first, since QFile does not. The file is closed when the
    // local QFile goes out of scope, so its content is on disk before a test calls loadAll(). The
    // checks are EXPECT because the fatal ASSERT macros cannot be used in a function that returns
    // a value.
    QString write(const QString &relativePath, const QByteArray &json) {
        const QString path = root.filePath(relativePath);
        EXPECT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(json);
        return path;
    }
    // Only builds the path and creates nothing, so it can also name a directory that must not
    // exist.
    QString dir(const QString &relativePath) const { return root.filePath(relativePath); }

    // GoogleTest constructs a new fixture for each test, so each starts with an empty directory,
    // which is deleted with its files afterwards.
    QTemporaryDir root;
};

TEST_F(TranslationCatalogTest, Lookup) {
    // In the raw string "\n" stays a JSON escape, so the parsed key ends in a real line feed. The
    // two apple entries share one English text but differ in Japanese, which makes the way back
    // from "Apple" ambiguous.
    write("i18n/texts.json", R"({"source_texts": {
        "保存": {"en-US": "Save", "ja-JP": "保存する"},
        "空英文": {"en-US": "", "zh-CN": "空英文的回退"},
        "行\n": {"en-US": "Line\n"},
        "两边": {"en-US": "Both sides"},
        "苹果": {"en-US": "Apple", "ja-JP": "りんご"},
        "苹果树": {"en-US": "Apple", "ja-JP": "りんごの木"}
    }})");
    TranslationCatalog catalog;
    catalog.loadAll({}, {dir("i18n")});

    struct Case {
        const char *language;
        const char *text;
        const char *expected;
    };
    const Case cases[] = {
        {"en-US", "保存", "Save"}, // direct
        {"ja-JP", "保存", "保存する"},
        {"ja-JP", "Save", "保存する"}, // alias: an English text translated on into Japanese
        {"zh-CN", "Save", "Save"},     // no Chinese entry, no fallback entry: unchanged
        {"vi-VN", "保存", "保存"},
        {"en-US", "空英文", "空英文的回退"},       // empty translation: the fallback language's entry
        {"ja-JP", "Apple", "Apple"},               // two sources translate to "Apple": ambiguous, unchanged
        {"en-US", "行\r\n", "Line\n"},             // CR LF folded to LF
        {"en-US", "  两边\r\n", "  Both sides\n"}, // surrounding blanks kept, line break as LF
        {"en-US", " 两边 ", " Both sides "},
        {"en-US", "未知的文字\r\n", "未知的文字\r\n"}, // no translation: exactly as given
        {"en-US", "", ""},
    };
    // One catalog serves all rows. For ja-JP and "Save", the English text leads back to the entry
    // 保存, whose Japanese text is the answer.
    for (const Case &c : cases) {
        catalog.setCurrentLanguage(QString::fromLatin1(c.language));
        EXPECT_EQ(catalog.translate(QString::fromUtf8(c.text)), QString::fromUtf8(c.expected))
            << c.language << ": " << c.text;
    }
}

// A counted text's list of plural forms: plain translate() gives its last form, and whoever keeps the forms sees
// every entry the catalog loads, in load order.
TEST_F(TranslationCatalogTest, PluralFormsReadAsTheirLastFormAndReachTheObserver) {
    // One entry has a list and the other a plain string, so the observer's third argument is seen
    // in both shapes.
    write("i18n/texts.json", R"({"source_texts": {
        "%n 个中台": {"en-US": ["%n center", "%n centers"], "ja-JP": "センター %n"}
    }})");
    QStringList seen;
    setTranslationLoadObserver([&seen](const QString &source, const QString &code, const QJsonValue &value) {
        // The bool becomes 1 for a list of forms and 0 for a single string.
        seen << source + QLatin1Char(' ') + code + QLatin1Char(' ') + QString::number(value.isArray());
    });
    TranslationCatalog catalog;
    catalog.loadAll({}, {dir("i18n")});
    // The observer holds a reference to the local list and is not tied to this catalog, so it must
    // be removed before the list goes out of scope.
    setTranslationLoadObserver({});
    catalog.setCurrentLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(catalog.translate(QStringLiteral("%n 个中台")), QStringLiteral("%n centers"));
    EXPECT_EQ(catalog.translate(QStringLiteral("%n centers")), QStringLiteral("%n centers"));
    catalog.setCurrentLanguage(QStringLiteral("ja-JP"));
    EXPECT_EQ(catalog.translate(QStringLiteral("%n centers")), QStringLiteral("センター %n")) << "an alias like any";
    // Sorted so that the comparison does not depend on the order in which the language codes are
    // visited.
    seen.sort();
    EXPECT_EQ(seen, QStringList({"%n 个中台 en-US 1", "%n 个中台 ja-JP 0"}));
}

TEST_F(TranslationCatalogTest, LaterSourcesWin) {
    // The first section names languages instead of translating texts. The number given for de-DE
    // is not a usable name, so that language ends up named by its code.
    const QString config = write("conf/language.json", R"({
        "Support_LU": {"fr-FR": {"msg": "Français"}, "de-DE": {"msg": 7}},
        "language": {"ok": {"zh-CN": "确定", "en-US": "OK [config]"}, "only": {"zh-CN": "配置", "en-US": "Config"}}
    })");
    write("first/i18n/texts.json", R"({"source_texts": {"确定": {"en-US": "OK [first]"}}})");
    // Neither the language list nor a template is a translation file.
    write("first/i18n/languages.json", R"({"languages": [{"code": "ko-KR", "name": "Korean", "nativeName": "한국어"}],
                                           "source_texts": {"确定": {"en-US": "OK [list]"}}})");
    write("first/i18n/texts.template.json", R"({"source_texts": {"确定": {"en-US": "OK [template]"}}})");
    // Both files translate the same text, so the expected "b" shows that files within a directory
    // are applied in name order.
    write("second/i18n/a.json", R"({"source_texts": {"确定": {"en-US": "OK [second, a]"}}})");
    write("second/i18n/b.json", R"({"source_texts": {"确定": {"en-US": "OK [second, b]"}}})");

    struct Case {
        QStringList directories;
        const char *expected;
    };
    const Case cases[] = {
        {{}, "OK [config]"},
        {{dir("first/i18n")}, "OK [first]"},
        {{dir("first/i18n"), dir("second/i18n")}, "OK [second, b]"},
        {{dir("second/i18n"), dir("first/i18n")}, "OK [first]"},
        {{dir("missing/i18n")}, "OK [config]"},
    };
    // A new catalog for each row keeps entries from one row's directories out of the next.
    for (const Case &c : cases) {
        TranslationCatalog catalog;
        catalog.loadAll({config}, c.directories);
        catalog.setCurrentLanguage(QStringLiteral("en-US"));
        EXPECT_EQ(catalog.translate(QStringLiteral("确定")), QString::fromUtf8(c.expected))
            << c.directories.join(QLatin1Char(' ')).toStdString();
        // No directory overrides this text, so replacing one config entry must leave the others in
        // place.
        EXPECT_EQ(catalog.translate(QStringLiteral("配置")), QStringLiteral("Config"));
    }

    TranslationCatalog catalog;
    catalog.loadAll({config}, {dir("first/i18n")});
    QStringList registry;
    for (const LanguageInfo &language : catalog.languages())
        registry << language.code + QLatin1Char('=') + language.name + QLatin1Char('/') + language.nativeName;
    // The list comes out ordered by code. Two languages come from the config file and ko-KR from
    // languages.json, which is read for its language list although its texts are ignored; the
    // other four are there without any file.
    EXPECT_EQ(registry, QStringList({"de-DE=de-DE/de-DE", "en-US=English/English", "fr-FR=Français/Français",
                                     "ja-JP=Japanese/日本語", "ko-KR=Korean/한국어", "vi-VN=Vietnamese/Tiếng Việt",
                                     "zh-CN=Chinese/简体中文"}));
}

TEST_F(TranslationCatalogTest, LanguageListSetsCodesAndSourceLanguage) {
    write("i18n/languages.json", R"({"fallback": "en-US", "current": "ja-JP", "source_language": "en-US"})");
    // Here the keys are mere identifiers. The source text is the "source" member or else the text
    // in the source language, en-US, so "greeting" is found under "Hello".
    write("i18n/texts.json", R"({"texts": {
        "greeting": {"en-US": "Hello", "ja-JP": "こんにちは", "zh-CN": "你好"},
        "by source member": {"source": "来源", "ja-JP": "ソース"},
        "no source": {"ja-JP": "孤児"}
    }})");
    TranslationCatalog catalog;
    catalog.loadAll({}, {dir("i18n")});

    EXPECT_EQ(catalog.currentLanguage(), QStringLiteral("ja-JP"));
    EXPECT_EQ(catalog.fallbackLanguage(), QStringLiteral("en-US"));
    EXPECT_EQ(catalog.translate(QStringLiteral("Hello")), QStringLiteral("こんにちは"));
    // Neither a key nor the source text, but the entry's zh-CN translation, which works as an
    // alias too.
    EXPECT_EQ(catalog.translate(QStringLiteral("你好")), QStringLiteral("こんにちは"));
    EXPECT_EQ(catalog.translate(QStringLiteral("来源")), QStringLiteral("ソース"));
    EXPECT_EQ(catalog.translate(QStringLiteral("孤児")), QStringLiteral("孤児"));
}

TEST_F(TranslationCatalogTest, TheSameDirectoryIsLoadedOnce) {
    // Working directory and executable directory are one: "bin/i18n" is reached twice, "../i18n" once between.
    write("bin/i18n/texts.json", R"({"source_texts": {"确定": {"en-US": "OK [bin]"}}})");
    write("i18n/texts.json", R"({"source_texts": {"确定": {"en-US": "OK [parent]"}}})");
    write("bin/conf/language.json", R"({"language": {"x": {"zh-CN": "确定", "en-US": "OK [conf]"}}})");

    const QStringList directories = findLanguageDirectories(dir("bin"), dir("bin"));
    // Canonical paths are compared because the temporary directory may itself be reached through a
    // symbolic link.
    EXPECT_EQ(directories, QStringList({QDir(dir("bin/i18n")).canonicalPath(), QDir(dir("i18n")).canonicalPath()}));
    EXPECT_EQ(findLanguageConfigFiles(dir("bin"), dir("bin")).size(), 1);

    TranslationCatalog catalog;
    catalog.loadAll(findLanguageConfigFiles(dir("bin"), dir("bin")), directories);
    catalog.setCurrentLanguage(QStringLiteral("en-US"));
    // Loading "bin/i18n" a second time after the parent would make "OK [bin]" win. The config
    // file's text loses to both directories.
    EXPECT_EQ(catalog.translate(QStringLiteral("确定")), QStringLiteral("OK [parent]"));
}

TEST_F(TranslationCatalogTest, BrokenFilesAreIgnored) {
    write("i18n/broken.json", "{ not json");
    write("i18n/array.json", "[1, 2]");
    // Valid JSON with wrong value types: a number for a translation, and a string where an object
    // of languages belongs. Both entries are skipped and their texts come back unchanged.
    write("i18n/wrong-types.json", R"({"source_texts": {"确定": {"en-US": 5}, "取消": "Cancel"}})");
    TranslationCatalog catalog;
    catalog.loadAll({}, {dir("i18n")});
    catalog.setCurrentLanguage(QStringLiteral("en-US"));
    EXPECT_EQ(catalog.translate(QStringLiteral("确定")), QStringLiteral("确定"));
    EXPECT_EQ(catalog.translate(QStringLiteral("取消")), QStringLiteral("取消"));
    EXPECT_EQ(catalog.languages().size(), 4);
}

TEST_F(TranslationCatalogTest, StartupLanguage) {
    struct Case {
        const char *requested;
        const char *saved;
        const char *expected;
    };
    const Case cases[] = {
        {"", "", "zh-CN"},           {"en-US", "", "en-US"}, {"en-US", "ja-JP", "ja-JP"}, // the saved choice wins
        {"en-US", "xx-XX", "en-US"}, // an unknown saved code is ignored
        {"xx-XX", "", "zh-CN"},
    };
    for (const Case &c : cases) {
        // A rejected code leaves the current language as it was, so the last row would see en-US
        // from the row before if the catalog were shared.
        TranslationCatalog catalog;
        catalog.loadAll({}, {});
        catalog.applyStartupLanguage(QString::fromLatin1(c.requested), QString::fromLatin1(c.saved));
        EXPECT_EQ(catalog.currentLanguage(), QString::fromLatin1(c.expected)) << c.requested << "/" << c.saved;
    }
}

} // namespace

namespace {

// The miss record: what a translator needs to see, and nothing that is already right or not Chinese at all.
TEST_F(TranslationCatalogTest, MissRecordReportsChineseTextsWithoutAnEntryInTheCurrentLanguage) {
    // 林檎 is written in Han characters, so the script alone cannot tell it from an untranslated
    // Chinese text; that it is a known Japanese translation keeps it out of the record.
    write("i18n/texts.json", R"({"source_texts": {
        "保存": {"en-US": "Save", "ja-JP": "保存する"},
        "只有英文": {"en-US": "English only"},
        "回退": {"zh-CN": "回退的中文"},
        "苹果": {"en-US": "Apple", "ja-JP": "林檎"},
        "苹果树": {"en-US": "Apple", "ja-JP": "林檎の木"}
    }})");
    TranslationCatalog catalog;
    catalog.loadAll({}, {dir("i18n")});
    QStringList misses;
    catalog.setMissRecorder([&](const QString &language, const QString &text) { misses << language + ":" + text; });

    struct Case {
        const char *language;
        const char *text;
        const char *miss; // empty: nothing recorded
    };
    const Case cases[] = {
        {"en-US", "保存", ""},
        {"en-US", "  新文字\r\n", "en-US:新文字"},   // recorded trimmed
        {"ja-JP", "只有英文", "ja-JP:只有英文"},     // an entry, but none in this language
        {"en-US", "回退", "en-US:回退"},             // only the fallback language's text
        {"ja-JP", "林檎", ""},                       // already Japanese, even without an alias of its own
        {"ja-JP", "Save", ""},                       // alias
        {"en-US", "CAM-01 192.168.1.2", ""},         // nothing Chinese in it
        {"zh-CN", "新文字", ""},                     // the source language needs no entry
    };
    for (const Case &c : cases) {
        misses.clear();
        catalog.setCurrentLanguage(QString::fromLatin1(c.language));
        // The result is dropped on purpose, since only the call to the recorder matters here.
        catalog.translate(QString::fromUtf8(c.text));
        // An empty expectation must become an empty list, because a list holding one empty string
        // would not equal it.
        const QStringList expected = *c.miss ? QStringList{QString::fromUtf8(c.miss)} : QStringList{};
        EXPECT_EQ(misses, expected) << c.language << ": " << c.text;
    }

    // Off again: nothing more is reported.
    catalog.setMissRecorder({});
    misses.clear();
    // The last row left zh-CN current, where nothing is recorded anyway, so silence would prove
    // nothing without this switch.
    catalog.setCurrentLanguage(QStringLiteral("en-US"));
    catalog.translate(QStringLiteral("新文字"));
    EXPECT_TRUE(misses.isEmpty());
}

} // namespace
