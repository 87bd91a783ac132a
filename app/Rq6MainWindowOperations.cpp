// Operations of the window that later parts of the program provide. The frame already connects every control to
// its operation; until an operation is filled in here, its control does nothing.
#include "app/Rq6MainWindow.h"

#include "app/Rq6MainWindowForm.h"
#include "app/i18n/LanguageManager.h"

namespace rq6ui {

// Center, devices and camera groups.

// Feature dialogs and tools.

// Live view, results and the status footer.

// Parameters, models and extrinsics.

// Docking, depalletizing, storage-slot and volume pages, region editors and calibrations.

// Called by the shell's services (log, permissions, algorithm switch); filled by the parts that own them.

} // namespace rq6ui
