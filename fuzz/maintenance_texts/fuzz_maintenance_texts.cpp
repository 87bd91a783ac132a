// Numbers and names a center sends to the maintenance dialogs: transfer sizes and durations of any value give a
// text without an undefined conversion, a result file's suggested save name is a plain name and its algorithm
// folder label is never empty. The input is read as three 64-bit numbers, then the rest as the JSON path of a result.
#include "maintenance/ResultPaths.h"

#include "app/i18n/FileDialogLocale.h"
#include "maintenance/TransferFormat.h"

#include "fuzz/FuzzCheck.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::uint64_t numbers[3] = {0, 0, 0};
    const std::size_t head = size < sizeof numbers ? size : sizeof numbers;
    std::memcpy(numbers, data, head);
    const std::uint64_t done = numbers[0], total = numbers[1];
    const std::int64_t elapsed = static_cast<std::int64_t>(numbers[2]);

    const QString remaining = formatRemainingTime(done, total, elapsed);
    FUZZ_CHECK(remaining == QStringLiteral("--") || remaining.startsWith(QStringLiteral("约 ")));
    (void)formatTransferSpeed(done, elapsed);
    (void)formatExportDuration(total);
    (void)fileSizeText(done);

    const QString path = QString::fromUtf8(reinterpret_cast<const char *>(data) + head, int(size - head));
    for (const QString &name : {suggestedJsonName(path, QString()), suggestedJsonName(QStringLiteral("a.jpg"), path)}) {
        FUZZ_CHECK(!name.isEmpty());
        FUZZ_CHECK(!name.contains('/') && !name.contains('\\') && !name.contains(QChar(0)));
        for (const QChar c : name) FUZZ_CHECK(c.category() != QChar::Other_Control);
        FUZZ_CHECK(name != QStringLiteral(".") && name != QStringLiteral(".."));
    }
    for (const QString &camera : {QStringLiteral("vc_1"), QString()})
        FUZZ_CHECK(!algorithmFolderLabel(camera, path).isEmpty());
    return 0;
}
