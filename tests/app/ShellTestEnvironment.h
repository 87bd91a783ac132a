#pragma once

#include <QString>

// The widget tests share one application object and the process-wide language manager. Before anything else runs,
// the environment points the settings at a private temporary directory, makes that directory the working
// directory with an i18n/ folder holding the translations below, and initialises the language manager from it.
// Nothing reads or writes the user's own settings or language files.

struct FixtureText {
    const char *zh; // source text
    const char *en;
    const char *ja;
};

// Every translation the language manager knows in these tests.
extern const FixtureText kFixtureTexts[];
extern const int kFixtureTextCount;

// What LanguageManager::translate must give for `source` in `language` ("zh-CN", "en-US" or "ja-JP").
QString fixtureTranslation(const QString &source, const QString &language);
