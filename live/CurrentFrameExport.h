#pragma once

// Saving what the window holds of the current camera group into a new folder with a manifest. The writer runs on
// the thread pool: it gets a snapshot and a folder, touches no window and turns every failure into an error text.

#include "app/SavedFiles.h"
#include "client/GrpcTypes.h"
#include "live/render/ColorCloudFwd.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>

namespace rq6ui {

// Taken on the GUI thread: the frame maps and the cloud map are copies, the clouds and the result are shared and
// only read by the writer.
struct CurrentFrameSnapshot {
    QHash<int, algPlatform::GrpcTypes::RGBFrame> rgbByCamera;
    QHash<int, algPlatform::GrpcTypes::DepthFrame> depthByCamera;
    std::map<int, tarNel::ColorCloudPtr> rawCloudByCamera;
    tarNel::ColorCloudPtr shownCloud;
    std::shared_ptr<const algPlatform::GrpcTypes::AlgoResult> result;
    QString cameraCaption;
    int algorithmType = 0;
    QString algorithmName;

    bool isEmpty() const;
};

struct CurrentFrameExportOutcome {
    QString folder;
    int filesWritten = 0;
    QStringList errors; // untranslated, in the order they happened
    bool failed = false; // no file landed: nothing was left behind, the folder either
    bool missingRgb = false;
    bool missingDepth = false;
    bool missingClouds = false;
    bool missingResult = false;
};

// "RQ6_Frame_yyyyMMdd_HHmmss_zzz".
QString currentFrameFolderName(const QDateTime &start);
// Makes parent/RQ6_Frame_… (parents included). A folder of that name that already exists is never reused: the
// call fails, so that two exports never mix their files. `folder` receives the full path either way; `failure` says
// why the folder could not be made.
bool createCurrentFrameFolder(const QString &parent, const QDateTime &start, QString &folder,
                              SaveFailure *failure = nullptr);

// Writes the folder; never throws. `exportTime` goes into the manifest.
CurrentFrameExportOutcome writeCurrentFrameExport(const CurrentFrameSnapshot &snapshot, const QString &folder,
                                                 const QDateTime &exportTime);

// The summary box: its title, its text, whether it warns, and the log line. `localizeError` translates one error.
struct CurrentFrameExportSummary {
    QString title;
    QString message;
    QString logLine;
    bool warning = false;
};
CurrentFrameExportSummary summarizeCurrentFrameExport(const CurrentFrameExportOutcome &outcome,
                                                      const std::function<QString(const QString &)> &localizeError);

} // namespace rq6ui
