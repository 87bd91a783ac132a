// Velmora against a fake center that goes away and comes back, both as programs: one row per fault. Velmora runs under
// an Xvfb of the row's own and writes what it shows about its connection to its watch file (RQ6_E2E_WATCH_PATH);
// the test injects the fault, reads the file and the log lines in it, and finally closes Velmora in the middle of a
// second outage. The time from the center's return to the first depth picture is reported per row.
#include "E2eSupport.h"
#include "support/ClosedPort.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QHostAddress>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <memory>
#include <functional>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>

namespace {

using e2e::Child;

qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

void pause(int ms) {
    const qint64 until = now() + ms;
    while (now() < until) QThread::msleep(20);
}

// The centers of a row keep their ports across restarts. A port from below the kernel's ephemeral range is never
// handed to another test's listener (port 0) or outgoing connection while a center is down, so the table can share
// the machine with the rest of the suite.
int freePort() {
    return rq6test::ClosedPort().port();
}

// How many processes want each core over the last minute, at least one: a busy machine gives every process that
// much less of a core, the closing window included.
double processesPerCore() {
    double load = 0;
    if (FILE *f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &load) != 1) load = 0;
        std::fclose(f);
    }
    return std::max(1.0, load / std::max(1, QThread::idealThreadCount()));
}

bool listening(int port) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(200);
}

// One line of the watch file: "state", "log", "close" or "restart", its time and its fields.
struct Record {
    QString kind;
    qint64 t = 0;
    QHash<QString, QString> f;
    long long number(const char *key) const { return f.value(QString::fromLatin1(key)).toLongLong(); }
    QString text(const char *key) const { return f.value(QString::fromLatin1(key)); }
};

class WatchFile {
public:
    explicit WatchFile(QString path) : file(std::move(path)) {}

    void read() {
        if (!file.isOpen() && !file.open(QIODevice::ReadOnly)) return;
        pending += file.readAll();
        int end = -1;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(end));
            pending.remove(0, end + 1);
            const QStringList parts = line.split(QLatin1Char('\t'));
            Record r;
            const QString head = parts.value(0);
            r.kind = head.section(QLatin1Char(' '), 0, 0);
            r.t = head.section(QStringLiteral("t="), 1, 1).toLongLong();
            for (int i = 1; i < parts.size(); ++i) r.f.insert(parts[i].section(QLatin1Char('='), 0, 0), parts[i].section(QLatin1Char('='), 1));
            records.push_back(r);
        }
    }
    // Waits until a record satisfies `match`; returns it.
    std::optional<Record> waitFor(const std::function<bool(const Record &)> &match, int timeoutMs, QProcess *alive) {
        const qint64 until = now() + timeoutMs;
        std::size_t seen = 0;
        while (true) {
            read();
            for (; seen < records.size(); ++seen)
                if (match(records[seen])) return records[seen];
            if (now() > until || (alive && alive->state() == QProcess::NotRunning)) return std::nullopt;
            QThread::msleep(50);
        }
    }
    std::optional<Record> last(const char *kind, qint64 before) const {
        std::optional<Record> found;
        for (const Record &r : records)
            if (r.kind == QLatin1String(kind) && r.t <= before) found = r;
        return found;
    }
    std::vector<Record> between(const char *kind, qint64 from, qint64 to) const {
        std::vector<Record> out;
        for (const Record &r : records)
            if (r.kind == QLatin1String(kind) && r.t >= from && r.t < to) out.push_back(r);
        return out;
    }

private:
    QFile file;
    QByteArray pending;

public:
    std::vector<Record> records;
};

using e2e::Display;

enum class Fault { LateStart, Kill, KillNewGroupPort, Stop, KillGroupGone, RestartButton };

struct Row {
    const char *id;
    const char *name;
    Fault fault;
    int downMs;
};

// What a failing row's message names it by.
void PrintTo(const Row &row, std::ostream *os) { *os << row.name; }

