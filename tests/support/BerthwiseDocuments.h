#pragma once

// Docking result documents as a docking camera writes them (schema v3), and a rig that writes the near and far
// results of one calibration from a known camera mounting, so the solve can be checked against the truth.

#include <nlohmann/json.hpp>

#include <array>
#include <string>

namespace rq6test {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>; // row-major

struct BerthwisePallet {
    Vec3 reference{0.0, 200.0, 1500.0};        // camera_pose x, y, z (camera frame, mm)
    double yaw = 0.0;                           // degrees
    std::array<Vec3, 3> legs{{{-400.0, 300.0, 1500.0}, {0.0, 300.0, 1500.0}, {400.0, 300.0, 1500.0}}};
    std::array<Vec3, 2> crossbeam{{{-400.0, 150.0, 1500.0}, {400.0, 150.0, 1500.0}}};
    std::string palletType = "closed_pallet";
    int classIndex = 1;
};

// One valid pallet; `poseLevel` "legacy_p3d" adds the ground estimation and the measured crossbeam.
nlohmann::json berthwiseV3Document(const BerthwisePallet &pallet, const std::string &poseLevel);

// Frozen settings of a P3D calibration (three legs, auto ground, single level, lower edge).
std::string frozenP3dSettings();

// The `p3d` object of a docking document as a center with the pure-3D pipeline keeps it: its 29 keys at their
// standard values.
nlohmann::json pureThreeDParams();

// `document` switched to the pure-3D pipeline: `pipeline` "p3d" and, where it has none, the `p3d` object above; every
// other key stays.
nlohmann::json pureThreeDDocking(nlohmann::json document);

Mat3 rotationX(double degrees);
Mat3 rotationY(double degrees);
Mat3 rotationZ(double degrees);
Mat3 multiply(const Mat3 &a, const Mat3 &b);

// The vehicle frame: x lateral, y down, z forward (towards the pallet). The pallet stands squared to the vehicle,
// centred `lateralMm` to the side; the vehicle retreats straight by `retreatMm` between the two samples and drifts
// sideways by `driftMm`.
struct BerthwiseRig {
    Mat3 cameraToVehicle = rotationZ(0.0);
    Vec3 cameraInVehicle{0.0, -900.0, -300.0};
    double nearDistanceMm = 1200.0;
    double retreatMm = 600.0;
    double driftMm = 0.0;
    double lateralMm = 0.0;
    double legSpanMm = 1000.0;  // outer leg to outer leg
    double farLegSpanMm = 0.0;  // 0: the same pallet
    double farYawOffsetDeg = 0.0; // a turned far pallet, for the transverse check
    double verticalRetreatMm = 0.0; // the vehicle's retreat also moves this much downwards

    // The pallet as the camera sees it before (near) or after (far) the retreat.
    BerthwisePallet pallet(bool far) const;
    Vec3 toCamera(const Vec3 &vehiclePoint) const;
};

} // namespace rq6test
