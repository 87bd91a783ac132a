#pragma once
// What the whole-window calibration tests share: waiting on the event loop, the operator's dialog opened from a
// connected window, the dialog's idle state, and comparing a calibrated transform (from the dialog or from the wire)
// with a rig's truth.
#include "../app/WindowTestEnvironment.h"

#include "app/PoseConversions.h"
#include "app/Rq6MainWindow.h"
#include "calibration/CalibrationQuestions.h"
#include "calibration/Rq6MultiCameraCalibrationDialog.h"
#include "live/LiveConnection.h"
#include "params/ExtrinsicWireUnit.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <Eigen/Geometry>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace calibtest {

inline bool waitFor(const std::function<bool()> &done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// The calibration's questions answered without a box for as long as it lives: no pose is deleted, nothing is
// confirmed, warnings go unseen.
struct QuietCalibrationQuestions {
    QuietCalibrationQuestions() {
        rq6ui::CalibrationQuestions questions;
        questions.deleteSingleCameraPose = [](QWidget *) { return false; };
        questions.warning = [](QWidget *, const QString &, const QString &) {};
        questions.critical = [](QWidget *, const QString &, const QString &) {};
        questions.confirm = [](QWidget *, const QString &, const QString &) { return false; };
        rq6ui::setCalibrationQuestions(questions);
    }
    ~QuietCalibrationQuestions() { rq6ui::setCalibrationQuestions({}); }
};

// The multi-camera calibration of a three-camera group as an operator opens it from the window, working in `dataDir`,
// with the buttons and the banner the tests drive.
struct OperatorCalibration {
    QPointer<rq6ui::Rq6MultiCameraCalibrationDialog> dialog;
    QPushButton *capture = nullptr;
    QPushButton *calibrate = nullptr;
    QLabel *banner = nullptr;
};

// An operator's window on the center at host:port, connected to its group, and the calibration opened from it.
inline void openOperatorCalibration(const std::string &host, int port, const QString &dataDir,
                                    std::unique_ptr<rq6ui::Rq6MainWindow> &window, OperatorCalibration &out) {
    window = openWindowOnCenter(host, port, nullptr, "1");
    rq6ui::LiveConnection &c = window->liveConnection();
    ASSERT_TRUE(waitFor([&] { return c.cameraConnected && window->algorithmType() > 0; }, 60000));
    window->openMultiCameraCalibration();
    out.dialog = window->multiCameraCalibrationDialog();
    ASSERT_TRUE(out.dialog);
    ASSERT_FALSE(out.dialog->isAdvancedMode()) << "an operator";
    ASSERT_EQ(out.dialog->cameraIndices(), (std::vector<int>{0, 1, 2}));
    out.dialog->findChild<QLineEdit *>("dataDirEdit")->setText(dataDir);
    out.dialog->findChild<QPlainTextEdit *>("paramsEdit")->setPlainText(R"({"tolerance": 15, "max_incline": 45})");
    out.dialog->refreshWorkDirectory(false);
    out.capture = out.dialog->findChild<QPushButton *>("captureButton");
    out.calibrate = out.dialog->findChild<QPushButton *>("calibrateButton");
    out.banner = out.dialog->findChild<QLabel *>("algorithmStatus");
    ASSERT_TRUE(out.capture && out.calibrate && out.banner);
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
