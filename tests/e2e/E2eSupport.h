#pragma once
// Shared by the whole-program tests: where the programs are, children that are always ended, an environment that
// keeps settings and logs inside the test's folder, and the fake center's address line.
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QTemporaryDir>

namespace e2e {

// QProcess needs an application object for its child bookkeeping.
void ensureApplication();
QString binDir();
QString velmora();
QString fakeCenter();

// A child that is always ended, even when an assertion leaves the test early.
struct Child {
    QProcess process;
    ~Child();
};

// Settings, logs and the keyring stay inside the test's own folder; no override or self-check variable leaks in.
QProcessEnvironment isolatedEnvironment(const QTemporaryDir &home);

// An Xvfb of the test's own, for a program whose own process the test needs (xvfb-run stands between otherwise);
// its display number comes from -displayfd. With `windowManager`, openbox frames and focuses the windows on it as
// on a desktop.
class Display {
public:
    // False when Xvfb (or the window manager asked for) is not there or did not start.
    bool start(const QString &size = QStringLiteral("1920x1080x24"), bool windowManager = false);
    QString name;

private:
    Child server;
    Child manager;
};

// The center address that the fake center prints on its first line; empty when it did not start.
QString waitForCenterAddress(QProcess &center);

// Reads the child's output into `seen` until `pattern` matches all of it so far (or the child ends, or 60 s pass).
QRegularExpressionMatch waitForOutput(QProcess &child, QByteArray &seen, const QRegularExpression &pattern);

} // namespace e2e
