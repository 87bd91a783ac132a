#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>

class QTemporaryFile;

namespace rq6batch {

// The PuTTY programs written out of the executable's resources, once per process.
struct EmbeddedSshTools {
    QString plinkPath; // both empty on failure
    QString pscpPath;
    QString puttyDir;  // a private folder for PuTTY's own files (PUTTYDIR), so the user's ~/.putty is never used
    QString error;     // empty on success
};

// The process-wide record, made on the first call.
const EmbeddedSshTools &embeddedSshTools();
// True when both programs are on disk; otherwise the record's error.
bool ensureEmbeddedSshTools(QString &error);

// Writes the programs into the first usable folder of `folders` (each is the final folder, not a base).
EmbeddedSshTools extractEmbeddedSshTools(const QStringList &folders);
// "RQ6/putty-ssh" under the per-user application data folder, then a private per-user folder under the
// temporary folder. A folder shared with other users is never among them.
QStringList defaultSshToolFolders();
// Creates the folder (with parents) and makes sure it is a real directory of ours, readable by us alone.
bool makePrivateFolder(const QString &folder, QString &error);

// Writes one program (owner-only, executable), or accepts a matching regular file already there. A link in its
// place is replaced, never followed.
bool writeVerifiedFile(const QByteArray &bytes, const QString &path, QString &error);

// The folder of the short-lived password files: the runtime folder (kept in memory), else the application's data
// folder. Empty when neither exists.
QString sshPasswordFolder();
// "<folder>/credential-XXXXXX.tmp".
QString sshPasswordFileTemplate(const QString &folder);
// Opens the (unopened, auto-removing) file exclusively, owner-only, and writes the password and a line feed.
bool writeSshPasswordFile(QTemporaryFile &file, const QString &password, QString &error);
// Overwrites the content with zeros and closes the file, which then removes itself.
void wipeTemporaryFile(QTemporaryFile &file);
// Makes the password files in `folder` (a running batch tool's, a crashed one's) owner-only, and the folder ours alone;
// done at every start where the session names its runtime folder, and when the batch tool first runs.
void closePasswordFiles(const QString &folder);
// Zero-fills and deletes password files a crashed process left behind: those older than maxAge.
int wipeStalePasswordFiles(const QString &folder, std::chrono::seconds maxAge);

// Overwrites a string's characters with zeros, then empties it. Only the buffer this string owns is reached.
void wipeSecret(QString &secret);
void wipeSecret(QByteArray &secret);

} // namespace rq6batch
