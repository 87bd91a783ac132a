#pragma once
// Work directories in use by a running calibration task, process-wide. A task of a closed calibration dialog keeps
// running, and a dialog opened meanwhile must not start a second library call, capture, deletion or reset in the
// same data set: both would write pose_check.json, result.json or the frame files at the same time.
#include <QString>

#include <memory>

namespace rq6ui {

// The key of a directory: its canonical path when it exists, else its clean absolute path. Case is kept.
QString workDirectoryKey(const QString &directory);

// True while a task holds the directory.
bool isWorkDirectoryBusy(const QString &directory);

// Held until destroyed or released. Made only by tryClaimWorkDirectory.
class WorkDirectoryClaim {
public:
    explicit WorkDirectoryClaim(QString key);
    ~WorkDirectoryClaim();
    WorkDirectoryClaim(const WorkDirectoryClaim &) = delete;
    WorkDirectoryClaim &operator=(const WorkDirectoryClaim &) = delete;
    void release();

private:
    QString m_key;
    bool m_held = true;
};

// Null when another task holds the directory (or the directory text is blank).
std::unique_ptr<WorkDirectoryClaim> tryClaimWorkDirectory(const QString &directory);

} // namespace rq6ui