struct Figures {
    std::string row;
    qint64 returnToDepthMs = -1;
    qint64 closeMs = -1;
};

class Table {
public:
    explicit Table(const Display &display) : display(display) {}

    QStringList centerArguments(const Row &row, bool again) const {
        QStringList a{QStringLiteral("--port"), QString::number(centerPort), QStringLiteral("--cameras"),
                      QStringLiteral("1"), QStringLiteral("--algorithm"), QStringLiteral("1"),
                      QStringLiteral("--size"), QStringLiteral("320x240")};
        const bool gone = again && row.fault == Fault::KillGroupGone;
        a << QStringLiteral("--groups") << (gone ? QStringLiteral("0") : QStringLiteral("1"));
        if (!gone) {
            const int port = again && row.fault == Fault::KillNewGroupPort ? otherGroupPort : groupPort;
            a << QStringLiteral("--group-ports") << QString::number(port);
        }
        if (row.fault == Fault::RestartButton) a << QStringLiteral("--restart-down-ms") << QString::number(row.downMs);
        return a;
    }

    bool startCenter(const Row &row, bool again) {
        center = std::make_unique<Child>();
        center->process.start(e2e::fakeCenter(), centerArguments(row, again));
        return !e2e::waitForCenterAddress(center->process).isEmpty();
    }

    void startVelmora(const QTemporaryDir &home) {
        QProcessEnvironment env = e2e::isolatedEnvironment(home);
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        env.insert(QStringLiteral("DISPLAY"), display.name);
        env.insert(QStringLiteral("LIBGL_ALWAYS_SOFTWARE"), QStringLiteral("1"));
        env.insert(QStringLiteral("RQ6_CENTER_HOST_OVERRIDE"), QStringLiteral("127.0.0.1"));
        env.insert(QStringLiteral("RQ6_CENTER_PORT_OVERRIDE"), QString::number(centerPort));
        env.insert(QStringLiteral("RQ6_E2E_WATCH_PATH"), home.filePath(QStringLiteral("watch.txt")));
        env.insert(QStringLiteral("RQ6_E2E_CLOSE_FILE"), home.filePath(QStringLiteral("close")));
        env.insert(QStringLiteral("RQ6_E2E_RESTART_FILE"), home.filePath(QStringLiteral("restart")));
        velmora.process.setProcessEnvironment(env);
        velmora.process.setWorkingDirectory(home.path());
        velmora.process.setProcessChannelMode(QProcess::MergedChannels);
        velmora.process.setStandardOutputFile(home.filePath(QStringLiteral("velmora.out")));
        velmora.process.start(e2e::velmora(), QStringList());
    }

    void run(const Row &row, Figures &figures);

    const Display &display;
    int centerPort = freePort();
    int groupPort = freePort();
    int otherGroupPort = freePort();
    std::unique_ptr<Child> center;
    Child velmora;
};

bool framesFlow(const Record &r) { return r.kind == QLatin1String("state") && r.number("depth") > 0 && r.number("rgb") > 0; }

bool heartbeatWarning(const Record &r) {
    return r.kind == QLatin1String("log") && r.text("text").contains(QStringLiteral("[WARN] 相机心跳中断"));
}

int countLogs(const WatchFile &watch, qint64 from, const QString &part) {
    int n = 0;
    for (const Record &r : watch.between("log", from, std::numeric_limits<qint64>::max())) n += r.text("text").contains(part);
    return n;
}

