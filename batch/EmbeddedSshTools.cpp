/*
 * Unpacks two SSH programs from the executable's resources into a private folder, and looks after
 * the short-lived files that carry passwords. Extraction goes through the candidate folders in
 * order: a folder has to pass makePrivateFolder, then both programs go through writeVerifiedFile,
 * and the first folder where every step works fills the record that embeddedSshTools keeps for the
 * process. Password files follow a path of their own: writeSshPasswordFile fills one,
 * wipeTemporaryFile zeroes it, and wipeStalePasswordFiles sweeps up old ones. closePasswordFiles
 * also runs at application start, before any of these calls is needed.
 */
#include "batch/EmbeddedSshTools.h"
#include "app/SavedFiles.h"
#include "batch/BatchText.h"
#include "outside/FileWrite.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <mutex>

#include <sys/stat.h>
#include <unistd.h>

// The resource library is linked statically; this pulls it into whatever links the batch tool.
static void initSshToolResources() { Q_INIT_RESOURCE(rq6sshtools); }

namespace rq6batch {
namespace {

// Bytes per read in fileMatches, so that checking a program does not load the whole file a second
// time.
constexpr qint64 kPiece = 1048576;

QString hexPrefix(const QByteArray &bytes) {
    // 16 hex digits are the first 64 bits of the hash. They go into the file name, so programs
    // with different contents get different paths instead of replacing each other.
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}

bool fileMatches(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    // The size is compared first because it is cheap: a file of another length is refused without
    // hashing it.
    if (!file.open(QIODevice::ReadOnly) || file.size() != bytes.size()) return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    while (!file.atEnd()) {
        const QByteArray piece = file.read(kPiece);
        // An empty piece before the end is either a read error, which is no match, or a file that
        // became shorter, which the hash comparison below turns down.
        if (piece.isEmpty()) {
            if (file.error() != QFileDevice::NoError) return false;
            break;
        }
        hash.addData(piece);
    }
    return hash.result() == QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// lstat: the entry itself, never what a link points to.
bool entryStat(const QString &path, struct stat &st) {
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
}

} // namespace

bool makePrivateFolder(const QString &folder, QString &error) {
    rq6ui::SaveFailure failure;
    if (!rq6ui::makeFolders(folder, &failure, 0700)) {
        error = batchText("无法创建 %1").arg(rq6ui::failedFileText(folder, failure));
        return false;
    }
    // The text is set ahead of the checks so that both early returns carry it; only the success
    // path clears it again.
    error = batchText("无法创建 %1").arg(QDir::toNativeSeparators(folder));
    struct stat st {};
    // These checks also cover a folder that already existed: a link fails S_ISDIR because
    // entryStat does not follow it, and a folder of another user fails the owner test.
    if (!entryStat(folder, st) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    // Only a folder open to others is changed: 0755 & 077 is 055, so it becomes 0700, while 0700 &
    // 077 is 0 and is left alone.
    if ((st.st_mode & 077) != 0 && ::chmod(QFile::encodeName(folder).constData(), 0700) != 0) return false;
    error.clear();
    return true;
}

bool writeVerifiedFile(const QByteArray &bytes, const QString &path, QString &error) {
    struct stat st {};
    // Clears the way first: a link, or a regular file with other bytes, is removed before the path
    // is looked at again.
    if (entryStat(path, st) && (!S_ISREG(st.st_mode) || !fileMatches(path, bytes))) QFile::remove(path);
    // A regular file found now either matches and is reused, or could not be removed or has just
    // reappeared with other bytes, which is reported as a failure.
    if (entryStat(path, st) && S_ISREG(st.st_mode)) {
        if (fileMatches(path, bytes)) {
            if ((st.st_mode & 0777) != 0700) ::chmod(QFile::encodeName(path).constData(), 0700);
            return true;
        }
        QFile::remove(path);
        error = batchText("文件落盘校验失败");
        return false;
    }
    // The temporary file and its rename replace whatever stands at the path instead of writing through it.
    rq6ui::SaveFailure failure;
    if (!rq6ui::saveFileWhole(path, bytes, &failure, 0700)) {
        error = rq6ui::failedFileText(path, failure);
        return false;
    }
    // The file is read back after saving, so a path is only reported as good when its contents
    // equal the resource.
    if (!fileMatches(path, bytes)) {
        QFile::remove(path);
        error = batchText("文件落盘校验失败");
        return false;
    }
    return true;
}

QStringList defaultSshToolFolders() {
    QStringList folders;
    const QString appData = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (!appData.isEmpty()) folders << appData + QStringLiteral("/RQ6/putty-ssh");
    const QString temp = QDir::tempPath();
    // The user id keeps users of one shared temporary folder apart: id 1000 gets
    // "rq6-putty-ssh-1000". If someone else already owns that name, makePrivateFolder refuses it.
    if (!temp.isEmpty()) folders << temp + QStringLiteral("/rq6-putty-ssh-%1").arg(::geteuid());
    return folders;
}

EmbeddedSshTools extractEmbeddedSshTools(const QStringList &folders) {
    initSshToolResources();
    EmbeddedSshTools tools;
    QFile plinkResource(QStringLiteral(":/rq6/ssh/plink"));
    QFile pscpResource(QStringLiteral(":/rq6/ssh/pscp"));
    if (!plinkResource.exists() || !pscpResource.exists()) {
        tools.error = batchText("主程序缺少内嵌 SSH 资源");
        return tools;
    }
    // A resource that cannot be opened leaves its array empty, so the one emptiness test below
    // covers failed opens and failed reads alike.
    QByteArray plink, pscp;
    if (plinkResource.open(QIODevice::ReadOnly)) plink = plinkResource.readAll();
    if (pscpResource.open(QIODevice::ReadOnly)) pscp = pscpResource.readAll();
    if (plink.isEmpty() || pscp.isEmpty()) {
        tools.error = batchText("无法读取内嵌 SSH 资源");
        return tools;
    }
    QString lastError;
    for (const QString &folder : folders) {
        if (folder.isEmpty()) continue;
        QString error;
        if (!makePrivateFolder(folder, error)) {
            lastError = error;
            continue;
        }
        const QString plinkPath = folder + QStringLiteral("/plink-") + hexPrefix(plink);
        const QString pscpPath = folder + QStringLiteral("/pscp-") + hexPrefix(pscp);
        if (!writeVerifiedFile(plink, plinkPath, error)) {
            lastError = batchText("无法释放 plink：%1").arg(error);
            continue;
        }
        if (!writeVerifiedFile(pscp, pscpPath, error)) {
            lastError = batchText("无法释放 pscp：%1").arg(error);
            continue;
        }
        const QString puttyDir = folder + QStringLiteral("/putty-home");
        if (!makePrivateFolder(puttyDir, error)) {
            lastError = error;
            continue;
        }
        // The paths are filled in only after both programs and the PuTTY folder are ready. A
        // folder that fails halfway leaves them empty, and ensureEmbeddedSshTools relies on that
        // to tell failure from success.
        tools.plinkPath = QDir::toNativeSeparators(plinkPath);
        tools.pscpPath = QDir::toNativeSeparators(pscpPath);
        tools.puttyDir = QDir::toNativeSeparators(puttyDir);
        return tools;
    }
    // The caller sees the failure of the last folder tried; the general text is for a list that
    // was empty or held only empty names.
    tools.error = lastError.isEmpty() ? batchText("无法释放内嵌 PuTTY SSH 客户端") : lastError;
    return tools;
}

const EmbeddedSshTools &embeddedSshTools() {
    // The language runs this initialiser once, and threads that arrive meanwhile wait for it. A
    // failed result is kept too, so the folders are not tried again in this process.
    static const EmbeddedSshTools tools = extractEmbeddedSshTools(defaultSshToolFolders());
    return tools;
}

bool ensureEmbeddedSshTools(QString &error) {
    const EmbeddedSshTools &tools = embeddedSshTools();
    if (!tools.plinkPath.isEmpty() && !tools.pscpPath.isEmpty()) return true;
    error = tools.error;
    return false;
}

QString sshPasswordFolder() {
    QString base = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (base.isEmpty()) base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty()) return {};
    return base + QStringLiteral("/RQ6/putty-ssh");
}

QString sshPasswordFileTemplate(const QString &folder) {
    // QTemporaryFile replaces the XXXXXX. The "credential-" start and the ".tmp" end must stay in
    // step with the prefix in closePasswordFiles and the pattern in wipeStalePasswordFiles, or
    // leftover files are no longer found.
    return folder + QStringLiteral("/credential-XXXXXX.tmp");
}

bool writeSshPasswordFile(QTemporaryFile &file, const QString &password, QString &error) {
    // QTemporaryFile creates exclusively and owner-only; the restriction below only repeats it.
    if (!file.open()) {
        error = batchText("无法创建 PuTTY 临时凭据：%1").arg(file.errorString());
        return false;
    }
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QByteArray bytes = password.toUtf8();
    bytes.append('\n');
    // A short write counts as failure, and the flush hands Qt's buffer to the system so that
    // another process opening the file by name can read the whole line.
    const bool ok = file.write(bytes) == bytes.size() && file.flush();
    // Wiped before the result is looked at, so the failure path does not leave this copy behind
    // either.
    wipeSecret(bytes);
    if (!ok) {
        error = batchText("无法写入 PuTTY 临时凭据：%1").arg(file.errorString());
        return false;
    }
    return true;
}

void wipeTemporaryFile(QTemporaryFile &file) {
    if (file.isOpen()) {
        const qint64 size = file.size();
        // Without going back to the start, the zeros would land after the password instead of over
        // it.
        if (size > 0 && file.seek(0)) {
            file.write(QByteArray(static_cast<int>(size), '\0'));
            // The flush has to precede fsync, which only reaches data that has already left Qt's
            // buffer.
            file.flush();
            ::fsync(file.handle());
        }
        file.close();
    }
    file.remove();
}

void closePasswordFiles(const QString &folder) {
    struct stat st {};
    if (folder.isEmpty() || !entryStat(folder, st) || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
    // Masking drops the rights of others without adding any for the owner: 0755 becomes 0700, 0550
    // becomes 0500.
    if ((st.st_mode & 077) != 0) ::chmod(QFile::encodeName(folder).constData(), st.st_mode & 0700);
    rq6outside::closeToOthers(QFile::encodeName(folder).toStdString(), "credential-");
}

int wipeStalePasswordFiles(const QString &folder, std::chrono::seconds maxAge) {
    int wiped = 0;
    // With a maxAge of 3600 and a current time of 10000 the limit is 6400: a file last changed at
    // 6399 is wiped, one changed at 6400 stays.
    const qint64 limit = QDateTime::currentSecsSinceEpoch() - maxAge.count();
    QDirIterator it(folder, {QStringLiteral("credential-*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st {};
        // The listing also yields links to files. entryStat sees the link itself, so it is skipped
        // and its target is never overwritten.
        if (!entryStat(path, st) || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (st.st_mtime >= limit) continue;
        QFile file(path);
        // ReadWrite keeps the existing contents in place, so the zeros go over the old bytes;
        // opening for writing alone would truncate the file first.
        if (file.open(QIODevice::ReadWrite)) {
            file.write(QByteArray(static_cast<int>(file.size()), '\0'));
            file.close();
        }
        if (QFile::remove(path)) ++wiped;
    }
    return wiped;
}

void wipeSecret(QString &secret) {
    if (!secret.isDetached()) {
        // Another QString shares the characters; writing would only make a copy. Drop our reference.
        secret.clear();
        return;
    }
    secret.fill(QChar(0));
    secret.clear();
}

void wipeSecret(QByteArray &secret) {
    // A shared buffer is only let go: filling it would detach first and zero a fresh copy.
    if (secret.isDetached()) secret.fill('\0');
    secret.clear();
}

namespace {

// Asking Qt for the runtime folder when the session names none makes one and warns; then the batch tool closes the
// files itself when it first runs, before it writes one.
void closePasswordFilesAtStart() {
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")) closePasswordFiles(sshPasswordFolder());
}

} // namespace

// Qt runs the registered function while the QCoreApplication object is being constructed, so no
// caller has to remember it.
Q_COREAPP_STARTUP_FUNCTION(closePasswordFilesAtStart)

} // namespace rq6batch
