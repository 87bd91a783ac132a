#pragma once

// The client's side of the one checked writer (outside/FileWrite.h): whole files, log records and encoded images, with
// a failure told in the user's words through the error table. Safe on any thread.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

class QImage;

namespace rq6outside {
struct FileFailure;
}

namespace rq6ui {

struct SaveFailure {
    QString reason; // the system's words for what failed, in the user's language ("磁盘空间不足")
    QString record; // the step, the path and the system's own words, for the program's record
};

SaveFailure saveFailureOf(const rq6outside::FileFailure &failure);

// The whole of `bytes` as the file at `path`: lands whole or not at all, and what was there stays on failure.
bool saveFileWhole(const QString &path, const QByteArray &bytes, SaveFailure *failure = nullptr, mode_t mode = 0666);
// As saveFileWhole, for a path that must not exist yet.
bool saveNewFile(const QString &path, const QByteArray &bytes, SaveFailure *failure = nullptr, mode_t mode = 0666);

// One record appended to a log the user reads: whole or absent, on a line of its own.
bool appendLogRecord(const QString &path, const QByteArray &record, SaveFailure *failure = nullptr, mode_t mode = 0644);

// The folder and those above it that are missing; `failure` names the folder that could not be made and why.
bool makeFolders(const QString &path, SaveFailure *failure = nullptr, mode_t mode = 0777);
// As makeFolders, for a last folder that must not exist yet.
bool makeNewFolder(const QString &path, SaveFailure *failure = nullptr, mode_t mode = 0777);

// An image encoded in memory, so that it goes to disk through the writer; empty when the format cannot encode it.
QByteArray encodedImage(const QImage &image, const char *format);

// "<path> (<reason>)" in the user's language, the form every failed save names its file in.
QString failedFileText(const QString &path, const SaveFailure &failure);

} // namespace rq6ui
