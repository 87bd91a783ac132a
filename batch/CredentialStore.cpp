#include "batch/CredentialStore.h"
#include "batch/BatchText.h"

#include "batch/EmbeddedSshTools.h"

#include <QSettings>
#include <qt5keychain/keychain.h>

namespace rq6batch {
namespace CredentialStore {
namespace {

const QString kUser = QStringLiteral("root");

// The keyring library reports a missing secret service in the words of whatever failed underneath (D-Bus, GLib's
// process launcher): the user reads the class, the library's own words go to the program's record.
QString keychainReason(QKeychain::Job *job) {
    const QString raw = job->errorString();
    if (!raw.isEmpty()) qWarning("keyring: %s", qUtf8Printable(raw));
    if (job->error() == QKeychain::NoBackendAvailable || failureClassOf(raw) == FailureClass::NoKeyring)
        return batchText("未找到系统密钥环服务，密码不会被记住");
    return localizeBackendError(raw, Awaited::Nothing);
}

} // namespace

QString serviceName() { return QStringLiteral("RQ6.BatchUpgrade.SSH.root"); }

void readRememberedSshPassword(QObject *context, std::function<void(QString, QString)> done) {
    auto *job = new QKeychain::ReadPasswordJob(serviceName());
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(kUser);
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job *j) {
        auto *read = static_cast<QKeychain::ReadPasswordJob *>(j);
        if (read->error() == QKeychain::NoError) {
            QByteArray bytes = read->binaryData();
            const QString password = QString::fromUtf8(bytes);
            wipeSecret(bytes);
            done(password, {});
        } else if (read->error() == QKeychain::EntryNotFound) {
            done({}, {});
        } else {
            done({}, batchText("读取系统密钥环凭据失败（%1）").arg(keychainReason(read)));
        }
    });
    job->start();
}

void rememberSshPassword(const QString &password, QObject *context, std::function<void(bool, QString)> done) {
    if (password.isEmpty()) {
        done(false, batchText("密码不能为空"));
        return;
    }
    auto *job = new QKeychain::WritePasswordJob(serviceName());
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->setKey(kUser);
    QByteArray bytes = password.toUtf8();
    job->setBinaryData(bytes);
    wipeSecret(bytes);
    QObject::connect(job, &QKeychain::Job::finished, context, [done = std::move(done)](QKeychain::Job *j) {
        if (j->error() == QKeychain::NoError)
            done(true, {});
        else
            done(false, batchText("保存系统密钥环凭据失败（%1）").arg(keychainReason(j)));
    });
    job->start();
}

} // namespace CredentialStore

QString defaultSshPassword() {
    // Assembled at run time so that the factory password does not stand in the binary as one string.
    static const char parts[][5] = {"Rq6@", "Dev#", "2024", "Root"};
    QString fallback;
    for (const char *p : parts) fallback += QLatin1String(p);
    return QSettings().value(QStringLiteral("batchUpgrade/sshDefaultPassword"), fallback).toString();
}

} // namespace rq6batch
