/*
 * Reads surface-filter presets from a template, offers them in a combo box and finds the one that
 * a region's values correspond to. A preset passes from JSON through strict checks into the item
 * roles of the combo, and matchVolumePreset rebuilds it from those roles, so matching needs no
 * second file read but does need a populated combo. Item 0 stands for custom values throughout: it
 * is the fallback of both the selection and the match.
 */
#include "pages/stock/VolumeSurfacePresets.h"

#include "app/PlainText.h"
#include "app/i18n/LanguageManager.h"
#include "outside/OutsideJson.h"
#include "params/SdkPresets.h"

#include <QComboBox>
#include <QSignalBlocker>

#include <algorithm>
#include <cmath>

namespace rq6ui {
namespace {

using json = nlohmann::json;

using ::uiText;
QString uiText(const QString &source) { return LanguageManager::translate(source); }
// Accepts a number within lo and hi, both included, and leaves `out` untouched otherwise. The
// finite test is needed because NaN would pass both range comparisons.
bool readNumber(const json &entry, const char *key, double lo, double hi, double &out) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_number()) return false;
    const double v = it->get<double>();
    if (!std::isfinite(v) || v < lo || v > hi) return false;
    out = v;
    return true;
}

bool readText(const json &entry, const char *key, QString &out) {
    const auto it = entry.find(key);
    if (it == entry.end() || !it->is_string()) return false;
    out = QString::fromStdString(it->get<std::string>());
    return true;
}

// Agreement at the shown precision, with a single-precision relative margin for very large values.
bool close(double a, double b, double slack) {
    // The relative part outgrows a slack of 0.05 only above about 210000. For ordinary values the
    // slack decides: 12.04 matches 12.0, 12.06 does not.
    return std::fabs(a - b) <= std::max(2.0 * std::ldexp(1.0, -23) * std::max(std::fabs(a), std::fabs(b)), slack);
}

} // namespace

// Starts from the struct's defaults and overwrites what is readable, so a non-object yields true,
// 12, 30 and 45. Ranges are not checked here, unlike in the preset parser.
VolumeRegionValues readVolumeRegionValues(const json &region) {
    VolumeRegionValues v;
    if (!region.is_object()) return v;
    const auto flag = region.find("height_recovery");
    if (flag != region.end() && flag->is_boolean()) v.heightRecovery = flag->get<bool>();
    const auto number = [&](const char *key, double &out) {
        const auto it = region.find(key);
        if (it != region.end() && it->is_number()) out = it->get<double>();
    };
    number("tolerance", v.tolerance);
    number("normal_dist", v.normalDist);
    number("normal_thresh", v.normalThresh);
    return v;
}

// A faulty entry is skipped alone and the others survive; an unreadable document or a missing
// `templates` array gives an empty list.
std::vector<VolumeSurfacePreset> parseVolumeSurfacePresets(const QString &text) {
    std::vector<VolumeSurfacePreset> presets;
    const json doc = rq6outside::parseJson(text.toStdString());
    if (!doc.is_object()) return presets;
    const auto list = doc.find("templates");
    if (list == doc.end() || !list->is_array()) return presets;
    for (const json &entry : *list) {
        if (!entry.is_object()) continue;
        VolumeSurfacePreset p;
        if (!readText(entry, "id", p.id) || p.id.isEmpty()) continue;
        if (!readText(entry, "name", p.name) || p.name.isEmpty()) continue;
        const auto description = entry.find("description");
        // The description may be absent, but one that is present with another type drops the whole
        // entry.
        if (description != entry.end()) {
            if (!description->is_string()) continue;
            p.description = QString::fromStdString(description->get<std::string>());
        }
        const auto recovery = entry.find("height_recovery");
        if (recovery == entry.end() || !recovery->is_boolean()) continue;
        p.heightRecovery = recovery->get<bool>();
        if (!readNumber(entry, "tolerance", 0.1, 10000.0, p.tolerance)) continue;
        if (!readNumber(entry, "normal_dist", 0.0, 180.0, p.normalDist)) continue;
        if (!readNumber(entry, "normal_thresh", 0.0, 10000.0, p.normalThresh)) continue;
        presets.push_back(std::move(p));
    }
    return presets;
}

