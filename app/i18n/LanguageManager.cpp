#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QWidget>

namespace {
const QString kLanguageSetting = QStringLiteral("ui/language");
}

LanguageManager::LanguageManager() {
    // The first caller may be a worker thread translating a message; signals and the window filter still belong to
    // the GUI thread.
    if (QCoreApplication *app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
}

LanguageManager &LanguageManager::instance() {
    static LanguageManager manager;
    return manager;
}

void LanguageManager::initialize(const QString &code) {
    if (m_initialized) return;
    m_initialized = true;

    const QString executableDirectory =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    m_catalog.loadAll(findLanguageConfigFiles(QDir::currentPath(), executableDirectory),
                      findLanguageDirectories(QDir::currentPath(), executableDirectory));
    m_catalog.applyStartupLanguage(code, QSettings().value(kLanguageSetting).toString());

    if (QCoreApplication *app = QCoreApplication::instance()) app->installEventFilter(this);
}

void LanguageManager::setLanguage(const QString &code) {
    initialize(QString());
    if (code.isEmpty() || code == m_catalog.currentLanguage() || !m_catalog.isRegistered(code)) return;

    m_catalog.setCurrentLanguage(code);
    QSettings().setValue(kLanguageSetting, code);
    emit languageChanged(code);

    if (!qobject_cast<QApplication *>(QCoreApplication::instance())) return;
    // A reaction to a re-translated text may close a window while the others are still to come.
    QList<QPointer<QWidget>> windows;
    for (QWidget *window : QApplication::topLevelWidgets()) windows.append(window);
    for (const QPointer<QWidget> &window : windows) {
        if (window) retranslateTree(window);
    }
}

QString LanguageManager::currentLanguage() const {
    return m_catalog.currentLanguage();
}

QList<LanguageInfo> LanguageManager::languages() const {
    return m_catalog.languages();
}

QString LanguageManager::translate(const QString &source) {
    return instance().m_catalog.translate(source);
}

bool LanguageManager::eventFilter(QObject *watched, QEvent *event) {
    // The show event arrives before the window appears, so texts set while it was hidden never flash in Chinese.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto *widget = static_cast<QWidget *>(watched);
        if (widget->isWindow()) retranslateTree(widget);
    }
    return false;
}
