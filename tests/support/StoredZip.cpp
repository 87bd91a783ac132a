/*
 * Builds a ZIP archive in memory in one pass over the files. Each file adds a local header and its
 * bytes to the output and, at the same time, a directory entry to a second string. That directory
 * follows the last file, and an end record with its size and position closes the archive.
 */
#include "support/StoredZip.h"

#include <zlib.h>

#include <cstdint>

namespace rq6test {
namespace {

// Low byte first, as ZIP wants: 0x0800 becomes 00 08, whatever the machine's byte order.
void put16(std::string &out, std::uint16_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string &out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xffff));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

constexpr std::uint16_t kUtf8Names = 0x0800;
constexpr std::uint16_t kDosTime = 0;                                   // 00:00:00
// Years count from 1980: 44 << 9 | 1 << 5 | 1 = 22561. The fixed stamp keeps the output identical
// for identical input.
constexpr std::uint16_t kDosDate = ((2024 - 1980) << 9) | (1 << 5) | 1; // 2024-01-01

} // namespace

std::string storedZip(const std::vector<std::pair<std::string, std::string>> &files) {
    std::string out;
    std::string central;
    for (const auto &[name, data] : files) {
        const auto crc = static_cast<std::uint32_t>(
            crc32(0L, reinterpret_cast<const Bytef *>(data.data()), static_cast<uInt>(data.size())));
        // Taken before the local header is written, because the directory must point at that
        // header. After a first file with a 5-byte name and 3 bytes of data it is 30 + 5 + 3 = 38.
        const auto offset = static_cast<std::uint32_t>(out.size());
        const auto size = static_cast<std::uint32_t>(data.size());
        put32(out, 0x04034b50);
        put16(out, 20);
        put16(out, kUtf8Names);
        put16(out, 0); // stored
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, crc);
        // Compressed and plain size are equal, as the data is stored as it is.
        put32(out, size);
        put32(out, size);
        put16(out, static_cast<std::uint16_t>(name.size()));
        put16(out, 0);
        out += name;
        out += data;

        put32(central, 0x02014b50);
        put16(central, 20);
        put16(central, 20);
        put16(central, kUtf8Names);
        put16(central, 0);
        put16(central, kDosTime);
        put16(central, kDosDate);
        put32(central, crc);
        put32(central, size);
        put32(central, size);
        put16(central, static_cast<std::uint16_t>(name.size()));
        put16(central, 0); // extra
        put16(central, 0); // comment
        put16(central, 0); // disk
        put16(central, 0); // internal attributes
        put32(central, 0); // external attributes
        put32(central, offset);
        central += name;
    }
    const auto centralOffset = static_cast<std::uint32_t>(out.size());
    out += central;
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    // Counts are 16-bit and sizes and offsets 32-bit here, so callers must stay within those
    // ranges.
    put16(out, static_cast<std::uint16_t>(files.size()));
    put16(out, static_cast<std::uint16_t>(files.size()));
    put32(out, static_cast<std::uint32_t>(central.size()));
    put32(out, centralOffset);
    put16(out, 0);
    return out;
}

} // namespace rq6test
