/*
 * Builds the process-wide surroundings of a widget test program in a temporary directory and takes
 * them down again. Set-up goes from settings paths to the application object, then to the
 * translation files and the working directory, and last to the language manager, each step relying
 * on the ones before. A separate lookup over the same kind of table gives tests their expected
 * texts.
 */
#include "TranslationTestEnvironment.h"

#include "app/i18n/LanguageManager.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <utility>

TranslationTestEnvironment::TranslationTestEnvironment(Options options) : m_options(std::move(options)) {}

// Defined here because the header only forward-declares QTemporaryDir and QApplication, and
// unique_ptr needs the complete types to delete them.
TranslationTestEnvironment::~TranslationTestEnvironment() = default;

void TranslationTestEnvironment::SetUp() {
    QStandardPaths::setTestModeEnabled(true);
    m_root = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_root->isValid());
    // Before the first QSettings object: the default store then lives in the temporary directory.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_root->filePath(QStringLiteral("settings")));
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_root->filePath(QStringLiteral("settings")));

    // QApplication keeps a reference to argc and uses argv for as long as it lives, so both must
    // outlast this function.
    static int argc = 1;
    static char *argv[] = {const_cast<char *>(m_options.programName), nullptr};
    m_app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tarnel-test"));
    QCoreApplication::setApplicationName(m_options.applicationName);
    if (m_options.prepare) m_options.prepare(*m_app);

    writeTranslations();
    m_previousDirectory = QDir::currentPath();
    QDir::setCurrent(m_root->path());
    LanguageManager::instance().initialize(m_options.initialLanguage);
}

void TranslationTestEnvironment::TearDown() {
    // The working directory is left before it is removed, and the application object goes while
    // its settings directory still exists.
    QDir::setCurrent(m_previousDirectory);
    m_app.reset();
    m_root.reset();
}

void TranslationTestEnvironment::writeTranslations() {
    // Sources should be unique within the table: a JSON object keeps the last of two equal keys,
    // while fixtureTranslationIn returns the first.
    QJsonObject sourceTexts;
    for (int i = 0; i < m_options.textCount; ++i) {
        const FixtureText &text = m_options.texts[i];
        // As translation files are written: the Chinese source is an entry of its own, so a text shown in another
        // language finds its way back to Chinese.
        sourceTexts.insert(QString::fromUtf8(text.zh),
                           QJsonObject{{QStringLiteral("zh-CN"), QString::fromUtf8(text.zh)},
                                       {QStringLiteral("en-US"), QString::fromUtf8(text.en)},
                                       {QStringLiteral("ja-JP"), QString::fromUtf8(text.ja)}});
    }
    ASSERT_TRUE(QDir(m_root->path()).mkpath(QStringLiteral("i18n")));
    // The file is closed, and so fully written, when this function returns, which is before SetUp
    // initialises the language manager.
    QFile file(m_root->filePath(QStringLiteral("i18n/fixture.json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("source_texts"), sourceTexts}}).toJson());
    for (const QString &path : m_options.translationFiles) {
        // QFile::copy never overwrites, so two files of one name, or one named fixture.json, fail
        // here.
        ASSERT_TRUE(QFile::copy(path, m_root->filePath(QStringLiteral("i18n/") + QFileInfo(path).fileName())))
            << path.toStdString();
    }
}

QString fixtureTranslationIn(const FixtureText *texts, int count, const QString &source, const QString &language) {
    for (int i = 0; i < count; ++i) {
        if (source != QString::fromUtf8(texts[i].zh)) continue;
        if (language == QLatin1String("en-US")) return QString::fromUtf8(texts[i].en);
        if (language == QLatin1String("ja-JP")) return QString::fromUtf8(texts[i].ja);
        // Reached for "zh-CN" and for any language without a column of its own.
        return source;
    }
    return source;
}