std::vector<VolumeSurfacePreset> loadVolumeSurfacePresets() {
    const QString text = loadTemplateJson(QStringLiteral("voxanta"));
    if (text.isEmpty()) return {};
    return parseVolumeSurfacePresets(text);
}

// The slacks are half of the last shown digit: 0.05 for the two values with one decimal, 0.5 for
// the whole-number `normal_thresh`, so 45.4 matches 45.
bool volumePresetMatches(const VolumeRegionValues &v, const VolumeSurfacePreset &p) {
    return v.heightRecovery == p.heightRecovery && close(v.tolerance, p.tolerance, 0.05) &&
           close(v.normalDist, p.normalDist, 0.05) && close(v.normalThresh, p.normalThresh, 0.5);
}

void populateVolumePresetCombo(QComboBox *combo) {
    if (!combo) return;
    // Must be read before clear(), which discards the item holding the id.
    const QString previous = combo->currentData(kPresetIdRole).toString();
    // Holds back the combo's signals until the function returns, so neither the clearing nor the
    // final selection looks like a user's choice.
    const QSignalBlocker blocker(combo);
    combo->clear();
    combo->addItem(uiText("自定义"), QString());
    for (const VolumeSurfacePreset &p : loadVolumeSurfacePresets()) {
        // addItem stores its data under Qt::UserRole, which is 256 and thus kPresetIdRole. The id
        // stays untranslated, so the selection survives a language change.
        combo->addItem(uiText(p.name), p.id);
        const int index = combo->count() - 1;
        combo->setItemData(index, p.heightRecovery, kPresetHeightRecoveryRole);
        combo->setItemData(index, p.tolerance, kPresetToleranceRole);
        combo->setItemData(index, p.normalDist, kPresetNormalDistRole);
        combo->setItemData(index, p.normalThresh, kPresetNormalThreshRole);
        // The arguments are filled in together, so a description containing "%2" is not expanded
        // again.
        const QString tip = uiText("%1；高度还原 %2，容差 %3 mm，角度 %4°，邻域点 %5。选择后立即下发。")
                                .arg(p.description.isEmpty() ? QString() : uiText(p.description),
                                     LanguageManager::switchStateText(p.heightRecovery),
                                     QString::number(p.tolerance, 'f', 1), QString::number(p.normalDist, 'f', 1),
                                     QString::number(p.normalThresh, 'f', 0));
        // The description comes from the preset file: shown as written, never as markup.
        combo->setItemData(index, plainToolTip(tip), Qt::ToolTipRole);
    }
    // An id that is no longer among the presets falls back to the custom item; with duplicate ids
    // the first one is selected.
    int selected = 0;
    if (!previous.isEmpty())
        for (int i = 1; i < combo->count(); ++i)
            if (combo->itemData(i, kPresetIdRole).toString() == previous) {
                selected = i;
                break;
            }
    combo->setCurrentIndex(selected);
}

int matchVolumePreset(const QComboBox *combo, const VolumeRegionValues &values) {
    if (!combo) return 0;
    // Starts at 1 because the custom item carries no values; its roles would read as false and
    // zeros and could match by accident.
    for (int n = 1; n < combo->count(); ++n) {
        VolumeSurfacePreset p;
        p.heightRecovery = combo->itemData(n, kPresetHeightRecoveryRole).toBool();
        p.tolerance = combo->itemData(n, kPresetToleranceRole).toDouble();
        p.normalDist = combo->itemData(n, kPresetNormalDistRole).toDouble();
        p.normalThresh = combo->itemData(n, kPresetNormalThreshRole).toDouble();
        if (volumePresetMatches(values, p)) return n;
    }
    return 0;
}

} // namespace rq6ui
