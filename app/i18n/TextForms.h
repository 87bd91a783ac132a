#pragma once

#include <QHash>
#include <QJsonValue>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// What the translation tables answer only one way round, kept beside them and loaded from the same entries:
//  - the plural forms of counted texts. A counted source holds "%n" for the count; its translation may be a JSON
//    list of forms in the language's order (English: "one", "other"); a plain translation serves every count;
//  - per language, the sources behind each translation, so that a text a widget shows in one language leads back
//    to its Chinese source and from there to every other language. Where several sources share one wording, the
//    source that code last translated into it is the best guess (hints, recorded outside widget-tree walks).
// Filled once on the GUI thread (add, then finish); afterwards read from any thread; the hints take a lock.
class TextForms {
public:
    void add(const QString &source, const QString &language, const QJsonValue &value);
    // Builds the reverse index; run after the last add. `sourceLanguage` is the language of the source texts.
    void finish(const QString &sourceLanguage);

    // The counted text in `language`: the form for `count` when the entry is a list of forms, else `plain` (what
    // translate() gave), with every "%n" replaced by the count.
    QString countedText(const QString &source, const QString &language, const QString &plain, int count) const;

    // The source behind `shown` for a widget in `language`: `shown` itself when it is a source; else the source it
    // translates in `language` (of several, the hinted one, else the first in order); else a source it translates
    // in another language, where `language` has that source's translation or is the source language; else
    // `shown`. Blanks around the text are kept.
    QString sourceOf(const QString &shown, const QString &language) const;

    // Whether several sources share this wording in some language (only then is a hint worth recording).
    bool isShared(const QString &translation) const { return m_shared.contains(translation); }
    // Records that code translated `source` into `translation` in `language`, when that wording is shared.
    void noteTranslated(const QString &source, const QString &translation, const QString &language) const;
    // While a widget-tree walk runs, its own translations are no hint of what code last wrote.
    void pauseHints(bool paused) { m_hintsPaused.fetch_add(paused ? 1 : -1, std::memory_order_relaxed); }

    const QString &sourceLanguage() const { return m_sourceLanguage; }

private:
    QString sourceOfTrimmed(const QString &shown, const QString &language) const;

    QHash<QString, QHash<QString, QString>> m_texts;       // source -> language -> text (last form of a list)
    QHash<QString, QHash<QString, QStringList>> m_plurals; // source -> language -> forms
    QHash<QString, QHash<QString, QStringList>> m_sources; // language -> translation -> sources, sorted
    QSet<QString> m_shared;                                // wordings several sources share in some language
    QString m_sourceLanguage = QStringLiteral("zh-CN");
    std::atomic<int> m_hintsPaused{0};
    mutable QMutex m_hintLock;
    mutable QHash<QString, QString> m_lastSource; // language + '\n' + shared wording -> last source
};

// The plain text of a translation value: a string as it is, a list of plural forms by its last form.
QString plainTranslation(const QJsonValue &value);

// Sees every (source, language, value) the translation catalog loads, in load order; empty stops it. GUI thread,
// while the catalog loads (LanguageManager::initialize).
using TranslationLoadObserver = std::function<void(const QString &, const QString &, const QJsonValue &)>;
void setTranslationLoadObserver(TranslationLoadObserver observer);

// The process-wide forms beside LanguageManager's catalog (defined in LanguageManager.cpp).
// A counted text holding "%n", in the plural form the current language uses for `count`.
QString translatePlural(const QString &source, int count);
// The source text behind a text a widget shows, in the current language (see TextForms::sourceOf).
QString sourceTextOf(const QString &shown);
// Brackets a widget-tree walk (see TextForms::pauseHints).
void pauseSourceHints(bool paused);
// A name that a center's catalogue gives in Chinese and in English, in the current language: the English name in
// English; elsewhere the translation of the Chinese name, and in a language without that translation the English
// name before the Chinese one. Either name may be empty; both empty give an empty text.
QString catalogueName(const QString &chinese, const QString &english);
// The name every window gives an algorithm type, in the current language: the client's own name for a type it knows
// (app/AlgorithmNames.h), whatever a center's catalogue calls it, so that a card, its heading, a cached card, the batch
// tool and the protocol settings read alike with or without a catalogue; the catalogue's names (see catalogueName)
// only for a type the client does not know. Empty when nothing names it.
QString shownAlgorithmName(int algorithmType, const QString &catalogueChinese, const QString &catalogueEnglish);
// Items named in one text (cameras, classes, failed files) joined by the interface language's list separator: "、" in
// Chinese and Japanese, ", " in English and Vietnamese. The separator is translated like any other text.
QString joinedList(const QStringList &items);
// Clauses of one text (faults, summaries) joined as the language joins them: "；" in Chinese, "。" in Japanese (which
// writes no semicolon), "; " in English and Vietnamese.
QString joinedClauses(const QStringList &clauses);
