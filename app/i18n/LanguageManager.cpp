#include "app/i18n/LanguageManager.h"

#include "app/AlgorithmNames.h"
#include "app/i18n/FileDialogLocale.h"
#include "app/i18n/TextForms.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileDialog>
#include <QLibraryInfo>
#include <QTranslator>
#include <QPointer>
#include <QSettings>

#include "app/SettingsStore.h"
#include <QThread>
#include <QWidget>

namespace {
const QString kLanguageSetting = QStringLiteral("ui/language");

// Beside the manager's catalog, filled from the same entries while it loads.
TextForms &textForms() {
    static TextForms forms;
    return forms;
}
} // namespace

QString translatePlural(const QString &source, int count) {
    LanguageManager &manager = LanguageManager::instance();
    return textForms().countedText(source, manager.currentLanguage(), LanguageManager::translate(source), count);
}

QString sourceTextOf(const QString &shown) {
    return textForms().sourceOf(shown, LanguageManager::instance().currentLanguage());
}

void pauseSourceHints(bool paused) {
    textForms().pauseHints(paused);
}

QString catalogueName(const QString &chinese, const QString &english) {
    const QString language = LanguageManager::instance().currentLanguage();
    const QString inEnglish = english.trimmed();
    if (!inEnglish.isEmpty() && (language.startsWith(QLatin1String("en")) || chinese.trimmed().isEmpty()))
        return inEnglish;
    const QString translated = LanguageManager::translate(chinese);
    if (translated != chinese || inEnglish.isEmpty() || language == textForms().sourceLanguage()) return translated;
    return inEnglish;
}

QString shownAlgorithmName(int algorithmType, const QString &catalogueChinese, const QString &catalogueEnglish) {
    if (rq6ui::isKnownAlgorithmType(algorithmType))
        return LanguageManager::translate(rq6ui::algorithmFamilyName(algorithmType));
    return catalogueName(catalogueChinese, catalogueEnglish);
}

QString joinedList(const QStringList &items) {
    return items.join(LanguageManager::translate(QStringLiteral("、")));
}

QString joinedClauses(const QStringList &clauses) {
    return clauses.join(LanguageManager::translate(QStringLiteral("；")));
}

