#pragma once

#include "app/i18n/TranslationCatalog.h"

#include <QList>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

namespace rq6ui {
struct SaveFailure;
}

class QComboBox;
class QTranslator;
class QWidget;

// The process-wide translation service. Every user-visible text is written in Chinese where it is used and passed
// through translate(); the Chinese text itself is the key, so a text without translation simply stays Chinese.
// The manager also remembers the user's language in the setting "ui/language", announces a switch with
// languageChanged(), and re-translates whole widget trees (every window when it is shown, every top-level window
// after a switch).
//
// translate() may be called from any thread; everything else belongs to the GUI thread.
class LanguageManager : public QObject {
    Q_OBJECT

public:
    static LanguageManager &instance();

    // Loads every language source (first call only), then makes `code` current when it is registered, then the
    // saved "ui/language" when that is registered (the saved choice wins), and starts translating windows as they
    // are shown. Later calls do nothing.
    void initialize(const QString &code);

    // Ignored for an empty, unchanged or unregistered code. Otherwise saves the choice, emits languageChanged and
    // re-translates every top-level window.
    // Switches the interface; false (with the reason) when the choice could not be kept for the next start.
    bool setLanguage(const QString &code, rq6ui::SaveFailure *notKept = nullptr);

    QString currentLanguage() const;
    QList<LanguageInfo> languages() const;

    // Static so that worker code can translate without reaching for the instance; both spellings work.
    static QString translate(const QString &source);

    // For a Chinese source that means two things ("关闭" is a button's "Close" and a switch's "Off"): the translation
    // of the keyed entry, whose zh-CN gives the Chinese shown, when the catalog has it; else that of `plain`.
    static QString translateVariant(const QString &keyed, const QString &plain);
    // A switch's state as shown in tables and summaries: "开启" or "关闭" (the switch's, not the button's).
    static QString switchStateText(bool on);

    // Reports each Chinese text that had no entry in the current language, once per language and text, from the
    // thread that translated it (see TranslationCatalog::setMissRecorder). Off by default; empty turns it off and
    // forgets what was reported. Velmora turns it on for its log when RQ6_I18N_LOG_MISSES is set.
    using MissRecorder = TranslationCatalog::MissRecorder;
    static void setMissRecorder(MissRecorder recorder);

    // Base name of the Qt translation that goes with an interface language ("qtbase_ja"); empty where Qt's own
    // English texts are meant (English, and languages Qt ships no translation for).
    static QString qtTranslationName(const QString &code);

    // Qt's own text (a standard button, a file dialog label) in the current language from the program's own
    // catalogue (i18n/qt_standard_texts.json, keyed "<Qt context>::<English text>"), for the languages Qt ships no
    // translation for; empty when the catalogue has none.
    static QString qtStandardText(const char *context, const QString &english);

    // Re-translates the text properties of root and of every widget below it, keeping each source text on the
    // widget so that the next switch translates from the source again. Null does nothing.
    static void retranslateTree(QWidget *root);
    // After code cleared and refilled a combo box: takes every current item text as a new source.
    static void resetComboItems(QComboBox *combo);

signals:
    void languageChanged(const QString &code);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    LanguageManager();
    ~LanguageManager() override;
    // Qt's own texts (standard buttons, file dialogs, context menus) follow the interface language.
    void installQtTranslation(const QString &code);

    bool m_initialized = false;
    bool m_languageNotKept = false; // the language shown could not be stored: choosing it again tries again
    TranslationCatalog m_catalog;
    std::unique_ptr<QTranslator> m_qtTranslator;
    std::unique_ptr<QTranslator> m_qtStandardTexts;

    QMutex m_missesLock;
    QSet<QString> m_reportedMisses;
};

// A source text of the program in the current language: what interface code calls for each of its words.
inline QString uiText(const char *source) { return LanguageManager::translate(QString::fromUtf8(source)); }
inline QString tr_(const char *source) { return uiText(source); }
