#include "live/render/RenderSettings.h"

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

int clampPointSize(int pixels) { return std::clamp(pixels, 1, 12); }
int clampLeafSize(int millimetres) { return std::clamp(millimetres, 0, 1000); }

} // namespace

int renderPointSize() {
    QSettings store(kOrganisation, kApplication);
    // A hand-edited non-number reads as 0 and is then clamped.
    return clampPointSize(store.value(kPointSize, 2).toInt());
}

int renderDownsampleLeafSize() {
    QSettings store(kOrganisation, kApplication);
    return clampLeafSize(store.value(kLeafSize, 30).toInt());
}

void setRenderPointSize(int pixels) {
    QSettings store(kOrganisation, kApplication);
    store.setValue(kPointSize, clampPointSize(pixels));
    store.sync();
}

void setRenderDownsampleLeafSize(int millimetres) {
    QSettings store(kOrganisation, kApplication);
    store.setValue(kLeafSize, clampLeafSize(millimetres));
    store.sync();
}

QString normalizeRenderEngineSetting() {
    QSettings store(kOrganisation, kApplication);
    const QString lightweight = QString::fromLatin1(kLightweight);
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
