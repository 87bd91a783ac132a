/*
 * Turns what a device or a status says of itself into forms that can be compared or shown. The MAC
 * and address helpers remove differences of spelling first, and isSameBaseCamera then compares the
 * results field by field. The subnet score is built up over several calls, with the best prefix so
 * far kept by the caller.
 */
#include "devices/BaseCameraIdentity.h"

#include "app/i18n/LanguageManager.h"

#include <QNetworkInterface>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>

namespace gt = algPlatform::GrpcTypes;

QString normalizeDeviceName(const gt::DeviceInfo &device) {
    QString name = QString::fromStdString(device.type_name).trimmed();
    // 10 is the length of "TN_DEVICE_", so "tn_device_k3 pro" leaves "k3 pro".
    if (name.startsWith(QLatin1String("TN_DEVICE_"), Qt::CaseInsensitive)) name.remove(0, 10);
    if (name.isEmpty()) {
        const QStringList parts = QString::fromStdString(device.name).split(QLatin1Char('_'), Qt::SkipEmptyParts);
        if (parts.size() >= 2 && parts.first().compare(QLatin1String("camera"), Qt::CaseInsensitive) == 0)
            name = parts.at(1);
    }
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9-]"));
    static const QRegularExpression dashes(QStringLiteral("-{2,}"));
    // Single characters go first, because they can create the runs of dashes that the second step
    // folds: "k3 _pro" becomes "k3--pro", then "k3-pro".
    name.replace(other, QStringLiteral("-")).replace(dashes, QStringLiteral("-"));
    return name.isEmpty() ? QStringLiteral("UNKNOWN") : name.toUpper();
}

QString frameRateText(double rate) {
    return std::isfinite(rate) ? QString::number(rate, 'f', 1) : LanguageManager::translate(QStringLiteral("未知"));
}

QString normalizeMacAddress(const std::string &mac) {
    return QString::fromStdString(mac).toLower().remove(QLatin1Char(':')).remove(QLatin1Char('-'));
}

// A field that differs does not rule the pair out, it only passes the decision to the next one.
// The device's side must be filled each time, so two empty fields never count as equal.
bool isSameBaseCamera(const gt::DeviceInfo &device, const gt::BaseCameraStatus &status) {
    if (!device.id.empty() && device.id == status.camera_id) return true;
    if (!device.serial.empty() && device.serial == status.serial) return true;
    const QString mac = normalizeMacAddress(device.mac);
    if (!mac.isEmpty() && mac == normalizeMacAddress(status.mac)) return true;
    const QString host = stripPortSuffix(device.ip);
    return !host.isEmpty() && host == stripPortSuffix(status.ip);
}

QString stripPortSuffix(const std::string &address) {
    const QString text = QString::fromStdString(address).trimmed();
    // Two or more colons mean a bare IPv6 address, which has to stay whole.
    return text.count(QLatin1Char(':')) == 1 ? text.section(QLatin1Char(':'), 0, 0) : text;
}

QString hostWithoutPort(const std::string &address) {
    const QString text = QString::fromStdString(address).trimmed();
    if (text.startsWith(QLatin1Char('[')) || text.count(QLatin1Char(':')) != 1) return text;
    return text.section(QLatin1Char(':'), 0, 0);
}

int subnetEntryScore(const QHostAddress &address, const QHostAddress &entry, int prefixLength, int interfaceType,
                     int &bestPrefix, int bestScore) {
    if (prefixLength < 0 || address.isNull() || !address.isInSubnet(entry, prefixLength)) return bestScore;
    const int score = interfaceType == QNetworkInterface::Ethernet ? 2 : interfaceType == QNetworkInterface::Wifi ? 1 : 0;
    // A longer prefix replaces the score even by a lower one: after a wired /16 (2), a wireless
    // /24 gives 1, and a wired /24 after that keeps min(2, 1) = 1.
    if (prefixLength > bestPrefix) {
        bestPrefix = prefixLength;
        return score;
    }
    return prefixLength == bestPrefix ? std::min(score, bestScore) : bestScore;
}
