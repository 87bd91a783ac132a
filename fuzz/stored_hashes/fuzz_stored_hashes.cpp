// Password hashes as an edited settings file holds them: a hash is used only with an iteration count within the
// bounds, so that no stored text can make a check run for more than a second; anything else is unusable and never
// matches. Hashes with small counts are checked in full.
#include "app/Permissions.h"

#include "fuzz/FuzzCheck.h"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    const QString stored = QString::fromUtf8(bytes.data(), int(bytes.size()));
    const bool usable = rq6ui::isUsablePasswordHash(stored);
    const QStringList parts = stored.split('$');
    if (usable) {
        FUZZ_CHECK(parts.size() == 4 && parts[0] == QStringLiteral("pbkdf2-sha256"));
        bool ok = false;
        const int iterations = parts[1].toInt(&ok, 10);
        FUZZ_CHECK(ok && iterations >= rq6ui::kMinStoredIterations && iterations <= rq6ui::kMaxStoredIterations);
        // Within a fuzz run's time only at the lowest counts.
        if (iterations <= 2 * rq6ui::kMinStoredIterations) (void)rq6ui::passwordMatches(stored, QStringLiteral("x"));
    } else {
        FUZZ_CHECK(!rq6ui::passwordMatches(stored, QStringLiteral("x")));
    }
    return 0;
}
