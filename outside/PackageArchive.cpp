#include "outside/PackageArchive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

namespace rq6outside {
namespace {

constexpr std::size_t kBlock = 512;
constexpr std::size_t kChecksumAt = 148;
constexpr std::size_t kChecksumBytes = 8;
constexpr std::size_t kMagicAt = 257;

// The header's own checksum field: octal digits, optionally led by blanks, ended by NUL or a blank.
bool readChecksumField(const unsigned char *field, unsigned long &value) {
    std::size_t i = 0;
    while (i < kChecksumBytes && field[i] == ' ') ++i;
    const std::size_t first = i;
    value = 0;
    for (; i < kChecksumBytes && field[i] >= '0' && field[i] <= '7'; ++i) value = value * 8 + (field[i] - '0');
    if (i == first) return false;
    return i == kChecksumBytes || field[i] == '\0' || field[i] == ' ';
}

// POSIX "ustar" (also GNU's "ustar  ") at its place, or an old-style header whose checksum holds. Old tars summed
// signed bytes, so either sum is accepted.
bool isTarHeader(const unsigned char *block) {
    if (std::equal(block + kMagicAt, block + kMagicAt + 5, "ustar")) return true;
    unsigned long stored = 0;
    if (!readChecksumField(block + kChecksumAt, stored)) return false;
    unsigned long unsignedSum = 0;
    long signedSum = 0;
    for (std::size_t i = 0; i < kBlock; ++i) {
        const bool inField = i >= kChecksumAt && i < kChecksumAt + kChecksumBytes;
        const unsigned char byte = inField ? static_cast<unsigned char>(' ') : block[i];
        unsignedSum += byte;
        signedSum += static_cast<signed char>(byte);
    }
    return stored == unsignedSum || static_cast<long>(stored) == signedSum;
}

} // namespace

PackageArchive checkPackageHead(const unsigned char *data, std::size_t size) {
    size = std::min(size, kPackageHeadBytes);
    // ID1, ID2 and the only compression method gzip defines (deflate).
    if (size < 18 || data[0] != 0x1f || data[1] != 0x8b || data[2] != 8) return PackageArchive::NotGzip;
    z_stream stream{};
    // 16 + MAX_WBITS: zlib reads the gzip wrapper itself, header fields and flags included.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return PackageArchive::NotGzip;
    std::array<unsigned char, kBlock> block{};
    stream.next_in = const_cast<unsigned char *>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    int result = Z_OK;
    while (stream.avail_out > 0 && result == Z_OK) result = inflate(&stream, Z_SYNC_FLUSH);
    const std::size_t produced = block.size() - stream.avail_out;
    inflateEnd(&stream);
    // Z_BUF_ERROR: the bytes ended before the block was full; what they held is then too short for a tar.
    if (result != Z_OK && result != Z_STREAM_END && result != Z_BUF_ERROR) return PackageArchive::NotGzip;
    if (produced < kBlock) return PackageArchive::NotTar;
    return isTarHeader(block.data()) ? PackageArchive::TarGz : PackageArchive::NotTar;
}

PackageArchive checkPackageFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return PackageArchive::Unreadable;
    std::vector<unsigned char> head(kPackageHeadBytes);
    file.read(reinterpret_cast<char *>(head.data()), static_cast<std::streamsize>(head.size()));
    if (file.bad()) return PackageArchive::Unreadable;
    return checkPackageHead(head.data(), static_cast<std::size_t>(file.gcount()));
}

} // namespace rq6outside
