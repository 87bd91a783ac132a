#pragma once

// Center keys, this machine's addresses and the user text of a failed center or camera call.

#include "app/i18n/BackendErrors.h"
#include "client/GrpcTypes.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

namespace rq6ui {

// "local:<port>" for this machine however it is spelled, "remote:<host>:<port>" otherwise, empty for an empty host
// or a port outside 1..65535.
QByteArray centerKeyOf(const QString &host, int port, const QList<QHostAddress> &localAddresses);
QByteArray centerKeyOf(const QString &host, int port);

struct LocalAddressEntry {
    QHostAddress address;
    int prefixLength = 0;
    int interfaceType = 0;
};
// Addresses of the interfaces that are up and running, loopback excluded, in interface order.
QList<LocalAddressEntry> localInterfaceAddresses();

// The translated user text of a failure message; unknown texts go to localizeBackendError. A timeout is told by
// what was `awaited`.
QString backendErrorText(const QByteArray &error, Awaited awaited);

// The algorithm type a connect reads from a group's parameter record: the first enabled switch when its type is not
// 0, else the first parameter entry above 0, else 0.
int connectRuleAlgorithmType(const algPlatform::GrpcTypes::ParamWithPose &params);

} // namespace rq6ui
