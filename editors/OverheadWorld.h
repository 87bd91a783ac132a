#pragma once

// The window's side of the top-view editor, free of widgets: the world points of the camera group's clouds, the
// top-view raster, the boxes read from a parameter document, the view recompute and the write-back of a result
// into a document and into the global pose. PCL stays in the source file; clouds cross as forward-declared pointers.

#include "editors/OverheadGeometry.h"
#include "editors/OverheadRecords.h"
#include "live/render/ColorCloudFwd.h"

#include <nlohmann/json.hpp>

#include <QImage>
#include <QString>

#include <map>
#include <memory>
#include <vector>

// One world point with the world position of the origin of the camera that saw it, both in millimetres.
struct OverheadPoint {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;
    double cameraX = 0.0;
    double cameraY = 0.0;
    double cameraZ = 0.0;
    int r = 0;
    int g = 0;
    int b = 0;
};
using OverheadWorldPoints = std::vector<OverheadPoint>;
using OverheadWorldPointsPtr = std::shared_ptr<const OverheadWorldPoints>;

// The group's poses in wire units, as the connection keeps them; a pose with fewer than six values is missing.
struct OverheadPoses {
    std::vector<float> global;
    std::map<int, std::vector<float>> cameras;
    bool radians = false;  // the wire carries angles in radians
};

// R = Rz * Ry * Rx with the pose's translation; the identity for fewer than six values.
OverheadMatrix globalExtrinsicTransform(const std::vector<float> &pose, bool radians);
bool hasFullPose(const std::vector<float> &pose);
// G * C[camera], a missing pose counting as the identity.
OverheadMatrix overheadCameraToWorld(const OverheadPoses &poses, int camera);

// Appends every finite point of the cloud that is not the origin, mapped to the world.
void appendCameraPointsToOverhead(OverheadWorldPoints &out, const OverheadPoses &poses, int camera,
                                  const tarNel::ColorCloudPtr &cloud);

// The clouds the top view is built from: for the volume algorithm every camera's own cloud when more than one is
// cached, otherwise (or when they add nothing) the newest cloud, else the cached cloud of the camera of record.
struct OverheadCloudSources {
    std::map<int, tarNel::ColorCloudPtr> byCamera;
    tarNel::ColorCloudPtr latest;
    int cameraOfRecord = -1;
};
OverheadWorldPoints buildOverheadWorldPoints(const OverheadCloudSources &sources, const OverheadPoses &poses,
                                             int algorithm);
bool overheadCloudsAvailable(const OverheadCloudSources &sources);

// "t=(...) mm, Rz/Ry/Rx=(...) deg", or the missing text, of the pose as logged in the coordinate chain.
QString overheadPoseText(const std::vector<float> &pose, bool radians, const QString &missingText);

// The north-up top view at most 800 px on its long side; each pixel shows the point nearest to its own camera.
struct OverheadTopView {
    QImage image;  // null when the points have no extent
    double xMin = -1000.0;
    double xMax = 1000.0;
    double yMin = -1000.0;
    double yMax = 1000.0;
};
OverheadTopView rasterizeOverheadTopView(const OverheadWorldPoints &points);
OverheadTopView rasterizeOverheadTopView(const OverheadPointList &points);

// Point lists of earlier recomputes, handed out again once no view holds them: a correction step then writes into
// memory it already touched instead of faulting in a fresh list of a hundred MB or more. Holds at most three lists
// (the view shown, the one being made and one spare); one recycler per editor, used from one thread.
class OverheadPointRecycler {
public:
    std::shared_ptr<OverheadPointList> take(std::size_t capacity);

private:
    std::vector<std::shared_ptr<OverheadPointList>> lists;
};

// The world points seen through the correction, with their top view. With a recycler the list comes from it.
OverheadViewData recomputeOverheadView(const OverheadWorldPointsPtr &points, const OverheadViewCorrection &correction,
                                       OverheadPointRecycler *recycler = nullptr);

// The boxes of the volume regions (algorithm 6, standing on the install height) or of the 3D storage slots
// (algorithm 5) in key order; anything else gives none.
std::vector<OverheadBox> overheadBoxesFromParams(const nlohmann::json &doc, int algorithm);

// True when the correction moves or turns anything; the pivot alone does not.
bool overheadCorrectionMoves(const OverheadViewCorrection &correction);
// The global pose (wire units) after the correction K is folded in: N = K * G.
std::vector<float> mergeCorrectionIntoPose(const std::vector<float> &global, const OverheadViewCorrection &correction,
                                           bool radians);

// Replaces the document's regions by the boxes (trimmed names, empty names skipped, a later duplicate wins); a new
// region inherits the first existing region's settings, a known one keeps its own.
void writeOverheadVolumeRegions(nlohmann::json &doc, const std::vector<OverheadBox> &boxes);
// The first box named like a 2D slot of the document, or an empty text.
QString overheadBoxNamedLike2dSlot(const nlohmann::json &doc, const std::vector<OverheadBox> &boxes);
// Replaces every slot the top view reads as a box (a 3D slot with six number bounds) by the boxes; every other slot
// survives as it stands, and so does a `storage_targets` that is no object when there are no boxes. A box keeps the other keys of
// the slot it was loaded from (its label); a new box takes newRule.
void writeOverheadStorageTargets(nlohmann::json &doc, const std::vector<OverheadBox> &boxes, int newRule);
