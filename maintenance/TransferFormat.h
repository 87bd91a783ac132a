#pragma once

// Texts for sizes, speeds and durations of transfers, shared by the export and upgrade dialogs. Sizes are
// 1024-based with fixed decimals; the unit texts stay untranslated, the sentences go through the translator.

#include <QString>

#include <cstdint>

// Below 1 KiB "n B"; below 1 MiB "x.x KB"; else "x.xx MB".
QString formatTransferSize(uint64_t bytes);
// As formatTransferSize below 1 MiB; "x.xx MB" below 1 GiB; else "x.xx GB".
QString formatExportSize(uint64_t bytes);
// The export size of bytes per second followed by "/s"; empty unless both are positive.
QString formatTransferSpeed(uint64_t bytesDone, int64_t elapsedMs);
// "约 N 秒" or "约 N 分钟" at the rate so far; "--" when nothing can be said.
QString formatRemainingTime(uint64_t bytesDone, uint64_t totalBytes, int64_t elapsedMs);
// The expected duration of an export of n bytes at an assumed 8 MiB/s plus 2 s; "--" for 0.
QString formatExportDuration(uint64_t bytes);
