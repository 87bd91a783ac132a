#include "live/render/ViewCamera.h"

#include <QVector4D>

#include <gtest/gtest.h>

#include <cmath>

namespace {

const double kPi = 3.14159265358979323846;

// Widget pixel of a world point.
QPointF project(const ViewCamera &camera, const Eigen::Vector3d &p, int w, int h) {
    const QVector4D clip = camera.viewProjection(w, h) * QVector4D(float(p.x()), float(p.y()), float(p.z()), 1.0f);
    return {(clip.x() / clip.w() + 1) / 2 * w, (1 - clip.y() / clip.w()) / 2 * h};
}

TEST(ViewCamera, ClipPlanesFollowDistanceAndRadius) {
    struct Case {
        double dist;
        float radius;
        double nearPlane, farPlane;
    };
    const Case cases[] = {
        {5000, 300, 3, 22200},
        {3, 1, 0.01, 1000 + 16 + 3},     // radius below 1 counts as 1
        {100, 0.2f, 0.01, 4 * 100 + 4 + 1000},
        {0, 50, 0.01, 800 + 1000},
    };
    for (const Case &c : cases) {
        ViewCamera camera;
        camera.eye = Eigen::Vector3d(0, -c.dist, 0);
        camera.viewRadius = c.radius;
        double nearPlane = 0, farPlane = 0;
        camera.clipPlanes(nearPlane, farPlane);
        EXPECT_NEAR(nearPlane, c.nearPlane, 1e-9) << c.dist << " " << c.radius;
        EXPECT_NEAR(farPlane, c.farPlane, 1e-9) << c.dist << " " << c.radius;
    }
}

TEST(ViewCamera, PanKeepsThePointAtTargetDepthUnderTheCursor) {
    ViewCamera camera;
    camera.eye = Eigen::Vector3d(400, -2500, 900);
    camera.target = Eigen::Vector3d(100, 200, 300);
    camera.orthonormalizeUp();
    for (const QPointF d : {QPointF(37, -12), QPointF(-200, 150)}) {
        for (int h : {480, 0}) {
            const int w = 640;
            const int height = h > 0 ? h : 1; // a zero height projects like height 1 with aspect 1
            ViewCamera moved = camera;
            const Eigen::Vector3d oldTarget = camera.target;
            const QPointF before = project(camera, oldTarget, h > 0 ? w : 1, height);
            moved.pan(d.x(), d.y(), h);
            const QPointF after = project(moved, oldTarget, h > 0 ? w : 1, height);
            EXPECT_NEAR(after.x() - before.x(), d.x(), 0.01) << h;
            EXPECT_NEAR(after.y() - before.y(), d.y(), 0.01) << h;
        }
    }
}

TEST(ViewCamera, FullWidthOrbitTurns200Degrees) {
    ViewCamera camera; // eye (0, -3, 0), up +Z
    camera.orbit(640, 0, 640, 480);
    // Yaw of -200 degrees about +Z: the eye moves from -90 degrees to -290 (= 70) degrees.
    EXPECT_NEAR(std::atan2(camera.eye.y(), camera.eye.x()) * 180 / kPi, 70.0, 1e-9);
    EXPECT_NEAR(camera.eye.norm(), 3.0, 1e-9);
    EXPECT_NEAR(camera.eye.z(), 0.0, 1e-9);

    // A drag that would look straight along up skips the pitch step instead of flipping the view.
    ViewCamera top;
    top.eye = Eigen::Vector3d(0, 0, 5);
    top.up = Eigen::Vector3d(0, 0, 1);
    top.orbit(0, 200, 640, 480);
    EXPECT_NEAR((top.eye - Eigen::Vector3d(0, 0, 5)).norm(), 0.0, 1e-9);
}

TEST(ViewCamera, DollyAndFits) {
    ViewCamera camera;
    camera.dolly(1.1);
    EXPECT_NEAR(camera.eye.y(), -3 / 1.1, 1e-12);

    // The first fit looks from the front whatever the camera did before; later fits keep the direction.
    const ViewSphere shown{Eigen::Vector3d(10, 20, 30), 100};
    const double dist = 100 / std::sin(25 * kPi / 180);
    camera.eye = Eigen::Vector3d(50, 0, 0);
    camera.updateForPaint(std::nullopt);
    EXPECT_TRUE(camera.fitPending) << "a pending fit waits for data";
    camera.updateForPaint(shown);
    EXPECT_FALSE(camera.fitPending);
    EXPECT_NEAR((camera.eye - Eigen::Vector3d(10, 20 - dist, 30)).norm(), 0.0, 1e-9);
    EXPECT_NEAR((camera.up - Eigen::Vector3d(0, 0, 1)).norm(), 0.0, 1e-12);

    camera.fitView(Eigen::Vector3d(1, 0, 0), Eigen::Vector3d(0, 0, 1), std::nullopt);
    camera.fitPending = true;
    const Eigen::Vector3d direction = (Eigen::Vector3d(0, 0, 0) - camera.eye).normalized();
    camera.updateForPaint(ViewSphere{Eigen::Vector3d(0, 0, 0), 50});
    EXPECT_NEAR((camera.eye + 50 / std::sin(25 * kPi / 180) * direction).norm(), 0.0, 1e-9);
    EXPECT_FLOAT_EQ(camera.viewRadius, 50);

    // Not pending: only the radius follows the data.
    camera.updateForPaint(ViewSphere{Eigen::Vector3d(1000, 0, 0), 7});
    EXPECT_FLOAT_EQ(camera.viewRadius, 7);
    EXPECT_NEAR(camera.target.x(), 0.0, 1e-12);
}

} // namespace
