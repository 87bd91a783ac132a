/*
 * Keeps the render preferences in a settings store that each function opens for itself, so nothing
 * is cached between calls. Point size and leaf size pass through the same clamp when read and when
 * saved, so a value changed outside the program still reaches callers within range.
 */
#include "live/render/RenderSettings.h"

#include "app/SettingsStore.h"

#include <QSettings>

#include <algorithm>

namespace {

const char kEngine[] = "render/engine";
const char kPointSize[] = "render/pointSize";
const char kLeafSize[] = "render/downsampleLeafSize";
const char kPclPending[] = "render/pclPending";
const char kVtkPending[] = "render/vtkPending";
const char kLightweight[] = "lightweight";

const char kOrganisation[] = "Tarnel";
const char kApplication[] = "RQ6 AlgPlatform";

// Both limits belong to the range, so 0 becomes 1 and 20 becomes 12.
int clampPointSize(int pixels) { return std::clamp(pixels, 1, 12); }
int clampLeafSize(int millimetres) { return std::clamp(millimetres, 0, 1000); }

} // namespace

int renderPointSize() {
    QSettings store = rq6ui::settingsStore(kOrganisation, kApplication);
    // A hand-edited non-number reads as 0 and is then clamped.
    return clampPointSize(store.value(kPointSize, 2).toInt());
}

int renderDownsampleLeafSize() {
    QSettings store = rq6ui::settingsStore(kOrganisation, kApplication);
    // The 30 stands in only for a missing key; text that is no number reads as 0, which is in
    // range and is returned as 0.
    return clampLeafSize(store.value(kLeafSize, 30).toInt());
}

bool setRenderPointSize(int pixels, rq6ui::SaveFailure *notKept) {
    QSettings store = rq6ui::settingsStore(kOrganisation, kApplication);
    return rq6ui::keepSetting(store, kPointSize, clampPointSize(pixels), notKept);
}

bool setRenderDownsampleLeafSize(int millimetres, rq6ui::SaveFailure *notKept) {
    QSettings store = rq6ui::settingsStore(kOrganisation, kApplication);
    return rq6ui::keepSetting(store, kLeafSize, clampLeafSize(millimetres), notKept);
}

QString normalizeRenderEngineSetting() {
    QSettings store = rq6ui::settingsStore(kOrganisation, kApplication);
    const QString lightweight = QString::fromLatin1(kLightweight);
    // The two flags are tested differently: one counts by its mere presence, the other only when
    // true. The rewrite removes the first and stores false for the second, so the next call finds
    // nothing to do.
    const bool rewrite = store.value(kEngine, lightweight).toString() != lightweight || store.contains(kVtkPending) ||
                         store.value(kPclPending, false).toBool();
    if (rewrite) {
        store.setValue(kEngine, lightweight);
        store.setValue(kPclPending, false);
        store.remove(kVtkPending);
        store.sync();
    }
    return lightweight;
}
