#pragma once

#include "batch/BatchRun.h"

#include <chrono>
#include <optional>
#include <string>

namespace rq6batch {

// The pace of the wait for a restarted center. Tests shorten it; the defaults are the product's.
struct HealthWaitTiming {
    std::chrono::milliseconds budget{360000};
    std::chrono::milliseconds sleepStep{100};
    int stepsPerCycle = 20;
    int pollDeadlineMs = 4000;
};

// Watches one center after it was told to restart until it is back and healthy, reports a failed or rolled-back
// upgrade, the run is cancelled or the budget is spent. `versionBefore` is the version the center reported before
// the package went out, when it could be read: then only a healthy answer on another version is an upgrade, and a
// center healthy on its old version is not taken for one that restarted.
TargetOutcome confirmCenterHealth(BatchReporter &reporter, int index, const BatchTarget &target,
                                  const std::optional<std::string> &versionBefore,
                                  const HealthWaitTiming &timing = {});

} // namespace rq6batch
