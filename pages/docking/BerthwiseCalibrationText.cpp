/*
 * Turns the English reason of a failed calibration step into the operator's language. A reason is
 * first tried against the patterns that end in a variable part, then against the fixed sentences,
 * and otherwise gets one general sentence. Because the English text itself is the lookup key, a
 * reason reworded where it is raised no longer matches here and falls through to that general
 * sentence.
 */
#include "pages/docking/Rq6BerthwiseParams.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

namespace rq6ui {

namespace {

// The reasons are written in English by the solve, the sample checks and the readback, and the program's record keeps
// them as they are; these lists are the keys of their translations (i18n/berthwise_calibration_reasons.json), so
// their wording is fixed.
constexpr const char *kPatterns[] = {
    "missing numeric field: %1",
    "non-finite field: %1",
    "missing calibration readback: %1",
    "calibration parameter readback mismatch: %1",
    "calibration requires exactly one valid pallet, count=%1",
};

// Matched by full equality, so a reason with a variable part belongs in kPatterns instead; here it
// would match for one value at most.
constexpr const char *kReasons[] = {
    "Berthwise result has no pallets array",
    "valid pallet has no geometry",
    "calibration requires three pallet leg centers",
    "pallet legs cannot determine right direction",
    "pallet basis cannot determine up direction",
    "invalid pallet basis",
    "calibration produced non-finite transform",
    "calibration references must be finite",
    "P3D ground diagnostics are missing; update the device software",
    "P3D ground estimation failed; keep the floor visible and recapture",
    "a successful Berthwise v3 result is required",
    "calibration requires millimetres and degrees",
    "a three-leg result with valid crossbeam coverage is required",
    "result source differs from the frozen calibration mode",
    "exactly three pallet legs are required",
    "invalid left/middle/right leg geometry",
    "P3D measured crossbeam diagnostics are missing",
    "P3D crossbeam edges were not measured; recapture a visible three-leg pallet",
    "invalid frozen P3D collection parameters",
    "P3D height reference differs from the frozen collection parameters",
    "P3D requires two measured crossbeam reference points",
    "invalid P3D crossbeam reference point geometry",
    "pallet reference must be in front of the camera",
    "calibration pipeline readback mismatch",
    "P3D auto_ground readback mismatch",
    "P3D internal rotation readback is missing",
    "calibration transform readback does not match the request",
    "installation offset must be finite",
    "near/far detection sources differ; keep the same calibration mode",
    "near/far P3D height references differ",
    "near/far pallet types differ; capture the same pallet",
    "near/far leg spans differ by more than 10%",
    "near/far transverse directions differ by more than 3 degrees",
    "far sample must be farther away; near/far baseline is degenerate",
    "near/far retreat distance must be within 400-800 mm",
    "near/far lateral Y difference is at least 50 mm; calibration blocked",
    "near/far lateral Y difference is at least 30 mm; align with the pallet and retreat straight",
    "near/far solution is not a rigid rotation",
    "algorithm execution failed",
};

} // namespace

// The reason must arrive as it was raised, with no prefix or mark in front, because both lookups
// start at its first character.
QString localizeCalibrationError(const QString &reason) {
    for (const char *pattern : kPatterns) {
        const QString text = QString::fromLatin1(pattern);
        // The text before %1 is the part to recognise, and the rest of the reason becomes the
        // argument, untranslated. "calibration requires exactly one valid pallet, count=2" matches
        // up to "count=" and passes on "2". The placeholder has to stay last in a pattern, as text
        // after it would be neither checked nor removed from the argument.
        const QString prefix = text.left(text.indexOf(QLatin1String("%1")));
        if (reason.startsWith(prefix))
            return fillPlaceholders(LanguageManager::translate(text), {reason.mid(prefix.size())});
    }
    for (const char *fixed : kReasons) {
        if (reason == QLatin1String(fixed)) return LanguageManager::translate(QString::fromLatin1(fixed));
    }
    // Reached by reasons in neither list, such as "calibration failed", which the workflow uses
    // for an exception of unknown type.
    return LanguageManager::translate(QStringLiteral("标定数据无效，请检查检测结果；详细原因见操作记录。"));
}

} // namespace rq6ui
