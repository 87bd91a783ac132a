#include "outside/PackageArchive.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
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

// The bytes still to inflate, topped up from the reader. zlib takes them from `stream.next_in`.
class PackageInput {
public:
    PackageInput(const PackageReader &read, z_stream &stream)
        : m_read(read), m_stream(stream), m_buffer(kPieceBytes) {
        m_stream.next_in = m_buffer.data();
        m_stream.avail_in = 0;
    }

    // Reads until at least `wanted` bytes wait (fewer only at the end of the package); false when reading failed.
    bool fill(std::size_t wanted) {
        while (m_stream.avail_in < wanted && !m_ended) {
            // What zlib has not taken yet moves to the front, so a gzip magic split between two reads is seen whole.
            std::memmove(m_buffer.data(), m_stream.next_in, m_stream.avail_in);
            m_stream.next_in = m_buffer.data();
            const std::size_t room = m_buffer.size() - m_stream.avail_in;
            const long long got = m_read(m_buffer.data() + m_stream.avail_in, room);
            if (got < 0 || static_cast<unsigned long long>(got) > room) return false;
            if (got == 0) m_ended = true;
            m_stream.avail_in += static_cast<uInt>(got);
        }
        return true;
    }

    bool startsMember() const {
        const unsigned char *next = m_stream.next_in;
        // ID1, ID2 and the only compression method gzip defines (deflate).
        return m_stream.avail_in >= 3 && next[0] == 0x1f && next[1] == 0x8b && next[2] == 8;
    }

private:
    static constexpr std::size_t kPieceBytes = 64 * 1024;

    const PackageReader &m_read;
    z_stream &m_stream;
    std::vector<unsigned char> m_buffer;
    bool m_ended = false;
};

struct InflateEnd {
    z_stream &stream;
    ~InflateEnd() { inflateEnd(&stream); }
};

} // namespace

PackageArchive checkPackage(const PackageReader &read) {
    z_stream stream{};
    PackageInput input(read, stream);
    if (!input.fill(3)) return PackageArchive::Unreadable;
    if (!input.startsMember()) return PackageArchive::NotGzip;
    // 16 + MAX_WBITS: zlib reads the gzip wrapper itself, header fields and flags included.
    if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) return PackageArchive::NotGzip;
    const InflateEnd end{stream};
    std::array<unsigned char, kBlock> block{};
    stream.next_out = block.data();
    stream.avail_out = static_cast<uInt>(block.size());
    // The work ends with the first block: a header field, empty blocks or members ahead of it cost what they are
    // long, and the data after it is never looked at.
    while (stream.avail_out > 0) {
        if (!input.fill(1)) return PackageArchive::Unreadable;
        if (stream.avail_in == 0) return PackageArchive::NotTar; // the bytes ended before a whole block came out
        const int result = inflate(&stream, Z_NO_FLUSH);
        if (result == Z_STREAM_END) {
            if (stream.avail_out == 0) break;
            // gzip reads members one after another as one content; bytes after the last member that start none are
            // ignored by it, so the content is then too short for a tar.
            if (!input.fill(3)) return PackageArchive::Unreadable;
            if (!input.startsMember()) return PackageArchive::NotTar;
            if (inflateReset(&stream) != Z_OK) return PackageArchive::NotGzip;
            continue;
        }
        // With input waiting and room for output, zlib always moves; anything but Z_OK is broken data.
        if (result != Z_OK) return PackageArchive::NotGzip;
    }
    return isTarHeader(block.data()) ? PackageArchive::TarGz : PackageArchive::NotTar;
}

PackageArchive checkPackageBytes(const unsigned char *data, std::size_t size) {
    std::size_t offset = 0;
    return checkPackage([&](unsigned char *buffer, std::size_t capacity) {
        const std::size_t n = std::min(capacity, size - offset);
        if (n > 0) std::memcpy(buffer, data + offset, n);
        offset += n;
        return static_cast<long long>(n);
    });
}

PackageArchive checkPackageFile(const std::string &path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return PackageArchive::Unreadable;
    return checkPackage([&file](unsigned char *buffer, std::size_t capacity) -> long long {
        file.read(reinterpret_cast<char *>(buffer), static_cast<std::streamsize>(capacity));
        if (file.bad()) return -1;
        return static_cast<long long>(file.gcount());
    });
}

} // namespace rq6outside
