#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// Where the window connects at start: the environment overrides win when they are usable, else the saved settings.
// A saved port outside 1..65535 (or not a number) gives the default and one warning, rather than being cut to 16 bits
// (70000 would have become 4464) or read as port 0.
namespace rq6ui {

constexpr quint16 kDefaultCenterPort = 50051;
constexpr quint16 kDefaultDiscoveryPort = 50052;

struct CenterEndpoint {
    QString host;
    quint16 port = kDefaultCenterPort;
    // Someone chose this address (saved, or given by the environment); false on a fresh installation, where the
    // default is only a guess that an announced center may replace.
    bool chosen = false;
    // "[WARN]" lines for the operation log, at most one per setting.
    QStringList warnings;
};

// `hostOverride`/`portOverride`: RQ6_CENTER_HOST_OVERRIDE and RQ6_CENTER_PORT_OVERRIDE as read (not trimmed);
// `storedHost`/`storedPort`: "center/host" and "center/port" (invalid when absent); `defaultHost`: used when no host
// is saved.
CenterEndpoint resolveCenterEndpoint(const QString &hostOverride, const QString &portOverride,
                                     const QVariant &storedHost, const QVariant &storedPort,
                                     const QString &defaultHost = QStringLiteral("127.0.0.1"));

// A saved port setting: its value when it is a whole number in 1..65535, else `fallback`; a present but unusable
// value also fills `warning` with a "[WARN]" line naming `key`.
quint16 storedPortSetting(const QVariant &stored, quint16 fallback, const QString &key, QString *warning);

// The override port: a trimmed base-10 number in 1..65535, else 0 (no override).
quint16 parsePortOverride(const QString &text);

} // namespace rq6ui
