/*
 * Keeps the plural forms of counted texts and a reverse index from translations to their sources.
 * add collects the entries, finish derives m_sources and m_shared from them, and the const queries
 * then read these tables without a lock, so neither add nor finish may run beside a query. Of the
 * tables, only m_lastSource changes during queries, under m_hintLock: noteTranslated writes there
 * the source that sourceOfTrimmed prefers when a wording has several.
 */
#include "app/i18n/TextForms.h"

#include <QJsonArray>

#include <algorithm>

QString plainTranslation(const QJsonValue &value) {
    if (value.isString()) return value.toString();
    if (value.isArray()) {
        const QJsonArray forms = value.toArray();
        // ["%n file", "%n files"] gives "%n files". A last form that is not a string gives an
        // empty text; earlier forms are not tried.
        return forms.isEmpty() || !forms.last().isString() ? QString() : forms.last().toString();
    }
    return QString();
}

void TextForms::add(const QString &source, const QString &language, const QJsonValue &value) {
    if (source.isEmpty() || language.isEmpty()) return;
    m_texts[source].insert(language, plainTranslation(value));
    if (!value.isArray()) {
        // A plain value that overwrites a list must drop the old forms, because countedText
        // prefers forms to the plain text.
        if (auto forms = m_plurals.find(source); forms != m_plurals.end()) forms->remove(language);
        return;
    }
    QStringList forms;
    // A form that is not a string still takes its place as an empty text, so the forms after it
    // keep their index.
    for (const QJsonValue &form : value.toArray()) forms << (form.isString() ? form.toString() : QString());
    m_plurals[source].insert(language, forms);
}

void TextForms::finish(const QString &sourceLanguage) {
    m_sourceLanguage = sourceLanguage;
    m_sources.clear();
    m_shared.clear();
    for (auto source = m_texts.constBegin(); source != m_texts.constEnd(); ++source) {
        for (auto entry = source.value().constBegin(); entry != source.value().constEnd(); ++entry) {
            if (!entry.value().isEmpty() && entry.value() != source.key())
                m_sources[entry.key()][entry.value()].append(source.key());
        }
    }
    for (auto &byText : m_sources) {
        for (auto sources = byText.begin(); sources != byText.end(); ++sources) {
            if (sources.value().size() < 2) continue;
            // QHash yields the sources in no fixed order; sorting makes sources.first() in
            // sourceOfTrimmed the same in every run.
            std::sort(sources.value().begin(), sources.value().end());
            m_shared.insert(sources.key());
        }
    }
}

QString TextForms::countedText(const QString &source, const QString &language, const QString &plain,
                               int count) const {
    const QStringList forms = m_plurals.value(source).value(language);
    // With two forms the first is the singular: the rule of every shipped language that has plural forms at all.
    QString text = forms.isEmpty() ? plain : forms.at(forms.size() > 1 && count != 1 ? 1 : 0);
    return text.replace(QLatin1String("%n"), QString::number(count));
}

void TextForms::noteTranslated(const QString &source, const QString &translation, const QString &language) const {
    if (m_hintsPaused.load(std::memory_order_relaxed) > 0 || source == translation || !m_shared.contains(translation) ||
        !m_texts.contains(source))
        return;
    QMutexLocker lock(&m_hintLock);
    // The same wording can be shared in several languages, so the key joins the language code and
    // the wording.
    m_lastSource.insert(language + QLatin1Char('\n') + translation, source);
}

QString TextForms::sourceOf(const QString &shown, const QString &language) const {
    const QString trimmed = shown.trimmed();
    if (trimmed.isEmpty() || trimmed == shown) return sourceOfTrimmed(shown, language);
    const QString source = sourceOfTrimmed(trimmed, language);
    if (source == trimmed) return shown;
    const int lead = shown.indexOf(trimmed);
    // For "  Stop " lead is 2: two blanks, the source, then the one blank from position 6 on.
    return shown.left(lead) + source + shown.mid(lead + trimmed.size());
}

QString TextForms::sourceOfTrimmed(const QString &shown, const QString &language) const {
    if (shown.isEmpty() || m_texts.contains(shown)) return shown;
    const QStringList sources = m_sources.value(language).value(shown);
    if (sources.size() == 1) return sources.first();
    if (sources.size() > 1) {
        QMutexLocker lock(&m_hintLock);
        const QString last = m_lastSource.value(language + QLatin1Char('\n') + shown);
        // Without a hint last is empty, and add refuses empty sources, so the first source in
        // order is taken.
        return sources.contains(last) ? last : sources.first();
    }
    // A text of another language, kept from before a switch. Taken back only where this language can show that
    // source; otherwise the text already shown reads better than the Chinese.
    const bool sourceLanguage = language == m_sourceLanguage;
    for (auto other = m_sources.constBegin(); other != m_sources.constEnd(); ++other) {
        for (const QString &source : other.value().value(shown)) {
            if (sourceLanguage || !m_texts.value(source).value(language).isEmpty()) return source;
        }
    }
    return shown;
}
