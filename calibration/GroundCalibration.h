#pragma once
// What the ground calibration dialog decides without widgets: the opening context that keeps a stale dialog inert,
// the snapshot its three views share, the camera-frame pose of mode 2, and the texts of its status labels.
#include "calibration/GroundFit.h"

#include <QString>

#include <cstdint>
#include <map>
#include <vector>

namespace rq6ui {

// Captured when the dialog opens; fit and deploy do nothing once any of it changed or the camera disconnected.
struct GroundOpeningContext {
    int cameraGroup = -1;
    int algorithmType = 0;
    std::uint64_t streamEpoch = 0;

    bool stillCurrent(bool connected, int group, int algorithm, std::uint64_t epoch) const {
        return connected && group == cameraGroup && algorithm == algorithmType && epoch == streamEpoch;
    }
};

// What the status labels show. state: 0 snapshot loaded, 1 fitting, 2 fitted, 3 failed.
struct GroundTextState {
    int state = 0;
    GroundFitStats stats;
    float tz = 0.0f, rx = 0.0f, ry = 0.0f, rz = 0.0f; // the fitted pose, mm and degrees
    QString error;
};

struct GroundStatusTexts {
    QString bannerRole;
    QString banner;
    bool detailChanges = true; // false: keep what resultDetail shows
    QString detail;
};
GroundStatusTexts groundStatusTexts(const GroundTextState &text);

// The cloud the three views share: every camera's points placed by its extrinsic when it has one, else as they are.
struct GroundSnapshot {
    tarNel::ColorCloudPtr cloud;
    int cameras = 0;       // cameras that contributed
    int placedCameras = 0; // among them, those with an extrinsic
    std::size_t points() const;
};
// Chooses the clouds as the fit does (one camera: the shown cloud, else that camera's own; a group: every camera).
GroundSnapshot buildGroundSnapshot(const GroundFitSources &sources);
QString groundSnapshotSummaryText(const GroundSnapshot &snapshot);

// Mode 2: the global extrinsic that cancels camera `camera`'s extrinsic, so the group frame becomes that camera's
// frame. Six values in the wire unit; none when the camera's pose is not finite or its inverse leaves the float range.
std::vector<float> cameraFrameGlobalPose(const std::map<int, std::vector<float>> &extrinsics, int camera, int wireUnit);

} // namespace rq6ui
