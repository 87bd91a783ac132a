// Steps of the dialog that work on the formal result and the live verification.
#include "calibration/Rq6MultiCameraCalibrationDialog.h"

namespace rq6ui {

void Rq6MultiCameraCalibrationDialog::startCalibration() {}
void Rq6MultiCameraCalibrationDialog::refreshResultTable() {}
void Rq6MultiCameraCalibrationDialog::runQuickAlignment() {}
void Rq6MultiCameraCalibrationDialog::startLiveVerification() {}
void Rq6MultiCameraCalibrationDialog::refreshVerificationTable() {}

} // namespace rq6ui
