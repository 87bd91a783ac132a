// Operations of the window that later parts of the program provide. The frame already connects every control to
// its operation; until an operation is filled in here, its control does nothing.
#include "app/Rq6MainWindow.h"

#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"


namespace rq6ui {

// Center, devices and camera groups.

// Feature dialogs and tools.

// Live view, results and the status footer.
void Rq6MainWindow::probeCameraPoint(int, int, int, int, const QPoint &) {}
void Rq6MainWindow::applySelectedRegion(int, int, int, int, int, int) {}

// Parameters, models and extrinsics.
void Rq6MainWindow::openModelManager() {}
void Rq6MainWindow::updateModelManageAction() {}

// Docking, depalletizing, storage-slot and volume pages, region editors and calibrations.
void Rq6MainWindow::onDetectionIntervalChanged(int) {}
void Rq6MainWindow::calibrateGround() {}
void Rq6MainWindow::applyVolumePanelToParams() {}
void Rq6MainWindow::updateVolumeTableHeaders() {}
void Rq6MainWindow::openOverhead() {}
void Rq6MainWindow::onRegionSelectToggled(bool) {}

// Called by the shell's services (log, permissions, algorithm switch); filled by the parts that own them.
void Rq6MainWindow::refreshModelLibrary() {}
void Rq6MainWindow::refreshVolumeRegionOverlay(const QString &) {}
void Rq6MainWindow::resetBerthwiseCalibrationUi(const QString &) {}
bool Rq6MainWindow::berthwiseCalibrationRunning() const { return false; }

} // namespace rq6ui
