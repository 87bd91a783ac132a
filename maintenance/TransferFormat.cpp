/*
 * Turns byte counts and elapsed milliseconds into display text: the average speed so far, the time
 * left at that average, and an export's duration guessed from its size alone. Nothing is kept
 * between calls, so callers pass running totals each time.
 */
#include "maintenance/TransferFormat.h"

#include "app/i18n/FileDialogLocale.h"
#include "app/i18n/LanguageManager.h"
#include "outside/CheckedNumbers.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = kKiB * 1024;
// The estimate assumes 8 MiB per second and two seconds for the center to start the archive.
constexpr uint64_t kAssumedBytesPerSecond = 8 * kMiB;
constexpr uint64_t kAssumedStartSeconds = 2;

QString i18n(const char *source) {
    return LanguageManager::translate(QString::fromUtf8(source));
}

QString aboutSecondsOrMinutes(uint64_t seconds) {
    // Minutes round up: 60 seconds reads as 1, 61 as 2.
    if (seconds > 59) return i18n("约 %1 分钟").arg(seconds / 60 + (seconds % 60 != 0 ? 1 : 0));
    return i18n("约 %1 秒").arg(seconds);
}

} // namespace

QString formatTransferSpeed(uint64_t bytesDone, int64_t elapsedMs) {
    if (bytesDone == 0 || elapsedMs <= 0) return {};
    const double perSecond = double(bytesDone) * 1000.0 / double(elapsedMs);
    // The literal rounds to 2^64 as a double; converting a value that large to uint64_t would be
    // undefined, so it is capped first.
    const auto truncated = perSecond >= 18446744073709551615.0 ? UINT64_MAX : static_cast<uint64_t>(perSecond);
    return fileSizeText(truncated) + QStringLiteral("/s");
}

QString formatRemainingTime(uint64_t bytesDone, uint64_t totalBytes, int64_t elapsedMs) {
    const QString unknown = QStringLiteral("--");
    // Refusing bytesDone >= totalBytes also keeps the unsigned subtraction below from wrapping.
    if (totalBytes == 0 || bytesDone == 0 || elapsedMs <= 0 || bytesDone >= totalBytes) return unknown;
    const double rate = double(bytesDone) * 1000.0 / double(elapsedMs);
    if (!(rate > 0.0)) return unknown;
    // The sizes come from the center: a rate of a few bytes an hour gives more seconds than any integer holds.
    const std::optional<uint64_t> seconds = rq6outside::uint64Of(std::ceil(double(totalBytes - bytesDone) / rate));
    return seconds ? aboutSecondsOrMinutes(*seconds) : unknown;
}

QString formatExportDuration(uint64_t bytes) {
    if (bytes == 0) return QStringLiteral("--");
    // Rounds up by the remainder, since adding to bytes first could overflow. For 9 MiB this is 1
    // + 1 = 2, so 4 seconds with the start.
    const uint64_t transfer = bytes / kAssumedBytesPerSecond + (bytes % kAssumedBytesPerSecond != 0 ? 1 : 0);
    const uint64_t seconds = std::max<uint64_t>(transfer + kAssumedStartSeconds, 1);
    if (seconds <= 59) return i18n("约 %1 秒").arg(seconds);
    if (seconds % 60 == 0) return i18n("约 %1 分钟").arg(seconds / 60);
    return i18n("约 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}
