#pragma once
// The look-at camera of a 3D view: perspective projection, framing of the shown clouds, orbit, pan and dolly. Plain
// maths, so that the navigation can be checked without a window or a GL context.
#include <Eigen/Core>

#include <QMatrix4x4>

#include <optional>

struct ViewSphere {
    Eigen::Vector3d centre = Eigen::Vector3d::Zero();
    double radius = 0.001;
};

class ViewCamera {
public:
    Eigen::Vector3d eye{0.0, -3.0, 0.0};
    Eigen::Vector3d target{0.0, 0.0, 0.0};
    Eigen::Vector3d up{0.0, 0.0, 1.0};
    float viewRadius = 1.0f;
    // Frame the clouds at the next paint that has data; the first such framing looks from the front.
    bool fitPending = true;
    bool firstFit = true;

    static constexpr double kFieldOfViewDeg = 50.0;

    // Projection x view for a widget of this size.
    QMatrix4x4 viewProjection(int width, int height) const;
    // Clip planes for the current distance and radius.
    void clipPlanes(double &nearPlane, double &farPlane) const;

    void orthonormalizeUp();
    // Frames `shown` (or, without data, a sphere of the current radius round the target) looking along `direction`.
    void fitView(const Eigen::Vector3d &direction, const Eigen::Vector3d &upVector,
                 const std::optional<ViewSphere> &shown);
    // The framing a paint does before drawing: a pending fit once there is data, else the radius follows the data.
    void updateForPaint(const std::optional<ViewSphere> &shown);

    // A drag across the full width turns the view by 200 degrees.
    void orbit(double dx, double dy, int width, int height);
    // The point under the cursor at the target's depth stays under the cursor.
    void pan(double dx, double dy, int height);
    // The eye moves g times closer to the target.
    void dolly(double g);

    static Eigen::Vector3d rotateAroundAxis(const Eigen::Vector3d &q, const Eigen::Vector3d &pivot,
                                            const Eigen::Vector3d &unitAxis, double angleRad);

private:
    void frameFrom(const Eigen::Vector3d &centre, double radius, const Eigen::Vector3d &direction);
};
