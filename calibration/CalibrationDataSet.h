#pragma once
// The calibration data set on disk, without widgets: the work directory and its write probe, pose folders and their
// numbers, result files, the deletions (which never leave the data set), pose_check.json, camera folder names and
// the parameter text handed to the library.
//
// Layout: <root>/pose_NNN/<camera folder>/frame_<stamp>_<index>.pcd, <root>/pose_NNN/pose_check.json,
// <root>/result.json and <root>/merged_cloud.pcd.
#include "calibration/CalibrationRules.h"
#include "live/render/ColorCloudFwd.h"

#include "calib/PoseCheck.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QFileInfo;

namespace rq6ui {

// Empty when blank after trimming; else the absolute path with '/' separators.
QString absoluteDirPath(const QString &path);
// True when `path` lies directly inside `root` (one level, no "..", not the root itself). Letter case counts: on
// this platform "Data" and "data" are different folders.
bool isDirectChildOf(const QString &root, const QString &path);
// N for a real folder (not a link) named pose_N (any letter case) with N > 0; else -1.
int poseFolderNumber(const QFileInfo &entry);
// A real folder holding pose_check.json, or a real sub-folder with a readable *.pcd.
bool isPoseDataDirectory(const QFileInfo &entry);
// A regular file (not a link) named result.json or merged_cloud.pcd, any letter case.
bool isCalibrationOutputFile(const QFileInfo &entry);
// "TrivanceData" in the application's local data folder, or beside the program.
QString localDataDirectory();
// "pose_%1" with at least three digits.
QString poseFolderName(int number);
// The smallest N >= 1 that no pose folder of `root` uses and whose "pose_%1" name no entry of `root` takes.
int nextPoseNumber(const QString &root);

// Creates the folder and proves that a file can be written and removed in it. On false, `reason` gets an
// untranslated text: "无法创建目录", "目标不是文件夹", "目录不可写：%1" or "目录中的文件不可删除：%1" (filled).
bool probeWritableDirectory(const QString &path, QString *reason);
// The probe reason for display: the known texts translated, the system text kept.
QString writeTestErrorText(const QString &error);

// Removes a file, a link (never what it points to) or a folder tree; true when nothing is left. `failedName` gets the
// name of the first entry that stayed, when it is still empty.
bool removePathRecursively(const QString &path, QString *failedName);
// Entry by entry, giving the owner write access to real files and folders first; links are removed themselves,
// never followed, and their targets keep their mode.
bool forceRemovePath(const QString &path, QString *failedName);
// Removes pose_check.json from every real sub-folder that lies inside `root` also by canonical path.
void invalidatePoseChecks(const QString &root);
// A recursive delete is allowed only for an existing entry, not a link, that is a direct child of `root` both as
// written and canonically. Checked again right before each delete.
bool isDeletableDataSetEntry(const QString &root, const QString &path);

// The reset of the data set: the refusal, or the entries to delete.
struct WorkspaceResetPlan {
    bool refused = false;       // home, Documents, a file-system root, a link or a missing folder
    QStringList entries;        // absolute paths, folders first, by name
    int poseFolderCount = 0;
};
WorkspaceResetPlan planWorkspaceReset(const QString &root, const QString &home, const QString &documents);

// pose_check.json of a pose folder: false (out untouched) when missing, too large, not JSON or not an object.
bool readPoseCheckFile(const QString &poseDir, trivance::PoseCheckReport *out);
bool readPoseCheckText(const QByteArray &bytes, const QString &poseDir, trivance::PoseCheckReport *out);

// Folder names of the group's cameras, index -> name. A key or name of dots only, or with a leading dot, would name
// the pose folder itself, its parent or a hidden folder: it becomes "camera_<index>". Two cameras whose texts give
// the same name would be merged by the library: the later one in list order gets "_<index>", as often as it takes to
// reach a name no earlier camera has.
std::map<int, QString> cameraFolderNames(const std::vector<CalibrationCameraEntry> &cameras);

// Cameras of a report that count as usable: detected and usable frames, and (when `folders` is not empty) one of
// the group's folders.
int usableCameraCount(const trivance::PoseCheckReport &report, const std::set<std::string> &folders);

// The parameter text the library gets: the stored text with "debug_dir" removed and "debug_level" 0, so that a
// typed key never makes the library write images elsewhere. Not a JSON object: passed on unchanged (the library
// reports it).
std::string libraryParamsText(const QString &paramsText);
// Whether the text sets either debug key (the settings dialog says they are ignored).
bool paramsSetDebugKeys(const QString &paramsText);

// What follows a pose check that is current.
enum class PoseCheckFollowUp { DeleteWithoutBoard, AskSingleCamera, QuietCoverage, Nothing };
PoseCheckFollowUp poseCheckFollowUp(bool afterCapture, bool ok, int usable);

// The capture of one pose: each camera's cloud written through `writer` (0 on success); a failure or an exception
// fails that camera only.
using PcdWriter = std::function<int(const std::string &path, const tarNel::ColorCloud &cloud)>;
PcdWriter binaryPcdWriter();
struct CaptureOutcome {
    QString poseDir;
    int saved = 0;
    QStringList failed; // "#<index>"
};
CaptureOutcome writeCapture(const QString &poseDir, const std::map<int, tarNel::ColorCloudPtr> &clouds,
                            const std::map<int, QString> &folders, const QString &stamp, const PcdWriter &writer);

// The files read here are capped like the library caps its own.
constexpr qint64 kMaxPoseCheckBytes = 16 * 1024 * 1024;
constexpr qint64 kMaxParamsFileBytes = 1024 * 1024;

} // namespace rq6ui
