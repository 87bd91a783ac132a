#pragma once

// What the window keeps of results, run state and camera health between calls: the slot maps of the latest
// storage result, the alarm and error codes already reported, the runtime status and result times the badge
// reads, the per-type run settings, the footer and the health summary. GUI thread only.

#include "live/CameraHealth.h"
#include "live/LastResult.h"
#include "live/ResultDisplay.h"
#include "live/RunState.h"

#include <QHash>
#include <QString>

#include <string>
#include <unordered_map>

namespace rq6ui {

struct ResultsState {
    QHash<QString, int> slotStatusCodes;
    QHash<QString, std::string> slotStatusJson;
    QHash<QString, double> slotCoverage;
    ResultCode lastDepalletizingAlarmCode;
    AlgorithmErrorReports lastAlgorithmErrorCodes;
    std::unordered_map<int, algPlatform::GrpcTypes::AlgorithmRuntimeStatus> algorithmRuntimeStatus;
    QHash<int, qint64> lastResultTimeMs;
    AlgorithmRunFlags run; // algorithmEnabled, algorithmTriggerOnly, algorithmIntervalMs
    // Raised by every change of the docking configuration; docking answers asked under another value are dropped.
    qint64 berthwiseRequestGeneration = 0;
    bool algorithmControlsEnabled = false;
    bool skipTemplateCheck = false;
    AcquisitionFooter footer;
    CameraHealthMonitor health;
    LastResult lastResult;

    // A camera group was selected: its predecessor's slots, flags and reported codes are forgotten, so that an
    // error the new group shares is reported for it again.
    void groupSelected() {
        slotStatusCodes.clear();
        slotStatusJson.clear();
        slotCoverage.clear();
        run = AlgorithmRunFlags{};
        lastDepalletizingAlarmCode = ResultCode();
        lastAlgorithmErrorCodes.reset();
        lastResult.forget();
    }
    // The center or camera connection ended.
    void connectionReset() {
        lastDepalletizingAlarmCode = ResultCode();
        lastAlgorithmErrorCodes.reset();
        algorithmRuntimeStatus.clear();
        lastResultTimeMs.clear();
        health.reset();
        lastResult.forget();
    }
    // Stores a successful status poll and returns the reports it brings.
    std::vector<AlgorithmErrorReports::Report>
    statusFetched(const std::vector<algPlatform::GrpcTypes::AlgorithmRuntimeStatus> &statuses,
                  const AlgorithmErrorReports::Texts &texts) {
        algorithmRuntimeStatus.clear();
        for (const auto &s : statuses) {
            if (s.algorithm_type > 0) algorithmRuntimeStatus[s.algorithm_type] = s;
        }
        return lastAlgorithmErrorCodes.apply(statuses, texts);
    }
    // Takes a display decision's slot maps and alarm code.
    void applyDisplay(ResultDisplay &display) {
        if (display.replaceSlotMaps) {
            slotStatusCodes = std::move(display.slotResult.codes);
            slotStatusJson = std::move(display.slotResult.statusJson);
            slotCoverage = std::move(display.slotResult.coverage);
        }
        lastDepalletizingAlarmCode = display.alarmCode;
    }
};

} // namespace rq6ui
