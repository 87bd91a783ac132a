/*
 * Judges a calibration result and words the judgement for display. Error figures must be finite
 * and non-negative to count, and a maximum of -1 carries "no usable figure" on to the gate and the
 * verdict. The finish gate alone decides a pass; the verdict asks it first and then only picks the
 * failure text that fits. Matrix angles and the lines for uncalibrated cameras are worked out
 * separately from that decision.
 */
#include "calibration/CalibrationResultRules.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"
#include "app/i18n/TextForms.h"

#include <algorithm>
#include <cmath>

namespace rq6ui {

namespace {

// Zero is a valid error. Without the finite test an infinity would win the maximum.
bool usable(float v) { return std::isfinite(v) && v >= 0.0f; }

float preferred(float first, float fallback) { return usable(first) ? first : fallback; }

QString tr(const char *s) { return LanguageManager::translate(QString::fromUtf8(s)); }

} // namespace

float maxCalibrationError(const trivance::CalibrationResult &result) {
    float best = -1.0f;
    auto take = [&](float v) {
        if (usable(v)) best = std::max(best, v);
    };
    // The fallback is chosen per camera before the maximum is taken: a worst edge of 3 with an
    // edge error of 5 contributes 3, while a worst edge of -1 contributes the 5.
    for (const auto &c : result.cameras) take(preferred(c.worst_edge_error_mm, c.edge_error_mm));
    for (const auto &e : result.edges) take(preferred(e.global_error_mm, e.pairwise_error_mm));
    return best;
}

float maxPoseResidual(const trivance::CalibrationResult &result) {
    float best = -1.0f;
    for (const auto &p : result.pose_residuals)
        if (usable(p.rms_residual_mm)) best = std::max(best, p.rms_residual_mm);
    return best;
}

PassVerdict passVerdictFor(bool formalShown, const trivance::CalibrationResult &result,
                           const CalibrationMatrixMap &matrices, const std::vector<int> &indices) {
    PassVerdict v;
    const QString limit = QString::number(double(kPassThresholdMm), 'f', 2);
    if (!formalShown) {
        v.text = {QStringLiteral("待确认"), {}};
        v.role = QStringLiteral("faint");
        return v;
    }
    const float max = maxCalibrationError(result);
    // For display only: the gate compares the unrounded figure.
    const QString maxText = QString::number(double(max), 'f', 2);
    const FinishGate gate = finishGateFor(formalShown, result, matrices, indices);
    if (gate.fullPass) {
        v.text = {QStringLiteral("达标（相机对最大误差 %1 mm，要求 < %2 mm）"), {maxText, limit}};
        v.role = QStringLiteral("accent");
        v.passed = true;
        return v;
    }
    // This test has to come first, because -1 is also below the threshold and would be reported as
    // an error of -1.00 mm. A maximum of exactly 20 fails in the next branch.
    if (max < 0.0f) {
        v.text = {QStringLiteral("未达标：未获得有效误差，要求 < %1 mm"), {limit}};
    } else if (max >= kPassThresholdMm) {
        v.text = {QStringLiteral("未达标：相机对最大误差 %1 mm，要求 < %2 mm"), {maxText, limit}};
    } else if (!gate.camerasWithoutMatrix.empty()) {
        QStringList labels;
        for (int index : gate.camerasWithoutMatrix) labels << cameraLabel(index);
        v.text = {QStringLiteral("未达标：%1 没有外参（相机对最大误差 %2 mm，要求 < %3 mm）"),
                  {joinedList(labels), maxText, limit}};
    } else {
        // Left over when the error is in range and no listed camera lacks a matrix: the status is
        // not "success", or both the group and the matrices are empty.
        v.text = {QStringLiteral("未达标：部分相机未标定（相机对最大误差 %1 mm，要求 < %2 mm）"), {maxText, limit}};
    }
    v.role = QStringLiteral("bannerWarn");
    v.styleSheet = QStringLiteral("font-size:15px; font-weight:700; color:#fbbf24;");
    return v;
}

void eulerZyxDegrees(const CalibrationMatrix &m, double &rx, double &ry, double &rz) {
    auto at = [&](int r, int c) { return double(m[std::size_t(r * 4 + c)]); };
    // Rounding can leave the entry just outside [-1, 1], where asin gives NaN.
    const double r20 = std::clamp(at(2, 0), -1.0, 1.0);
    ry = std::asin(-r20);
    // Near ry = +/-90 degrees the X and Z rotations act about the same axis and cannot be
    // separated. With rz fixed at 0 the second row is (0, cos rx, -sin rx), which the other branch
    // reads.
    if (std::fabs(std::cos(ry)) > 1e-8) {
        rx = std::atan2(at(2, 1), at(2, 2));
        rz = std::atan2(at(1, 0), at(0, 0));
    } else {
        rx = std::atan2(-at(1, 2), at(1, 1));
        rz = 0.0;
    }
    const double deg = 180.0 / M_PI;
    rx *= deg;
    ry *= deg;
    rz *= deg;
}

QString errorText(float value, int decimals) {
    return usable(value) ? QString::number(double(value), 'f', decimals) : QStringLiteral("—");
}

QStringList uncalibratedCameraLines(const trivance::CalibrationResult &result,
                                    const std::function<int(const std::string &)> &indexOf) {
    QStringList lines;
    for (const auto &c : result.cameras) {
        if (c.calibrated) continue;
        const QString name = QString::fromStdString(c.camera);
        const int index = indexOf(c.camera);
        const QString label = index >= 0 ? QStringLiteral("#%1 · %2").arg(index).arg(name) : name;
        QString reason = localizeBackendError(QString::fromStdString(c.error_msg), Awaited::Nothing);
        // A message is shown together with its code. Without one, code 206 has its own wording and
        // other codes appear as the bare number.
        if (!reason.isEmpty())
            reason = fillPlaceholders(tr("错误码 %1：%2"), {QString::number(c.error_code), reason});
        else if (c.error_code == 206)
            reason = tr("相机未连通");
        else
            reason = fillPlaceholders(tr("错误码 %1"), {QString::number(c.error_code)});
        // Both values go in with one arg() call, so a "%2" inside a camera name is not mistaken
        // for the reason's placeholder.
        lines << QStringLiteral("· %1 — %2").arg(label, reason);
    }
    return lines;
}

FinishGate finishGateFor(bool formalShown, const trivance::CalibrationResult &result,
                         const CalibrationMatrixMap &matrices, const std::vector<int> &indices) {
    FinishGate gate;
    for (int index : indices)
        if (!matrices.count(index)) gate.camerasWithoutMatrix.push_back(index);
    const float max = maxCalibrationError(result);
    // The lower bound stops the -1 of a result without figures from passing as small. The test for
    // empty matrices matters for an empty group, where no camera can be listed as missing.
    gate.fullPass = formalShown && result.status == "success" && max >= 0.0f && max < kPassThresholdMm &&
                    !matrices.empty() && gate.camerasWithoutMatrix.empty();
    return gate;
}

} // namespace rq6ui
