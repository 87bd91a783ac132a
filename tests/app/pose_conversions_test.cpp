/*
 * Checks the conversions between pose vectors, rotation matrices and Euler angles against
 * rotations built independently with Eigen. Matrices cross the interface as nine row-major
 * doubles, so the helpers here translate between that layout and Matrix3d. Random samples cover
 * the general cases, and fixed inputs cover gimbal lock, opposite vectors and rounding past the
 * sine range.
 */
#include "app/PoseConversions.h"

#include <Eigen/Geometry>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Multiplies Rz·Ry·Rx, so a column vector is turned about X first and Z last. Swapping factors
// would give another Euler convention and break the round trips.
Eigen::Matrix3d zyx(double rxDeg, double ryDeg, double rzDeg) {
    const double toRad = kPi / 180.0;
    return (Eigen::AngleAxisd(rzDeg * toRad, Eigen::Vector3d::UnitZ()) *
            Eigen::AngleAxisd(ryDeg * toRad, Eigen::Vector3d::UnitY()) *
            Eigen::AngleAxisd(rxDeg * toRad, Eigen::Vector3d::UnitX()))
        .toRotationMatrix();
}

// Row-major, the layout of the pose functions.
void toRowMajor(const Eigen::Matrix3d &m, double out[9]) {
    // Copied by index because Matrix3d stores columns first by default; copying its raw data would
    // pass the transpose, which for a rotation is the opposite turn.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out[i * 3 + j] = m(i, j);
}

Eigen::Matrix3d fromRowMajor(const double r[9]) {
    Eigen::Matrix3d m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m(i, j) = r[i * 3 + j];
    return m;
}

// Both checks are needed: a mirror matrix is orthogonal too, but its determinant is −1.
void expectRotation(const Eigen::Matrix3d &r) {
    EXPECT_TRUE((r * r.transpose()).isApprox(Eigen::Matrix3d::Identity(), 1e-9));
    EXPECT_NEAR(r.determinant(), 1.0, 1e-9);
}

TEST(PoseVectorTest, ConvertsBetweenWireAndInterfaceUnits) {
    // The second argument gives the angle unit of the vector: 1 for radians, 0 for degrees.
    // Missing entries become zero.
    const Pose6 empty = poseFromVector({}, 1);
    EXPECT_EQ(poseToVector(empty, 0), std::vector<float>(6, 0.0f));

    const Pose6 partial = poseFromVector({1, 2, 3}, 1);
    EXPECT_EQ(poseToVector(partial, 0), (std::vector<float>{1, 2, 3, 0, 0, 0}));

    // The pose holds degrees: 0.5 rad · 180/π = 28.6479. The seventh value, 99, has no field to go
    // to.
    const Pose6 radians = poseFromVector({10, 20, 30, 0.5f, -0.25f, float(kPi), 99}, 1);
    EXPECT_EQ(radians.x, 10.0f);
    EXPECT_EQ(radians.z, 30.0f);
    EXPECT_NEAR(radians.rx, 28.6479, 1e-3);
    EXPECT_NEAR(radians.rz, 180.0, 1e-4);

    const Pose6 degrees = poseFromVector({1, 2, 3, 45, -30, 90}, 0);
    EXPECT_EQ(poseToVector(degrees, 0), (std::vector<float>{1, 2, 3, 45, -30, 90}));
    const std::vector<float> wire = poseToVector(degrees, 1);
    ASSERT_EQ(wire.size(), 6u);
    EXPECT_EQ(wire[0], 1.0f);
    EXPECT_NEAR(wire[3], kPi / 4, 1e-6);
    EXPECT_NEAR(wire[5], kPi / 2, 1e-6);
    const Pose6 back = poseFromVector(wire, 1);
    EXPECT_NEAR(back.ry, -30.0f, 1e-4);
}

TEST(EulerZyxTest, RoundTripsAwayFromGimbalLock) {
    std::mt19937 random(7);
    // Pitch stays a degree short of ±90, where roll and yaw would no longer be unique; roll and
    // yaw stay inside ±180 so that no sample comes back as its 360° equivalent.
    std::uniform_real_distribution<double> roll(-179.0, 179.0), pitch(-89.0, 89.0);
    for (int i = 0; i < 500; ++i) {
        const double rx = roll(random), ry = pitch(random), rz = roll(random);
        double r[9];
        toRowMajor(zyx(rx, ry, rz), r);
        double outX = 0, outY = 0, outZ = 0;
        rotationToEulerZyxDeg(r, outX, outY, outZ);
        ASSERT_NEAR(outX, rx, 1e-6);
        ASSERT_NEAR(outY, ry, 1e-6);
        ASSERT_NEAR(outZ, rz, 1e-6);
    }

    double r[9];
    toRowMajor(zyx(10, 20, 30), r);
    double rx, ry, rz;
    rotationToEulerZyxDeg(r, rx, ry, rz);
    EXPECT_NEAR(rx, 10, 1e-9);
    EXPECT_NEAR(ry, 20, 1e-9);
    EXPECT_NEAR(rz, 30, 1e-9);
}

