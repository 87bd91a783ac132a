/*
 * Guides a two-position camera calibration and computes its transform from one pallet seen near
 * and then far. BerthwiseCalibrationState enforces the order: prepare, capture near, capture far,
 * apply. Each step returns false and changes nothing when called out of turn. The solver works
 * apart from that state: it extracts a sample from each result text, checks that the two belong
 * together, and derives rotation and translation from the movement between them. Errors thrown on
 * the way become a failed solution instead of reaching the caller.
 */
#include "pages/docking/BerthwiseCalibration.h"

#include "app/PoseConversions.h"
#include "pages/docking/BerthwiseResult.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <exception>

namespace rq6ui {

using json = nlohmann::json;

namespace {

constexpr double kDegree = 0.017453292519943295;
using Vec3 = std::array<double, 3>;
using Mat3 = std::array<double, 9>;

// Mat3 is stored row by row, so each output component is the dot product of one row with the
// vector.
Vec3 multiply(const Mat3 &r, const Vec3 &v) {
    return {r[0] * v[0] + r[1] * v[1] + r[2] * v[2], r[3] * v[0] + r[4] * v[1] + r[5] * v[2],
            r[6] * v[0] + r[7] * v[1] + r[8] * v[2]};
}

// Row-major product a * b: applied to a vector, b acts first and a second.
Mat3 multiply(const Mat3 &a, const Mat3 &b) {
    Mat3 out{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out[static_cast<std::size_t>(i * 3 + j)] = a[static_cast<std::size_t>(i * 3)] * b[static_cast<std::size_t>(j)] +
                                                       a[static_cast<std::size_t>(i * 3 + 1)] * b[static_cast<std::size_t>(3 + j)] +
                                                       a[static_cast<std::size_t>(i * 3 + 2)] * b[static_cast<std::size_t>(6 + j)];
    return out;
}

// Camera to pallet axes: x lateral, y down, z away from the camera.
Mat3 palletAxes(const BerthwiseCalibrationSample &sample) {
    // The rows are the target axes in camera coordinates, so multiplying by this matrix projects a
    // vector onto them. Negating two rows leaves the determinant unchanged, so the result is a
    // proper rotation only when right, up and normal are orthonormal and right-handed.
    return {sample.right[0],   sample.right[1],   sample.right[2],   -sample.up[0],    -sample.up[1],
            -sample.up[2],     -sample.normal[0], -sample.normal[1], -sample.normal[2]};
}

// The identity transform keeps a failed solution from carrying half-computed numbers; the negative
// status marks the failure.
BerthwiseCalibrationSolution failure(const std::string &message) {
    BerthwiseCalibrationSolution solution;
    solution.status = -3;
    solution.transform = identityTransform();
    solution.message = message;
    return solution;
}

BerthwiseGroundInfo groundOf(const BerthwiseCalibrationSample &sample) {
    return {sample.p3dGround, sample.estimatedYMm, sample.usedYMm, sample.heightReference};
}

} // namespace

bool BerthwiseCalibrationState::reset() {
    *this = BerthwiseCalibrationState();
    // Must follow the assignment above, which overwrites the whole object, including the click
    // baselines and the frozen epoch.
    state = Preparing;
    return true;
}

void BerthwiseCalibrationState::copyClick(const CaptureMark &mark) {
    resultCountAtClick = mark.resultCount;
    frameSeqAtClick = mark.frameSeq;
    newestTimestampAtClick = mark.newestTimestamp;
    epochAtClick = mark.configEpoch;
}

// Freezes the configuration epoch for the whole run. Later captures are compared with this value,
// so a configuration change between near and far blocks the sequence until reset() and a new
// preparation.
bool BerthwiseCalibrationState::markPrepared(const CaptureMark &mark) {
    if (state != Preparing) return false;
    copyClick(mark);
    frozenEpoch = mark.configEpoch;
    state = ReadyNear;
    return true;
}

// Records the counters at the moment of the request, which isFresh() later uses as its lower
// bounds. With a changed epoch neither the baselines nor the state move.
bool BerthwiseCalibrationState::requestCapture(const CaptureMark &mark) {
    if ((state != ReadyNear && state != ReadyFar) || frozenEpoch != mark.configEpoch) return false;
    copyClick(mark);
    state = state == ReadyNear ? NearRequested : FarRequested;
    return true;
}

// Accepts a result only if it belongs to the very frame it arrives with and both were produced
// after the click. The comparisons are strict: with a result count of 7 at the click, 7 is still
// the old result and 8 is the first that can pass. A zero timestamp is refused outright, since two
// unset timestamps would otherwise match each other.
bool BerthwiseCalibrationState::isFresh(const CaptureArrival &arrival) const {
    return arrival.resultTimestamp != 0 && arrival.resultTimestamp == arrival.frameTimestamp &&
           resultCountAtClick < arrival.resultCount && frameSeqAtClick < arrival.frameSeq &&
           newestTimestampAtClick < arrival.resultTimestamp && frozenEpoch == arrival.frameEpoch;
}

// A stale arrival leaves the request pending, so a later one can still satisfy it.
bool BerthwiseCalibrationState::acceptArrival(const CaptureArrival &arrival) {
    if ((state != NearRequested && state != FarRequested) || !isFresh(arrival)) return false;
    state = state == NearRequested ? NearReceived : FarReceived;
    return true;
}

// Finishing near opens the far capture, and finishing far leads to Solved. This moves the state
// only; the solution is computed separately by solveBerthwiseNearFar().
bool BerthwiseCalibrationState::completeCapture() {
    if (state != NearReceived && state != FarReceived) return false;
    state = state == NearReceived ? ReadyFar : Solved;
    return true;
}

bool BerthwiseCalibrationState::beginApply() {
    if (state != Solved) return false;
    state = Applying;
    return true;
}

bool BerthwiseCalibrationState::markApplied() {
    if (state != Applying) return false;
    state = Applied;
    return true;
}

// Steps back to the ready state of the same position, so undoing a far capture does not require
// repeating the near one. Once Solved is reached there is nothing to undo here and the call
// returns false.
bool BerthwiseCalibrationState::undoCapture() {
    if (state == NearRequested || state == NearReceived) state = ReadyNear;
    else if (state == FarRequested || state == FarReceived) state = ReadyFar;
    else return false;
    return true;
}

Transform4 identityTransform() {
    Transform4 t;
    t(0, 0) = t(1, 1) = t(2, 2) = t(3, 3) = 1.0;
    return t;
}

// Builds the rotation as Rz * Ry * Rx, so the turn about x is applied first, and puts the position
// in the last column unrotated. The angles are taken as degrees after poseFromVector(). With rz =
// 90 and the others 0, the x axis lands on the y axis.
Transform4 poseToTransform(const std::vector<float> &pose, bool wireRadians) {
    const Pose6 p = poseFromVector(pose, wireRadians ? 1 : 0);
    const double rx = static_cast<double>(p.rx) * kDegree, ry = static_cast<double>(p.ry) * kDegree,
                 rz = static_cast<double>(p.rz) * kDegree;
    const double cx = std::cos(rx), sx = std::sin(rx), cy = std::cos(ry), sy = std::sin(ry), cz = std::cos(rz),
                 sz = std::sin(rz);
    Transform4 t = identityTransform();
    t(0, 0) = cy * cz;
    t(0, 1) = sy * cz * sx - cx * sz;
    t(0, 2) = sy * cz * cx + sx * sz;
    t(1, 0) = cy * sz;
    t(1, 1) = sy * sz * sx + cx * cz;
    t(1, 2) = sy * sz * cx - sx * cz;
    t(2, 0) = -sy;
    t(2, 1) = sx * cy;
    t(2, 2) = cx * cy;
    t(0, 3) = p.x;
    t(1, 3) = p.y;
    t(2, 3) = p.z;
    return t;
}

bool isRigidTransform(const Transform4 &m, double tolerance) {
    // Comes first because comparisons with NaN are false, so a NaN would slip through the ">
    // tolerance" tests below. The translation gets no other check.
    for (double value : m.m)
        if (!std::isfinite(value)) return false;
    if (!std::isfinite(tolerance) || !(tolerance > 0)) return false;
    if (std::fabs(m(3, 0)) > tolerance || std::fabs(m(3, 1)) > tolerance || std::fabs(m(3, 2)) > tolerance ||
        std::fabs(m(3, 3) - 1.0) > tolerance)
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Rows must have unit length and be perpendicular to each other: the product is 1 on
            // the diagonal and 0 elsewhere.
            const double product = m(i, 0) * m(j, 0) + m(i, 1) * m(j, 1) + m(i, 2) * m(j, 2);
            if (std::fabs(product - (i == j ? 1.0 : 0.0)) > tolerance) return false;
        }
    // Mirrored axes also pass the row test; diag(1, 1, -1) does, but its determinant is -1. Only
    // +1 is a rotation.
    const double det = m(0, 0) * (m(1, 1) * m(2, 2) - m(1, 2) * m(2, 1)) -
                       m(0, 1) * (m(1, 0) * m(2, 2) - m(1, 2) * m(2, 0)) +
                       m(0, 2) * (m(1, 0) * m(2, 1) - m(1, 1) * m(2, 0));
    return std::fabs(det - 1.0) <= tolerance;
}

// Checks that the numbers are finite, not that the matrix is a rotation; isRigidTransform() does
// that.
Transform4 composeTransform(const std::array<double, 9> &rotation, const std::array<double, 3> &translation) {
    for (double value : rotation)
        if (!std::isfinite(value)) throw BerthwiseError("calibration produced non-finite transform");
    for (double value : translation)
        if (!std::isfinite(value)) throw BerthwiseError("calibration produced non-finite transform");
    Transform4 t = identityTransform();
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) t(i, j) = rotation[static_cast<std::size_t>(i * 3 + j)];
        t(i, 3) = translation[static_cast<std::size_t>(i)];
    }
    return t;
}

