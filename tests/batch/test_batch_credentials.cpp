// The remembered SSH password on a private session bus: with an unlocked gnome-keyring it round-trips, without a
// keyring service nothing is remembered; in neither case does a file in the scratch home hold the secret.
// Built twice: RQ6_WITH_KEYRING starts gnome-keyring-daemon on the bus, the other build leaves the bus bare.
#include "batch/CredentialStore.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace rq6batch;

namespace {

// Points at the directory owned by main, which sets it before the tests run; it is valid only
// while main is running.
QTemporaryDir *scratch = nullptr;
// Letters outside ASCII make the round trip depend on correct encoding, and the unusual text keeps
// the file search from matching by chance.
const QString kSecret = QStringLiteral("Keyring-密码-7431");

// Compares raw bytes, so it finds the password where it was written verbatim in the encoding
// passed in. Hidden files and subfolders are included because settings and keyring data live
// there; files that cannot be opened are skipped.
bool scratchHolds(const QByteArray &needle) {
    QDirIterator it(scratch->path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle)) return true;
    }
    return false;
}

// Turns a callback into a blocking call. The callback may run inside start, when quitting a loop
// that has not begun has no effect; testing done before exec avoids waiting out the full 60
// seconds then. After a timeout done stays false.
template <typename Start> void waitFor(bool &done, Start start) {
    QEventLoop loop;
    start([&] {
        done = true;
        loop.quit();
    });
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    if (!done) loop.exec();
}

// Returns false on a timeout too, and error then keeps its former value.
bool remember(const QString &password, QString &error) {
    bool done = false, ok = false;
    QObject context;
    waitFor(done, [&](auto finish) {
        // finish is captured by copy because it is a parameter of the outer lambda and is gone
        // once that returns, whereas the callback may come later. The results are captured by
        // reference, as they outlive the wait.
        CredentialStore::rememberSshPassword(password, &context, [&, finish](bool success, QString e) {
            ok = success;
            error = e;
            finish();
        });
    });
    return ok;
}

// An empty result means nothing stored, a failure or a timeout; error is overwritten once the read
// completes.
QString recall(QString &error) {
    bool done = false;
    QString password;
    QObject context;
    waitFor(done, [&](auto finish) {
        CredentialStore::readRememberedSshPassword(&context, [&, finish](QString p, QString e) {
            password = p;
            error = e;
            finish();
        });
    });
    return password;
}

} // namespace

#ifdef RQ6_WITH_KEYRING
TEST(CredentialStore, RoundTripsThroughTheKeyring) {
    QString error;
    ASSERT_TRUE(remember(kSecret, error)) << error.toStdString();
    EXPECT_EQ(recall(error).toStdString(), kSecret.toStdString());
    EXPECT_TRUE(error.isEmpty());
    // Storing again must replace the first entry. The new password ends with the old one, so the
    // single search at the end of the test covers both.
    ASSERT_TRUE(remember(QStringLiteral("second-") + kSecret, error));
    EXPECT_EQ(recall(error), QStringLiteral("second-") + kSecret);
    EXPECT_FALSE(remember({}, error));
    EXPECT_EQ(error.toStdString(), "密码不能为空");
    EXPECT_FALSE(scratchHolds(kSecret.toUtf8()));
}
#else
TEST(CredentialStore, WithoutAKeyringNothingIsRemembered) {
    QString error;
    EXPECT_FALSE(remember(kSecret, error));
    // Only the beginning is compared, since the remainder depends on what the bus or the keyring
    // library reports.
    EXPECT_TRUE(error.startsWith(QStringLiteral("保存系统密钥环凭据失败"))) << error.toStdString();
    EXPECT_TRUE(recall(error).isEmpty());
    EXPECT_FALSE(scratchHolds(kSecret.toUtf8()));
}
#endif

