/*
 * Reads the JSON result of the docking algorithm in two ways: a tolerant summary that skips what
 * it cannot use, and a strict calibration sample that throws at the first doubt. Wrapped results
 * can be peeled to the inner document before either reading. For a sample, the extraction checks
 * status, units, source and leg geometry, and berthwisePalletBasis then builds the pallet's axes
 * from the camera pose and a sideways direction. The lenient and strict member readers at the top
 * carry this split, so choosing one decides whether bad input is ignored or ends the reading.
 */
#include "pages/docking/BerthwiseResult.h"

#include "live/ResultReaders.h"

#include <cmath>
#include <limits>

namespace rq6ui {

using json = nlohmann::json;

namespace {

// Bounds the peeling of nested `result` members; what is left after four levels is returned as it
// is.
constexpr int kMaxUnwrapLevels = 4;
constexpr const char *kSchemaV3 = "berth-wise-result-v3";

// Integers are converted to double, while booleans, strings and null count as absent.
std::optional<double> numberOf(const json &object, const char *key) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

// Lenient integers: a member of another type, or one that does not fit, counts as absent.
int lenientInt(const json &object, const char *key, int fallback) {
    auto found = object.find(key);
    if (found == object.end() || !found->is_number_integer()) return fallback;
    // The unsigned case comes first because is_number_integer is also true for unsigned values,
    // and reading a huge one as int64 would wrap it. 3000000000 exceeds the int maximum of
    // 2147483647 and gives the fallback.
    if (found->is_number_unsigned()) {
        const auto value = found->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<int>::max()) ? fallback : static_cast<int>(value);
    }
    const auto value = found->get<std::int64_t>();
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) return fallback;
    return static_cast<int>(value);
}

std::string lenientString(const json &object, const char *key) {
    auto found = object.find(key);
    return found != object.end() && found->is_string() ? found->get<std::string>() : std::string();
}

// Never returns, which lets strictInt end in a call to it without a return value. It throws
// std::runtime_error rather than BerthwiseError, so a handler for both must catch std::exception.
[[noreturn]] void typeError(const std::string &key, const char *expected, const json &value) {
    throw std::runtime_error("[json.exception.type_error.302] type must be " + std::string(expected) + ", but is " +
                             value.type_name() + " (key '" + key + "')");
}

// Strict members: absent gives the default, a present member of the wrong type fails with a library-style error.
// An integer member must hold an integral value that fits: 0.5 is not a return code of 0.
long long strictInt(const json &object, const std::string &key, long long fallback) {
    if (!object.is_object()) typeError(key, "object", object);
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (found->is_number_integer()) {
        // The library stores non-negative parsed integers as unsigned; one above the signed 64-bit
        // maximum would turn negative in the conversion.
        if (found->is_number_unsigned() &&
            found->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<long long>::max()))
            typeError(key, "a 64-bit integer", *found);
        return found->get<long long>();
    }
    if (found->is_number_float()) {
        const double value = found->get<double>();
        // Accepts 2.0 as 2 and refuses 0.5. The limit of 9.0e15 lies just below 2^53, up to which
        // a double holds each integer exactly, so the cast loses nothing.
        if (std::isfinite(value) && std::floor(value) == value && std::fabs(value) < 9.0e15)
            return static_cast<long long>(value);
    }
    typeError(key, "number", *found);
}

// Does not accept 0 or 1 for a boolean, unlike readLegFlag; an absent key gives the fallback.
bool strictBool(const json &object, const std::string &key, bool fallback) {
    if (!object.is_object()) typeError(key, "object", object);
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_boolean()) typeError(key, "boolean", *found);
    return found->get<bool>();
}

std::string strictString(const json &object, const std::string &key, const std::string &fallback = std::string()) {
    if (!object.is_object()) typeError(key, "object", object);
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (!found->is_string()) typeError(key, "string", *found);
    return found->get<std::string>();
}

bool isObjectMember(const json &object, const char *key) {
    if (!object.is_object()) return false;
    auto found = object.find(key);
    return found != object.end() && found->is_object();
}

// Missing diagnostics and a failed estimation get different messages because the user's remedy
// differs. An absent `enabled` or `valid` counts as false and so as a failed estimation.
void requireGroundEstimation(const json &document) {
    if (!isObjectMember(document, "ground_estimation"))
        throw BerthwiseError("P3D ground diagnostics are missing; update the device software");
    const json &ground = document.at("ground_estimation");
    if (!strictBool(ground, "enabled", false) || !strictBool(ground, "valid", false))
        throw BerthwiseError("P3D ground estimation failed; keep the floor visible and recapture");
}

