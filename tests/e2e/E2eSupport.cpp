#include "E2eSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>

namespace e2e {

void ensureApplication() {
    if (QCoreApplication::instance()) return; // a test that shows windows made its own
    static int argc = 1;
    static char name[] = "e2e-velmora-test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

QString binDir() {
    ensureApplication();
    const QString dir = qEnvironmentVariable("RQ6_BIN_DIR");
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : dir;
}

QString velmora() { return binDir() + QStringLiteral("/Velmora"); }
QString fakeCenter() { return binDir() + QStringLiteral("/fake-center"); }

Child::~Child() {
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(10000);
    }
}

QProcessEnvironment isolatedEnvironment(const QTemporaryDir &home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.remove(QStringLiteral("RQ6_CENTER_HOST_OVERRIDE"));
    env.remove(QStringLiteral("RQ6_CENTER_PORT_OVERRIDE"));
    for (const QString &key : env.keys())
        if (key.startsWith(QStringLiteral("RQ6_E2E_"))) env.remove(key);
    return env;
}

QString waitForCenterAddress(QProcess &center) {
    QDeadlineTimer deadline(60000);
    QByteArray seen;
    if (!center.waitForStarted(30000)) return QString();
    while (!deadline.hasExpired() && center.state() == QProcess::Running) {
        center.waitForReadyRead(200);
        seen += center.readAllStandardOutput();
        const auto match = QRegularExpression(QStringLiteral("CenterService on (\\S+):(\\d+)")).match(QString::fromUtf8(seen));
        if (match.hasMatch()) return match.captured(1) + QLatin1Char(':') + match.captured(2);
    }
    return QString();
}

QRegularExpressionMatch waitForOutput(QProcess &child, QByteArray &seen, const QRegularExpression &pattern) {
    QDeadlineTimer deadline(60000);
    for (;;) {
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(seen));
        if (match.hasMatch() || deadline.hasExpired() || child.state() != QProcess::Running) return match;
        child.waitForReadyRead(200);
        seen += child.readAllStandardOutput();
    }
}

} // namespace e2e
