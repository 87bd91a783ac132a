/*
 * Loads translation entries from JSON into one table, from source text to language to text, and
 * answers translate() from it. Each loader overwrites what came before, and buildAliasTable then
 * derives the reverse tables, so it must run after the last load. translate() goes through
 * translateText and lookup, which try the entries before the aliases and the current language
 * before the fallback. m_codesLock covers the two language codes and m_recorderLock the miss
 * recorder; the entry tables have no lock and must not change while other threads translate.
 */
#include "app/i18n/TranslationCatalog.h"

#include "app/i18n/TextForms.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QSet>

#include <algorithm>

namespace {

const QString kEmbeddedTranslations = QStringLiteral(":/i18n/embedded.json");
const QString kLanguageList = QStringLiteral("languages.json");

TranslationLoadObserver &loadObserver() {
    // A static inside the function is built on first use, so an observer can be set whatever the
    // order in which other globals are initialized.
    static TranslationLoadObserver observer;
    return observer;
}

// The observer gets the raw JSON value, so a list of plural forms reaches it whole, while
// addTranslation receives only the last form.
void observeLoad(const QString &source, const QString &code, const QJsonValue &value) {
    if (loadObserver()) loadObserver()(source, code, value);
}

// Every text member of the three formats: a value that is not a string reads as the given default.
QString textOf(const QJsonValue &value, const QString &fallback = QString()) {
    return value.isString() ? value.toString() : fallback;
}

QString normalizeLineBreaks(const QString &text) {
    QString result = text;
    // The pair must go first: replacing single "\r" characters beforehand would turn each "\r\n"
    // into two line breaks.
    result.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    result.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return result;
}

// Records each existing candidate once, by canonical path, in candidate order.
template <typename Accept> QStringList uniqueExisting(const QStringList &candidates, Accept accept) {
    QStringList found;
    for (const QString &candidate : candidates) {
        if (candidate.trimmed().isEmpty()) continue;
        const QFileInfo info(candidate);
        if (!info.exists() || !accept(info)) continue;
        // The canonical path resolves links and "..", so one file reached through two candidates
        // is found, and later loaded, once, at its first place in the order.
        QString path = info.canonicalFilePath();
        // canonicalFilePath() is empty for a file that does not exist, which can happen if it
        // vanishes after the check above.
        if (path.isEmpty()) path = info.absoluteFilePath();
        if (!found.contains(path)) found.append(path);
    }
    return found;
}

} // namespace

void setTranslationLoadObserver(TranslationLoadObserver observer) {
    loadObserver() = std::move(observer);
}

QJsonObject readJsonObjectFile(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    // A failed read and an empty object look the same to the loaders: they find no keys and add no
    // entries.
    return document.isObject() ? document.object() : QJsonObject();
}

QStringList findLanguageConfigFiles(const QString &workingDirectory, const QString &executableDirectory) {
    // Later files overwrite earlier ones in loadAll, so the order is a ranking. With working
    // directory /a and executable directory /a/bin, the third candidate is the first again and is
    // dropped, which leaves /a/bin/conf/language.json with the last word.
    const QStringList candidates = {
        QDir(workingDirectory).filePath(QStringLiteral("conf/language.json")),
        QDir(executableDirectory).filePath(QStringLiteral("conf/language.json")),
        QDir(executableDirectory).filePath(QStringLiteral("../conf/language.json")),
    };
    return uniqueExisting(candidates, [](const QFileInfo &info) { return info.isFile(); });
}

QStringList findLanguageDirectories(const QString &workingDirectory, const QString &executableDirectory) {
    // Here the directory right beside the executable comes last and so outranks "../i18n", the
    // reverse of the order used for the configuration files.
    const QStringList candidates = {
        QDir(workingDirectory).filePath(QStringLiteral("i18n")),
        QDir(executableDirectory).filePath(QStringLiteral("../i18n")),
        QDir(executableDirectory).filePath(QStringLiteral("i18n")),
    };
    return uniqueExisting(candidates, [](const QFileInfo &info) { return info.isDir(); });
}

void TranslationCatalog::loadAll(const QStringList &configFiles, const QStringList &directories) {
    registerBuiltInLanguages();
    loadTextFile(kEmbeddedTranslations, fallbackLanguage());
    // In a new catalog the fallback is still "zh-CN" here, as only the directories below can
    // change it; the entries of these files are keyed by that code.
    for (const QString &path : configFiles) loadLanguageConfig(path);
    for (const QString &directory : directories) loadLanguageDirectory(directory);
    buildAliasTable();
}

