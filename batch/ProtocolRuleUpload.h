#pragma once

#include "batch/BatchRun.h"
#include "batch/CameraTemplates.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace rq6batch {

// One checked rule file; content is sent exactly as read.
struct ProtocolRuleUploadFile {
    QString path;
    QString fileName; // the name used on the center
    QByteArray content;
    int size = 0;
};

constexpr qint64 kMaxRuleFileBytes = 3 * 1024 * 1024;

// All files or none: the first failing check empties the result and sets *error.
std::vector<ProtocolRuleUploadFile> loadProtocolRuleFiles(const QStringList &paths, QString *error);

// The word of a center's row once `ok` and `bad` of its `n` files were answered: a failure beside successes is a
// partial one, a center that took none of its files failed them all.
QString ruleUploadStatus(int ok, int bad, int n);

// Saves every file on one center, each judged on its own.
TargetOutcome uploadRulesToCenter(BatchReporter &reporter, int index, const BatchTarget &target,
                                  const std::vector<ProtocolRuleUploadFile> &files);

struct ProtocolUploadJob {
    std::vector<BatchTarget> targets;
    std::vector<ProtocolRuleUploadFile> files;
    int workerCount = 1;
};

// The coordinator of a rule upload run.
BatchRunResult runProtocolUpload(BatchReporter &reporter, const ProtocolUploadJob &job,
                                 const ThreadStarter &starter = {});

} // namespace rq6batch
