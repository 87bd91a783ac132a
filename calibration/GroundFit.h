#pragma once
// The automatic step of the ground calibration: the clouds of the camera group, each placed in the group frame by its
// camera's extrinsic, a dominant plane found by random sampling, graded, and turned into a global extrinsic that puts
// the ground at z = 0. Free functions over plain data; the window only gathers its clouds into GroundFitSources.
// Millimetres throughout; angles are degrees inside and travel in the extrinsic wire unit in the pose vectors.
#include "live/render/ColorCloudFwd.h" // PCL stays out of this header

#include <QString>

#include <array>
#include <map>
#include <vector>

namespace rq6ui {

struct GroundFitStats {
    int inlierPercent = 0; // 0..100
    double tiltDeg = 0.0;  // angle between the plane normal and the group's z axis
    double rms = 0.0;      // over the inliers only
    double p95 = 0.0;
    double threshold = 0.0;
    bool warning = false;
};

using GroundPoint = std::array<double, 3>;
// A rigid transform [R | t; 0 0 0 1], row-major (row r, column c at 4r + c).
using GroundMatrix = std::array<double, 16>;

// Missing entries count as 0; R = Rz(rz)·Ry(ry)·Rx(rx), t = (tx, ty, tz). wireUnit as poseFromVector takes it.
GroundMatrix extrinsicVectorToMatrix(const std::vector<float> &values, int wireUnit);
// Identity for a camera without an entry of at least six values. No finiteness test.
GroundMatrix cameraExtrinsicMatrix(const std::map<int, std::vector<float>> &extrinsics, int camera, int wireUnit);
// Appends R·p + t for every point with finite x, y, z that are not all exactly 0. A null cloud adds nothing.
void appendTransformedPoints(std::vector<GroundPoint> &points, const tarNel::ColorCloud *cloud,
                             const GroundMatrix &matrix);

// What the window holds at the moment of the fit (read, never changed).
struct GroundFitSources {
    std::map<int, tarNel::ColorCloudPtr> cameraClouds; // newest raw cloud per camera, camera coordinates
    tarNel::ColorCloudPtr shownCloud;                  // newest cloud of the camera in the live view
    int shownCamera = -1;                              // camera of shownCloud; -1 none
    int selectedCamera = -1;                           // camera chosen for the live view; negative none
    int fallbackCamera = -1;                           // the extrinsic page's camera selector
    std::map<int, std::vector<float>> extrinsics;      // per camera, wire unit
    int wireUnit = 0;
};

struct GroundPointSet {
    std::vector<GroundPoint> points;       // group frame
    GroundPoint cameraPosition{{0, 0, 0}}; // mean camera position in the group frame; orients the normal
};

// The camera the single-camera rules pick: the shown one, else the selected one, else the page's selector.
int groundReferenceCamera(const GroundFitSources &sources);
GroundPointSet collectGroundPoints(const GroundFitSources &sources);

// Fits the ground in `points`. mode 0: z up from the ground; 1: origin above, z down. Clears `stats` first; on
// success fills `pose` ([0, 0, tz, rx, ry, 0] in the wire unit) and `stats`; on failure leaves `pose` as passed and
// puts a translated message in `error`. The inlier counting of large sets runs on `countingThreads` (1 or 2); the
// result is the same either way.
bool fitGroundPlaneInPoints(const GroundPointSet &set, int mode, int wireUnit, std::vector<float> &pose,
                            GroundFitStats &stats, QString &error, int countingThreads = 2);

QString groundFitSummaryText(const GroundFitStats &stats);
// Empty unless the statistics carry the warning.
QString groundFitWarningText(const GroundFitStats &stats);

} // namespace rq6ui
