/*
 * Converts extrinsic poses between the six-float wire form and Pose6, and derives aligning
 * rotations and Euler angles. The wire functions work in float and scale just the three angles,
 * never the translation. The matrix functions work in double and keep no state, so two directions
 * can be chained through rotationBetweenVectors and rotationToEulerZyxDeg into pose angles.
 */
#include "app/PoseConversions.h"

#include <algorithm>
#include <cmath>

namespace {

// Single-precision constants, the ones every stored wire pose was made with; a pose converted to radians and back
// is therefore exact only to float precision.
constexpr float kDegreesPerRadian = 57.29578f;
constexpr float kRadiansPerDegree = 0.017453292f;

constexpr double kDegreesPerRadianExact = 57.29577951308232;
// Compared with |r20|, the sine of the pitch; it is reached at about 89.74°, where cos(pitch) is
// near 0.0045 and yaw and roll can hardly be told apart.
constexpr double kGimbalLimit = 0.99999;
constexpr double kParallelLimit = 1e-9;

// out must not overlap a or b: their components are still read after out[0] is written.
void cross(const double a[3], const double b[3], double out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

} // namespace

Pose6 poseFromVector(const std::vector<float> &values, int wireUnit) {
    const float scale = wireUnit == 1 ? kDegreesPerRadian : 1.0f;
    const auto at = [&values](std::size_t i) { return i < values.size() ? values[i] : 0.0f; };
    Pose6 pose;
    pose.x = at(0);
    pose.y = at(1);
    pose.z = at(2);
    pose.rx = at(3) * scale;
    pose.ry = at(4) * scale;
    pose.rz = at(5) * scale;
    return pose;
}

bool isFinitePoseVector(const std::vector<float> &values) {
    // The size test comes first, so begin() + 6 never passes the end of a short vector.
    return values.size() >= 6 && std::all_of(values.begin(), values.begin() + 6, [](float v) { return std::isfinite(v); });
}

bool isFinitePose(const Pose6 &pose) {
    return std::isfinite(pose.x) && std::isfinite(pose.y) && std::isfinite(pose.z) && std::isfinite(pose.rx) &&
           std::isfinite(pose.ry) && std::isfinite(pose.rz);
}

std::vector<float> poseToVector(const Pose6 &pose, int wireUnit) {
    const float scale = wireUnit == 1 ? kRadiansPerDegree : 1.0f;
    return {pose.x, pose.y, pose.z, pose.rx * scale, pose.ry * scale, pose.rz * scale};
}

void rotationToEulerZyxDeg(const double r[9], double &rx, double &ry, double &rz) {
    const double r00 = r[0], r11 = r[4], r12 = r[5], r10 = r[3], r20 = r[6], r21 = r[7], r22 = r[8];
    // Rounding can leave r20 slightly beyond ±1, where asin would return NaN.
    const double pitch = std::asin(std::clamp(-r20, -1.0, 1.0));
    double roll = 0.0;
    double yaw = 0.0;
    if (std::abs(r20) < kGimbalLimit) {
        yaw = std::atan2(r10, r00);
        roll = std::atan2(r21, r22);
    } else {
        // With yaw held at 0 the middle row is (0, cos roll, −sin roll); r12 = −1 and r11 = 0 give
        // 90°.
        roll = std::atan2(-r12, r11);
    }
    rx = roll * kDegreesPerRadianExact;
    ry = pitch * kDegreesPerRadianExact;
    rz = yaw * kDegreesPerRadianExact;
}

void rotationBetweenVectors(const double a[3], const double b[3], double r[9]) {
    double v[3];
    cross(a, b, v);
    // For unit vectors s is the sine and c the cosine of the angle between them; s alone cannot
    // tell equal from opposite directions.
    const double s = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const double c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];

    if (s < kParallelLimit) {
        if (c > 0.0) {
            const double identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            std::copy(identity, identity + 9, r);
            return;
        }
        // Opposite directions: a half turn about any axis perpendicular to a; the helper axis keeps a × h long.
        const double helper[3] = {std::abs(a[0]) > 0.9 ? 0.0 : 1.0, std::abs(a[0]) > 0.9 ? 1.0 : 0.0, 0.0};
        double k[3];
        cross(a, helper, k);
        const double length = std::sqrt(k[0] * k[0] + k[1] * k[1] + k[2] * k[2]);
        for (double &component : k) component /= length;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) r[i * 3 + j] = 2.0 * k[i] * k[j] - (i == j ? 1.0 : 0.0);
        }
        return;
    }

    // Rodrigues: R = I + [v]x + [v]x² (1 − c) / s².
    const double vx[9] = {0, -v[2], v[1], v[2], 0, -v[0], -v[1], v[0], 0};
    // The parallel branch has returned by now, so s is not near zero in this division.
    const double factor = (1.0 - c) / (s * s);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double square = 0.0;
            for (int k = 0; k < 3; ++k) square += vx[i * 3 + k] * vx[k * 3 + j];
            r[i * 3 + j] = (i == j ? 1.0 : 0.0) + vx[i * 3 + j] + square * factor;
        }
    }
}
