/*
 * Appends timestamped text records to a watch file while the program runs. One repeating timer
 * asks the hooks for the current fields and writes them as a state line, and logLine adds its own
 * records between those. A second, faster timer measures how late its own ticks come; each state
 * line carries that figure and resets it. The state timer also polls for two trigger files, so
 * these are acted on only once start has succeeded.
 */
#include "app/ConnectionWatch.h"
#include "app/SavedFiles.h"

#include <QDateTime>
#include <QFileInfo>

namespace rq6ui {

ConnectionWatchConfig readConnectionWatchConfig(const std::function<QString(const char *)> &env) {
    ConnectionWatchConfig c;
    c.watchPath = env("RQ6_E2E_WATCH_PATH").trimmed();
    c.closePath = env("RQ6_E2E_CLOSE_FILE").trimmed();
    c.restartPath = env("RQ6_E2E_RESTART_FILE").trimmed();
    return c;
}

QString connectionWatchLine(const QString &kind, qint64 epochMs,
                            const std::vector<std::pair<QString, QString>> &fields) {
    const auto flat = [](QString text) {
        for (QChar &c : text)
            if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r')) c = QLatin1Char(' ');
        return text;
    };
    QString line = flat(kind) + QStringLiteral(" t=") + QString::number(epochMs);
    for (const auto &[key, value] : fields) line += QLatin1Char('\t') + flat(key) + QLatin1Char('=') + flat(value);
    return line;
}

ConnectionWatch::ConnectionWatch(ConnectionWatchConfig c, Hooks h, QObject *parent)
    : QObject(parent), config(std::move(c)), hooks(std::move(h)) {
    connect(&stateTimer, &QTimer::timeout, this, &ConnectionWatch::writeState);
    connect(&watchdog, &QTimer::timeout, this, [this] {
        // restart returns the milliseconds since the previous tick and begins the next interval: a
        // tick 95 ms after the last one counts as a stall of 75. An early tick gives a negative
        // number, which max discards.
        longestStall = std::max(longestStall, sinceTick.restart() - kWatchdogMs);
    });
}

bool ConnectionWatch::start() {
    // The watch file must be writable before the watch starts; every line is then one whole record.
    if (!appendLogRecord(config.watchPath, QByteArray())) return false;
    started = true;
    sinceTick.start();
    watchdog.start(kWatchdogMs);
    stateTimer.start(kStateMs);
    return true;
}

void ConnectionWatch::write(const QString &line) {
    // Lines logged before start has succeeded are dropped, not kept for later.
    if (!started) return;
    appendLogRecord(config.watchPath, line.toUtf8());
}

void ConnectionWatch::logLine(const QString &text) {
    write(connectionWatchLine(QStringLiteral("log"), QDateTime::currentMSecsSinceEpoch(), {{QStringLiteral("text"), text}}));
}

void ConnectionWatch::writeState() {
    if (hooks.prepare) hooks.prepare();
    auto fields = hooks.state ? hooks.state() : std::vector<std::pair<QString, QString>>{};
    fields.emplace_back(QStringLiteral("stall"), QString::number(longestStall));
    longestStall = 0;
    write(connectionWatchLine(QStringLiteral("state"), QDateTime::currentMSecsSinceEpoch(), fields));
    if (!restarted && !config.restartPath.isEmpty() && QFileInfo::exists(config.restartPath)) {
        // Latched before the hook runs: the trigger file may stay in place, and a hook that turns
        // the event loop can let this timer fire again.
        restarted = true;
        write(connectionWatchLine(QStringLiteral("restart"), QDateTime::currentMSecsSinceEpoch(), {}));
        if (hooks.restartCenter) hooks.restartCenter();
    }
    if (!closing && !config.closePath.isEmpty() && QFileInfo::exists(config.closePath)) {
        closing = true;
        write(connectionWatchLine(QStringLiteral("close"), QDateTime::currentMSecsSinceEpoch(), {}));
        if (hooks.close) hooks.close();
    }
}

} // namespace rq6ui
