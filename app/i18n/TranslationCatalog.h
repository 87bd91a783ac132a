#pragma once

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QReadWriteLock>
#include <QString>
#include <QMutex>
#include <QSet>
#include <QStringList>

#include <atomic>
#include <functional>

// One selectable language of the interface.
struct LanguageInfo {
    QString code;       // registry key, "zh-CN", "en-US", ...
    QString name;       // English name
    QString nativeName; // the language's name in itself; the language menu shows it
};

// The translation data of the process: the registry of languages, every loaded translation keyed by its exact
// Chinese source text, the alias table that lets an already translated text be translated again, and the current
// and fallback language codes. Loading happens once on the GUI thread; afterwards the tables are only read, and the
// current code, which the GUI thread may replace at any time, is read under a lock so that worker threads can
// translate too.
class TranslationCatalog {
public:
    using LanguageTable = QHash<QString, QString>; // language code -> text

    TranslationCatalog() = default;
    TranslationCatalog(const TranslationCatalog &) = delete;
    TranslationCatalog &operator=(const TranslationCatalog &) = delete;

    // The whole start-up load, later sources overwriting earlier ones: the built-in languages, the embedded
    // resource, the configuration files (language.json), the language directories, then the alias table.
    void loadAll(const QStringList &configFiles, const QStringList &directories);

    void registerBuiltInLanguages();
    void registerLanguage(const QString &code, const QString &name, const QString &nativeName);
    // A translation file: "source_language", "texts" and "source_texts".
    void loadTextFile(const QString &path, const QString &defaultSourceLanguage);
    void loadTextObject(const QJsonObject &root, const QString &defaultSourceLanguage);
    // An i18n directory: its languages.json, then every other *.json file in name order except templates.
    void loadLanguageDirectory(const QString &directory);
    // conf/language.json: "Support_LU" registers languages, "language" holds entries keyed by the fallback code.
    void loadLanguageConfig(const QString &path);
    void buildAliasTable();

    bool lookup(const QString &text, QString *out) const;
    // The text in the current language; the text itself when nothing matches.
    QString translate(const QString &source) const;

    // Misses, for translators and the completeness checks: while a recorder is set and the current language is not
    // the fallback (source) language, every translated text that holds a Chinese character, has no entry of its own
    // in the current language and is not itself a text of that language is reported as (language, trimmed text),
    // on the thread that translated it. Off by default; an empty function turns it off. When off, translate() pays
    // one relaxed atomic load.
    using MissRecorder = std::function<void(const QString &language, const QString &text)>;
    void setMissRecorder(MissRecorder recorder);

    // Start-up choice: the requested code when registered, then the saved code when non-empty and registered.
    void applyStartupLanguage(const QString &requested, const QString &saved);

    QString currentLanguage() const;
    void setCurrentLanguage(const QString &code);
    QString fallbackLanguage() const;
    bool isRegistered(const QString &code) const;
    QList<LanguageInfo> languages() const;

private:
    QString translateText(const QString &source) const;
    void noteIfMissing(const QString &source) const;
    bool hasEntryIn(const QString &text, const QString &code) const;
    void addTranslation(const QString &source, const QString &code, const QString &text);

    mutable QReadWriteLock m_codesLock;
    QString m_current = QStringLiteral("zh-CN");
    QString m_fallback = QStringLiteral("zh-CN");

    QMap<QString, LanguageInfo> m_registry;
    QHash<QString, LanguageTable> m_translations;
    QHash<QString, LanguageTable> m_aliases;
    QHash<QString, QSet<QString>> m_textsByLanguage; // every translation of each language, for the miss record

    std::atomic<bool> m_recordingMisses{false};
    mutable QMutex m_recorderLock;
    MissRecorder m_recorder;
};

// The top-level object of a JSON file; an empty object when it cannot be read, does not parse or is not an object.
QJsonObject readJsonObjectFile(const QString &path);

// Candidate language.json files and i18n directories beside the working directory and the executable, by canonical
// path, without repeats, in load order.
QStringList findLanguageConfigFiles(const QString &workingDirectory, const QString &executableDirectory);
QStringList findLanguageDirectories(const QString &workingDirectory, const QString &executableDirectory);