void TranslationCatalog::registerBuiltInLanguages() {
    registerLanguage(QStringLiteral("zh-CN"), QStringLiteral("Chinese"), QStringLiteral("简体中文"));
    registerLanguage(QStringLiteral("en-US"), QStringLiteral("English"), QStringLiteral("English"));
    registerLanguage(QStringLiteral("ja-JP"), QStringLiteral("Japanese"), QStringLiteral("日本語"));
    registerLanguage(QStringLiteral("vi-VN"), QStringLiteral("Vietnamese"), QStringLiteral("Tiếng Việt"));
}

void TranslationCatalog::registerLanguage(const QString &code, const QString &name, const QString &nativeName) {
    if (code.isEmpty()) return;
    // Replaces the whole record, so a later registration of the same code also replaces both
    // names.
    m_registry.insert(code, LanguageInfo{code, name, nativeName});
}

void TranslationCatalog::addTranslation(const QString &source, const QString &code, const QString &text) {
    // Overwrites one language at a time: a later file that gives only "en-US" for a source leaves
    // its "ja-JP" text from an earlier file in place.
    m_translations[source].insert(code, text);
}

void TranslationCatalog::loadTextFile(const QString &path, const QString &defaultSourceLanguage) {
    loadTextObject(readJsonObjectFile(path), defaultSourceLanguage);
}

void TranslationCatalog::loadTextObject(const QJsonObject &root, const QString &defaultSourceLanguage) {
    const QString sourceLanguage = textOf(root.value(QStringLiteral("source_language")), defaultSourceLanguage);
    const QString fallback = fallbackLanguage();

    const QJsonObject texts = root.value(QStringLiteral("texts")).toObject();
    for (auto entry = texts.constBegin(); entry != texts.constEnd(); ++entry) {
        const QJsonObject perLanguage = entry.value().toObject();
        // The key of an entry in "texts" is never used as the source. {"source": "停止", "en-US":
        // "Stop"} has no text under the source language or the fallback, so its "source" member
        // supplies "停止".
        QString source = textOf(perLanguage.value(sourceLanguage));
        if (source.isEmpty()) source = textOf(perLanguage.value(fallback));
        if (source.isEmpty()) source = textOf(perLanguage.value(QStringLiteral("source")));
        if (source.isEmpty()) continue;
        for (auto member = perLanguage.constBegin(); member != perLanguage.constEnd(); ++member) {
            // "source" is a label, not a language code. The source language's own text is stored
            // like the others, which lets lookup answer in that language too.
            if (member.key().isEmpty() || member.key() == QLatin1String("source")) continue;
            addTranslation(source, member.key(), plainTranslation(member.value()));
            observeLoad(source, member.key(), member.value());
        }
    }

    // In this section the key itself is the source. It is read after "texts", so it wins where
    // both give the same source and language.
    const QJsonObject sourceTexts = root.value(QStringLiteral("source_texts")).toObject();
    for (auto entry = sourceTexts.constBegin(); entry != sourceTexts.constEnd(); ++entry) {
        if (entry.key().isEmpty()) continue;
        const QJsonObject perLanguage = entry.value().toObject();
        for (auto member = perLanguage.constBegin(); member != perLanguage.constEnd(); ++member) {
            if (member.key().isEmpty()) continue;
            addTranslation(entry.key(), member.key(), plainTranslation(member.value()));
            observeLoad(entry.key(), member.key(), member.value());
        }
    }
}

