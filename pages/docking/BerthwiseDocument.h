#pragma once

// The pallet docking parameter document: the transient keys that never travel, the docking translation `common.t`,
// the P3D reference height, and the split of a docking pose into its rotation and its translation. The rotation
// travels as the camera group's global extrinsic (rotation only); the translation travels in the document.
// Every function parses without exceptions and leaves any key it does not know as it was.

#include <QByteArray>

#include <array>
#include <vector>

namespace rq6ui {

// Without the transient keys (`save`, `common.R`, the reference distances of `extrinsic_calibration`), indented by
// two spaces; empty when the text is not a JSON object.
QByteArray sanitizeBerthwiseParams(const QByteArray &json);

// True with `t` filled when `common.t` holds at least three finite numbers (a boolean reads as 0 or 1); false and
// `t` untouched otherwise.
bool readBerthwiseTranslation(const QByteArray &json, std::array<float, 3> &t);

// The document with `common.t` set (and `common.R` gone); empty when a value is not finite or the text is not a
// JSON object.
QByteArray writeBerthwiseTranslation(const QByteArray &json, const std::array<float, 3> &t);

// The document with `p3d.ground_y` set to the height rounded half away from zero; empty when the height is not
// finite, the text is not a JSON object or the pipeline is not "p3d".
QByteArray writeBerthwiseGroundY(const QByteArray &json, double heightMm);

struct ExtrinsicSplit {
    std::vector<float> pose;              // the six values with a zero translation; empty when the split failed
    std::array<float, 3> translation{};   // the pose's translation
};

// A pose of fewer than six values, or with a non-finite one among its first six, splits into nothing.
ExtrinsicSplit splitExtrinsicTranslation(const std::vector<float> &pose);

// The pose with its translation replaced; [t, 0, 0, 0] for an empty pose; empty when `t` is not finite or the pose
// is neither empty nor six finite values.
std::vector<float> replaceExtrinsicTranslation(const std::vector<float> &pose, const std::array<float, 3> &t);

} // namespace rq6ui
