#pragma once

#include <vector>

// Extrinsic poses: a translation in millimetres and three angles in degrees that stand for R = Rz(rz)·Ry(ry)·Rx(rx)
// (about fixed axes, first X, then Y, then Z), followed by the translation. On the wire a pose is six floats
// [x, y, z, rx, ry, rz] with the angles in degrees, or in radians when the configured wire unit is 1.
struct Pose6 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float rx = 0.0f;
    float ry = 0.0f;
    float rz = 0.0f;
};

// Wire vector to pose; missing trailing values are 0, values beyond the sixth are ignored. Wire unit 1 means the
// angles on the wire are radians; any other value means degrees.
Pose6 poseFromVector(const std::vector<float> &values, int wireUnit);
// Pose to a wire vector of exactly six floats.
std::vector<float> poseToVector(const Pose6 &pose, int wireUnit);

// A wire vector a camera can be placed with: six or more values, the first six finite. A NaN or an infinity would
// turn every point placed with it into a NaN.
bool isFinitePoseVector(const std::vector<float> &values);
// All six values finite; a finite wire angle in radians can still grow past the float range in degrees.
bool isFinitePose(const Pose6 &pose);

// Rotation matrices are nine doubles in row-major order (r00, r01, r02, r10, ...), the same in both functions, so
// the output of rotationBetweenVectors can be passed straight to rotationToEulerZyxDeg.

// Z-Y-X Euler angles in degrees of R = Rz(rz)·Ry(ry)·Rx(rx). At pitch ±90° (gimbal lock) rz is 0 and the whole
// turn about the vertical is carried by rx.
void rotationToEulerZyxDeg(const double rotation[9], double &rx, double &ry, double &rz);

// The shortest rotation R with R·a = b for unit vectors a and b (not normalised here): the identity for equal
// directions, a half turn about an axis perpendicular to a for opposite ones. A zero-length input gives NaNs.
void rotationBetweenVectors(const double a[3], const double b[3], double rotation[9]);
