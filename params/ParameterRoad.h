#pragma once

// The parameter road without widgets: how a fetched ParamWithPose record fills the cache, and how a deploy turns
// the cache and the text to send into the record that goes to the camera group. The window supplies what only it
// knows (the current type, the source text, the permission level, the extrinsic page's switch) and applies the
// outcome to its pages.

#include "client/GrpcTypes.h"
#include "live/RunState.h"
#include "params/ParameterCache.h"
#include "params/VolumeParamFunctions.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace rq6ui {

// The algorithm type a fetched record reports: the first enabled switch's type when > 0, else the first parameter
// entry of a type >= 1, else the first switch's type; `currentType` whenever the candidate is 0 or below.
int reportedAlgorithmType(const algPlatform::GrpcTypes::ParamWithPose &record, int currentType);

struct FetchApplication {
    int reportedType = 0;
    QStringList warnings; // translated log lines, in order
};

// A successful fetch into the cache: parameters of the reported types (volume normalised, docking sanitised and its
// `common.t` read), switches, poses, and the docking translation migrated out of the global pose.
FetchApplication applyFetchedParameters(AlgorithmParameterCache &cache, AlgorithmRunFlags &flags,
                                        const algPlatform::GrpcTypes::ParamWithPose &record, int currentType,
                                        const VolumeParamFunctions &volume);

// Refills the six volume maps from a volume document's `regions`.
void readVolumeRegionMaps(AlgorithmParameterCache &cache, const nlohmann::json &doc, const VolumeParamFunctions &volume);

// The refusals every deploy road shares, in their order; an empty text lets the deploy go on.
QString deployRefusal(bool cameraConnected, int type, bool dockingCalibrationRunning);

struct DeployRequest {
    int type = 0;
    QByteArray source; // the text chosen to send (editor, JSON view or cache), before `enable` is set
    bool withExtrinsics = true;
    bool keepDeployedSlots = false;
    int permissionLevel = 1;
    bool extrinsicSwitchOn = false;
};

struct DeployPlan {
    bool refused = false;
    QString logLine;          // translated, written to the log when set
    QString warningTitle;     // a warning box when set
    QString warningText;
    bool enable = true;       // E
    QByteArray cachedText;    // C
    QByteArray sentText;      // U
    QString busyText;
    algPlatform::GrpcTypes::ParamWithPose record;
};

// What a parameter deploy carries to its continuation.
struct DeployCarry {
    int type = 0;
    QByteArray sentText;
    QByteArray cachedText;
    bool enable = true;
    bool keepDeployedSlots = false;
    bool sentPoses = false;   // the record carried the group's poses
    int cameraGroupIndex = -1;
    std::uint64_t epoch = 0;
    qint64 generation = 0;
};

// From the source text to the record: the enable flag, the volume normalisation and the permission level's rules,
// the docking sanitiser and translation, the one switch and, when asked, the extrinsics.
DeployPlan planParameterDeploy(const DeployRequest &request, const AlgorithmParameterCache &cache,
                               const AlgorithmRunFlags &flags, const VolumeParamFunctions &volume);

// A volume region whose filter values match a preset within the slack keeps them.
bool volumeRegionMatchesPreset(const nlohmann::json &region, const std::vector<VolumeSurfacePreset> &presets);

// The extrinsics of the current type: none for storage slots; docking sends the rotation alone; the others send
// the global and per-camera poses only while the extrinsic page's switch is on.
void appendExtrinsics(algPlatform::GrpcTypes::ParamWithPose &record, int currentType,
                      const AlgorithmParameterCache &cache, bool extrinsicSwitchOn);

// One switch per known type (catalogue, cache and run flags, the current type and the target), ascending, only the
// target enabled and only when `enable`.
void appendAlgorithmSwitches(algPlatform::GrpcTypes::ParamWithPose &record, int target, bool enable, int currentType,
                             const std::vector<int> &catalogueTypes, const AlgorithmParameterCache &cache,
                             const AlgorithmRunFlags &flags);

// At most one type enabled afterwards: every known type off, then `type` (when > 0) to `flag`.
void setAlgorithmEnabled(AlgorithmRunFlags &flags, int type, bool flag, const std::vector<int> &catalogueTypes,
                         const AlgorithmParameterCache &cache);

// The cached document an algorithm switch sends for its target: docking sanitised, volume normalised, others as
// cached; empty when nothing is to be sent.
QByteArray switchDocument(int type, const QByteArray &cached, const VolumeParamFunctions &volume);

struct RawDeployPlan {
    bool refused = false;
    QString logLine;
    algPlatform::GrpcTypes::ParamWithPose record;
    QByteArray text;
};

// The expert's raw JSON text: below level 3 nothing; it must be a non-empty JSON object and is sent as typed.
RawDeployPlan planRawDeploy(int permissionLevel, bool cameraConnected, int type, bool dockingCalibrationRunning,
                            const QByteArray &typedText, const AlgorithmRunFlags &flags);

} // namespace rq6ui
