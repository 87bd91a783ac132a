/*
 * Keeps a look-at camera as eye, target and up in double precision and turns it into a float
 * matrix only when one is asked for. Orbit swings the eye around the target, pan shifts both by
 * the same step, and dolly changes only the distance between them. A paint should call
 * updateForPaint before taking the matrix, because that call carries out a pending fit and
 * refreshes the radius the clip planes depend on.
 */
#include "live/render/ViewCamera.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>

namespace {

const double kPi = 3.14159265358979323846;
double radians(double degrees) { return degrees * kPi / 180.0; }

// Vectors this short stay as they are: there is no direction to keep.
Eigen::Vector3d normalised(const Eigen::Vector3d &v) {
    const double n = v.norm();
    return n > 1e-12 ? Eigen::Vector3d(v / n) : v;
}

QVector3D toQt(const Eigen::Vector3d &v) { return QVector3D(float(v.x()), float(v.y()), float(v.z())); }

// Distance at which a sphere of this radius just fills the vertical field of view.
double fillDistance(double radius) { return std::max(radius / std::sin(radians(ViewCamera::kFieldOfViewDeg / 2)), 0.001); }

} // namespace

// Both planes grow with the scene and the distance, and the near one stays at 0.01 or more, as a
// perspective matrix needs. With the eye 3 away and radius 1, near is 0.01 and far is max(1019,
// 1016) = 1019.
void ViewCamera::clipPlanes(double &nearPlane, double &farPlane) const {
    const double dist = (eye - target).norm();
    const double r = std::max(double(viewRadius), 1.0);
    nearPlane = std::max(std::min(0.01 * r, 0.001 * dist), 0.01);
    farPlane = std::max(16 * r + dist + 1000, 4 * dist + 4 * r + 1000);
}

QMatrix4x4 ViewCamera::viewProjection(int width, int height) const {
    const double aspect = height > 0 ? double(width) / height : 1.0;
    double nearPlane = 0, farPlane = 0;
    clipPlanes(nearPlane, farPlane);
    QMatrix4x4 projection;
    projection.perspective(float(kFieldOfViewDeg), float(aspect), float(nearPlane), float(farPlane));
    QMatrix4x4 view;
    view.lookAt(toQt(eye), toQt(target), toQt(up));
    return projection * view;
}

// Keeps up at right angles to the line of sight. When up is parallel to that line, the cross
// product has no length and up stays as it was.
void ViewCamera::orthonormalizeUp() {
    const Eigen::Vector3d f = normalised(target - eye);
    Eigen::Vector3d right = f.cross(up);
    if (right.norm() < 1e-9) return;
    right = normalised(right);
    up = right.cross(f);
}

// Puts the eye behind the centre, against the direction. A direction without length falls back to
// a position on the +z side. Radius 1 gives a distance of 1 / sin 25°, about 2.37.
void ViewCamera::frameFrom(const Eigen::Vector3d &centre, double radius, const Eigen::Vector3d &direction) {
    target = centre;
    const double dist = fillDistance(radius);
    const Eigen::Vector3d n = normalised(direction);
    eye = n.norm() < 1e-9 ? Eigen::Vector3d(centre + Eigen::Vector3d(0, 0, dist)) : Eigen::Vector3d(centre - dist * n);
}

void ViewCamera::fitView(const Eigen::Vector3d &direction, const Eigen::Vector3d &upVector,
                         const std::optional<ViewSphere> &shown) {
    double r = viewRadius;
    Eigen::Vector3d c = target;
    if (shown) {
        c = shown->centre;
        r = shown->radius;
        viewRadius = float(r);
    }
    frameFrom(c, r, direction);
    up = upVector;
    orthonormalizeUp();
    fitPending = false;
}

void ViewCamera::updateForPaint(const std::optional<ViewSphere> &shown) {
    if (!shown) return; // a pending fit waits for data
    if (!fitPending) {
        viewRadius = float(shown->radius);
        return;
    }
    if (firstFit) {
        fitView(Eigen::Vector3d(0, 1, 0), Eigen::Vector3d(0, 0, 1), shown);
        firstFit = false;
    } else {
        viewRadius = float(shown->radius);
        // The direction runs from the present eye to the new centre, so a later fit keeps roughly
        // the side the user was looking from.
        frameFrom(shown->centre, shown->radius, shown->centre - eye);
        orthonormalizeUp();
    }
    fitPending = false;
}

// Rodrigues' rotation; k must have length 1. Turning (1,0,0) by 90 degrees around z through the
// origin gives (0,1,0).
Eigen::Vector3d ViewCamera::rotateAroundAxis(const Eigen::Vector3d &q, const Eigen::Vector3d &pivot,
                                             const Eigen::Vector3d &k, double theta) {
    const Eigen::Vector3d v = q - pivot;
    return pivot + v * std::cos(theta) + k.cross(v) * std::sin(theta) + k * k.dot(v) * (1 - std::cos(theta));
}

void ViewCamera::orbit(double dx, double dy, int width, int height) {
    const double yaw = -200.0 * dx / std::max(width, 1);
    eye = rotateAroundAxis(eye, target, normalised(up), radians(yaw));
    // The pitch axis is computed from the eye the yaw has already moved; the old line of sight
    // would tilt around the wrong axis.
    const Eigen::Vector3d f = normalised(target - eye);
    Eigen::Vector3d right = f.cross(normalised(up));
    right = normalised(right);
    // Looking straight along up there is no pitch axis; the step is left out.
    if (right.norm() > 1e-9) {
        const double pitch = 200.0 * dy / std::max(height, 1);
        eye = rotateAroundAxis(eye, target, -right, radians(pitch));
    }
    orthonormalizeUp();
}

void ViewCamera::pan(double dx, double dy, int height) {
    const double dist = (target - eye).norm();
    // World size of one pixel at the target's depth: 3 away and 600 pixels high, it is 2 * 3 * tan
    // 25° / 600, about 0.0047.
    const double perPixel = 2 * dist * std::tan(radians(kFieldOfViewDeg / 2)) / std::max(height, 1);
    const Eigen::Vector3d f = normalised(target - eye);
    const Eigen::Vector3d right = normalised(f.cross(normalised(up)));
    const Eigen::Vector3d cameraUp = normalised(right.cross(f));
    const Eigen::Vector3d t = -dx * perPixel * right + dy * perPixel * cameraUp;
    eye += t;
    target += t;
}

// With g = 2 the distance halves, with g = 0.5 it doubles; g must not be 0.
void ViewCamera::dolly(double g) { eye = target + (eye - target) / g; }