void Table::run(const Row &row, Figures &figures) {
    QTemporaryDir home;
    WatchFile watch(home.filePath(QStringLiteral("watch.txt")));
    const auto stopCenter = [this] { center->process.kill(), center->process.waitForFinished(10000); };
    const auto started = [&](const char *what, bool ok) {
        if (!ok) ADD_FAILURE() << what << " did not start";
        return ok;
    };

    qint64 fault = 0;
    qint64 back = 0;
    // When the window was last seen with a working camera connection before the fault: the outage's warning, and no
    // other, comes after it.
    qint64 outageFrom = 0;
    if (row.fault == Fault::LateStart) {
        startVelmora(home);
        // Velmora tried once and failed; the center comes some seconds later on the configured port.
        const auto failed = watch.waitFor([](const Record &r) {
            return r.kind == QLatin1String("log") && r.text("text").startsWith(QStringLiteral("[ERR] 连接中台失败"));
        }, 90000, &velmora.process);
        ASSERT_TRUE(failed) << "Velmora never tried the absent center";
        fault = failed->t;
        pause(row.downMs);
        back = now(); // the center may answer Velmora before this test has read that it listens
        ASSERT_TRUE(started("the center", startCenter(row, false)));
    } else {
        ASSERT_TRUE(started("the center", startCenter(row, false)));
        startVelmora(home);
        ASSERT_TRUE(watch.waitFor(framesFlow, 120000, &velmora.process)) << "no frames before the fault";
        pause(1000);
        // A ping that overran its deadline on a loaded machine leaves the window warned and reconnecting: the fault
        // starts from a working connection, so that the warning counted below is the outage's own.
        const qint64 settledFrom = now();
        const auto calm = watch.waitFor([&](const Record &r) {
            return r.kind == QLatin1String("state") && r.t >= settledFrom && r.number("camera") == 1;
        }, 60000, &velmora.process);
        ASSERT_TRUE(calm) << "the camera connection did not hold before the fault";
        outageFrom = calm->t;
        fault = now();
        // The center stays away for the row's time, and longer where the machine is too loaded for the heartbeat to
        // come round within it: an outage the window never noticed tells nothing about what it shows in one.
        const auto holdOutage = [&](int downMs) {
            const qint64 downUntil = now() + downMs;
            EXPECT_TRUE(watch.waitFor([&](const Record &r) { return r.t >= outageFrom && heartbeatWarning(r); }, 60000,
                                      &velmora.process))
                << "the window never noticed the outage";
            pause(int(std::max<qint64>(0, downUntil - now())));
        };
        switch (row.fault) {
        case Fault::Stop:
            ::kill(pid_t(center->process.processId()), SIGSTOP);
            holdOutage(row.downMs);
            ::kill(pid_t(center->process.processId()), SIGCONT);
            back = now();
            break;
        case Fault::RestartButton: {
            QFile(home.filePath(QStringLiteral("restart"))).open(QIODevice::WriteOnly);
            // Wait until it went, then until it listens again.
            const qint64 until = now() + 30000;
            while (listening(centerPort) && now() < until) QThread::msleep(50);
            while (!listening(centerPort) && now() < until) QThread::msleep(50);
            back = now();
            break;
        }
        default:
            stopCenter();
            holdOutage(row.downMs);
            // The outage ends when the center starts: on a loaded machine it answers Velmora (and a center without
            // the group has the views emptied) before this test has read that it listens.
            back = now();
            ASSERT_TRUE(started("the center again", startCenter(row, true)));
        }
    }

    watch.read();
    const auto before = watch.last("state", back);
    const qint64 depthBefore = before ? before->number("depth") : 0;
    const qint64 rgbBefore = before ? before->number("rgb") : 0;
    if (row.fault == Fault::KillGroupGone) {
        // No card is left to hand over to: the connection ends, and the heartbeat does not try the old group again.
        const auto ended = watch.waitFor([&](const Record &r) {
            return r.kind == QLatin1String("state") && r.t > back && r.number("group") == -1 && r.number("port") == 0;
        }, 60000, &velmora.process);
        ASSERT_TRUE(ended) << "the vanished group was never let go";
        figures.returnToDepthMs = ended->t - back;
        // The warning may follow the state line that lets the group go: wait for it, then see it stays one.
        EXPECT_TRUE(watch.waitFor([&](const Record &r) {
            return r.kind == QLatin1String("log") && r.t >= fault && r.text("text").contains(QStringLiteral("[WARN] 中台已不再提供相机组"));
        }, 60000, &velmora.process)) << "the vanished group was never reported";
        pause(3000);
        watch.read();
        EXPECT_EQ(countLogs(watch, fault, QStringLiteral("[WARN] 中台已不再提供相机组")), 1);
        for (const Record &r : watch.between("state", ended->t, now())) EXPECT_EQ(r.number("port"), 0);
    } else {
        const auto depth = watch.waitFor([&](const Record &r) {
            return r.kind == QLatin1String("state") && r.t >= back && r.number("depth") > depthBefore;
        }, 60000, &velmora.process);
        ASSERT_TRUE(depth) << "no depth picture after the center came back";
        figures.returnToDepthMs = depth->t - back;
        EXPECT_TRUE(watch.waitFor([&](const Record &r) {
            return r.kind == QLatin1String("state") && r.t >= back && r.number("rgb") > rgbBefore;
        }, 60000, &velmora.process)) << "no colour picture after the center came back";
    }

    // What the screen said during the outage, from a second after Velmora itself noticed it (its own log line, on
    // its own clock), so that a loaded machine that notices late is not taken for a screen that lies.
    if (row.fault != Fault::LateStart) {
        qint64 noticed = fault + 3000;
        if (row.fault != Fault::RestartButton) {
            const auto warned =
                watch.waitFor([&](const Record &r) { return r.t >= outageFrom && heartbeatWarning(r); }, 0, nullptr);
            if (warned) noticed = std::max(noticed, warned->t + 1500);
        }
        for (const Record &r : watch.between("state", noticed, back)) {
            SCOPED_TRACE(r.t - fault);
            EXPECT_FALSE(r.text("cards").split(QLatin1Char('|')).contains(QStringLiteral("正常"))) << r.text("cards").toStdString();
            if (row.fault == Fault::RestartButton) continue; // the restart empties the views: nothing old is shown
            EXPECT_TRUE(r.text("footer").startsWith(QStringLiteral("RGB 0.0 | Depth 0.0")))
                << r.text("footer").toStdString() << " (port " << r.number("port") << ")";
            // The last picture came before the fault; three seconds later its view says it stopped.
            if (r.t > noticed + 3000) {
                EXPECT_FALSE(r.text("notice0").isEmpty() && r.text("notice2").isEmpty()) << "a view shows an old picture as new";
            }
        }
        if (row.fault != Fault::RestartButton) {
            EXPECT_TRUE(watch.waitFor([&](const Record &r) {
                return r.kind == QLatin1String("state") && r.t >= fault && r.t < fault + 15000 &&
                       r.text("camstate").contains(QStringLiteral("连接中断"));
            }, 0, nullptr)) << "no plain message within 15 s";
            // One warning for the outage, one recovery line at most, nothing per retry.
            EXPECT_EQ(countLogs(watch, outageFrom, QStringLiteral("[WARN] 相机心跳中断")), 1);
            EXPECT_LE(countLogs(watch, outageFrom, QStringLiteral("[INFO] 相机自动重连成功")), 1);
            EXPECT_LE(countLogs(watch, outageFrom, QStringLiteral("无应答,自动重连中")), 1);
        }
        if (row.fault == Fault::Stop) {
            long long stall = 0;
            for (const Record &r : watch.between("state", fault, back + 2000)) stall = std::max(stall, r.number("stall"));
            // A call waited for on the interface thread would stand it still for its whole deadline (800 ms and more);
            // a machine with a core for each process schedules it well below that, and a loaded one gives the thread
            // less of a core in proportion, as it does the closing window.
            const double perCore = processesPerCore();
            EXPECT_LE(stall, 600 * perCore) << "the window stood still while the center did (" << perCore
                                            << " processes per core)";
        }
    }

    // A second outage, and Velmora is closed in the middle of it.
    const bool stopped = row.fault == Fault::Stop;
    if (stopped) ::kill(pid_t(center->process.processId()), SIGSTOP);
    else stopCenter();
    pause(2500);
    QFile(home.filePath(QStringLiteral("close"))).open(QIODevice::WriteOnly);
    const bool ended = velmora.process.waitForFinished(90000);
    const qint64 exitAt = now();
    if (stopped) ::kill(pid_t(center->process.processId()), SIGCONT);
    ASSERT_TRUE(ended) << "Velmora did not close";
    EXPECT_EQ(velmora.process.exitStatus(), QProcess::NormalExit);
    watch.read();
    const auto closing = watch.last("close", exitAt);
    ASSERT_TRUE(closing) << "the close request was never seen";
    figures.closeMs = exitAt - closing->t;
    // Two seconds on a quiet machine, with room for one loaded three times over and more in proportion where it is
    // loaded further; a close that waited for the stopped center would not end at all.
    const double perCore = processesPerCore();
    EXPECT_LT(figures.closeMs, 6000 * perCore) << perCore << " processes per core";

    // The client's own log: a channel is not a connection, so the retries of the outage wrote no connect lines.
    QStringList connects;
    for (const QString &name : QDir(home.filePath(QStringLiteral("logs"))).entryList({QStringLiteral("*.log")})) {
        QFile log(home.filePath(QStringLiteral("logs/") + name));
        if (!log.open(QIODevice::ReadOnly)) continue;
        for (const QByteArray &line : log.readAll().split('\n'))
            if (line.contains("CameraClient connected")) connects << QString::fromUtf8(line);
    }
    EXPECT_LE(connects.size(), 6) << connects.join(QLatin1Char('\n')).toStdString();
}

