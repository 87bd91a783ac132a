#pragma once

// Texts for speeds and durations of transfers, shared by the export and upgrade dialogs. Sizes are written as
// every window writes a file's size (fileSizeText); the sentences go through the translator.

#include <QString>

#include <cstdint>

// The size of the bytes a second followed by "/s"; empty unless both are positive.
QString formatTransferSpeed(uint64_t bytesDone, int64_t elapsedMs);
// "约 N 秒" or "约 N 分钟" at the rate so far; "--" when nothing can be said.
QString formatRemainingTime(uint64_t bytesDone, uint64_t totalBytes, int64_t elapsedMs);
// The expected duration of an export of n bytes at an assumed 8 MiB/s plus 2 s; "--" for 0.
QString formatExportDuration(uint64_t bytes);