TEST(CredentialStore, DefaultPasswordIsASettingTheProgramNeverWrites) {
    const QString builtIn = defaultSshPassword();
    // The length is checked without spelling the password out here.
    EXPECT_EQ(builtIn.size(), 16);
    // Reading the default must not store it as a side effect, or a later change of the built-in
    // value would be hidden by the saved copy.
    EXPECT_FALSE(QSettings().contains(QStringLiteral("batchUpgrade/sshDefaultPassword")));
    QSettings().setValue(QStringLiteral("batchUpgrade/sshDefaultPassword"), QStringLiteral("changed-by-admin"));
    EXPECT_EQ(defaultSshPassword(), QStringLiteral("changed-by-admin"));
    // Restores the state the test began with, so that it also passes when repeated in the same
    // process.
    QSettings().remove(QStringLiteral("batchUpgrade/sshDefaultPassword"));
}

// The order matters: the environment is set first because the child processes inherit it, then the
// bus, then the keyring on that bus, and the Qt application last. The directory is declared first
// and therefore removed last, after the process objects are gone.
int main(int argc, char **argv) {
    QTemporaryDir home;
    scratch = &home;
    const QByteArray root = QFile::encodeName(home.path());
    for (const char *sub : {"/runtime", "/data", "/config", "/cache", "/services"}) QDir().mkpath(home.path() + sub);
    // The XDG rules demand that the runtime directory be accessible to its owner alone.
    QFile::setPermissions(home.path() + "/runtime", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", root);
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    qputenv("XDG_CURRENT_DESKTOP", "none");
    qunsetenv("DISPLAY");
    // A bus of our own; its empty service folder means nothing gets started on demand.
    QFile config(home.filePath("bus.conf"));
    config.open(QIODevice::WriteOnly);
    config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
                 "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\"><busconfig><type>session</type>"
                 "<listen>unix:dir=" + root + "</listen><servicedir>" + root + "/services</servicedir>"
                 "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
                 "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>");
    // Flushes the configuration to disk before the daemon is started to read it.
    config.close();
    QProcess bus;
    // Without forking the daemon stays our direct child, so the kill at the end reaches it. Its
    // socket gets a generated name under the scratch directory, which is why the address must be
    // read from its output.
    bus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--config-file=") + config.fileName(),
                                              QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    if (!bus.waitForStarted(10000) || !bus.waitForReadyRead(10000)) {
        fprintf(stderr, "dbus-daemon did not start\n");
        return 1;
    }
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus.readLine().trimmed());
    // Declared in both builds so that the cleanup below compiles either way; it stays null without
    // the keyring.
    std::unique_ptr<QProcess> keyring;
#ifdef RQ6_WITH_KEYRING
    keyring = std::make_unique<QProcess>();
    keyring->start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
    if (!keyring->waitForStarted(10000)) {
        fprintf(stderr, "gnome-keyring-daemon did not start\n");
        return 1;
    }
    // Without an event loop the pipe is only written while we wait for it.
    keyring->write("test-keyring-password");
    keyring->waitForBytesWritten(10000);
    // The daemon reads the unlock password from its standard input up to the end of the stream, so
    // the channel has to be closed after writing.
    keyring->closeWriteChannel();
    // The daemon owns its bus name once it serves; poll for it rather than sleeping a guess.
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QProcess check;
        check.start(QStringLiteral("dbus-send"), {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                                  QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/"),
                                                  QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
                                                  QStringLiteral("string:org.freedesktop.secrets")});
        check.waitForFinished(10000);
        if (check.readAllStandardOutput().contains("boolean true")) break;
        // Gives up after about 30 seconds, so a daemon that never takes the name fails the program
        // instead of hanging it.
        if (waited.elapsed() > 30000) {
            fprintf(stderr, "gnome-keyring-daemon did not serve: %s %s\n", keyring->readAllStandardError().constData(),
                    check.readAllStandardError().constData());
            return 1;
        }
        QThread::msleep(50);
    }
#endif
    QCoreApplication app(argc, argv);
    // These two names choose the settings file, which lands in the scratch configuration folder
    // set above.
    QCoreApplication::setOrganizationName(QStringLiteral("RQ6Test"));
    QCoreApplication::setApplicationName(QStringLiteral("credentials"));
    ::testing::InitGoogleTest(&argc, argv);
    // Kept in a variable so that the daemons are stopped before returning; the keyring goes first,
    // being a client of the bus.
    const int result = RUN_ALL_TESTS();
    if (keyring) {
        keyring->kill();
        keyring->waitForFinished(5000);
    }
    bus.kill();
    bus.waitForFinished(5000);
    return result;
}
