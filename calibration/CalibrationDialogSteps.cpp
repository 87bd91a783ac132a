// Steps of the dialog that work on the data set, the formal result and the live verification.
#include "calibration/Rq6MultiCameraCalibrationDialog.h"

namespace rq6ui {

void Rq6MultiCameraCalibrationDialog::refreshWorkDirectory(bool) {}
void Rq6MultiCameraCalibrationDialog::refreshWorkspaceState() {}
void Rq6MultiCameraCalibrationDialog::refreshPoseTable() {}
void Rq6MultiCameraCalibrationDialog::capturePose() {}
void Rq6MultiCameraCalibrationDialog::deletePose(const QString &) {}
void Rq6MultiCameraCalibrationDialog::deleteSelectedPose() {}
void Rq6MultiCameraCalibrationDialog::recheckSelectedPose() {}
void Rq6MultiCameraCalibrationDialog::resetWorkspace() {}
void Rq6MultiCameraCalibrationDialog::openSettingsDialog() {}
void Rq6MultiCameraCalibrationDialog::runCoverageCheck(bool) {}
void Rq6MultiCameraCalibrationDialog::scheduleQuietCoverageCheck() {}
void Rq6MultiCameraCalibrationDialog::renderCoverage() {}
void Rq6MultiCameraCalibrationDialog::startCalibration() {}
void Rq6MultiCameraCalibrationDialog::refreshResultTable() {}
void Rq6MultiCameraCalibrationDialog::runQuickAlignment() {}
void Rq6MultiCameraCalibrationDialog::startLiveVerification() {}
void Rq6MultiCameraCalibrationDialog::refreshVerificationTable() {}

} // namespace rq6ui
