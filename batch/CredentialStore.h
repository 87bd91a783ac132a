#pragma once

#include <QString>

#include <functional>

class QObject;

namespace rq6batch {

// The remembered root password of the SSH upgrade, kept by the system keyring (Secret Service) and nowhere else:
// where no keyring service runs, nothing is remembered.
namespace CredentialStore {

QString serviceName(); // "RQ6.BatchUpgrade.SSH.root"

// Reads without blocking; `done` runs on the context's thread with the password (empty when none is stored) and an
// error text (empty when nothing is stored or all went well).
void readRememberedSshPassword(QObject *context, std::function<void(QString password, QString error)> done);
// Stores the password; `done` runs on the context's thread.
void rememberSshPassword(const QString &password, QObject *context, std::function<void(bool ok, QString error)> done);

} // namespace CredentialStore

// The device root password used when none is typed or remembered: the setting "batchUpgrade/sshDefaultPassword",
// whose default is the devices' factory password. The program reads the setting and never writes it.
QString defaultSshPassword();

} // namespace rq6batch
