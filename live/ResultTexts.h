#pragma once

// The human-readable texts of algorithm results: the volume summary for the banner and the log, the volume and
// depalletizing texts of the result view, the object table of a storage slot and its category list. Fixed texts go
// through LanguageManager::translate, error texts through localizeBackendError.

#include "app/i18n/Placeholders.h"
#include "live/ResultReaders.h"

#include <QString>

namespace rq6ui {

// A value within 0.05 of a whole number without decimals, anything else with one decimal (12.04 → 12, 7.5 → 7.5).
QString shortNumberText(double value);

QString volumeSummaryText(const VolumeResult &result);
QString volumeResultText(const VolumeResult &result);
QString depalletizingResultText(const json &document);
QString formatObjectDetailTable(bool merged, int rule, const json &status, bool showCategory, bool showSize,
                                bool showAngle);
QString jsonToDisplayText(const json &value);



} // namespace rq6ui
