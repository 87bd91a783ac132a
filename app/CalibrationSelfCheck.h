#pragma once

// The multi-camera calibration part of the whole-program check, armed by the environment:
//   RQ6_E2E_CALIBRATION_SNAPSHOT_PATH  where the picture of the calibration dialog goes (arms the check)
// Once the camera group streams, the window opens the multi-camera calibration working in a folder beside the
// picture, captures a pose each time the board in front of the cameras has moved and stood still, calibrates once
// every camera is linked, saves a picture of the dialog showing its result and ends the program: 0 saved, 3 not
// saved, 4 no calibration within the tick limit. Meant for a center that moves its board by itself (the fake
// center's board scene).

namespace rq6ui {

class Rq6MainWindow;

void armCalibrationSelfCheck(Rq6MainWindow &window);

} // namespace rq6ui
