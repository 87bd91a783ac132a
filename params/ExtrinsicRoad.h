#pragma once

// The poses of the selected camera group between the extrinsic page, the depth worker and the camera, without
// widgets: what a scope shows, where an edit is stored, the depth worker's snapshot, and the record one pose
// deploy sends. Poses in the cache are in wire units; the page and the worker see mm and degrees.

#include "app/PoseConversions.h"
#include "client/GrpcTypes.h"
#include "live/RunState.h"
#include "params/ParameterCache.h"
#include "params/VolumeParamFunctions.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <cstdint>
#include <map>
#include <vector>

namespace rq6ui {

// What the depth worker places clouds with: a default (global) pose and per-camera poses, mm and degrees.
struct ExtrinsicSnapshot {
    bool enabled = false;
    bool hasDefault = false;
    Pose6 defaultPose;
    std::map<int, Pose6> perCamera;
};

ExtrinsicSnapshot extrinsicSnapshot(const AlgorithmParameterCache &cache, int wireUnit);

// The stored pose a scope shows (wire units): scope 1 the camera's pose or nothing; scope 0 the global pose, for
// docking its rotation with the docking translation.
std::vector<float> shownExtrinsicPose(const AlgorithmParameterCache &cache, int type, int scope, int cameraIndex);

// An edited pose (wire units) into the scope it belongs to.
void storeExtrinsic(AlgorithmParameterCache &cache, int scope, int cameraIndex, const std::vector<float> &pose);

struct ExtrinsicDeployRequest {
    int type = 0;
    bool cameraConnected = false;
    bool dockingCalibrationRunning = false;
    std::vector<float> pose; // wire units
    bool perCamera = false;
    int cameraIndex = 0;
    QByteArray paramText;    // the current document; ignored for docking
};

struct ExtrinsicDeployPlan {
    bool refused = false;
    QString logLine;                          // translated; written when set
    algPlatform::GrpcTypes::Status refusal;   // what `done` hears when refused
    bool dockingGlobal = false;
    std::vector<float> storedPose;            // what the cache keeps (docking: rotation only)
    std::array<float, 3> translation{};       // docking global: the translation written to `common.t`
    bool enable = true;
    QByteArray paramText;                     // sent beside the pose (with `enable`); empty for docking
    algPlatform::GrpcTypes::ParamWithPose record;
};

ExtrinsicDeployPlan planExtrinsicDeploy(const ExtrinsicDeployRequest &request, const AlgorithmRunFlags &flags,
                                        const VolumeParamFunctions &volume);

// The log line of a started deploy.
QString extrinsicDeployStartLine(bool dockingGlobal);

} // namespace rq6ui
