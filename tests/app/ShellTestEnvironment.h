#pragma once

#include "TranslationTestEnvironment.h"

#include <QString>

// The widget tests share one application object and the process-wide language manager, set up from the
// translations below by a TranslationTestEnvironment.

// Every translation the language manager knows in these tests.
extern const FixtureText kFixtureTexts[];
extern const int kFixtureTextCount;

// What LanguageManager::translate must give for `source` in `language` ("zh-CN", "en-US" or "ja-JP").
QString fixtureTranslation(const QString &source, const QString &language);
