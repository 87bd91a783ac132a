#pragma once

#include <QString>

namespace rq6batch {

// The SSH host keys this client has pinned, one SHA-256 fingerprint per host and port. The file is owner-only and
// rewritten whole under one lock, so that runs in several threads and processes never lose each other's entries.
class HostKeyStore {
public:
    explicit HostKeyStore(QString path);

    // "RQ6/ssh-host-keys" under the per-user application data folder.
    static QString defaultPath();

    const QString &path() const { return filePath; }
    // The pinned fingerprint, or empty when the host has none. Hosts are compared in their normalised form; a text
    // that is no host (blanks, control characters, a NUL) has none.
    QString lookup(const QString &host, quint16 port) const;
    // Pins a fingerprint ("SHA256:" and base64) for a host that has none. A host that has one keeps it, and a text
    // that is no host or no fingerprint is refused: false, and nothing is written.
    bool pin(const QString &host, quint16 port, const QString &fingerprint, QString *error = nullptr);

private:
    QString filePath;
};

} // namespace rq6batch
