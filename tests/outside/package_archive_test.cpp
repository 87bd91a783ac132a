// Upgrade packages made here byte by byte: what gzip and tar read is accepted, what they refuse is refused, and the
// check stops reading once the first tar block is out.
#include "outside/PackageArchive.h"

#include "support/UpgradePackages.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <unistd.h>

using rq6outside::PackageArchive;

namespace {

// The cases fill this by position: extra field, name, empty blocks. extraBytes must be 0 or at
// least 4, since the subfield's own header takes 4 bytes and the subtraction would wrap below
// that, and at most 65535, the largest value its two-byte length can hold.
struct MemberHead {
    std::size_t extraBytes = 0;  // FEXTRA of this length (one subfield), 0: none
    std::size_t nameBytes = 0;   // FNAME of this length, 0: none
    std::size_t emptyBlocks = 0; // empty stored blocks ahead of the data
};

// Lowest byte first, as gzip stores its numbers: 0x1234 in two bytes becomes 34 12. Higher bytes
// that do not fit are dropped.
void appendLittleEndian(std::string &out, unsigned long value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// One gzip member of `content`, its header and deflate data shaped as asked.
std::string gzipMember(const std::string &content, const MemberHead &head = {}, int level = Z_DEFAULT_COMPRESSION) {
    // The fixed ten-byte gzip header: two magic bytes, method 8 for deflate, flags, four bytes of
    // time, extra flags and the system. The flags at index 3 start at zero and gain a bit for each
    // optional field added below.
    std::string out = {'\x1f', '\x8b', '\x08', '\0', '\0', '\0', '\0', '\0', '\0', '\x03'};
    if (head.extraBytes > 0) {
        // Bit 4 announces the extra field, which gzip expects before the name. Its length covers
        // two identifier bytes, two length bytes and the payload, so 65535 leaves 65531 bytes of
        // x.
        out[3] |= 4;
        appendLittleEndian(out, head.extraBytes, 2);
        out += "RQ";
        appendLittleEndian(out, head.extraBytes - 4, 2);
        out.append(head.extraBytes - 4, 'x');
    }
    if (head.nameBytes > 0) {
        // Bit 8 announces the file name, which has no length of its own and runs up to the zero
        // byte appended after it.
        out[3] |= 8;
        out.append(head.nameBytes, 'n');
        out.push_back('\0');
    }
    // A stored block that is not the last: one byte of block header, length 0 and its complement
    // FF FF. It adds nothing to the output and ends on a byte boundary, so the real deflate data
    // can follow directly. 30000 of them make 150000 bytes to read before any content.
    for (std::size_t i = 0; i < head.emptyBlocks; ++i) out.append("\x00\x00\x00\xff\xff", 5);
    z_stream stream{};
    // Negative window bits make zlib write bare deflate data; its own wrapper would clash with the
    // header and trailer built by hand here.
    deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    // deflateBound gives room for the worst case, which lets the single Z_FINISH call below reach
    // the end of the stream; the unused tail is cut off afterwards.
    std::string raw(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(content.data()));
    stream.avail_in = static_cast<uInt>(content.size());
    stream.next_out = reinterpret_cast<Bytef *>(&raw[0]);
    stream.avail_out = static_cast<uInt>(raw.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    raw.resize(stream.total_out);
    deflateEnd(&stream);
    out += raw;
    // The trailer holds the checksum and the length of the uncompressed content, four bytes each,
    // and gzip verifies both.
    appendLittleEndian(out, crc32(0, reinterpret_cast<const Bytef *>(content.data()), static_cast<uInt>(content.size())), 4);
    appendLittleEndian(out, static_cast<unsigned long>(content.size()), 4);
    return out;
}

// Owns one temporary folder for the length of a test. If it cannot be created the path stays
// empty, ready() says so and the destructor has nothing to remove.
class PackageFiles {
public:
    PackageFiles() {
        char pattern[] = "/tmp/rq6-package-test-XXXXXX";
        if (::mkdtemp(pattern)) m_folder = pattern;
    }
    ~PackageFiles() {
        if (!m_folder.empty()) std::system(("rm -rf '" + m_folder + "'").c_str());
    }
    // Each call overwrites the same file, so a returned path is good only until the next write.
    // The stream is a temporary that closes at the end of its statement, before the path is handed
    // back.
    std::string write(const std::string &bytes) {
        const std::string path = m_folder + "/package.tar.gz";
        std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    bool ready() const { return !m_folder.empty(); }

private:
    std::string m_folder;
};

bool succeeds(const std::string &command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

} // namespace

TEST(PackageArchive, AcceptsWhatGzipAndTarReadAndNothingElse) {
    std::string content(3000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 37 + i / 11);
    const std::string tar = rq6test::tarArchive("payload.bin", content);
    const std::string shortFirst = gzipMember(tar.substr(0, 17), {}, Z_NO_COMPRESSION);
    // Ten header bytes, five for the stored block's header, 17 of content and eight of trailer
    // make 40. The size check makes sure the level 0 data really was stored as one block.
    ASSERT_EQ(shortFirst.size(), 40u);
    std::string brokenSecond = gzipMember(tar.substr(17));
    // With no optional fields the deflate data begins at index 10, and the low three bits of its
    // first byte hold the final flag and the block type.
    brokenSecond[10] = '\xff'; // block type 3 does not exist

    // NotGzip stands for a wrong start, an empty file or corrupt deflate data. Input that begins
    // as gzip but runs out before a whole tar header block is out counts as NotTar, even when it
    // was cut inside the gzip header.
    const struct {
        const char *name;
        std::string bytes;
        PackageArchive verdict;
    } cases[] = {
        {"one plain member", gzipMember(tar), PackageArchive::TarGz},
        {"largest extra field", gzipMember(tar, {65535, 0, 0}), PackageArchive::TarGz},
        {"long file name field", gzipMember(tar, {0, 200000, 0}), PackageArchive::TarGz},
        {"empty stored blocks ahead of the data", gzipMember(tar, {0, 0, 30000}), PackageArchive::TarGz},
        {"every header field at its longest", gzipMember(tar, {65535, 100000, 20000}), PackageArchive::TarGz},
        {"two members, the first 40 bytes", shortFirst + gzipMember(tar.substr(17)), PackageArchive::TarGz},
        {"a member per 100 bytes",
         [&] {
             std::string members;
             // A tar header block is 512 bytes, so a reader has to cross into the sixth member
             // (five give 500) before it can judge. substr shortens the last slice by itself.
             for (std::size_t at = 0; at < tar.size(); at += 100) members += gzipMember(tar.substr(at, 100));
             return members;
         }(),
         PackageArchive::TarGz},
        {"empty members ahead", gzipMember("") + gzipMember("") + gzipMember(tar), PackageArchive::TarGz},
        {"second member broken", shortFirst + brokenSecond, PackageArchive::NotGzip},
        {"half a block, then zeros gzip ignores", shortFirst + std::string(600, '\0'), PackageArchive::NotTar},
        {"half a block, then bytes that start no member", shortFirst + std::string(600, 'g'), PackageArchive::NotTar},
        {"cut inside the extra field", gzipMember(tar, {65535, 0, 0}).substr(0, 40000), PackageArchive::NotTar},
        {"cut inside the empty blocks", gzipMember(tar, {0, 0, 30000}).substr(0, 100000), PackageArchive::NotTar},
        {"no tar inside", gzipMember(std::string(4000, 'x')), PackageArchive::NotTar},
        {"zip", std::string("PK\x03\x04", 4) + std::string(2000, 'z'), PackageArchive::NotGzip},
        {"empty file", std::string(), PackageArchive::NotGzip},
    };

    PackageFiles files;
    ASSERT_TRUE(files.ready());
    // The tools themselves are the reference where the machine has them.
    const bool tools = succeeds("command -v gzip") && succeeds("command -v tar");
    for (const auto &c : cases) {
        const std::string path = files.write(c.bytes);
        EXPECT_EQ(rq6outside::checkPackageFile(path), c.verdict) << c.name;
        EXPECT_EQ(rq6outside::checkPackageBytes(reinterpret_cast<const unsigned char *>(c.bytes.data()), c.bytes.size()),
                  c.verdict)
            << c.name;
        if (tools) {
            // tar takes a stream too short for a header as an empty archive; a package must list a file.
            const bool read = succeeds("gzip -t '" + path + "'") && succeeds("tar tzf '" + path + "' | grep -q .");
            // The pipeline's status is that of grep, so tar has to list at least one name, while
            // gzip -t checks the whole stream.
            EXPECT_EQ(read, c.verdict == PackageArchive::TarGz) << c.name << ": gzip and tar disagree";
        }
    }
    // No file of this name was written, and a file that cannot be opened must be told apart from
    // an empty one, which is NotGzip.
    EXPECT_EQ(rq6outside::checkPackageFile(files.write("") + ".missing"), PackageArchive::Unreadable);
}

// A file that inflates to gigabytes, and a large package, are answered from their first bytes: the check asks the
// reader for a small part of them, and a reader that fails is reported as such.
TEST(PackageArchive, ReadsNoFurtherThanTheFirstBlock) {
    const std::string zeros = gzipMember(std::string(16u << 20, '\0'), {}, 9);
    std::string bomb; // 4 GiB of zeros once inflated
    // Gzip members may follow one another, so repeating one compressed 16 MiB member 256 times
    // gives 4 GiB of output without ever holding that much in memory.
    for (int i = 0; i < 256; ++i) bomb += zeros;
    std::string large = rq6test::tarArchive("payload.bin", std::string(3u << 20, 'p'));
    // Stored rather than compressed, so the package stays above 3 MiB and the limit of one
    // sixteenth below, about 196 KB, means something.
    large = gzipMember(large, {}, Z_NO_COMPRESSION);

    const struct {
        const char *name;
        const std::string &bytes;
        PackageArchive verdict;
    } cases[] = {
        {"bomb", bomb, PackageArchive::NotTar},
        {"large package", large, PackageArchive::TarGz},
    };
    for (const auto &c : cases) {
        std::size_t handed = 0;
        // The reader returns how many bytes it copied, 0 once the data is used up, and a negative
        // number for a failure. handed adds up what the check asked for.
        const PackageArchive verdict = rq6outside::checkPackage([&](unsigned char *buffer, std::size_t capacity) {
            const std::size_t n = std::min(capacity, c.bytes.size() - handed);
            std::memcpy(buffer, c.bytes.data() + handed, n);
            handed += n;
            return static_cast<long long>(n);
        });
        EXPECT_EQ(verdict, c.verdict) << c.name;
        EXPECT_LT(handed, c.bytes.size() / 16) << c.name;
    }

    // Four bytes are fewer than a gzip header, so the check has to call again and then meets the
    // failure.
    int calls = 0;
    EXPECT_EQ(rq6outside::checkPackage([&](unsigned char *buffer, std::size_t) -> long long {
                  if (++calls > 1) return -1;
                  std::memcpy(buffer, large.data(), 4);
                  return 4;
              }),
              PackageArchive::Unreadable);
}