// Distance between the first and third leg centers. It does not depend on where the camera stands,
// which makes it comparable between the near and far results. A missing leg or field throws.
double berthwiseLegSpan(const json &pallet) {
    const json &legs = pallet.at("pallet").at("leg_centers");
    const json &first = legs.at(0);
    const json &third = legs.at(2);
    const double dx = requireFiniteNumber(third, "x") - requireFiniteNumber(first, "x");
    const double dy = requireFiniteNumber(third, "y") - requireFiniteNumber(first, "y");
    const double dz = requireFiniteNumber(third, "z") - requireFiniteNumber(first, "z");
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

BerthwiseCalibrationSolution checkBerthwiseNearSample(const std::string &nearResultJson,
                                                      const std::string &frozenParamsJson, BerthwiseGroundInfo *ground) {
    try {
        // Cleared before parsing, so a failed extraction leaves defaults rather than the values of
        // an earlier call.
        if (ground) *ground = BerthwiseGroundInfo();
        const json document = parseStrictJson(nearResultJson);
        const BerthwiseCalibrationSample sample = extractBerthwiseCalibrationSample(document, frozenParamsJson);
        if (ground) *ground = groundOf(sample);
        BerthwiseCalibrationSolution solution;
        // One sample gives an orientation but no retreat direction, so the translation stays zero
        // and no levelling is done.
        solution.transform = composeTransform(palletAxes(sample), {0.0, 0.0, 0.0});
        return solution;
    } catch (const std::exception &error) {
        return failure(error.what());
    } catch (...) {
        return failure("near sample check failed");
    }
}

BerthwiseCalibrationSolution solveBerthwiseNearFar(const BerthwiseNearFarInput &input,
                                                   BerthwiseNearFarDiagnostics *diagnostics) {
    try {
        if (diagnostics) *diagnostics = BerthwiseNearFarDiagnostics();
        const double centerDistance = input.rotationCenterDistance;
        if (!std::isfinite(centerDistance)) throw BerthwiseError("installation offset must be finite");

        const json nearDocument = parseStrictJson(input.nearResultJson);
        const json farDocument = parseStrictJson(input.farResultJson);
        const BerthwiseCalibrationSample nearSample = extractBerthwiseCalibrationSample(nearDocument, input.frozenParamsJson);
        const BerthwiseCalibrationSample farSample = extractBerthwiseCalibrationSample(farDocument, input.frozenParamsJson);

        if (nearSample.poseLevel != farSample.poseLevel)
            throw BerthwiseError("near/far detection sources differ; keep the same calibration mode");
        if (nearSample.heightReference != farSample.heightReference)
            throw BerthwiseError("near/far P3D height references differ");

        const json &nearPallet = selectSingleValidPallet(nearDocument);
        const json &farPallet = selectSingleValidPallet(farDocument);
        if (nearPallet.at("pallet_type") != farPallet.at("pallet_type") ||
            nearPallet.at("class_index") != farPallet.at("class_index"))
            throw BerthwiseError("near/far pallet types differ; capture the same pallet");

        const double nearSpan = berthwiseLegSpan(nearPallet);
        const double farSpan = berthwiseLegSpan(farPallet);
        // The tolerance is relative to the larger span: 1000 and 910 mm pass (90 against 100),
        // 1000 and 890 mm do not (110).
        if (std::fabs(nearSpan - farSpan) > 0.1 * std::max(nearSpan, farSpan))
            throw BerthwiseError("near/far leg spans differ by more than 10%");

        const double transverse = nearSample.right[0] * farSample.right[0] + nearSample.right[1] * farSample.right[1] +
                                  nearSample.right[2] * farSample.right[2];
        // For unit vectors the dot product is the cosine of the angle between them, so a smaller
        // value means a larger angle. The constant is 3 degrees in radians.
        if (transverse < std::cos(0.05235987755982989))
            throw BerthwiseError("near/far transverse directions differ by more than 3 degrees");

        const Mat3 axes = palletAxes(nearSample);
        const Vec3 delta{farSample.position[0] - nearSample.position[0], farSample.position[1] - nearSample.position[1],
                         farSample.position[2] - nearSample.position[2]};
        // The movement between the samples expressed in the near pallet's axes: d[0] sideways,
        // d[1] down, d[2] away from the camera.
        const Vec3 d = multiply(axes, delta);
        const double retreat = std::hypot(d[1], d[2]);
        // The sign of d[2] needs its own test because hypot() loses it: a far sample 500 mm closer
        // would still give a retreat of 500 and pass the range check below.
        if (retreat <= 0.001 || d[2] <= 0.001)
            throw BerthwiseError("far sample must be farther away; near/far baseline is degenerate");
        // The limits are widened by a millionth of a millimetre so that rounding does not refuse
        // an exact 400 or 800.
        if (retreat < 399.999999 || retreat > 800.000001)
            throw BerthwiseError("near/far retreat distance must be within 400-800 mm");
        if (std::fabs(d[0]) >= 50.0)
            throw BerthwiseError("near/far lateral Y difference is at least 50 mm; calibration blocked");
        // From 30 mm up to just under 50 mm the solve goes on and carries this text; at 50 mm it
        // has already been refused above.
        const std::string warning =
            std::fabs(d[0]) >= 30.0 ? "near/far lateral Y difference is at least 30 mm; align with the pallet and retreat straight"
                                    : std::string();

        // Level the retreat: after Q the straight retreat is the vehicle's +z axis.
        const double pitch = std::atan2(d[1], d[2]);
        // Rotating about x by this angle turns the down component into zero. For d = (10, 30, 400)
        // the pitch is about 4.29 degrees and the levelled movement is (10, 0, 401.1); the
        // sideways part is untouched.
        const double c = std::cos(pitch), s = std::sin(pitch);
        const Mat3 level{1.0, 0.0, 0.0, 0.0, c, -s, 0.0, s, c};
        // The order matters: axes first brings camera coordinates into pallet axes, and the pitch
        // was measured in those.
        const Mat3 rotation = multiply(level, axes);
        const Vec3 placed = multiply(rotation, nearSample.position);
        // The near sample ends at x = 0, keeps its height and moves back along z by the
        // installation offset. With placed = (12, -80, 1500) and an offset of 300 it lands at (0,
        // -80, 1200).
        const Transform4 transform = composeTransform(rotation, {-placed[0], 0.0, -centerDistance});
        // Catches sample axes that were not perpendicular, not of unit length or mirrored, since
        // levelling preserves such errors.
        if (!isRigidTransform(transform, 0.001)) throw BerthwiseError("near/far solution is not a rigid rotation");

        // Filled only after every check has passed; on a failure the cleared defaults from the top
        // remain.
        if (diagnostics) {
            diagnostics->spanMm = retreat;
            diagnostics->lateralMm = d[0];
            diagnostics->pitchCorrectionDeg = pitch / kDegree;
            diagnostics->nearGround = groundOf(nearSample);
            diagnostics->farGround = groundOf(farSample);
        }
        BerthwiseCalibrationSolution solution;
        solution.transform = transform;
        // A successful solution can therefore have a non-empty message, so success must be read
        // from the status.
        solution.message = warning;
        return solution;
    } catch (const std::exception &error) {
        return failure(error.what());
    } catch (...) {
        return failure("near/far solve failed");
    }
}

} // namespace rq6ui
