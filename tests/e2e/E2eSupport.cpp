/*
 * Helpers for tests that run the real programs as child processes: finding the binaries, preparing
 * their environment, giving them a display and reading what they print. The waits block on the
 * child's output in slices of 200 ms and stop early when the child ends, so a crash does not cost
 * the whole time limit. Output is collected across reads, because a line can arrive in pieces.
 */
#include "E2eSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QStandardPaths>

namespace e2e {

void ensureApplication() {
    if (QCoreApplication::instance()) return; // a test that shows windows made its own
    // QCoreApplication keeps references to argc and argv, so they must live as long as the
    // application; hence all are static.
    static int argc = 1;
    static char name[] = "e2e-velmora-test";
    static char *argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

QString binDir() {
    ensureApplication();
    const QString dir = qEnvironmentVariable("RQ6_BIN_DIR");
    // The fallback is relative to the test executable's folder, which Qt can tell only once an
    // application object exists.
    return dir.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../bin") : dir;
}

QString velmora() { return binDir() + QStringLiteral("/Velmora"); }
QString fakeCenter() { return binDir() + QStringLiteral("/fake-center"); }

Child::~Child() {
    if (process.state() != QProcess::NotRunning) {
        // Waiting after the kill lets the process be reaped before its QProcess is destroyed.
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
    // keys() returns a separate list, so removing entries does not disturb the loop.
    for (const QString &key : env.keys())
        if (key.startsWith(QStringLiteral("RQ6_E2E_"))) env.remove(key);
    return env;
}

bool Display::start(const QString &size, bool windowManager) {
    const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (xvfb.isEmpty() || (windowManager && openbox.isEmpty())) return false;
    server.process.start(xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                QStringLiteral("0"), size, QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    if (!server.process.waitForStarted(20000)) return false;
    QByteArray out;
    QDeadlineTimer deadline(20000);
    // Xvfb writes its display number and a newline to descriptor 1, its standard output: "99\n"
    // becomes the name ":99". If it ends or stays silent for 20 s, the conversion below fails and
    // start returns false.
    while (!deadline.hasExpired() && !out.contains('\n') && server.process.state() == QProcess::Running) {
        server.process.waitForReadyRead(200);
        out += server.process.readAllStandardOutput();
    }
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (!ok) return false;
    name = QStringLiteral(":%1").arg(number);
    if (!windowManager) return true;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), name);
    manager.process.setProcessEnvironment(env);
    // Nobody reads the window manager's output, so it is discarded instead of piling up in the
    // pipes.
    manager.process.setStandardOutputFile(QProcess::nullDevice());
    manager.process.setStandardErrorFile(QProcess::nullDevice());
    manager.process.start(openbox, QStringList());
    return manager.process.waitForStarted(20000);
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
        // The pattern is tried before the deadline and the child's state, so text already in the
        // buffer counts even after the child has ended. A caller that keeps its buffer can
        // therefore match earlier output at once. On giving up, the returned match is empty.
        const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(seen));
        if (match.hasMatch() || deadline.hasExpired() || child.state() != QProcess::Running) return match;
        child.waitForReadyRead(200);
        seen += child.readAllStandardOutput();
    }
}

} // namespace e2e