double dot(const std::array<double, 3> &a, const std::array<double, 3> &b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

std::array<double, 3> cross(const std::array<double, 3> &a, const std::array<double, 3> &b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

bool allFinite(const std::array<double, 3> &v) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

} // namespace

// parseResultJson reports a bad text through a discarded value; this turns it into an exception,
// so that later member access does not work on a non-document.
json parseStrictJson(std::string_view text) {
    json value = parseResultJson(text);
    if (value.is_discarded())
        throw std::runtime_error("[json.exception.parse_error.101] parse error: the text is not a JSON document "
                                 "(or nests too deeply)");
    return value;
}

// Follows `result` members, stored as objects or as JSON text, until a level has `schema` or
// `pallets`. For {"result":"{\"result\":{\"pallets\":[]}}"} the text is parsed first, the inner
// object is taken next, and the third pass stops at `pallets`.
json unwrapBerthwiseResult(std::string_view text) {
    json value = parseResultJson(text);
    for (int level = 0; level < kMaxUnwrapLevels && value.is_object(); ++level) {
        if (value.contains("schema") || value.contains("pallets")) break;
        auto inner = value.find("result");
        if (inner == value.end()) break;
        if (inner->is_string()) {
            json parsed = parseResultJson(inner->get_ref<const std::string &>());
            // A `result` string that is not JSON leaves the wrapper in place, so its other members
            // stay readable.
            if (parsed.is_discarded()) break;
            value = std::move(parsed);
        } else if (inner->is_object()) {
            // `inner` lives inside `value`, so it is copied out before `value` is overwritten;
            // assigning from it directly would read from the object being replaced.
            json copy = *inner;
            value = std::move(copy);
        } else {
            break;
        }
    }
    return value;
}

// One source supplies all six values; they are never mixed. `forklift_pose` wins even when some of
// its numbers are missing, and those stay empty rather than being taken from `camera_pose`.
PalletPose readPalletPose(const json &pallet) {
    PalletPose pose;
    if (!pallet.is_object()) return pose;
    const json *source = nullptr;
    if (isObjectMember(pallet, "forklift_pose")) source = &pallet.at("forklift_pose");
    else if (isObjectMember(pallet, "camera_pose")) source = &pallet.at("camera_pose");
    if (!source) return pose;
    pose.x = numberOf(*source, "x");
    pose.y = numberOf(*source, "y");
    pose.z = numberOf(*source, "z");
    pose.roll = numberOf(*source, "roll");
    pose.pitch = numberOf(*source, "pitch");
    pose.yaw = numberOf(*source, "yaw");
    return pose;
}

// Does not throw for missing or mistyped members, so a partly broken result still gives a summary.
// Elements that are not objects are dropped, so positions in the summary can differ from those in
// the JSON array.
BerthwiseResultSummary readBerthwiseResultSummary(const json &document) {
    BerthwiseResultSummary summary;
    if (!document.is_object()) return summary;
    summary.retCode = lenientInt(document, "ret_code", 0);
    summary.errorStr = lenientString(document, "error_str");
    auto pallets = document.find("pallets");
    if (pallets == document.end() || !pallets->is_array()) return summary;
    for (const json &element : *pallets) {
        if (!element.is_object()) continue;
        BerthwisePalletSummary pallet;
        pallet.instanceId = lenientInt(element, "instance_id", 0);
        pallet.retCode = lenientInt(element, "ret_code", 0);
        pallet.errorStr = lenientString(element, "error_str");
        // A present pallet_type wins even when empty; class_name only stands in for a missing one.
        auto type = element.find("pallet_type");
        if (type != element.end() && type->is_string()) pallet.kind = type->get<std::string>();
        else if (type == element.end() || !type->is_string()) pallet.kind = lenientString(element, "class_name");
        const PalletPose pose = readPalletPose(element);
        pallet.x = pose.x;
        pallet.y = pose.y;
        pallet.z = pose.z;
        pallet.roll = pose.roll;
        pallet.pitch = pose.pitch;
        pallet.yaw = pose.yaw;
        if (isObjectMember(element, "pallet")) {
            // A missing or non-boolean is_onload leaves the summary's default in place.
            auto onload = element.at("pallet").find("is_onload");
            if (onload != element.at("pallet").end() && onload->is_boolean()) pallet.isOnload = onload->get<bool>();
        }
        summary.pallets.push_back(std::move(pallet));
    }
    return summary;
}

// The calibration's counterpart to numberOf: a missing, mistyped or non-finite value stops the
// reading, and the message names the key.
double requireFiniteNumber(const json &object, const std::string &key) {
    if (!object.is_object()) throw BerthwiseError("missing numeric field: " + key);
    auto found = object.find(key);
    if (found == object.end() || !found->is_number()) throw BerthwiseError("missing numeric field: " + key);
    const double value = found->get<double>();
    if (!std::isfinite(value)) throw BerthwiseError("non-finite field: " + key);
    return value;
}

std::array<double, 3> readPoint3(const json &object) {
    // Braced initialisers are evaluated from left to right, so when several coordinates are
    // missing the error names the first of x, y, z.
    return {requireFiniteNumber(object, "x"), requireFiniteNumber(object, "y"), requireFiniteNumber(object, "z")};
}

// Takes booleans and numbers because leg modes are written as true/false in `common` and as 0/1 in
// `p3d`. A string or null gives the fallback.
bool readLegFlag(const json &object, const std::string &key, bool fallback) {
    if (!object.is_object()) return fallback;
    auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() != 0.0; // NaN compares unequal, so it counts as true
    return fallback;
}

// The result is a reference into `document`, which must outlive it. A pallet without ret_code
// reads as -1 and is not valid, but a ret_code of the wrong type throws and ends the whole
// selection.
const json &selectSingleValidPallet(const json &document) {
    if (!document.is_object() || !document.contains("pallets") || !document.at("pallets").is_array())
        throw BerthwiseError("Berthwise result has no pallets array");
    const json *chosen = nullptr;
    int valid = 0;
    for (const json &pallet : document.at("pallets")) {
        if (!pallet.is_object()) continue;
        if (strictInt(pallet, "ret_code", -1) != 0 || !isObjectMember(pallet, "camera_pose")) continue;
        ++valid;
        chosen = &pallet;
    }
    // Two valid pallets are refused like none, since nothing here could tell which one is the
    // calibration target. The check also guarantees that `chosen` is set.
    if (valid != 1) throw BerthwiseError("calibration requires exactly one valid pallet, count=" + std::to_string(valid));
    return *chosen;
}

// Builds an orthonormal frame in camera coordinates. The normal comes from the yaw alone; the
// sideways direction comes from the crossbeam when given, else from the first to the last leg
// centre. More than two leg centres are required in both cases.
BerthwiseCalibrationSample berthwisePalletBasis(const json &document,
                                                const std::optional<std::array<double, 3>> &crossbeamDirection) {
    const json &pallet = selectSingleValidPallet(document);
    const json &pose = pallet.at("camera_pose");
    if (!isObjectMember(pallet, "pallet")) throw BerthwiseError("valid pallet has no geometry");
    const json &geometry = pallet.at("pallet");
    auto legs = geometry.find("leg_centers");
    if (legs == geometry.end() || !legs->is_array() || legs->size() <= 2)
        throw BerthwiseError("calibration requires three pallet leg centers");

    const double yaw = requireFiniteNumber(pose, "yaw") * 0.017453292519943295;
    // Yaw 0 gives (0, 0, -1), facing back towards the camera, and yaw 90 gives (1, 0, 0). The y
    // component is always zero, so tilt does not enter the normal.
    const std::array<double, 3> normal{std::sin(yaw), 0.0, -std::cos(yaw)};

    std::array<double, 3> lateral;
    if (crossbeamDirection) {
        lateral = *crossbeamDirection;
    } else {
        const auto first = readPoint3(legs->front());
        const auto last = readPoint3(legs->back());
        lateral = {last[0] - first[0], last[1] - first[1], last[2] - first[2]};
    }

    // Removes the part of the sideways vector that lies along the normal, leaving a perpendicular
    // one. At yaw 0, (1000, 0, 50) has along = -50 and becomes (1000, 0, 0), or (1, 0, 0) after
    // scaling.
    const double along = dot(lateral, normal);
    std::array<double, 3> right{lateral[0] - along * normal[0], lateral[1] - along * normal[1],
                                lateral[2] - along * normal[2]};
    double length = std::sqrt(dot(right, right));
    // A sideways vector parallel to the normal, or two coinciding end points, leaves nothing to
    // scale; this check keeps the division below away from zero.
    if (!allFinite(right) || !std::isfinite(length) || length < 1e-6)
        throw BerthwiseError("pallet legs cannot determine right direction");
    for (double &c : right) c /= length;
    // Makes the axis point towards positive x, whichever end was listed first.
    if (right[0] < 0) for (double &c : right) c = -c;

    std::array<double, 3> up = cross(normal, right);
    length = std::sqrt(dot(up, up));
    if (!allFinite(up) || !std::isfinite(length) || length < 1e-6)
        throw BerthwiseError("pallet basis cannot determine up direction");
    for (double &c : up) c /= length;
    // Up must have a negative y. Both axes are turned together because turning one alone would
    // make the frame left-handed. At yaw 180 the normal is (0, 0, 1) and up starts as (0, 1, 0),
    // so right ends as (-1, 0, 0) and up as (0, -1, 0).
    if (up[1] > 0) {
        for (double &c : right) c = -c;
        for (double &c : up) c = -c;
    }

    // Columns right, up, normal.
    const double det = right[0] * (up[1] * normal[2] - normal[1] * up[2]) -
                       up[0] * (right[1] * normal[2] - normal[1] * right[2]) +
                       normal[0] * (right[1] * up[2] - up[1] * right[2]);
    // A right-handed orthonormal frame has determinant 1. At yaw 0 the columns (1, 0, 0), (0, -1,
    // 0) and (0, 0, -1) give exactly that; a mirrored frame would give -1 and be refused.
    if (!allFinite(right) || !allFinite(up) || !allFinite(normal) || !std::isfinite(det) || std::fabs(det - 1.0) > 0.001)
        throw BerthwiseError("invalid pallet basis");

    BerthwiseCalibrationSample sample;
    sample.right = right;
    sample.up = up;
    sample.normal = normal;
    sample.position = readPoint3(pose);
    return sample;
}

// `frozenParamsJson` holds the parameters the collection was started with. When it is empty, the
// pipeline name is empty too and both accepted pose levels pass the source check; otherwise the
// result must come from the named pipeline.
BerthwiseCalibrationSample extractBerthwiseCalibrationSample(const json &document, const std::string &frozenParamsJson) {
    const json params = frozenParamsJson.empty() ? json::object() : parseStrictJson(frozenParamsJson);
    const std::string pipeline = strictString(params, "pipeline");

    // Asked before the general success check, so that a failed P3D ground estimation gets its own
    // message instead of the generic one about a v3 result.
    if (pipeline == "p3d") requireGroundEstimation(document);

    // is_object is tested first because the strict readers would raise a type error on anything
    // else. An absent `valid` or `ret_code` counts as failure.
    if (!document.is_object() || !strictBool(document, "valid", false) || strictInt(document, "ret_code", -1) != 0 ||
        strictString(document, "schema") != kSchemaV3)
        throw BerthwiseError("a successful Berthwise v3 result is required");

    const json &units = document.at("units");
    if (strictString(units, "distance") != "mm" || strictString(units, "angle") != "degree")
        throw BerthwiseError("calibration requires millimetres and degrees");

    const json &pallet = selectSingleValidPallet(document);
    const std::string poseLevel = strictString(pallet, "pose_level");
    if ((poseLevel != "legacy_p3d" && poseLevel != "p3d_mask") || !strictBool(pallet, "beam_valid", false))
        throw BerthwiseError("a three-leg result with valid crossbeam coverage is required");

    const bool sourceKnown = pipeline.empty() || pipeline == "ai" || pipeline == "p3d";
    // Ties each pipeline to the pose level it must have produced: p3d to legacy_p3d and ai to
    // p3d_mask. A mismatch means that the result was not made with the frozen settings.
    if (!sourceKnown || (pipeline == "p3d" && poseLevel != "legacy_p3d") || (pipeline == "ai" && poseLevel != "p3d_mask"))
        throw BerthwiseError("result source differs from the frozen calibration mode");

    const json &geometry = pallet.at("pallet");
    const long long legCount = strictInt(geometry, "leg_count", 0);
    const json &legs = geometry.at("leg_centers");
    // The declared count and the array length must both be three, so a count that disagrees with
    // its own list is refused.
    if (legCount != 3 || !legs.is_array() || legs.size() != 3)
        throw BerthwiseError("exactly three pallet legs are required");
    const auto left = readPoint3(legs[0]);
    const auto middle = readPoint3(legs[1]);
    const auto rightLeg = readPoint3(legs[2]);
    // The legs must be listed strictly from left to right and lie in front of the camera. Centres
    // at x = -400, 0, 400 pass, while -400, 400, 0 fails because the second comparison is false.
    if (!(left[0] < middle[0] && middle[0] < rightLeg[0]) || !(left[2] > 0 && middle[2] > 0 && rightLeg[2] > 0))
        throw BerthwiseError("invalid left/middle/right leg geometry");

    // Holds the ground values until berthwisePalletBasis has returned the sample they are copied
    // into.
    BerthwiseCalibrationSample ground;
    std::optional<std::array<double, 3>> crossbeamDirection;
    if (poseLevel == "legacy_p3d") {
        // Needed here as well, because a legacy_p3d result can arrive without frozen parameters
        // and then skips the earlier check.
        requireGroundEstimation(document);
        const json &estimation = document.at("ground_estimation");
        ground.p3dGround = true;
        ground.estimatedYMm = requireFiniteNumber(estimation, "estimated_y_mm");
        ground.usedYMm = requireFiniteNumber(estimation, "used_y_mm");

        if (!isObjectMember(pallet, "crossbeam")) throw BerthwiseError("P3D measured crossbeam diagnostics are missing");
        const json &crossbeam = pallet.at("crossbeam");
        ground.heightReference = strictString(crossbeam, "height_reference");
        if (!strictBool(crossbeam, "height_valid", false) || strictString(crossbeam, "height_source") != "measured_edges" ||
            (ground.heightReference != "lower_edge" && ground.heightReference != "upper_edge"))
            throw BerthwiseError("P3D crossbeam edges were not measured; recapture a visible three-leg pallet");

        if (pipeline == "p3d") {
            const json &p3d = params.at("p3d");
            const json common = params.contains("common") ? params.at("common") : json();
            // Leg modes in `common` take precedence over those in `p3d`, which names the four-leg
            // flag `quad`; the two sources are not merged.
            const bool fromCommon = common.is_object() &&
                                    (common.contains("two_leg") || common.contains("three_leg") || common.contains("four_leg"));
            const json &flags = fromCommon ? common : p3d;
            const bool two = readLegFlag(flags, "two_leg", false);
            const bool three = readLegFlag(flags, "three_leg", true);
            const bool four = readLegFlag(flags, fromCommon ? "four_leg" : "quad", false);
            // The frozen settings must match what buildBerthwiseCalibrationSettings writes for
            // p3d. An absent multi_level reads as -1 and is refused, while an absent three_leg
            // counts as true.
            if (!strictBool(p3d, "auto_ground", false) || strictInt(p3d, "multi_level", -1) != 0 || two || !three || four)
                throw BerthwiseError("invalid frozen P3D collection parameters");
            // A height_method of 0, or none, means the lower edge and any other integer the upper
            // edge. The result must have measured that same edge, or its heights would refer to a
            // different line.
            const std::string expected = strictInt(p3d, "height_method", 0) != 0 ? "upper_edge" : "lower_edge";
            if (expected != ground.heightReference)
                throw BerthwiseError("P3D height reference differs from the frozen collection parameters");
        }

        const json &points = crossbeam.at("reference_points");
        if (!points.is_array() || points.size() != 2)
            throw BerthwiseError("P3D requires two measured crossbeam reference points");
        const auto a = readPoint3(points[0]);
        const auto b = readPoint3(points[1]);
        // The points must run from left to right, so their difference points towards positive x
        // like the legs' direction.
        if (!(a[0] < b[0]) || !(a[2] > 0) || !(b[2] > 0))
            throw BerthwiseError("invalid P3D crossbeam reference point geometry");
        // The measured beam replaces the line between the outer leg centres as the sideways
        // direction.
        crossbeamDirection = std::array<double, 3>{b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    }

    BerthwiseCalibrationSample sample = berthwisePalletBasis(document, crossbeamDirection);
    sample.p3dGround = ground.p3dGround;
    sample.estimatedYMm = ground.estimatedYMm;
    sample.usedYMm = ground.usedYMm;
    sample.heightReference = ground.heightReference;
    sample.poseLevel = poseLevel;
    // Checked on the finished sample because its position comes from `camera_pose`, which the leg
    // and crossbeam checks above do not cover.
    if (!(sample.position[2] > 0)) throw BerthwiseError("pallet reference must be in front of the camera");
    return sample;
}

} // namespace rq6ui
