// The project's PCD reader: files that hold what they declare read back exactly; every other file is refused with a
// reason, quickly and without allocating what a lying header asks for.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>

#include <pcl/io/pcd_io.h>
#include <sys/resource.h>

#include "TempDir.h"
#include "pointcloud/PcdFile.h"

namespace {

// Every value is passed as text, so that a case can declare numbers no integer type would hold,
// negative ones, or too few of them. The header ends with the newline after DATA, and whatever a
// caller appends is the body.
std::string header(const std::string &fields, const std::string &sizes, const std::string &types,
                   const std::string &counts, const std::string &width, const std::string &height,
                   const std::string &points, const std::string &data) {
    return "VERSION 0.7\nFIELDS " + fields + "\nSIZE " + sizes + "\nTYPE " + types + "\nCOUNT " + counts + "\nWIDTH " +
           width + "\nHEIGHT " + height + "\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + points + "\nDATA " + data + "\n";
}

// Three 4-byte floats, so a point takes 12 bytes in the binary encodings.
std::string xyz(const std::string &width, const std::string &height, const std::string &points,
                const std::string &data) {
    return header("x y z", "4 4 4", "F F F", "1 1 1", width, height, points, data);
}

// Builds a body that starts with two 4-byte sizes, packed before unpacked, in the machine's own
// byte order. Both are free of what bytes really holds, so that they can lie. The header declares
// two points, which makes 24 the only truthful unpacked size.
std::string compressed(uint32_t packed, uint32_t unpacked, const std::string &bytes) {
    std::string sizes(8, '\0');
    std::memcpy(&sizes[0], &packed, 4);
    std::memcpy(&sizes[4], &unpacked, 4);
    return xyz("2", "1", "2", "binary_compressed") + sizes + bytes;
}

// CPU time of this thread: what the reader spent, not how long a busy machine kept it waiting.
std::chrono::nanoseconds threadCpuTime() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

// Linux reports this in KiB. It is the highest value the process has reached and never falls, so
// the difference of two readings counts only growth beyond the earlier peak.
long peakKiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

TEST(PcdFile, BadFilesAreRefusedWithTheirReasonQuicklyAndWithinMemory) {
    // The data of exactly one point: too little for a header that declares two, and with one more
    // byte too much for a header that declares one.
    const std::string twelve(12, '\0');
    // Several headers are consistent under careless arithmetic. 4294967296 squared is 2^64, which
    // wraps to 0 in 64 bits and would match POINTS 0; 4294967295 squared wraps to 1 in 32 bits and
    // would match POINTS 1. A million times a thousand does equal its POINTS, so only the limit on
    // points can refuse it. The oversized point needs 3 * 4 + 1000 * 8 = 8012 bytes.
    struct Case {
        const char *name;
        std::string bytes;
        const char *reason; // a part of the reason
    } cases[] = {
        {"overflowing width x height", xyz("4294967296", "4294967296", "0", "binary"), "out of range"},
        {"width x height beyond points", xyz("4294967295", "4294967295", "1", "binary"), "does not equal POINTS"},
        {"width x height too many", xyz("1000000", "1000", "1000000000", "binary"), "more than 100000000 points"},
        {"zero size", header("x y z", "0 4 4", "F F F", "1 1 1", "1", "1", "1", "binary"), "SIZE 0 for TYPE F"},
        {"negative size", header("x y z", "-4 4 4", "F F F", "1 1 1", "1", "1", "1", "binary"), "not a whole number"},
        {"zero count", header("x y z", "4 4 4", "F F F", "0 1 1", "1", "1", "1", "binary"), "COUNT out of range"},
        {"negative count", header("x y z", "4 4 4", "F F F", "1 -1 1", "1", "1", "1", "binary"), "not a whole"},
        {"huge count", header("x y z n", "4 4 4 4", "F F F F", "1 1 1 4000000000", "1", "1", "1", "binary"),
         "COUNT out of range"},
        {"point too large", header("x y z n", "4 4 4 8", "F F F F", "1 1 1 1000", "1", "1", "1", "binary"),
         "larger than 1024 bytes"},
        {"size 2 read as float", header("x y z", "2 4 4", "F F F", "1 1 1", "1", "1", "1", "binary"),
         "SIZE 2 for TYPE F"},
        {"coordinate of another type", header("x y z", "2 4 4", "U F F", "1 1 1", "1", "1", "1", "binary"),
         "field x is not one 4-byte float"},
        {"missing coordinate", header("x y", "4 4", "F F", "1 1", "1", "1", "1", "binary"), "field z missing"},
        {"values per field disagree", header("x y z", "4 4", "F F F", "1 1 1", "1", "1", "1", "binary"),
         "SIZE must have 3 values"},
        {"unknown type", header("x y z", "4 4 4", "F F Q", "1 1 1", "1", "1", "1", "binary"), "SIZE 4 for TYPE Q"},
        {"unknown header line", "VERSION 0.7\nFIELDS x y z\nCOLOUR 1\n", "unknown header line COLOUR"},
        {"header without data", "VERSION 0.7\nFIELDS x y z\nSIZE 4 4 4\nTYPE F F F\nWIDTH 1\n", "no DATA line"},
        {"empty file", "", "no DATA line"},
        {"truncated binary", xyz("2", "1", "2", "binary") + twelve, "binary data holds 12 bytes, header declares 24"},
        {"binary with trailing bytes", xyz("1", "1", "1", "binary") + twelve + "x", "holds 13 bytes"},
        {"compressed size zero", compressed(0, 24, ""), "compressed size does not fit"},
        {"compressed size 4 GiB", compressed(0xFFFFFFFFu, 24, "abcd"), "declares 4294967295 bytes, file holds 4"},
        {"uncompressed size 4 GiB", compressed(4, 0xFFFFFFFFu, "abcd"), "declares 4294967295 bytes, points need 24"},
        {"damaged compressed data", compressed(4, 24, "\xff\xff\xff\xff"), "compressed data is damaged"},
        {"compressed without sizes", xyz("1", "1", "1", "binary_compressed") + "abc", "lacks its sizes"},
        {"ascii short of points", xyz("1000", "1000", "1000000", "ascii") + "1 2 3\n", "shorter than its points"},
        {"ascii value not a number", xyz("1", "1", "1", "ascii") + "1 2 x\n", "not readable as its TYPE: x"},
        {"ascii point short", xyz("2", "1", "2", "ascii") + "1 2 3\n4      5\n", "point 1 has 2 values"},
        {"ascii byte out of range",
         header("x y z i", "4 4 4 1", "F F F U", "1 1 1 1", "1", "1", "1", "ascii") + "1 2 3 256\n",
         "not readable as its TYPE: 256"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        tarNel::ColorCloud cloud;
        // The cloud starts with a point in it, so the check for an empty cloud below proves that a
        // refusal clears old contents.
        cloud.push_back(pcl::PointXYZRGB(1, 2, 3, 4, 5, 6));
        std::string reason;
        // Both readings are taken right before the call, which leaves the building of the test
        // data out of the measurement.
        const long before = peakKiB();
        const auto start = threadCpuTime();
        EXPECT_FALSE(tarNel::parsePcd(c.bytes.data(), c.bytes.size(), cloud, &reason));
        const auto elapsed = threadCpuTime() - start;
        // Only a part of the reason is searched for, so the wording around it may change. Checking
        // it at all shows that the file was refused for the intended fault and not for another
        // one.
        EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
        EXPECT_TRUE(cloud.empty());
        EXPECT_LT(elapsed, std::chrono::milliseconds(100));
        // 64 MiB, in KiB. Reserving and filling either of the 4 GiB sizes declared above would go
        // far beyond it.
        EXPECT_LT(peakKiB() - before, 64 * 1024);
    }
}

TEST(PcdFile, FilesWrittenByPclReadBackInEveryEncoding) {
    testfs::TempDir dir;
    tarNel::ColorCloud original;
    // Multiples of 1.5 and 1000.25 + i are exact in binary and need few decimal digits, so even
    // the ASCII file can return them without rounding and the test can compare with ==.
    for (int i = 0; i < 5; ++i) original.push_back(pcl::PointXYZRGB(i * 1.5f, -i, 1000.25f + i, 10 * i, 20, 250));
    original.width = 5;
    original.height = 1;
    pcl::io::savePCDFileASCII(dir.file("a.pcd"), original);
    pcl::io::savePCDFileBinary(dir.file("b.pcd"), original);
    pcl::io::savePCDFileBinaryCompressed(dir.file("c.pcd"), original);
    for (const char *name : {"a.pcd", "b.pcd", "c.pcd"}) {
        SCOPED_TRACE(name);
        tarNel::ColorCloud cloud;
        // A leftover text from an earlier call must be gone after a success, which the check for
        // an empty reason below relies on.
        std::string reason = "stale";
        ASSERT_TRUE(tarNel::readPcdFile(dir.file(name), cloud, &reason)) << reason;
        EXPECT_EQ(reason, "");
        ASSERT_EQ(cloud.size(), original.size());
        EXPECT_EQ(cloud.width, 5u);
        EXPECT_EQ(cloud.height, 1u);
        EXPECT_TRUE(cloud.is_dense);
        for (std::size_t i = 0; i < cloud.size(); ++i) {
            EXPECT_EQ(cloud[i].getVector3fMap(), original[i].getVector3fMap());
            // Compares the packed colour as one number, so all its bytes must match together.
            EXPECT_EQ(cloud[i].rgba, original[i].rgba);
        }
    }
}

TEST(PcdFile, OptionalColourAndNonFinitePoints) {
    testfs::TempDir dir;
    pcl::PointCloud<pcl::PointXYZ> plain;
    plain.push_back(pcl::PointXYZ(1, 2, 3));
    // One NaN coordinate is enough to make a point non-finite. The reader must keep such a point,
    // hence the size of 2 below, and report it by clearing is_dense.
    plain.push_back(pcl::PointXYZ(std::nanf(""), 0, 0));
    pcl::io::savePCDFileBinary(dir.file("xyz.pcd"), plain);
    tarNel::ColorCloud cloud;
    // The reason may be left out.
    ASSERT_TRUE(tarNel::readPcdFile(dir.file("xyz.pcd"), cloud));
    ASSERT_EQ(cloud.size(), 2u);
    EXPECT_EQ(cloud[0].z, 3.0f);
    // A file without a colour field gives black. The channels are unsigned, so a sum of 0 means
    // that each of them is 0.
    EXPECT_EQ(cloud[0].r + cloud[0].g + cloud[0].b, 0);
    EXPECT_FALSE(cloud.is_dense);

    std::string reason;
    EXPECT_FALSE(tarNel::readPcdFile(dir.file("missing.pcd"), cloud, &reason));
    EXPECT_EQ(reason, "cannot open the file");
    EXPECT_FALSE(tarNel::readPcdFile(dir.path().string(), cloud, &reason)); // a folder
    // Unlike for the missing file, the text is left open; there just has to be one.
    EXPECT_FALSE(reason.empty());
}

} // namespace
