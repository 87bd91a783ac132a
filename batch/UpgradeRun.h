#pragma once

#include "batch/BatchRun.h"
#include "batch/CameraTemplates.h"
#include "batch/HealthWait.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace rq6batch {

enum class UpgradeMode { Grpc = 0, Ssh = 1 };

// The counters of an upgrade run as the window shows them.
struct UpgradeProgress {
    int finished = 0;
    int total = 0;
    int succeeded = 0;
    int failed = 0;
    int cancelled = 0;
    int delivering = 0;
    int healthChecking = 0;
};

// Delivers the package to one center. `versionBefore` receives the version the center reported before delivery,
// when it could be read. Returns HandedOn when the center restarts.
using UpgradeDeliverer = std::function<TargetOutcome(int index, const BatchTarget &target, const std::string &sha256,
                                                     std::optional<std::string> &versionBefore)>;

struct CenterUpgradeJob {
    std::vector<BatchTarget> targets;
    QString packagePath;
    QString packageFileName;
    int concurrency = 1;
    bool sshMode = false;
    // The delivery of the SSH mode; the gRPC mode delivers with deliverGrpcUpgrade.
    UpgradeDeliverer sshDeliver;
    HealthWaitTiming healthTiming;
    ThreadStarter starter; // empty: startThread
};

// What the run shows beside rows and log lines; each member may be empty and is called from the run's threads.
struct UpgradeRunDisplay {
    std::function<void(const UpgradeProgress &)> progress;
    std::function<void()> hashStarted;
    std::function<void(int percent)> hashPercent;
};

// Shared by the two pools of one run; every field is guarded by mutex.
struct UpgradeRunState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<int> healthQueue;
    int nextIndex = 0;
    int delivering = 0;
    int healthChecking = 0;
    int finished = 0;
    int succeeded = 0;
    int failed = 0;
    int cancelled = 0;
    bool deliveryDone = false;
    std::vector<std::optional<std::string>> versionsBefore;
};

// The size of the health pool for N targets and C deliveries at once.
int healthPoolSize(int targets, int concurrency);

// The package's SHA-256 in lower-case hexadecimal, read in 1 MiB pieces; empty on failure (error set) or cancel.
std::string computePackageSha256(const QString &path, const std::function<void(int)> &progress,
                                 const std::function<bool()> &isCancelled, QString &error);

// One center over the platform service: version read, upload, apply. Never returns Success.
TargetOutcome deliverGrpcUpgrade(BatchReporter &reporter, int index, const BatchTarget &target,
                                 const QString &packagePath, const QString &packageFileName, const std::string &sha256,
                                 std::optional<std::string> &versionBefore);

// The coordinator of an upgrade run: one digest, a delivery pool and a health pool.
BatchRunResult runCenterUpgradeBatch(BatchReporter &reporter, const CenterUpgradeJob &job,
                                     const UpgradeRunDisplay &display = {});

} // namespace rq6batch
