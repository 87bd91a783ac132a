#pragma once

// The settings stores of the programs ("RQ6 Viewer", "RQ6 AlgPlatform", the hand-eye tool's) in a format of our own
// that reads and writes Qt's INI text, so the files stay what they were, but puts them on disk through the one checked
// writer: Qt's own INI writer loses the end of the store when the last write of a full disk fails and still reports
// success. Every QSettings of the programs uses it: the default format for QSettings() is set when the application
// starts, and stores named by organisation and application come from settingsStore().
//
// A write that fails leaves the store on disk as it was; keepSetting()/keepSettings() also put the values in memory
// back, so the program never acts on a setting it could not keep.

#include "app/SavedFiles.h"

#include <QSettings>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <optional>

class QObject;

namespace rq6ui {

QSettings::Format checkedSettingsFormat();
// Makes checkedSettingsFormat() the format of QSettings(). Done at application start; safe to call again.
void useCheckedSettingsFormat();

// The store of `organization`/`application` in the checked format.
QSettings settingsStore(const QString &organization, const QString &application);

// Sets `key` and writes the store. True only when the value is on disk; otherwise the store holds what it held
// before, on disk and in memory, and `failure` says why.
bool keepSetting(QSettings &store, const QString &key, const QVariant &value, SaveFailure *failure = nullptr);
// The same for a change of several keys, kept all together or not at all.
bool keepSettings(QSettings &store, const std::function<void(QSettings &)> &change, SaveFailure *failure = nullptr);

// "[WARN] <setting> could not be kept (<reason>)…" in the user's language, for the operation log; `settingName` is
// the setting's Chinese source name ("语言选择").
QString settingNotKeptLine(const char *settingName, const SaveFailure &failure);

// A store found empty or unreadable when the program starts is moved aside (a dated copy beside it, never replaced
// silently) so that the program starts from its defaults; the caller tells the user. Call before the store is read.
// A store that is a link (of this user or root) is set aside the same way: the copy lies beside the file the link
// names, the link stays, and the next save lands through it.
//
// A store that no longer reads when a save finds it (cut while the program runs) is set aside by that save, which
// then writes the settings the program holds; so no store is ever refused for good for bytes it cannot read.
struct SetAsideStore {
    QString path;   // the store
    QString keptAs; // where its damaged bytes are now
    bool settingsKept = false; // found at a save: the settings the program held were written in its place
};
std::optional<SetAsideStore> setAsideDamagedStore(const QString &path);
// The stores set aside so far in this run, handed over once (to the window that tells the user).
QList<SetAsideStore> takeSetAsideStores();
// From now on each store set aside goes to `tell`, queued to `context`'s thread, instead of waiting for
// takeSetAsideStores(); once `context` is gone they wait again.
void tellSetAsideStores(QObject *context, std::function<void(const SetAsideStore &)> tell);
// "[WARN] …" for a set-aside store, in the user's language; the permission store says that the passwords are the
// shipped ones again.
QString setAsideStoreLine(const SetAsideStore &store, bool permissionStore);

// The store of `organization`/`application` holds secrets: it, and every temporary of it, is written owner-only
// (0600) whatever the umask. Called at start, before anything reads the store: a store, or a copy of it, that an
// earlier build left with wider rights is closed at once (closePrivateStore).
void keepStorePrivate(const QString &organization, const QString &application);
// Makes the store at `path` and every copy of it beside it (its dated damaged copies, leftover temporaries), and
// beside the file it names when it is a link, owner-only.
void closePrivateStore(const QString &path);

// Older versions read and wrote the stores through copies in a folder "rq6-settings-XXXXXX" under /dev/shm (or the
// runtime or temporary folder), and a save killed there left the folder with copies of the stores. Removes such
// folders of this user that hold copies older than a minute (a live save removes its copies at once); an empty one
// may belong to a live older program and stays. `bases` defaults to the places the older versions used.
void removeAbandonedScratchFolders(QStringList bases = {});

// The file of a store of `organization`/`application` (user scope, checked format).
QString settingsStorePath(const QString &organization, const QString &application);

} // namespace rq6ui
