#pragma once

// The volume parameter document as the parameter road needs it: its migration to the keyed `regions` form, the
// per-region install height, the bounds check and the surface-filter presets. The volume pages own that document;
// they install their functions here. An empty function falls back to reading the region's own keys and to no
// migration, so the road works, unnormalised, without the pages.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <functional>
#include <vector>

namespace rq6ui {

struct VolumeSurfacePreset {
    QString id;
    QString name;
    bool heightRecovery = true;
    double tolerance = 12.0;
    double normalDist = 30.0;
    double normalThresh = 45.0;
    // Tooltip text of the preset; last so that brace-initialised presets stay valid.
    QString description;
};

struct VolumeParamFunctions {
    // In place; `previous` is the local document before the fetch, or null.
    std::function<void(nlohmann::json &doc, const nlohmann::json *previous)> normalizeFetched;
    std::function<void(nlohmann::json &doc)> normalize;
    // Normalised and compact; a text that is no JSON object comes back unchanged.
    std::function<QByteArray(const QByteArray &text)> normalizeText;
    std::function<double(const nlohmann::json &region, double fallback)> installHeight;
    std::function<double(const nlohmann::json &region, double fallback)> installHeightOffset;
    std::function<void(nlohmann::json &region, double height)> setInstallHeight;
    // Translated error text, empty when the region is valid.
    std::function<QString(const nlohmann::json &region, const QString &key)> regionBoundsError;
    std::function<std::vector<VolumeSurfacePreset>()> loadSurfacePresets;
};

} // namespace rq6ui
