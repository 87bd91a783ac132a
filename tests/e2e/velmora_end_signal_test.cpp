// Velmora ended by a signal, as a session's end, a service manager or `kill` ends it: the real signal to the real
// program under Xvfb against the fake center, one row per situation that a close would ask about. Nobody answers a
// question then: each row ends within a few seconds with the code of a close, and the record (every operation-log
// line goes to the watch file) and the program's log file name what ended unsaved.
#include "E2eSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace {

using e2e::Child;

enum class Situation {
    TypedValues,    // a value typed into the depalletizing page after a deploy, not deployed
    TemplateEditor, // the pallet template editor open with a name typed into it
    CloseQuestion,  // typed values, and the window's own close question already on screen
};

struct Row {
    const char *name;
    int signal;
    Situation situation;
    // What the record must name.
    const char *unsaved;
};

// Waits (while Velmora runs) for a file to exist; the self-check writes its picture once the typing arrived.
bool waitForFile(const QString &path, QProcess &velmora, int boundMs) {
    QDeadlineTimer deadline(boundMs);
    while (!QFileInfo::exists(path)) {
        if (deadline.hasExpired() || velmora.state() != QProcess::Running) return false;
        QThread::msleep(100);
    }
    return true;
}

QString fileText(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(VelmoraEndSignals, EachSignalEndsWithoutAQuestionAndTheRecordNamesWhatWasNotKept) {
    e2e::ensureApplication();
    const Row rows[] = {
        {"SIGTERM, typed values", SIGTERM, Situation::TypedValues, "参数页上尚未下发的修改未保存：\\S"},
        {"SIGHUP, typed values", SIGHUP, Situation::TypedValues, "参数页上尚未下发的修改未保存：\\S"},
        {"SIGINT, typed values", SIGINT, Situation::TypedValues, "参数页上尚未下发的修改未保存：\\S"},
        {"SIGTERM, the pallet template editor with a name typed", SIGTERM, Situation::TemplateEditor,
         "编辑器“添加模板”中尚未保存的修改未保存"},
        {"SIGTERM over the close question", SIGTERM, Situation::CloseQuestion, "参数页上尚未下发的修改未保存：\\S"},
    };
    // A window manager focuses the editor as a desktop does, so that the display's keys reach it.
    for (const char *program : {"Xvfb", "openbox"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed";
    // Each row on its own: a row that fails leaves the next one to be tried.
    const auto tryRow = [](const Row &row) {
        e2e::Display display;
        ASSERT_TRUE(display.start(QStringLiteral("1366x768x24"), true));
        QTemporaryDir home;
        Child center;
        QStringList centerOptions = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cameras"),
                                     QStringLiteral("1"), QStringLiteral("--size"), QStringLiteral("320x240")};
        if (row.situation == Situation::TemplateEditor) centerOptions << QStringLiteral("--scene") << QStringLiteral("pallet");
        else centerOptions << QStringLiteral("--algorithm") << QStringLiteral("1");
        center.process.start(e2e::fakeCenter(), centerOptions);
        const QString address = e2e::waitForCenterAddress(center.process);
        ASSERT_FALSE(address.isEmpty()) << center.process.readAllStandardError().toStdString();

        const QString ready = home.filePath(QStringLiteral("ready.png"));
        const QString watch = home.filePath(QStringLiteral("watch.txt"));
        const QString closeFile = home.filePath(QStringLiteral("close"));
        QProcessEnvironment env = e2e::isolatedEnvironment(home);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), display.name);
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        env.insert(QStringLiteral("RQ6_CENTER_HOST_OVERRIDE"), address.section(QLatin1Char(':'), 0, 0));
        env.insert(QStringLiteral("RQ6_CENTER_PORT_OVERRIDE"), address.section(QLatin1Char(':'), 1, 1));
        env.insert(QStringLiteral("RQ6_E2E_SNAPSHOT_PATH"), ready);
        env.insert(QStringLiteral("RQ6_E2E_REQUIRED_CHANNELS"), QStringLiteral("rgb,depth,algorithm"));
        env.insert(QStringLiteral("RQ6_E2E_WATCH_PATH"), watch);
        env.insert(QStringLiteral("RQ6_E2E_CLOSE_FILE"), closeFile);
        if (row.situation == Situation::TemplateEditor)
            env.insert(QStringLiteral("RQ6_E2E_TYPE_TEMPLATE_NAME"), QStringLiteral("wide"));
        else
            env.insert(QStringLiteral("RQ6_E2E_TYPE_AFTER_DEPLOY"), QStringLiteral("77"));
        Child velmora;
        velmora.process.setProcessEnvironment(env);
        velmora.process.setWorkingDirectory(home.path());
        velmora.process.setProcessChannelMode(QProcess::MergedChannels);
        velmora.process.setStandardOutputFile(home.filePath(QStringLiteral("velmora.out")));
        velmora.process.start(e2e::velmora(), QStringList());
        ASSERT_TRUE(velmora.process.waitForStarted(30000));
        // Start-up, the first frames and the typing on a loaded machine.
        ASSERT_TRUE(waitForFile(ready, velmora.process, 240000))
            << fileText(home.filePath(QStringLiteral("velmora.out"))).right(3000).toStdString();

        if (row.situation == Situation::CloseQuestion) {
            // The window's close asks about the typed values in the same turn that writes the close record.
            QFile(closeFile).open(QIODevice::WriteOnly);
            QDeadlineTimer deadline(60000);
            while (!fileText(watch).contains(QStringLiteral("\nclose t=")) && !deadline.hasExpired())
                QThread::msleep(100);
            ASSERT_EQ(velmora.process.state(), QProcess::Running) << "the close question keeps the window";
        }

        QElapsedTimer sinceSignal;
        sinceSignal.start();
        const pid_t pid = pid_t(velmora.process.processId());
        ASSERT_GT(pid, 0) << "a signal to pid 0 would reach the whole process group";
        ASSERT_EQ(::kill(pid, row.signal), 0);
        // A few seconds for the end; a bound on a loaded machine, far below the 90 s after which a desktop kills.
        const bool ended = velmora.process.waitForFinished(20000);
        const QString record = fileText(watch);
        ASSERT_TRUE(ended) << "still running " << sinceSignal.elapsed() << " ms after the signal\n"
                           << record.right(2000).toStdString();
        EXPECT_EQ(velmora.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(velmora.process.exitCode(), 0);
        EXPECT_TRUE(record.contains(QStringLiteral("收到结束信号 ")));
        EXPECT_TRUE(record.contains(QRegularExpression(QString::fromUtf8(row.unsaved)))) << record.right(2000).toStdString();
        // The window's record goes with the program; its log file keeps what ended unsaved.
        const QString programLog = fileText(home.filePath(QStringLiteral("logs/rq6.log")));
        EXPECT_TRUE(programLog.contains(QRegularExpression(QString::fromUtf8(row.unsaved))))
            << programLog.right(2000).toStdString();
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        tryRow(row);
    }
}

} // namespace
