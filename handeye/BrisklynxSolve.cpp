// The hand-eye tool's solve, marker detection and result text.
#include "handeye/Brisklynx.h"

#include "handeye/BrisklynxForm.h"
#include "handeye/HandEyeResult.h"

#include <QCheckBox>

std::string Brisklynx::buildResultJson() const {
    return rq6handeye::handEyeResultJson(cameraToRobot, toolTransform, ui->leftHandedCheckBox->isChecked());
}

// Not yet able to solve: every run is reported as a failure and leaves the transform as it was.
int Brisklynx::solveHandEye() { return -1; }

// Not yet able to detect markers: the tables stay as they were.
bool Brisklynx::detectMarkers(const cv::Mat &, const cv::Mat &) { return false; }
