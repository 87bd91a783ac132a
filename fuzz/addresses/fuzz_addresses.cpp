// Address texts as users type them into the batch target list and the camera address form: every accepted target
// sends the normalised text that was checked, and that text reads back to the same host and port; an accepted host
// is in its one form, so that two spellings of one address are never two targets.
#include "batch/BatchTargets.h"
#include "devices/DeviceForms.h"
#include "outside/HostAddress.h"

#include "fuzz/FuzzCheck.h"

#include <QSet>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString text = QString::fromUtf8(bytes.data(), int(bytes.size()));

    // The shared host reader: a normalised host reads back to itself.
    if (const auto host = rq6outside::parseHost(bytes)) {
        const auto again = rq6outside::parseHost(host->text);
        FUZZ_CHECK(again && again->text == host->text && again->kind == host->kind);
        if (host->kind == rq6outside::HostKind::Ipv4)
            FUZZ_CHECK(rq6outside::formatIpv4(*rq6outside::parseIpv4(host->text)) == host->text);
    }

    QString error;
    const auto targets = rq6batch::parseBatchTargetText(text, 50051, &error);
    FUZZ_CHECK(targets.empty() != error.isEmpty());
    FUZZ_CHECK(targets.size() <= std::size_t(rq6batch::kMaxBatchTargets));
    QSet<QString> keys;
    for (const auto &target : targets) {
        FUZZ_CHECK(target.port >= 1);
        const QString host = QString::fromStdString(target.host);
        // The gRPC target text that is sent reads back to the same host and port.
        QString readHost;
        quint16 readPort = 0;
        const QString sent = QString::fromStdString(rq6batch::grpcHost(target.host)) + ':' + QString::number(target.port);
        FUZZ_CHECK(rq6batch::splitHostPort(sent, 1, readHost, readPort));
        FUZZ_CHECK(readHost == host && readPort == target.port);
        // Addresses are in their one form; no two targets share host and port.
        if (rq6outside::looksLikeIpv4(target.host) || host.contains(':'))
            FUZZ_CHECK(rq6outside::parseHost(target.host) && rq6outside::parseHost(target.host)->text == target.host);
        const QString key = host.toLower() + ':' + QString::number(target.port);
        FUZZ_CHECK(!keys.contains(key));
        keys.insert(key);
        FUZZ_CHECK(target.label == host || target.label == host + ':' + QString::number(target.port));
    }

    // The camera address form: what is sent is what was checked, in its one form.
    const int third = text.size() / 3;
    const QString ip = text.left(third), mask = text.mid(third, third), gateway = text.mid(2 * third);
    const rq6ui::CameraIpCheck check = rq6ui::checkCameraIpInput(ip, mask, gateway, QStringLiteral("10.0.0.5"), true);
    if (check.applyEnabled) {
        const auto change = rq6ui::cameraIpChangeRequest({}, ip, mask, gateway);
        for (const std::string &sentAddress : {change.new_ip, change.netmask, change.gateway}) {
            const auto parsed = rq6outside::parseIpv4(sentAddress);
            FUZZ_CHECK(parsed && rq6outside::formatIpv4(*parsed) == sentAddress);
        }
        FUZZ_CHECK(change.new_ip == ip.trimmed().toStdString());
    }
    return 0;
}
