#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QApplication;
class QTemporaryDir;

struct FixtureText {
    const char *zh; // source text
    const char *en;
    const char *ja;
};

// Gives a widget test program one application object and the process-wide language manager. Before anything else
// runs, the settings point at a private temporary directory, which becomes the working directory with an i18n/
// folder holding the fixture translations; the language manager is initialised from it. Nothing reads or writes
// the user's own settings or language files.
class TranslationTestEnvironment : public ::testing::Environment {
public:
    struct Options {
        const char *programName;
        QString applicationName;
        const FixtureText *texts;
        int textCount;
        QString initialLanguage;
        // Runs once the application object exists, before the language manager is initialised.
        std::function<void(QApplication &)> prepare;
        // Translation files copied into the i18n/ folder beside the fixture (the shipped ones, for the checks
        // that the program's own translations are complete).
        QStringList translationFiles = {};
    };

    explicit TranslationTestEnvironment(Options options);
    ~TranslationTestEnvironment() override;

    void SetUp() override;
    void TearDown() override;

private:
    void writeTranslations();

    Options m_options;
    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<QApplication> m_app;
    QString m_previousDirectory;
};

// What LanguageManager::translate gives for `source` in `language` ("zh-CN", "en-US" or "ja-JP") with `texts`.
QString fixtureTranslationIn(const FixtureText *texts, int count, const QString &source, const QString &language);
