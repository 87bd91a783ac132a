/*
 * Builds JSON documents for docking results and settings, and derives pallet poses from a
 * simulated camera mounting. A BerthwiseRig places the pallet in the vehicle frame, moves each
 * point into the camera frame and fills a BerthwisePallet, which berthwiseV3Document then writes
 * out as a result. Because the mounting is known beforehand, a calibration solved from the near
 * and far documents can be compared with it. The rotation helpers compose such mountings, and the
 * pure-3D functions supply or complete the settings side. No state is shared between calls.
 */
#include "support/BerthwiseDocuments.h"

#include <cmath>
#include <utility>

namespace rq6test {

using json = nlohmann::json;

namespace {

constexpr double kDegree = 0.017453292519943295;

json point(const Vec3 &p) {
    return {{"x", p[0]}, {"y", p[1]}, {"z", p[2]}};
}

// Multiplies by the transpose of a row-major matrix, walking down its columns. For a rotation the
// transpose is the inverse, so a camera-to-vehicle matrix takes vehicle directions back to the
// camera here.
Vec3 transposeTimes(const Mat3 &r, const Vec3 &v) {
    return {r[0] * v[0] + r[3] * v[1] + r[6] * v[2], r[1] * v[0] + r[4] * v[1] + r[7] * v[2],
            r[2] * v[0] + r[5] * v[1] + r[8] * v[2]};
}

} // namespace

json berthwiseV3Document(const BerthwisePallet &pallet, const std::string &poseLevel) {
    json legs = json::array();
    for (const Vec3 &leg : pallet.legs) legs.push_back(point(leg));
    json entry = {
        {"instance_id", 0},
        {"ret_code", 0},
        {"error_str", ""},
        {"pallet_type", pallet.palletType},
        {"class_index", pallet.classIndex},
        {"pose_level", poseLevel},
        {"beam_valid", true},
        {"camera_pose",
         {{"x", pallet.reference[0]}, {"y", pallet.reference[1]}, {"z", pallet.reference[2]}, {"roll", 0.0},
          {"pitch", 0.0}, {"yaw", pallet.yaw}}},
        {"pallet", {{"is_onload", false}, {"leg_count", 3}, {"leg_centers", legs}}},
    };
    json document = {{"schema", "berth-wise-result-v3"},
                     {"valid", true},
                     {"ret_code", 0},
                     {"error_str", ""},
                     {"units", {{"distance", "mm"}, {"angle", "degree"}}},
                     {"pallets", json::array()}};
    if (poseLevel == "legacy_p3d") {
        entry["crossbeam"] = {{"height_reference", "lower_edge"},
                              {"height_valid", true},
                              {"height_source", "measured_edges"},
                              {"reference_points", json::array({point(pallet.crossbeam[0]), point(pallet.crossbeam[1])})}};
        document["ground_estimation"] = {
            {"enabled", true}, {"valid", true}, {"estimated_y_mm", 1180.5}, {"used_y_mm", 1180.0}};
    }
    // push_back stores a copy of the entry, so the crossbeam has to be added before this point to
    // reach the document.
    document["pallets"].push_back(entry);
    return document;
}

// Returned as compact text rather than as a JSON object; the library's default object type sorts
// the keys, so "common" comes first.
std::string frozenP3dSettings() {
    return json{{"pipeline", "p3d"},
                {"common", {{"two_leg", false}, {"three_leg", true}, {"four_leg", false}}},
                {"p3d", {{"auto_ground", true}, {"multi_level", 0}, {"height_method", 0}}}}
        .dump();
}

json pureThreeDParams() {
    json p3d = json::object();
    const std::pair<const char *, double> standard[] = {
        {"reflect_rectify", 0},   {"show_projected", 0},   {"ground_y", -100},       {"multi_level", 0},
        {"level_height", 150},    {"level_dist", 30},      {"ground_extra_h0", 0},   {"ground_extra_h1", 0},
        {"cutting_height", 55},   {"height_method", 0},    {"thickness", 15},        {"bar_search_y", 16},
        {"max_filter_incline", 3}, {"space_dist", 25},     {"min_leg", 65},          {"max_leg", 175},
        {"two_leg", 0},           {"three_leg", 1},        {"quad", 0},              {"leg_dist_min", 700},
        {"leg_dist_max", 1600},   {"min_hole", 335},       {"max_hole", 700},        {"max_hole_diff", 91},
        {"angle_limit", 6.5},     {"max_legwidth_diff", 75}, {"max_incline", 15},    {"bar_check_dist", 120},
        {"bar_percent", 95}};
    for (const auto &[key, value] : standard) {
        // Whole values are stored as JSON integers, so 150 is written as 150 and not 150.0. Only
        // angle_limit, 6.5, stays a floating-point number.
        if (value == std::floor(value))
            p3d[key] = static_cast<int>(value);
        else
            p3d[key] = value;
    }
    return p3d;
}

// Works on its own copy of the document. Input that is not an object is replaced by an empty one,
// and an existing p3d object is kept as it is, even if it lacks some of the standard keys.
json pureThreeDDocking(json document) {
    if (!document.is_object()) document = json::object();
    document["pipeline"] = "p3d";
    if (!document.contains("p3d") || !document["p3d"].is_object()) document["p3d"] = pureThreeDParams();
    return document;
}

Mat3 rotationX(double degrees) {
    const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
    return {1, 0, 0, 0, c, -s, 0, s, c};
}

Mat3 rotationY(double degrees) {
    const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
    return {c, 0, s, 0, 1, 0, -s, 0, c};
}

Mat3 rotationZ(double degrees) {
    const double c = std::cos(degrees * kDegree), s = std::sin(degrees * kDegree);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

// Row-major product a * b, which applies b first when used on a column vector. The result has to
// start at zero because the inner loop accumulates into it.
Mat3 multiply(const Mat3 &a, const Mat3 &b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) out[std::size_t(i * 3 + j)] += a[std::size_t(i * 3 + k)] * b[std::size_t(k * 3 + j)];
    return out;
}

// Inverts the mounting: subtract the camera position first, then rotate back. With the default rig
// the near pallet centre (0, 250, 1200) becomes (0, 1150, 1500), since the camera sits at (0,
// -900, -300).
Vec3 BerthwiseRig::toCamera(const Vec3 &vehiclePoint) const {
    return transposeTimes(cameraToVehicle,
                          {vehiclePoint[0] - cameraInVehicle[0], vehiclePoint[1] - cameraInVehicle[1],
                           vehiclePoint[2] - cameraInVehicle[2]});
}

BerthwisePallet BerthwiseRig::pallet(bool far) const {
    // Moving the vehicle back is moving the pallet forward in the vehicle frame.
    const double forward = nearDistanceMm + (far ? retreatMm : 0.0);
    const double side = lateralMm + (far ? driftMm : 0.0);
    const double down = far ? verticalRetreatMm : 0.0;
    const double span = far && farLegSpanMm > 0.0 ? farLegSpanMm : legSpanMm;
    const double turn = (far ? farYawOffsetDeg : 0.0) * kDegree;
    // The pallet's own axes in the vehicle frame (a far pallet may be turned about the vertical).
    const Vec3 across{std::cos(turn), 0.0, -std::sin(turn)};
    // Stays perpendicular to the across axis for any turn; at zero turn it points straight back
    // along -z.
    const Vec3 towardsVehicle{-std::sin(turn), 0.0, -std::cos(turn)};
    const Vec3 centre{side, 250.0 + down, forward};
    // Heights are offsets along y, which points down: the legs at 50 lie below the reference and
    // the crossbeam at -100 lies above it.
    const auto at = [&](double lateral, double height) {
        return toCamera({centre[0] + lateral * across[0], centre[1] + height, centre[2] + lateral * across[2]});
    };

    BerthwisePallet pallet;
    pallet.reference = at(0.0, 0.0);
    pallet.legs = {at(-span / 2, 50.0), at(0.0, 50.0), at(span / 2, 50.0)};
    pallet.crossbeam = {at(-span / 2, -100.0), at(span / 2, -100.0)};
    const Vec3 normal = transposeTimes(cameraToVehicle, towardsVehicle);
    // The yaw is read from the face normal in the camera frame and is zero when the normal points
    // straight back at the camera. With an unrotated camera, a far turn of 5 degrees gives
    // atan2(-sin 5, cos 5), so a yaw of -5.
    pallet.yaw = std::atan2(normal[0], -normal[2]) / kDegree;
    return pallet;
}

} // namespace rq6test
