#include "batch/HostKeyStore.h"
#include "app/SavedFiles.h"
#include "batch/BatchText.h"

#include "batch/EmbeddedSshTools.h"
#include "outside/HostAddress.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace rq6batch {
namespace {

using Entries = std::map<QString, QString>; // "host port" -> fingerprint

std::mutex &processLock() {
    static std::mutex m;
    return m;
}

// The key of a host: its one normalised form (so "FE80::0:1" and "fe80::1" are one host, "Center" and "center" one
// name) and the port; empty for a text that is no host. A key never holds a blank or a line break, so no host
// text can add a line of its own to the file.
QString entryKey(const QString &host, quint16 port) {
    const auto parsed = rq6outside::parseHost(host.toStdString());
    if (!parsed || port == 0) return {};
    return QString::fromStdString(parsed->text) + QLatin1Char(' ') + QString::number(port);
}

bool isFingerprint(const QString &text) {
    static const QRegularExpression form(QStringLiteral("\\ASHA256:[A-Za-z0-9+/]+={0,2}\\z"));
    return form.match(text).hasMatch();
}

// Lines that are not "host port fingerprint" in the stored forms are passed over, never read as a pin.
Entries readEntries(const QString &path) {
    Entries entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 3) continue;
        bool numeric = false;
        const uint port = fields[1].toUInt(&numeric, 10);
        const QString key = numeric && port <= 65535 ? entryKey(QString::fromUtf8(fields[0]), quint16(port)) : QString();
        const QString fingerprint = QString::fromUtf8(fields[2]);
        if (key.isEmpty() || !isFingerprint(fingerprint)) continue;
        entries.emplace(key, fingerprint); // the first line of a host stands
    }
    return entries;
}

// The store's own folder, locked against the other processes that pin: a lock file beside the store would need room
// that a full disk does not have, and would be blamed for what the disk did; locking the folder takes nothing from the
// disk, and nothing else locks it. Another process holds it only while it rewrites the store.
class FolderLock {
public:
    explicit FolderLock(const QString &folder)
        : fd(::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd < 0) return;
        for (int tries = 0; tries < 200; ++tries) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~FolderLock() {
        if (fd >= 0) ::close(fd);
    }
    FolderLock(const FolderLock &) = delete;
    FolderLock &operator=(const FolderLock &) = delete;
    bool held() const { return locked; }

private:
    int fd;
    bool locked = false;
};

} // namespace

HostKeyStore::HostKeyStore(QString path) : filePath(std::move(path)) {}

QString HostKeyStore::defaultPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/RQ6/ssh-host-keys");
}

QString HostKeyStore::lookup(const QString &host, quint16 port) const {
    std::lock_guard lock(processLock());
    const QString key = entryKey(host, port);
    if (key.isEmpty()) return {};
    const Entries entries = readEntries(filePath);
    const auto it = entries.find(key);
    return it == entries.end() ? QString() : it->second;
}

bool HostKeyStore::pin(const QString &host, quint16 port, const QString &fingerprint, QString *error) {
    const auto fail = [error](const QString &text) {
        if (error) *error = text;
        return false;
    };
    if (filePath.isEmpty()) return fail(batchText("没有可写的主机密钥存储位置"));
    const QString key = entryKey(host, port);
    if (key.isEmpty()) return fail(batchText("SSH 主机地址无效：%1").arg(host));
    if (!isFingerprint(fingerprint)) return fail(batchText("SSH 主机密钥指纹无效"));
    QString folderError;
    if (!makePrivateFolder(QFileInfo(filePath).absolutePath(), folderError)) return fail(folderError);
    std::lock_guard lock(processLock());
    FolderLock folderLock(QFileInfo(filePath).absolutePath());
    if (!folderLock.held()) return fail(batchText("无法锁定主机密钥存储 %1").arg(filePath));
    Entries entries = readEntries(filePath);
    if (entries.count(key)) return fail(batchText("该主机已记录其他密钥"));
    entries[key] = fingerprint;
    QByteArray text;
    for (const auto &[k, v] : entries) text += k.toUtf8() + ' ' + v.toUtf8() + '\n';
    rq6ui::SaveFailure failure;
    if (!rq6ui::saveFileWhole(filePath, text, &failure, 0600)) return fail(rq6ui::failedFileText(filePath, failure));
    return true;
}

} // namespace rq6batch
