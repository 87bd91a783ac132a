#pragma once

#include "batch/BatchRun.h"
#include "batch/CameraTemplates.h"
#include "batch/ParameterReplace.h"

#include <QString>

#include <string>
#include <utility>
#include <vector>

namespace rq6batch {

// Deadlines of the parameter runs' calls; tests shorten them.
struct ParameterDeadlines {
    int readMs = 8000;
    int writeMs = 90000;
};

// One center of a scan: every camera group's documents of the request's algorithm, with the key replaced. Adds the
// documents it read to `documentCount` when given.
TargetOutcome scanCenterParameters(BatchReporter &reporter, int targetIndex, const BatchTarget &target,
                                   const ParameterReplacement &request, std::vector<ParameterChange> &changes,
                                   int &matchCount, const ParameterDeadlines &deadlines = {},
                                   int *documentCount = nullptr);

// What a scan counted, said the same way in a center's row, the log and the summary: the documents read, those with
// hits (the preview's documents) and the hits.
QString scanCountsText(int documents, int documentsWithHits, int matches);

struct ParameterScanResult {
    std::vector<BatchTarget> targets;
    ParameterReplacement request;
    std::vector<ParameterChange> changes; // sorted by center, camera group and algorithm
    int totalMatches = 0;
    int documentsRead = 0;
    int total = 0;
    BatchCounts counts;
    bool cancelled = false;
};

ParameterScanResult runParameterScan(BatchReporter &reporter, const std::vector<BatchTarget> &targets,
                                     const ParameterReplacement &request, int workerCount,
                                     const ParameterDeadlines &deadlines = {}, const ThreadStarter &starter = {});

// The backup of a preview, written whole or not at all under baseFolder/RQ6BatchManager/param_backups. Returns the
// file's path, or an empty string with the reason in error.
QString writeParameterBackup(const std::vector<ParameterChange> &items, const ParameterReplacement &request,
                             const QString &baseFolder, QString &error);
// The backup document itself.
nlohmann::json parameterBackupDocument(const std::vector<ParameterChange> &items, const ParameterReplacement &request,
                                       const QString &createdAt);

// The preview's centers, in scan order, with each item's targetIndex pointing into the new target list.
void splitChangesByCenter(const std::vector<ParameterChange> &preview, std::vector<ParameterChange> &items,
                          std::vector<BatchTarget> &targets);

void countKeyOccurrences(const nlohmann::json &node, const std::string &key, const nlohmann::json &replacement,
                         int &count, int &equivalent);
void collectKeyOccurrences(const nlohmann::json &node, const std::string &key, const std::string &pointer,
                           std::vector<std::pair<std::string, nlohmann::json>> &out);

enum class ParameterDeployMode { Apply = 0, Rollback = 1 };

// One center of an apply or rollback: guard, write, read-back verification. results receives what the rollback
// record needs (apply: every document the center took; rollback: every document restored and verified).
TargetOutcome deployCenterParameters(BatchReporter &reporter, int targetIndex, const BatchTarget &target,
                                     const std::vector<ParameterChange> &items, const ParameterReplacement &request,
                                     ParameterDeployMode mode, std::vector<ParameterChange> &results,
                                     const ParameterDeadlines &deadlines = {});

struct ParameterDeployResult {
    std::vector<BatchTarget> targets;
    ParameterReplacement request;
    std::vector<ParameterChange> results;
    std::vector<ParameterChange> remaining; // rollback: the items not restored and verified
    ParameterDeployMode mode = ParameterDeployMode::Apply;
    int total = 0;
    BatchCounts counts;
    bool cancelled = false;
};

ParameterDeployResult runParameterDeploy(BatchReporter &reporter, const std::vector<ParameterChange> &items,
                                         const std::vector<BatchTarget> &targets, const ParameterReplacement &request,
                                         int workerCount, ParameterDeployMode mode,
                                         const ParameterDeadlines &deadlines = {}, const ThreadStarter &starter = {});

} // namespace rq6batch
