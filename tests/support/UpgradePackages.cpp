/*
 * Builds gzip-compressed tar archives in memory and tests whether given bytes are one. Building
 * runs from pseudo-random content through a ustar header to a gzip stream of stored blocks;
 * testing inflates the stream and recomputes the checksum of its first block. Writer and test
 * share one checksum routine, so a change there affects both.
 */
#include "support/UpgradePackages.h"

#include <zlib.h>

#include <cstdio>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rq6test {
namespace {

constexpr std::size_t kBlock = 512;

// The checksum field itself, bytes 148 to 155, counts as eight spaces, so the sum is the same
// before and after it is filled in. A block of zeros sums to 8 * 32 = 256.
unsigned headerSum(const unsigned char *block) {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) sum += (i >= 148 && i < 156) ? ' ' : block[i];
    return sum;
}

} // namespace

std::string tarArchive(const std::string &name, const std::string &content) {
    std::string header(kBlock, '\0');
    // The mode begins at offset 100, so the name has to fit in the 100 bytes before it.
    std::memcpy(&header[0], name.data(), name.size());
    std::snprintf(&header[100], 8, "%07o", 0644);
    std::snprintf(&header[108], 8, "%07o", 0);
    std::snprintf(&header[116], 8, "%07o", 0);
    std::snprintf(&header[124], 12, "%011lo", static_cast<unsigned long>(content.size()));
    std::snprintf(&header[136], 12, "%011o", 0);
    header[156] = '0';
    std::memcpy(&header[257], "ustar", 6);
    std::memcpy(&header[263], "00", 2);
    // Must follow the other fields, which it sums. The largest possible sum, 512 * 255 = 130560,
    // still fits six octal digits.
    std::snprintf(&header[148], 8, "%06o", headerSum(reinterpret_cast<const unsigned char *>(header.data())));
    header[155] = ' ';
    std::string tar = header + content;
    // One byte of content makes 513 bytes, padded to 1024; the two end blocks bring it to 2048.
    tar.resize((tar.size() + kBlock - 1) / kBlock * kBlock + 2 * kBlock, '\0');
    return tar;
}

std::string tarGzPackage(std::size_t contentBytes) {
    std::string content(contentBytes, '\0');
    // A fixed start makes the bytes repeatable; it must not be zero, where xorshift would stay.
    std::uint32_t state = 2463534242u;
    for (char &c : content) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = static_cast<char>(state);
    }
    return gzipped(tarArchive("payload.bin", content));
}

std::string gzipped(const std::string &data) {
    z_stream stream{};
    deflateInit2(&stream, Z_NO_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // Stored blocks cost five bytes each, one at least every 16 KiB; the wrapper under a hundred.
    std::string out(data.size() + data.size() / 1000 + 1024, '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    // One call has to finish the stream, so the buffer is sized for the worst case beforehand and
    // cut to total_out afterwards.
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

bool unpacksAsTarGz(const std::string &bytes) {
    z_stream stream{};
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    std::vector<unsigned char> first;
    std::vector<unsigned char> buffer(65536);
    int result = Z_OK;
    // Runs on after the first block is full, because only the stream's end proves the rest intact.
    // Truncated input stops with Z_BUF_ERROR once no progress is possible.
    while (result == Z_OK) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<uInt>(buffer.size());
        result = inflate(&stream, Z_NO_FLUSH);
        const std::size_t produced = buffer.size() - stream.avail_out;
        const std::size_t take = std::min(produced, kBlock - first.size());
        first.insert(first.end(), buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(take));
    }
    inflateEnd(&stream);
    if (result != Z_STREAM_END || first.size() < kBlock) return false;
    char field[9] = {};
    std::memcpy(field, &first[148], 8);
    char *end = nullptr;
    const unsigned long stored = std::strtoul(field, &end, 8);
    return end != field && stored == headerSum(first.data());
}

} // namespace rq6test