// Each row is a test of its own, with its own Xvfb: the rows run side by side, and the longest is a row, not the table.
const Row kRows[] = {
    {"StartedBeforeItsCenter", "started before its center", Fault::LateStart, 5000},
    {"KilledBackAfter3s", "center killed, back on its ports after 3 s", Fault::Kill, 3000},
    {"KilledBackAfter20s", "center killed, back on its ports after 20 s", Fault::Kill, 20000},
    {"KilledBackWithTheGroupOnANewPort", "center killed, back with the group on a new port", Fault::KillNewGroupPort, 3000},
    {"StoppedFor10s", "center stopped (SIGSTOP) for 10 s", Fault::Stop, 10000},
    {"BackWithoutTheGroup", "center back without the group", Fault::KillGroupGone, 3000},
    {"RestartButtonDown10s", "restart button, center down 10 s", Fault::RestartButton, 10000},
};

class VelmoraReconnect : public ::testing::TestWithParam<Row> {};

TEST_P(VelmoraReconnect, RecoversWithoutTheUser) {
    e2e::ensureApplication();
    Display display;
    if (!display.start()) GTEST_SKIP() << "Xvfb is not available";

    const Row &row = GetParam();
    Table table(display);
    Figures f;
    f.row = row.name;
    table.run(row, f);

    // The figures: time from the center's return to the first depth picture, and how long closing took; a file per
    // row, as the rows run at the same time.
    QDir().mkpath(QStringLiteral("artefacts"));
    QFile report(QStringLiteral("artefacts/velmora-reconnect-%1.txt").arg(QString::fromLatin1(row.id)));
    report.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QTextStream out(&report);
    const QString line = QStringLiteral("%1\treturn-to-depth %2 ms\tclose %3 ms")
                             .arg(QString::fromStdString(f.row))
                             .arg(f.returnToDepthMs)
                             .arg(f.closeMs);
    out << line << '\n';
    std::printf("%s\n", line.toUtf8().constData());
}

INSTANTIATE_TEST_SUITE_P(EveryFault, VelmoraReconnect, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row> &info) { return std::string(info.param.id); });

} // namespace
