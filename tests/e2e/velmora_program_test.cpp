// Velmora started as a program: its one command-line option, and the whole-program check (a fake center with two
// cameras, Velmora under Xvfb with Mesa's software renderer, the self-check saving a picture and exiting).
#include "E2eSupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace {

using e2e::binDir;
using e2e::Child;
using e2e::ensureApplication;
using e2e::isolatedEnvironment;
using e2e::velmora;
using e2e::waitForCenterAddress;

TEST(VelmoraCommandLine, VersionNeedsNoDisplayAndPrintsOneLine) {
    QTemporaryDir home;
    QProcessEnvironment env = isolatedEnvironment(home);
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    Child child;
    child.process.setProcessEnvironment(env);
    child.process.setWorkingDirectory(home.path());
    child.process.start(velmora(), {QStringLiteral("--version")});
    ASSERT_TRUE(child.process.waitForFinished(60000));
    EXPECT_EQ(child.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.process.exitCode(), 0);
    EXPECT_EQ(child.process.readAllStandardOutput(), QByteArray("V3.1.2.260929 (qpr_0.2.1_testui)\n"));
}

// Anything but the single exact option starts the window: the program keeps running and prints no version.
TEST(VelmoraCommandLine, OtherSpellingsStartTheWindow) {
    const QStringList cases[] = {{QStringLiteral("--VERSION")}, {QStringLiteral("--version"), QStringLiteral("x")}};
    for (const QStringList &arguments : cases) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QTemporaryDir home;
        QProcessEnvironment env = isolatedEnvironment(home);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        // Nothing listens here: the window's first connection fails at once and the window stays.
        env.insert(QStringLiteral("RQ6_CENTER_HOST_OVERRIDE"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("RQ6_CENTER_PORT_OVERRIDE"), QStringLiteral("1"));
        Child child;
        child.process.setProcessEnvironment(env);
        child.process.setWorkingDirectory(home.path());
        child.process.start(velmora(), arguments);
        ASSERT_TRUE(child.process.waitForStarted(30000));
        EXPECT_FALSE(child.process.waitForFinished(3000)) << child.process.readAllStandardError().toStdString();
        EXPECT_FALSE(child.process.readAllStandardOutput().contains("V3.1.2"));
    }
}

// Velmora under Xvfb against a fake center with two cameras until its self-check saves the picture and exits.
struct SelfCheckRun {
    bool started = false;
    int exitCode = -1;
    QString errors;
};

// The virtual screen Velmora runs on; with a window manager, the window is placed and framed as on a desktop.
struct Screen {
    QString size = QStringLiteral("1920x1080x24");
    bool windowManager = false;
};

// Two cameras of depalletizing, whose parameter deploys are answered `deployLateMs` after they take effect (0: at once).
QStringList centerAnswering(int deployLateMs) {
    QStringList options = {QStringLiteral("--cameras"), QStringLiteral("2"), QStringLiteral("--algorithm"),
                           QStringLiteral("1")};
    if (deployLateMs > 0)
        options << QStringLiteral("--answer-late") << QStringLiteral("SetParamWithPose:%1").arg(deployLateMs);
    return options;
}

