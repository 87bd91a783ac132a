/*
 * Decides which center address to use at start. Host and port are resolved separately, so an
 * override of one can be combined with a saved value of the other.
 */
#include "app/CenterAddress.h"

#include "app/i18n/LanguageManager.h"
#include "app/i18n/Placeholders.h"

namespace rq6ui {

quint16 parsePortOverride(const QString &text) {
    bool ok = false;
    // " 8080 " gives 8080; "", "abc", "0" and "70000" all give 0, which callers read as no
    // override.
    const uint value = text.trimmed().toUInt(&ok, 10);
    return ok && value >= 1 && value <= 65535 ? quint16(value) : 0;
}

quint16 storedPortSetting(const QVariant &stored, quint16 fallback, const QString &key, QString *warning) {
    if (!stored.isValid() || stored.isNull()) return fallback;
    bool ok = false;
    // Parsed in 64 bits so that -1 or 70000 reaches the range check whole instead of being
    // narrowed first.
    const qlonglong value = stored.toString().trimmed().toLongLong(&ok, 10);
    if (ok && value >= 1 && value <= 65535) return quint16(value);
    if (warning) {
        *warning = fillPlaceholders(LanguageManager::translate(QStringLiteral("[WARN] 设置 %1 的值“%2”不是有效端口（1-65535），改用 %3")),
                                    {key, stored.toString(), QString::number(fallback)});
    }
    return fallback;
}

CenterEndpoint resolveCenterEndpoint(const QString &hostOverride, const QString &portOverride,
                                     const QVariant &storedHost, const QVariant &storedPort,
                                     const QString &defaultHost) {
    CenterEndpoint endpoint;
    const QString host = hostOverride.trimmed();
    if (!host.isEmpty())
        endpoint.host = host;
    else
        endpoint.host = storedHost.isValid() ? storedHost.toString() : defaultHost;

    const quint16 port = parsePortOverride(portOverride);
    if (port != 0) {
        endpoint.port = port;
    } else {
        // The saved port is read only without a usable override, so an overridden bad setting
        // causes no warning.
        QString warning;
        endpoint.port = storedPortSetting(storedPort, kDefaultCenterPort, QStringLiteral("center/port"), &warning);
        if (!warning.isEmpty()) endpoint.warnings << warning;
    }
    // A saved port counts as chosen even when it was unusable and the default replaced it; an
    // unusable override alone does not.
    endpoint.chosen = !host.isEmpty() || port != 0 || storedHost.isValid() || storedPort.isValid();
    return endpoint;
}

} // namespace rq6ui
