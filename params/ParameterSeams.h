#pragma once

// What the parameter road asks of the pages that own their documents (depalletizing templates, storage slots,
// volume regions, the docking calibration). Each page installs its functions when it is built; an empty function
// means the page is not there, and the road behaves as if it had nothing to say.

#include "params/VolumeParamFunctions.h"

#include <QByteArray>

#include <functional>
#include <optional>

namespace rq6ui {

struct ParameterSeams {
    // Depalletizing: the active template must be valid before a deploy (reports itself when not).
    std::function<bool()> validateSkidlensTemplate;
    // Volume: the current volume parameters (reports itself when not valid).
    std::function<bool()> validateVolumeParams;
    // Docking calibration: temporary settings are on the camera group and must be restored first. The restore
    // answers false when `then` will not run (it said why), so that nothing is reported as sent.
    std::function<bool()> temporaryCalibrationActive;
    // The same, and the selected camera group and center are those of that calibration.
    std::function<bool()> temporaryCalibrationOnSelectedGroup;
    std::function<bool(std::function<void()> then)> restoreOriginalConfigThen;
    // Storage slots: the text to deploy from the slot editors (step of the storage page); nullopt refuses (the page
    // reported why), an empty text keeps what the road chose.
    std::function<std::optional<QByteArray>(bool keepDeployedSlots)> storageDeploySource;
    // Storage slots: a deploy succeeded with this text sent.
    std::function<void(const QByteArray &sentText, bool keepDeployedSlots)> storageDeployed;
    // Storage slots: the fetched document goes into the slot editors.
    std::function<void(const QByteArray &json)> loadStorageParamsIntoEditors;
    // Volume: the monitor's region table from a deployed text.
    std::function<void(const QByteArray &json)> refreshVolumeRegionTable;
    VolumeParamFunctions volume;
};

} // namespace rq6ui
