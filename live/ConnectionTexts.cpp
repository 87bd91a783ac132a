/*
 * Derives center keys, interface addresses, failure texts and the algorithm type of a connection
 * from plain input, keeping no changing state between calls. A host counts as this machine by its
 * spelling, as a loopback address or by a match with the given addresses. No name is looked up, so
 * the name and the address of one remote host give two different keys.
 */
#include "live/ConnectionTexts.h"

#include "app/i18n/BackendErrors.h"
#include "app/i18n/LanguageManager.h"

#include <QNetworkInterface>

namespace rq6ui {

QByteArray centerKeyOf(const QString &hostText, int port, const QList<QHostAddress> &localAddresses) {
    QString host = hostText.trimmed().toLower();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) host = host.mid(1, host.size() - 2);
    // Checked after the brackets are removed, so a bare "[]" also gives an empty key.
    if (host.isEmpty() || port < 1 || port > 65535) return QByteArray();
    bool local = host == QLatin1String("localhost") || host == QLatin1String("localhost.");
    QHostAddress address;
    // Succeeds for a literal address only; a host name keeps its lowercase form. Writing a parsed
    // address back gives different spellings of one IPv6 address the same key.
    if (address.setAddress(host)) {
        local = local || address.isLoopback();
        for (const QHostAddress &own : localAddresses)
            if (own.isEqual(address, QHostAddress::TolerantConversion)) local = true;
        host = address.toString().toLower();
    }
    if (local) return QStringLiteral("local:%1").arg(port).toUtf8();
    return QStringLiteral("remote:%1:%2").arg(host).arg(port).toUtf8();
}

QByteArray centerKeyOf(const QString &host, int port) {
    return centerKeyOf(host, port, QNetworkInterface::allAddresses());
}

QList<LocalAddressEntry> localInterfaceAddresses() {
    QList<LocalAddressEntry> entries;
    for (const QNetworkInterface &iface : QNetworkInterface::allInterfaces()) {
        const auto flags = iface.flags();
        if (!(flags & QNetworkInterface::IsUp) || !(flags & QNetworkInterface::IsRunning) ||
            (flags & QNetworkInterface::IsLoopBack))
            continue;
        for (const QNetworkAddressEntry &entry : iface.addressEntries())
            entries.append({entry.ip(), entry.prefixLength(), int(iface.type())});
    }
    return entries;
}

QString backendErrorText(const QByteArray &error, Awaited awaited) {
    const QString text = QString::fromUtf8(error).trimmed();
    if (text.isEmpty()) return LanguageManager::translate(QStringLiteral("未知错误"));
    // Timeouts leave before the table is searched, because their text depends on what was awaited.
    if (text.contains(QLatin1String("deadline exceeded"), Qt::CaseInsensitive))
        return localizeBackendError(text, awaited);
    // Order matters: "algorithm version unavailable" must win over the bare "unavailable".
    static const std::pair<const char *, const char *> table[] = {
        {"stub not ready", "相机客户端未就绪"},
        {"algorithm not enabled", "算法未启用"},
        {"algorithm not registered", "算法未注册"},
        {"algorithm version unavailable", "算法版本不可用"},
        {"algorithm worker not ready", "算法工作线程未就绪"},
        {"unavailable", "对端不可达（服务未启动或网络不通）"},
    };
    // gRPC reports a name that does not resolve or a refused connection as "unavailable" too: the precise class wins.
    if (failureClassOf(text) != FailureClass::Other) return localizeBackendError(text, awaited);
    // The first needle found anywhere in the text wins, whatever its case.
    for (const auto &[needle, user] : table)
        if (text.contains(QLatin1String(needle), Qt::CaseInsensitive))
            return LanguageManager::translate(QString::fromUtf8(user));
    return localizeBackendError(text, awaited);
}

int connectRuleAlgorithmType(const algPlatform::GrpcTypes::ParamWithPose &params) {
    for (const auto &s : params.switches) {
        if (!s.enable) continue;
        if (s.algorithm_type != 0) return s.algorithm_type;
        // With switches 2 off, 0 on, 5 on and a first parameter entry of type 3, the result is 3:
        // the enabled 0 ends the search, and 5 is not looked at.
        break; // only the first enabled switch counts
    }
    for (const auto &p : params.params)
        if (p.algorithm_type > 0) return p.algorithm_type;
    return 0;
}

} // namespace rq6ui
