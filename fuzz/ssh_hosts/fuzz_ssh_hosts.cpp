// SSH host texts and learned fingerprints against the host-key store: the input is split at its first byte 0xFF
// into a host and a fingerprint. A pin adds at most one line, every line of the file stays "host port
// fingerprint", and the store answers for the host's one normalised form only.
#include "batch/HostKeyStore.h"
#include "batch/SshUpgrade.h"
#include "outside/HostAddress.h"

#include "fuzz/FuzzFiles.h"

#include <QFile>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

const std::string &folder() {
    static const std::string path = fuzzFolder("ssh");
    return path;
}

QList<QByteArray> lines(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QList<QByteArray> out = file.readAll().split('\n');
    if (!out.isEmpty() && out.back().isEmpty()) out.removeLast();
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const std::size_t cut = bytes.find('\xff');
    const std::string hostBytes = bytes.substr(0, cut);
    const std::string printBytes = cut == std::string::npos ? "SHA256:abc" : bytes.substr(cut + 1);
    const QString host = QString::fromUtf8(hostBytes.data(), int(hostBytes.size()));
    const QString fingerprint = QString::fromUtf8(printBytes.data(), int(printBytes.size()));

    const bool valid = rq6batch::isValidSshHost(host);
    FUZZ_CHECK(valid == rq6outside::parseHost(host.toStdString()).has_value());
    if (valid) {
        for (const QChar c : host) FUZZ_CHECK(c.unicode() > 0x20 && c.unicode() != 0x7f);
        FUZZ_CHECK(!host.startsWith('-'));
    }

    const std::string path = folder() + "/keys";
    QFile::remove(QString::fromStdString(path));
    rq6batch::HostKeyStore store(QString::fromStdString(path));
    FUZZ_CHECK(store.pin(QStringLiteral("10.0.0.1"), 22, QStringLiteral("SHA256:first")));
    const bool pinned = store.pin(host, 22, fingerprint);
    const QList<QByteArray> written = lines(QString::fromStdString(path));
    FUZZ_CHECK(written.size() == (pinned ? 2 : 1));
    for (const QByteArray &line : written) FUZZ_CHECK(line.split(' ').size() == 3);
    FUZZ_CHECK(store.lookup(QStringLiteral("10.0.0.1"), 22) == QStringLiteral("SHA256:first"));
    if (pinned) {
        FUZZ_CHECK(valid);
        const QString normalised = QString::fromStdString(rq6outside::parseHost(host.toStdString())->text);
        FUZZ_CHECK(store.lookup(normalised, 22) == fingerprint);
        FUZZ_CHECK(store.lookup(host, 22) == fingerprint);
    } else if (!valid) {
        FUZZ_CHECK(store.lookup(host, 22).isEmpty());
    }
    return 0;
}
