/*
 * Picks a folder the program can really write to and makes it the current one. enterDataFolder
 * asks chooseDataFolder, which tests the current folder by creating and removing a file and turns
 * to the per-user folder only when that test fails. Relative paths resolve against the current
 * folder, so the switch has to come before files are opened by relative name.
 */
#include "app/DataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace rq6ui {

bool isWritableFolder(const QString &folder) {
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) return false;
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".rq6-write-test-XXXXXX")));
    // Removed when the probe goes: a folder where a file can be made but not removed is not usable either.
    if (!probe.open() || probe.write("ok", 2) != 2 || !probe.flush()) return false;
    probe.close();
    return QFile::remove(probe.fileName());
}

QString chooseDataFolder(const QString &workingFolder) {
    if (isWritableFolder(workingFolder)) return workingFolder;
    const QString perUser = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (perUser.isEmpty()) return workingFolder;
    if (!QFileInfo(perUser).isDir()) {
        if (!QDir().mkpath(perUser)) return workingFolder;
        // Only a folder made here is narrowed to its owner; an existing one keeps its permissions.
        QFile::setPermissions(perUser, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return isWritableFolder(perUser) ? perUser : workingFolder;
}

QString enterDataFolder() {
    const QString folder = chooseDataFolder(QDir::currentPath());
    if (folder != QDir::currentPath()) QDir::setCurrent(folder);
    return QDir::currentPath();
}

} // namespace rq6ui
