#pragma once
// What the whole-window calibration tests share: waiting on the event loop, the dialog's idle state, and comparing
// a calibrated transform (from the dialog or from the wire) with a rig's truth.
#include "app/PoseConversions.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "params/ExtrinsicWireUnit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QTest>
#include <QThreadPool>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace calibtest {

inline bool waitFor(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// No task of the dialog running, nor one that the last step scheduled (a quiet coverage check follows a capture on
// a zero-delay timer): idle three times in a row.
inline bool dialogIdle(const QPointer<rq6ui::Rq6MultiCameraCalibrationDialog> &dialog, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    for (int quiet = 0; quiet < 3 && !deadline.hasExpired();) {
        const bool now = !dialog || (!dialog->isBusy() && QThreadPool::globalInstance()->activeThreadCount() == 0);
        quiet = now ? quiet + 1 : 0;
        QTest::qWait(100);
    }
    return !deadline.hasExpired();
}

inline double translationMm(const Eigen::Matrix4f &a, const Eigen::Matrix4f &b) {
    return double((a.block<3, 1>(0, 3) - b.block<3, 1>(0, 3)).norm());
}

inline double angleDeg(const Eigen::Matrix4f &a, const Eigen::Matrix4f &b) {
    const Eigen::Matrix3f r = a.block<3, 3>(0, 0).transpose() * b.block<3, 3>(0, 0);
    const double c = std::clamp((double(r.trace()) - 1.0) / 2.0, -1.0, 1.0);
    return std::acos(c) * 180.0 / 3.14159265358979323846;
}

// A wire extrinsic (x, y, z and Z-Y-X angles in the wire unit) as a matrix.
inline Eigen::Matrix4f fromWire(const std::vector<float> &wire) {
    const Pose6 p = poseFromVector(wire, rq6ui::extrinsicWireUnit());
    const float d = float(3.14159265358979323846 / 180.0);
    Eigen::Affine3f t = Eigen::Affine3f::Identity();
    t.translate(Eigen::Vector3f(p.x, p.y, p.z));
    t.rotate(Eigen::AngleAxisf(p.rz * d, Eigen::Vector3f::UnitZ()) * Eigen::AngleAxisf(p.ry * d, Eigen::Vector3f::UnitY()) *
             Eigen::AngleAxisf(p.rx * d, Eigen::Vector3f::UnitX()));
    return t.matrix();
}

} // namespace calibtest
