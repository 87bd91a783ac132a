// Xyz image files and their colour companions as another tool or a damaged disk could leave them. The input is
// split in two: the first byte says how many of the following bytes, times 16, belong to the xyz file ("x.png");
// the rest is the companion ("x.jpg"), written only when not empty.
#include "pointcloud/XyzImage.h"

#include "fuzz/FuzzCheck.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A private folder for the two files, made once per process.
const std::string &folder() {
    static const std::string path = [] {
        char pattern[] = "/tmp/rq6-fuzz-xyz-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return path;
}

void write(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size == 0) return 0;
    const size_t first = std::min<size_t>(size - 1, size_t{data[0]} * 16);
    const std::string png = folder() + "/x.png", jpg = folder() + "/x.jpg";
    write(png, data + 1, first);
    if (size - 1 - first > 0)
        write(jpg, data + 1 + first, size - 1 - first);
    else
        std::remove(jpg.c_str());

    // The readers print a line per file; keep the fuzzer's output readable.
    std::fflush(stdout);
    std::cout.flush();
    const int out = ::dup(STDOUT_FILENO);
    const int quiet = ::open("/dev/null", O_WRONLY);
    ::dup2(quiet, STDOUT_FILENO);
    ::close(quiet);
    cv::Mat xyz;
    const int image = tarNel::loadImageCloud(png, xyz);
    FUZZ_CHECK(image == 0 || image == -1);
    if (image == 0 && !xyz.empty()) FUZZ_CHECK(xyz.type() == CV_32FC3);
    tarNel::XyzCloud plain;
    if (tarNel::loadImageCloud(png, plain) == 0) FUZZ_CHECK(plain.size() == std::size_t{plain.width} * plain.height);
    tarNel::ColorCloud coloured;
    if (tarNel::loadImageCloud(png, coloured) == 0)
        FUZZ_CHECK(coloured.empty() || coloured.size() == std::size_t{coloured.width} * coloured.height);
    std::fflush(stdout);
    std::cout.flush();
    ::dup2(out, STDOUT_FILENO);
    ::close(out);
    return 0;
}
