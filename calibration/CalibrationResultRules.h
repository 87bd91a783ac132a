#pragma once
// How a formal calibration result is judged and shown, without widgets: the maximum error, the pass verdict, the
// Z-Y-X angles of a matrix, the lines of uncalibrated cameras and the gate before a result is handed back.
#include "calibration/CalibrationRules.h"

#include "calib/CalibRecords.h"

#include <functional>
#include <string>

namespace rq6ui {

constexpr float kPassThresholdMm = 20.0f;

// The largest finite, non-negative error over the cameras (worst edge, else edge) and the edges (global, else
// pairwise); -1 when there is none. Each of these is a camera pair's mean over all the poses it shares, so a single
// pose can lie above it: the pass rule is on this figure.
float maxCalibrationError(const trivance::CalibrationResult &result);
// The largest finite, non-negative residual of a single pose (the figure the pose table shows per row); -1 when there
// is none.
float maxPoseResidual(const trivance::CalibrationResult &result);

struct PassVerdict {
    UiText text;
    QString role;
    QString styleSheet;
    bool passed = false;
};
// Whether "完成" / "完成标定" may hand the matrices back at once: a formal result with status "success", a maximum
// error below the threshold and a matrix for every camera of the group.
struct FinishGate {
    bool fullPass = false;
    std::vector<int> camerasWithoutMatrix;
};
FinishGate finishGateFor(bool formalShown, const trivance::CalibrationResult &result,
                         const CalibrationMatrixMap &matrices, const std::vector<int> &indices);

// `formalShown` false gives the "to be confirmed" label. The pass label only for what the operator may finish (the
// gate's full pass): a result under the threshold that leaves cameras of the group without a matrix names them instead.
PassVerdict passVerdictFor(bool formalShown, const trivance::CalibrationResult &result,
                           const CalibrationMatrixMap &matrices, const std::vector<int> &indices);

// Rx, Ry, Rz in degrees of R = Rz·Ry·Rx from a row-major matrix; at the gimbal lock rz is 0.
void eulerZyxDegrees(const CalibrationMatrix &m, double &rx, double &ry, double &rz);
// One decimal, or "—" when not finite or negative; `decimals` as given.
QString errorText(float value, int decimals = 1);

// "· #<index> · <name> — <reason>" per uncalibrated camera, in the result's order.
QStringList uncalibratedCameraLines(const trivance::CalibrationResult &result,
                                    const std::function<int(const std::string &)> &indexOf);

} // namespace rq6ui
