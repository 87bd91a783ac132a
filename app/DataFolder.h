#pragma once

// The folder the program writes its own files into. Logs (logs/), the hand-eye check cloud (hand_eye.pcd), the
// hand-eye records (logs/LYNX/) and the calibration data (TrivanceData/) are written relative to the working
// folder, which is the program's folder when it is started from there (as scripts/run.sh does). A program folder
// that the user cannot write (an installation owned by root) would make every one of those writes fail, so the
// program then works in the per-user data folder instead.

#include <QString>

namespace rq6ui {

// True when a file can be created and removed in the existing folder `folder`; nothing is created on the way.
bool isWritableFolder(const QString &folder);

// `workingFolder` when it is writable; otherwise the per-user data folder (QStandardPaths::AppLocalDataLocation,
// created owner-only when missing) when that one is; otherwise `workingFolder` still, and the writers report their
// own failures.
QString chooseDataFolder(const QString &workingFolder);

// Makes chooseDataFolder(the current folder) the current folder and returns it. Call after the application's
// organisation and name are set and before anything writes a file.
QString enterDataFolder();

} // namespace rq6ui
