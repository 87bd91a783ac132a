#pragma once

// The whole-program check of a connection under faults, armed from the environment: every 200 ms one line with what
// the window shows about its connection goes to a file, every operation-log line too, and the window closes when a
// named file appears. A watchdog on the GUI thread notes the longest time the thread did not turn its event loop.
//
//   RQ6_E2E_WATCH_PATH   the file the lines are appended to (arms the watch)
//   RQ6_E2E_CLOSE_FILE   when this file exists, the window closes
//   RQ6_E2E_RESTART_FILE when this file exists, the window asks the center to restart, as its button does (once)

#include <QElapsedTimer>
#include <QFile>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <utility>
#include <vector>

namespace rq6ui {

struct ConnectionWatchConfig {
    QString watchPath;
    QString closePath;
    QString restartPath;
    bool armed() const { return !watchPath.isEmpty(); }
};

// `env` returns the variable's value, or a null text when it is not set.
ConnectionWatchConfig readConnectionWatchConfig(const std::function<QString(const char *name)> &env);

// One line: "<kind> t=<ms since the epoch>" and then "\t<key>=<value>" per field; tabs and line breaks inside a value
// become blanks.
QString connectionWatchLine(const QString &kind, qint64 epochMs, const std::vector<std::pair<QString, QString>> &fields);

class ConnectionWatch : public QObject {
    Q_OBJECT

public:
    struct Hooks {
        // The fields of one state line.
        std::function<std::vector<std::pair<QString, QString>>()> state;
        // Before each state line: the views the check needs switched on.
        std::function<void()> prepare;
        std::function<void()> close;
        std::function<void()> restartCenter;
    };

    static constexpr int kStateMs = 200;
    static constexpr int kWatchdogMs = 20;

    ConnectionWatch(ConnectionWatchConfig config, Hooks hooks, QObject *parent = nullptr);

    bool start();
    void logLine(const QString &text);
    // The longest gap between two watchdog ticks since the last state line, less the tick period; each state line
    // carries it as "stall" and starts a new interval.
    qint64 longestStallMs() const { return longestStall; }

private:
    void writeState();
    void write(const QString &line);

    ConnectionWatchConfig config;
    Hooks hooks;
    bool started = false;
    QTimer stateTimer;
    QTimer watchdog;
    QElapsedTimer sinceTick;
    qint64 longestStall = 0;
    bool closing = false;
    bool restarted = false;
};

} // namespace rq6ui