// The fake center's options after its port: `centerAnswering(0)` unless `centerOptions` says otherwise.
SelfCheckRun runSelfCheck(const QTemporaryDir &home, const QString &snapshot,
                          const std::function<void(QProcessEnvironment &)> &adjust = {}, const Screen &screen = {},
                          QStringList centerOptions = {}, int boundMs = 240000) {
    SelfCheckRun run;
    Child center;
    if (centerOptions.isEmpty()) centerOptions = centerAnswering(0);
    center.process.start(binDir() + QStringLiteral("/fake-center"),
                         QStringList{QStringLiteral("--port"), QStringLiteral("0")} + centerOptions);
    const QString address = waitForCenterAddress(center.process);
    if (address.isEmpty()) {
        run.errors = QString::fromUtf8(center.process.readAllStandardError());
        return run;
    }

    QProcessEnvironment env = isolatedEnvironment(home);
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
    env.insert(QStringLiteral("RQ6_CENTER_HOST_OVERRIDE"), address.section(QLatin1Char(':'), 0, 0));
    env.insert(QStringLiteral("RQ6_CENTER_PORT_OVERRIDE"), address.section(QLatin1Char(':'), 1, 1));
    env.insert(QStringLiteral("RQ6_E2E_SNAPSHOT_PATH"), snapshot);
    env.insert(QStringLiteral("RQ6_E2E_REQUIRED_CHANNELS"), QStringLiteral("rgb,depth,algorithm,result_rgb,result_cloud"));
    env.insert(QStringLiteral("RQ6_E2E_AUTO_EXIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("RQ6_E2E_RIGHT_PAGE"), QStringLiteral("monitor"));
    if (adjust) adjust(env);

    Child velmoraRun;
    velmoraRun.process.setProcessEnvironment(env);
    velmoraRun.process.setWorkingDirectory(binDir());
    QStringList command = {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 ") + screen.size};
    if (screen.windowManager) {
        // The program path goes in as an argument, never into the shell text.
        command << QStringLiteral("sh") << QStringLiteral("-c")
                << QStringLiteral("openbox >/dev/null 2>&1 & sleep 1; exec \"$0\"") << velmora();
    } else {
        command << velmora();
    }
    velmoraRun.process.start(QStandardPaths::findExecutable(QStringLiteral("xvfb-run")), command);
    // The check itself gives up after 150 ticks of 200 ms; the rest is start-up on a loaded machine.
    run.started = velmoraRun.process.waitForFinished(boundMs);
    run.exitCode = velmoraRun.process.exitCode();
    run.errors = QString::fromUtf8(velmoraRun.process.readAllStandardError()).right(4000);
    return run;
}

TEST(VelmoraWholeProgram, SelfCheckAgainstFakeCenterSavesThePictureAndExitsZero) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    ensureApplication();
    QTemporaryDir home;
    const QString snapshot = home.filePath(QStringLiteral("shots/window.png"));
    const SelfCheckRun run = runSelfCheck(home, snapshot);
    ASSERT_TRUE(run.started) << run.errors.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    const QImage picture(snapshot);
    ASSERT_FALSE(picture.isNull());
    EXPECT_GE(picture.width(), 800);
    EXPECT_GE(picture.height(), 500);
    // Not one colour: something was drawn.
    const QRgb first = picture.pixel(0, 0);
    bool varied = false;
    for (int y = 0; y < picture.height() && !varied; y += 7)
        for (int x = 0; x < picture.width() && !varied; x += 7) varied = picture.pixel(x, y) != first;
    EXPECT_TRUE(varied);
}

// Texts that keep their Han characters in an English window: what the project leaves untranslated on purpose.
QSet<QString> textsAllowedInChinese() {
    QSet<QString> allowed;
    QFile list(QStringLiteral(RQ6_SHIPPED_I18N_DIR "/not-translated.txt"));
    if (list.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : list.readAll().split('\n')) {
            const QByteArray trimmed = line.trimmed();
            if (trimmed.isEmpty() || trimmed.startsWith('#')) continue;
            allowed.insert(QJsonDocument::fromJson("[" + trimmed + "]").array().at(0).toString());
        }
    }
    return allowed;
}

// The language a user chose last time, as the settings store keeps it.
bool chooseLanguage(const QTemporaryDir &home, const QByteArray &language) {
    QDir().mkpath(home.filePath(QStringLiteral("config/Tarnel")));
    QFile settings(home.filePath(QStringLiteral("config/Tarnel/RQ6 Viewer.conf")));
    return settings.open(QIODevice::WriteOnly) && settings.write("[ui]\nlanguage=" + language + "\n") > 0;
}

// Keeps a picture with the test results for a person to look at.
bool keepPicture(const QString &picture, const QString &name) {
    QDir().mkpath(QStringLiteral("artefacts"));
    QFile::remove(QStringLiteral("artefacts/") + name);
    return QFile::copy(picture, QStringLiteral("artefacts/") + name);
}

TEST(VelmoraWholeProgram, InEnglishTheWindowShowsNoChineseText) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    ensureApplication();
    QTemporaryDir home;
    ASSERT_TRUE(chooseLanguage(home, "en-US"));

    const QString snapshot = home.filePath(QStringLiteral("shots/window-en-US.png"));
    const QString textsPath = home.filePath(QStringLiteral("shots/texts-en-US.txt"));
    const SelfCheckRun run = runSelfCheck(home, snapshot, [&](QProcessEnvironment &env) {
        env.insert(QStringLiteral("RQ6_E2E_TEXTS_PATH"), textsPath);
    });
    ASSERT_TRUE(run.started) << run.errors.toStdString();
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    EXPECT_TRUE(keepPicture(snapshot, QStringLiteral("velmora-en-US.png")));

    QFile texts(textsPath);
    ASSERT_TRUE(texts.open(QIODevice::ReadOnly));
    const QStringList shown = QString::fromUtf8(texts.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    EXPECT_GT(shown.size(), 20);
    EXPECT_TRUE(shown.contains(QStringLiteral("Devices")));
    const QSet<QString> allowed = textsAllowedInChinese();
    const QRegularExpression han(QStringLiteral("\\p{Han}"));
    QStringList chinese;
    for (const QString &text : shown) {
        if (text.contains(han) && !allowed.contains(text.trimmed())) chinese << text;
    }
    EXPECT_TRUE(chinese.isEmpty()) << "shown in Chinese: " << chinese.join(QStringLiteral(" | ")).toStdString();
}

// The most common panel-PC screen: the window opens within it, whole, beside a task bar's room, in English and in
// Japanese (whose texts run widest after Vietnamese at this size). Under the window manager the keyboard still types
// into a field clicked after a deploy: the check types through the display's keyboard focus and exits 5 otherwise.
// The English center answers the deploy at once; the Japanese one answers late, so that the please-wait dialog
// shows and hides under the window manager before the typing.
TEST(VelmoraWholeProgram, OnA1366x768ScreenTheWindowIsWholeInEnglishAndJapanese) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) GTEST_SKIP() << "openbox is not installed";
    ensureApplication();
    for (const char *language : {"en-US", "ja-JP"}) {
        SCOPED_TRACE(language);
        QTemporaryDir home;
        ASSERT_TRUE(chooseLanguage(home, language));
        const QString snapshot = home.filePath(QStringLiteral("shots/window-1366x768.png"));
        const SelfCheckRun run = runSelfCheck(
            home, snapshot,
            [](QProcessEnvironment &env) { env.insert(QStringLiteral("RQ6_E2E_TYPE_AFTER_DEPLOY"), QStringLiteral("77")); },
            {QStringLiteral("1366x768x24"), true}, centerAnswering(std::strcmp(language, "ja-JP") == 0 ? 1500 : 0));
        ASSERT_TRUE(run.started) << run.errors.toStdString();
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(keepPicture(snapshot, QStringLiteral("velmora-%1-1366x768.png").arg(QLatin1String(language))));

        const QImage picture(snapshot);
        ASSERT_FALSE(picture.isNull());
        // The picture is the window itself: no larger than the screen, and not a shrunken stand-in.
        EXPECT_LE(picture.width(), 1366);
        EXPECT_LE(picture.height(), 768);
        EXPECT_GE(picture.width(), 1000);
        EXPECT_GE(picture.height(), 600);
    }
}

