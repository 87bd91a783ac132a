// Translation files as a translator, an old installation or a damaged disk could leave them: read as a language
// file, as conf/language.json and as a language directory's list, then used.
#include "app/i18n/TranslationCatalog.h"

#include "fuzz/FuzzCheck.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

// Qt 5.15's JSON parser loses a few hundred bytes on some malformed documents (inside Qt, under
// QJsonDocument::fromJson); a translation file is read once at start-up, so that is not ours to mend here.
extern "C" const char *__lsan_default_suppressions() {
    return "leak:QJsonDocument::fromJson\n";
}
// Qt is built without frame pointers: only the slow unwinder sees fromJson on the stack of such a leak.
extern "C" const char *__asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static QTemporaryDir folder;
    FUZZ_CHECK(folder.isValid());
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<int>(size));
    for (const char *name : {"texts.json", "languages.json"}) {
        QFile file(QDir(folder.path()).filePath(QString::fromLatin1(name)));
        FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

    TranslationCatalog catalog;
    catalog.registerBuiltInLanguages();
    catalog.loadLanguageConfig(QDir(folder.path()).filePath(QStringLiteral("texts.json")));
    catalog.loadLanguageDirectory(folder.path()); // languages.json, then texts.json as a language file
    catalog.buildAliasTable();
    for (const QString &code : {QStringLiteral("en-US"), catalog.currentLanguage()}) {
        catalog.setCurrentLanguage(code);
        for (const QString &text :
             {QStringLiteral("确定"), QStringLiteral("  确定\r\n"), QString(), QStringLiteral(" ")})
            catalog.translate(text);
    }
    for (const LanguageInfo &language : catalog.languages()) FUZZ_CHECK(!language.code.isEmpty());
    return 0;
}