void TranslationCatalog::loadLanguageDirectory(const QString &directory) {
    const QDir dir(directory);
    if (!dir.exists()) return;

    const QJsonObject list = readJsonObjectFile(dir.filePath(kLanguageList));
    {
        // The block ends the write lock before fallbackLanguage() below takes the same lock for
        // reading; QReadWriteLock is not recursive by default, so holding it on would deadlock.
        QWriteLocker lock(&m_codesLock);
        if (list.value(QStringLiteral("fallback")).isString())
            m_fallback = list.value(QStringLiteral("fallback")).toString();
        if (list.value(QStringLiteral("current")).isString())
            m_current = list.value(QStringLiteral("current")).toString();
    }
    const QJsonArray languages = list.value(QStringLiteral("languages")).toArray();
    for (const QJsonValue &value : languages) {
        const QJsonObject language = value.toObject();
        const QString code = textOf(language.value(QStringLiteral("code")));
        if (code.isEmpty()) continue;
        const QString name = textOf(language.value(QStringLiteral("name")), code);
        registerLanguage(code, name, textOf(language.value(QStringLiteral("nativeName")), name));
    }
    // Read after the list may have replaced the fallback, so the text files of this directory
    // default to the new code.
    const QString sourceLanguage = textOf(list.value(QStringLiteral("source_language")), fallbackLanguage());

    const QFileInfoList files =
        dir.entryInfoList({QStringLiteral("*.json")}, QDir::Files | QDir::Readable | QDir::CaseSensitive, QDir::Name);
    // With files in name order, an entry in b.json overwrites the same source and language from
    // a.json.
    for (const QFileInfo &file : files) {
        if (file.fileName() == kLanguageList || file.fileName().contains(QLatin1String(".template."))) continue;
        loadTextFile(file.filePath(), sourceLanguage);
    }
}

void TranslationCatalog::loadLanguageConfig(const QString &path) {
    const QJsonObject root = readJsonObjectFile(path);

    const QJsonObject supported = root.value(QStringLiteral("Support_LU")).toObject();
    for (auto entry = supported.constBegin(); entry != supported.constEnd(); ++entry) {
        const QString name = textOf(entry.value().toObject().value(QStringLiteral("msg")), entry.key());
        // This format has one name per language, so it serves as both the name and the native
        // name.
        registerLanguage(entry.key(), name, name);
    }

    const QString fallback = fallbackLanguage();
    const QJsonObject entries = root.value(QStringLiteral("language")).toObject();
    for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry) {
        const QJsonObject perLanguage = entry.value().toObject();
        const QString source = textOf(perLanguage.value(fallback));
        // Unlike loadTextObject, there is no second place to look: an entry without a text in the
        // fallback language is dropped.
        if (source.isEmpty()) continue;
        for (auto member = perLanguage.constBegin(); member != perLanguage.constEnd(); ++member) {
            if (member.key().isEmpty()) continue;
            addTranslation(source, member.key(), plainTranslation(member.value()));
            observeLoad(source, member.key(), member.value());
        }
    }
}

void TranslationCatalog::buildAliasTable() {
    m_aliases.clear();
    m_textsByLanguage.clear();
    // Remembers wordings already withdrawn; otherwise a third source with the same wording would
    // find no alias and add it again.
    QSet<QString> ambiguous;
    for (auto source = m_translations.constBegin(); source != m_translations.constEnd(); ++source) {
        const LanguageTable &table = source.value();
        for (auto entry = table.constBegin(); entry != table.constEnd(); ++entry)
            m_textsByLanguage[entry.key()].insert(entry.value());
        for (const QString &translation : table) {
            // A wording that is itself a source needs no alias, as lookup tries the sources first.
            if (translation.isEmpty() || translation == source.key() || m_translations.contains(translation) ||
                ambiguous.contains(translation))
                continue;
            const auto existing = m_aliases.constFind(translation);
            if (existing == m_aliases.constEnd()) {
                // The alias carries the source's whole table. With 开始 as "Start" and "開始",
                // translating "Start" in Japanese gives "開始".
                m_aliases.insert(translation, table);
            } else if (existing.value() != table) {
                // Two sources share this wording but not their other translations: no way to tell which one it is.
                m_aliases.remove(translation);
                ambiguous.insert(translation);
            }
        }
    }
}

bool TranslationCatalog::lookup(const QString &text, QString *out) const {
    auto found = m_translations.constFind(text);
    if (found == m_translations.constEnd()) {
        found = m_aliases.constFind(text);
        if (found == m_aliases.constEnd()) return false;
    }
    // Both codes are copied under one lock, so they belong together even if the language is
    // switched during the lookup.
    QString current, fallback;
    {
        QReadLocker lock(&m_codesLock);
        current = m_current;
        fallback = m_fallback;
    }
    QString translation = found.value().value(current);
    // An empty translation counts as absent and gives way to the fallback text; when that is empty
    // too, the lookup fails and leaves *out untouched.
    if (translation.isEmpty()) translation = found.value().value(fallback);
    if (translation.isEmpty()) return false;
    *out = translation;
    return true;
}