// The multi-camera calibration as a user meets it on a 1366x768 screen: the fake center's board moves before a rig of
// three cameras, the window captures each placement, calibrates and keeps a picture of the dialog with its result,
// in English and in Japanese.
TEST(VelmoraWholeProgram, OnA1366x768ScreenTheCalibrationDialogShowsItsResult) {
    if (QStandardPaths::findExecutable(QStringLiteral("xvfb-run")).isEmpty()) GTEST_SKIP() << "xvfb-run is not installed";
    if (QStandardPaths::findExecutable(QStringLiteral("openbox")).isEmpty()) GTEST_SKIP() << "openbox is not installed";
    ensureApplication();
    const QStringList board = {QStringLiteral("--scene"), QStringLiteral("board"), QStringLiteral("--cameras"),
                               QStringLiteral("3"), QStringLiteral("--size"), QStringLiteral("384x320"),
                               QStringLiteral("--dwell-ms"), QStringLiteral("4000")};
    for (const char *language : {"en-US", "ja-JP"}) {
        SCOPED_TRACE(language);
        QTemporaryDir home;
        ASSERT_TRUE(chooseLanguage(home, language));
        const QString snapshot = home.filePath(QStringLiteral("shots/calibration-1366x768.png"));
        const SelfCheckRun run = runSelfCheck(
            home, snapshot,
            [&](QProcessEnvironment &env) {
                env.remove(QStringLiteral("RQ6_E2E_SNAPSHOT_PATH"));
                env.insert(QStringLiteral("RQ6_E2E_CALIBRATION_SNAPSHOT_PATH"), snapshot);
            },
            {QStringLiteral("1366x768x24"), true}, board, 420000);
        ASSERT_TRUE(run.started) << run.errors.toStdString();
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(keepPicture(snapshot, QStringLiteral("calibration-%1-1366x768.png").arg(QLatin1String(language))));

        const QImage picture(snapshot);
        ASSERT_FALSE(picture.isNull());
        EXPECT_LE(picture.width(), 1366);
        EXPECT_LE(picture.height(), 768);
        EXPECT_GE(picture.width(), 900);
    }
}

} // namespace
