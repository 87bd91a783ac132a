#pragma once
// Named surface-filter combinations of a volume region (`height_recovery`, `tolerance`, `normal_dist`,
// `normal_thresh`) shipped in the template category "voxanta", the preset combo of the volume panel and the rule
// that tells whether a region's values match a preset at the precision the panel shows.
#include "params/VolumeParamFunctions.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <vector>

class QComboBox;

namespace rq6ui {

// Item roles of the preset combo: the id, then the four values.
enum VolumePresetRole {
    kPresetIdRole = 256,
    kPresetHeightRecoveryRole = 257,
    kPresetToleranceRole = 258,
    kPresetNormalDistRole = 259,
    kPresetNormalThreshRole = 260,
};

struct VolumeRegionValues {
    bool heightRecovery = true;
    double tolerance = 12.0;
    double normalDist = 30.0;
    double normalThresh = 45.0;
};

// The four values as the panel reads them; a missing or mistyped key takes its default.
VolumeRegionValues readVolumeRegionValues(const nlohmann::json &region);

// The valid presets of a preset file's text, in file order.
std::vector<VolumeSurfacePreset> parseVolumeSurfacePresets(const QString &text);
// The presets of the "voxanta" template category; empty when there is no file.
std::vector<VolumeSurfacePreset> loadVolumeSurfacePresets();

bool volumePresetMatches(const VolumeRegionValues &values, const VolumeSurfacePreset &preset);

// Refills the combo ("自定义" first, then the presets) without emitting a change; keeps the selected id.
void populateVolumePresetCombo(QComboBox *combo);
// The first preset item matching the values, else 0.
int matchVolumePreset(const QComboBox *combo, const VolumeRegionValues &values);

} // namespace rq6ui