QString TranslationCatalog::translate(const QString &source) const {
    QString result = translateText(source);
    if (m_recordingMisses.load(std::memory_order_relaxed)) noteIfMissing(source);
    return result;
}

void TranslationCatalog::setMissRecorder(MissRecorder recorder) {
    QMutexLocker lock(&m_recorderLock);
    m_recorder = std::move(recorder);
    // Relaxed order is enough, since the flag is only a quick filter: noteIfMissing tests
    // m_recorder again under the lock.
    m_recordingMisses.store(bool(m_recorder), std::memory_order_relaxed);
}

bool TranslationCatalog::hasEntryIn(const QString &text, const QString &code) const {
    auto found = m_translations.constFind(text);
    if (found == m_translations.constEnd()) {
        found = m_aliases.constFind(text);
        if (found == m_aliases.constEnd()) return false;
    }
    // Asks for this one language without the fallback that lookup would use, so a text that is
    // shown in the fallback language still counts as missing.
    return !found.value().value(code).isEmpty();
}

void TranslationCatalog::noteIfMissing(const QString &source) const {
    QString current, fallback;
    {
        QReadLocker lock(&m_codesLock);
        current = m_current;
        fallback = m_fallback;
    }
    if (current == fallback) return;
    const QString normalized = normalizeLineBreaks(source);
    const QString trimmed = normalized.trimmed();
    const bool chinese = std::any_of(trimmed.cbegin(), trimmed.cend(), [](QChar c) {
        return c.script() == QChar::Script_Han;
    });
    if (!chinese) return;
    // These are the forms translateText tries, so a text it finds in the current language by any
    // of them is not reported.
    for (const QString &form : {source, normalized, trimmed}) {
        if (hasEntryIn(form, current)) return;
    }
    // A Japanese text translated again after a switch holds Han characters and may have no alias of its own.
    if (m_textsByLanguage.value(current).contains(trimmed)) return;

    // The recorder runs with this lock held: its calls come one at a time, and it must not call
    // setMissRecorder itself.
    QMutexLocker lock(&m_recorderLock);
    if (m_recorder) m_recorder(current, trimmed);
}

QString TranslationCatalog::translateText(const QString &source) const {
    QString translation;
    if (lookup(source, &translation)) return translation;

    const QString normalized = normalizeLineBreaks(source);
    if (normalized != source && lookup(normalized, &translation)) return translation;

    const QString trimmed = normalized.trimmed();
    if (!trimmed.isEmpty() && trimmed != normalized && lookup(trimmed, &translation)) {
        // trimmed is not empty, so a character that is no space ends both loops within the text. "
        // 停止\n" gives lead 2 and tail 1, and becomes "  Stop\n" in English.
        int lead = 0;
        while (normalized.at(lead).isSpace()) ++lead;
        int tail = 0;
        while (normalized.at(normalized.size() - 1 - tail).isSpace()) ++tail;
        return normalized.left(lead) + translation + normalized.right(tail);
    }
    return source;
}

void TranslationCatalog::applyStartupLanguage(const QString &requested, const QString &saved) {
    if (isRegistered(requested)) setCurrentLanguage(requested);
    // The saved code comes second and so wins over the requested one. If neither is registered,
    // the current language stays as loading left it.
    if (!saved.isEmpty() && isRegistered(saved)) setCurrentLanguage(saved);
}

QString TranslationCatalog::currentLanguage() const {
    QReadLocker lock(&m_codesLock);
    return m_current;
}

void TranslationCatalog::setCurrentLanguage(const QString &code) {
    QWriteLocker lock(&m_codesLock);
    // Stores the code without consulting the registry; applyStartupLanguage checks isRegistered
    // before it calls this.
    m_current = code;
}

QString TranslationCatalog::fallbackLanguage() const {
    QReadLocker lock(&m_codesLock);
    return m_fallback;
}

bool TranslationCatalog::isRegistered(const QString &code) const {
    return m_registry.contains(code);
}

QList<LanguageInfo> TranslationCatalog::languages() const {
    // QMap returns its values in key order, so the list is sorted by language code, not by order
    // of registration.
    return m_registry.values();
}