LanguageManager::LanguageManager() {
    // The first caller may be a worker thread translating a message; signals and the window filter still belong to
    // the GUI thread.
    if (QCoreApplication *app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

LanguageManager::~LanguageManager() = default;

LanguageManager &LanguageManager::instance() {
    static LanguageManager manager;
    return manager;
}

void LanguageManager::initialize(const QString &code) {
    if (m_initialized) return;
    m_initialized = true;

    const QString executableDirectory =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    setTranslationLoadObserver([](const QString &source, const QString &code, const QJsonValue &value) {
        textForms().add(source, code, value);
    });
    m_catalog.loadAll(findLanguageConfigFiles(QDir::currentPath(), executableDirectory),
                      findLanguageDirectories(QDir::currentPath(), executableDirectory));
    setTranslationLoadObserver({});
    textForms().finish(m_catalog.fallbackLanguage());
    m_catalog.applyStartupLanguage(code, QSettings().value(kLanguageSetting).toString());
    installQtTranslation(m_catalog.currentLanguage());

    if (QCoreApplication *app = QCoreApplication::instance()) app->installEventFilter(this);
}

bool LanguageManager::setLanguage(const QString &code, rq6ui::SaveFailure *notKept) {
    initialize(QString());
    if (code.isEmpty() || !m_catalog.isRegistered(code)) return true;
    QSettings store;
    if (code == m_catalog.currentLanguage()) {
        // The language shown already; a save of it that failed is tried again.
        if (m_languageNotKept) m_languageNotKept = !rq6ui::keepSetting(store, kLanguageSetting, code, notKept);
        return !m_languageNotKept;
    }

    m_catalog.setCurrentLanguage(code);
    const bool kept = rq6ui::keepSetting(store, kLanguageSetting, code, notKept);
    m_languageNotKept = !kept;
    installQtTranslation(code);
    emit languageChanged(code);

    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return kept;
    // A reaction to a re-translated text may close a window while the others are still to come.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets()) windows.append(window);
    for (const QPointer<QWidget> &window : windows) {
        if (window) retranslateTree(window);
    }
    return kept;
}

QString LanguageManager::currentLanguage() const {
    return m_catalog.currentLanguage();
}

QList<LanguageInfo> LanguageManager::languages() const {
    return m_catalog.languages();
}

QString LanguageManager::translate(const QString &source) {
    LanguageManager &manager = instance();
    const QString translation = manager.m_catalog.translate(source);
    // Only a wording several sources share needs the hint, and only then is the current language read.
    if (translation != source && textForms().isShared(translation))
        textForms().noteTranslated(source, translation, manager.currentLanguage());
    return translation;
}

QString LanguageManager::translateVariant(const QString &keyed, const QString &plain) {
    const QString variant = translate(keyed);
    return variant != keyed ? variant : translate(plain);
}

QString LanguageManager::switchStateText(bool on) {
    return on ? translate(QStringLiteral("开启"))
              : translateVariant(QStringLiteral("开关状态：关闭"), QStringLiteral("关闭"));
}

void LanguageManager::setMissRecorder(MissRecorder recorder) {
    LanguageManager &manager = instance();
    {
        QMutexLocker lock(&manager.m_missesLock);
        manager.m_reportedMisses.clear();
    }
    if (!recorder) {
        manager.m_catalog.setMissRecorder({});
        return;
    }
    manager.m_catalog.setMissRecorder([&manager, recorder](const QString &language, const QString &text) {
        {
            QMutexLocker lock(&manager.m_missesLock);
            const QString key = language + QLatin1Char('\n') + text;
            if (manager.m_reportedMisses.contains(key)) return;
            manager.m_reportedMisses.insert(key);
        }
        recorder(language, text);
    });
}

QString LanguageManager::qtTranslationName(const QString &code) {
    if (code == QLatin1String("zh-CN")) return QStringLiteral("qtbase_zh_CN");
    if (code == QLatin1String("ja-JP")) return QStringLiteral("qtbase_ja");
    return QString();
}

namespace {

// Answers Qt's requests for its own texts from the program's catalogue: Qt ships no Vietnamese, and a Vietnamese
// user would meet "Yes", "Cancel" and "Look in:" among translated texts.
class QtStandardTexts : public QTranslator {
public:
    bool isEmpty() const override { return false; }
    QString translate(const char *context, const char *sourceText, const char *, int) const override {
        return context && sourceText ? LanguageManager::qtStandardText(context, QString::fromUtf8(sourceText))
                                     : QString();
    }
};

} // namespace

QString LanguageManager::qtStandardText(const char *context, const QString &english) {
    QString text;
    const QString key = QString::fromLatin1(context) + QLatin1String("::") + english;
    return instance().m_catalog.lookup(key, &text) ? text : QString();
}

void LanguageManager::installQtTranslation(const QString &code) {
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) return;
    if (m_qtTranslator) {
        QCoreApplication::removeTranslator(m_qtTranslator.get());
        m_qtTranslator.reset();
    }
    if (!m_qtStandardTexts) {
        // Installed once: it answers in whatever language is current, and only where the catalogue has the text.
        m_qtStandardTexts = std::make_unique<QtStandardTexts>();
        QCoreApplication::installTranslator(m_qtStandardTexts.get());
    }
    const QString name = qtTranslationName(code);
    if (name.isEmpty()) return;
    auto translator = std::make_unique<QTranslator>();
    // Debian's qttranslations5-l10n puts them in Qt's own translation folder; a copy beside the program wins.
    for (const QString &folder : {QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
                                  QLibraryInfo::location(QLibraryInfo::TranslationsPath)}) {
        if (translator->load(name, folder)) {
            QCoreApplication::installTranslator(translator.get());
            m_qtTranslator = std::move(translator);
            return;
        }
    }
}

bool LanguageManager::eventFilter(QObject *watched, QEvent *event) {
    // The show event arrives before the window appears, so texts set while it was hidden never flash in Chinese.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow()) retranslateTree(widget);
        if (auto *files = qobject_cast<QFileDialog *>(widget)) followInterfaceLanguage(files);
    }
    return false;
}
