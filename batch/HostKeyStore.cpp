#include "batch/HostKeyStore.h"
#include "batch/BatchText.h"

#include "batch/EmbeddedSshTools.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <map>
#include <mutex>

namespace rq6batch {
namespace {

using Entries = std::map<QString, QString>; // "host port" -> fingerprint

std::mutex &processLock() {
    static std::mutex m;
    return m;
}

QString entryKey(const QString &host, quint16 port) { return host + QLatin1Char(' ') + QString::number(port); }

Entries readEntries(const QString &path) {
    Entries entries;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return entries;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(' ');
        if (fields.size() != 3) continue;
        entries[QString::fromUtf8(fields[0]) + QLatin1Char(' ') + QString::fromUtf8(fields[1])] =
            QString::fromUtf8(fields[2]);
    }
    return entries;
}

} // namespace

HostKeyStore::HostKeyStore(QString path) : filePath(std::move(path)) {}

QString HostKeyStore::defaultPath() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    return base.isEmpty() ? QString() : base + QStringLiteral("/RQ6/ssh-host-keys");
}

QString HostKeyStore::lookup(const QString &host, quint16 port) const {
    std::lock_guard lock(processLock());
    const Entries entries = readEntries(filePath);
    const auto it = entries.find(entryKey(host, port));
    return it == entries.end() ? QString() : it->second;
}

bool HostKeyStore::pin(const QString &host, quint16 port, const QString &fingerprint, QString *error) {
    const auto fail = [error](const QString &text) {
        if (error) *error = text;
        return false;
    };
    if (filePath.isEmpty()) return fail(batchText("没有可写的主机密钥存储位置"));
    QString folderError;
    if (!makePrivateFolder(QFileInfo(filePath).absolutePath(), folderError)) return fail(folderError);
    std::lock_guard lock(processLock());
    QLockFile fileLock(filePath + QStringLiteral(".lock"));
    if (!fileLock.tryLock(10000)) return fail(batchText("无法锁定主机密钥存储 %1").arg(filePath));
    Entries entries = readEntries(filePath);
    const QString key = entryKey(host, port);
    if (entries.count(key)) return fail(batchText("该主机已记录其他密钥"));
    entries[key] = fingerprint;
    QByteArray text;
    for (const auto &[k, v] : entries) text += k.toUtf8() + ' ' + v.toUtf8() + '\n';
    QSaveFile save(filePath);
    save.setDirectWriteFallback(false);
    if (!save.open(QIODevice::WriteOnly) || !save.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        save.write(text) != text.size() || !save.commit()) {
        const QString reason = save.errorString();
        save.cancelWriting();
        return fail(reason);
    }
    return true;
}

} // namespace rq6batch
