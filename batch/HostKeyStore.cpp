#include "batch/HostKeyStore.h"
#include "app/SavedFiles.h"
#include "batch/BatchText.h"

#include "batch/EmbeddedSshTools.h"
#include "outside/HostAddress.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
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
    QLockFile fileLock(filePath + QStringLiteral(".lock"));
    if (!fileLock.tryLock(10000)) return fail(batchText("无法锁定主机密钥存储 %1").arg(filePath));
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