TEST(EulerZyxTest, GimbalLockPutsTheWholeTurnIntoRoll) {
    // At pitch ±90° only rx − rz (or rx + rz) is defined; rz = 0 and rx carries it, and the angles rebuild R.
    for (const double pitch : {90.0, -90.0}) {
        for (const auto &[rx0, rz0] : std::vector<std::pair<double, double>>{{0, 0}, {30, 0}, {0, 40}, {25, -15}}) {
            const Eigen::Matrix3d original = zyx(rx0, pitch, rz0);
            double r[9];
            toRowMajor(original, r);
            double rx, ry, rz;
            rotationToEulerZyxDeg(r, rx, ry, rz);
            EXPECT_EQ(rz, 0.0);
            EXPECT_NEAR(ry, pitch, 1e-4);
            // Rebuilding the matrix avoids a separate formula per sign. For rx0 = 25 and rz0 =
            // −15, pitch 90 gives rx = 25 + 15 = 40, while pitch −90 gives rx = 25 − 15 = 10.
            EXPECT_TRUE(zyx(rx, ry, rz).isApprox(original, 1e-6)) << pitch << " " << rx0 << " " << rz0;
        }
    }
    // Numerically past the sine range: clamped, not NaN.
    const double over[9] = {0, 0, 1, 0, 1, 0, -1.0000001, 0, 0};
    double rx, ry, rz;
    // In this convention the sine of the pitch is −r[6], here 1.0000001, for which a bare asin
    // returns NaN.
    rotationToEulerZyxDeg(over, rx, ry, rz);
    EXPECT_DOUBLE_EQ(ry, 90.0);
}

TEST(RotationBetweenVectorsTest, TurnsRandomDirectionsOntoEachOther) {
    std::mt19937 random(11);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 500; ++i) {
        const Eigen::Vector3d a = Eigen::Vector3d(normal(random), normal(random), normal(random)).normalized();
        const Eigen::Vector3d b = Eigen::Vector3d(normal(random), normal(random), normal(random)).normalized();
        double r[9];
        rotationBetweenVectors(a.data(), b.data(), r);
        const Eigen::Matrix3d rotation = fromRowMajor(r);
        ASSERT_TRUE((rotation * a).isApprox(b, 1e-9)) << i;
        expectRotation(rotation);
        // The shortest turn: about a × b, by the angle between them.
        const Eigen::AngleAxisd turn(rotation);
        // Rounding can push the dot product of two unit vectors just past 1, hence the clamp
        // before acos. Of the rotations taking a to b, only the one about a × b turns by exactly
        // this angle, so the check covers the axis too.
        EXPECT_NEAR(turn.angle(), std::acos(std::clamp(a.dot(b), -1.0, 1.0)), 1e-6);
    }
}

TEST(RotationBetweenVectorsTest, OppositeAndEqualDirections) {
    std::mt19937 random(13);
    std::normal_distribution<double> normal;
    for (int i = 0; i < 200; ++i) {
        const Eigen::Vector3d a = Eigen::Vector3d(normal(random), normal(random), normal(random)).normalized();
        // For opposite vectors a × b is zero and gives no axis. Half turns about all perpendicular
        // axes are valid, so this loop checks only the mapping and that the result is a rotation.
        const Eigen::Vector3d b = -a;
        double r[9];
        rotationBetweenVectors(a.data(), b.data(), r);
        const Eigen::Matrix3d rotation = fromRowMajor(r);
        ASSERT_TRUE((rotation * a).isApprox(b, 1e-9)) << i;
        expectRotation(rotation);

        rotationBetweenVectors(a.data(), a.data(), r);
        ASSERT_TRUE(fromRowMajor(r).isApprox(Eigen::Matrix3d::Identity(), 1e-12));
    }

    struct Case {
        Eigen::Vector3d a;
        Eigen::Matrix3d expected;
    };
    // These rows fix which perpendicular axis is chosen. A half turn about unit axis n is 2nnᵀ −
    // I, so Y gives the diagonal (−1, 1, −1).
    const Case cases[] = {
        {Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(-1, 1, -1).asDiagonal()}, // helper axis X: half turn about Y
        {Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(-1, -1, 1).asDiagonal()}, // helper axis Y: half turn about Z
    };
    for (const Case &c : cases) {
        const Eigen::Vector3d b = -c.a;
        double r[9];
        rotationBetweenVectors(c.a.data(), b.data(), r);
        EXPECT_TRUE(fromRowMajor(r).isApprox(c.expected, 1e-12)) << fromRowMajor(r);
    }
}

} // namespace
