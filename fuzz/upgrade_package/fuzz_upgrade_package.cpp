// Files offered as upgrade packages: whatever their bytes, the check answers the same for the bytes, for the file that
// holds them and for a reader that hands them over a few at a time (a gzip magic or member split between two reads),
// and calls nothing a .tar.gz that lacks the gzip header.
#include "outside/PackageArchive.h"

#include "fuzz/FuzzCheck.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

// A private folder for the package file, made once per process.
const std::string &folder() {
    static const std::string path = [] {
        char pattern[] = "/tmp/rq6-fuzz-package-XXXXXX";
        if (!::mkdtemp(pattern)) std::abort();
        return std::string(pattern);
    }();
    return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    using rq6outside::PackageArchive;
    const PackageArchive verdict = rq6outside::checkPackageBytes(data, size);
    FUZZ_CHECK(verdict != PackageArchive::Unreadable);
    if (verdict == PackageArchive::TarGz) FUZZ_CHECK(size >= 18 && data[0] == 0x1f && data[1] == 0x8b && data[2] == 8);

    // Pieces of one to seven bytes split magics and member ends; the larger ones keep a long input quick.
    static const std::size_t pieces[] = {1, 2, 3, 4, 5, 6, 7, 509, 4093};
    std::size_t offset = 0;
    std::size_t reads = 0;
    const PackageArchive piecewise = rq6outside::checkPackage([&](unsigned char *buffer, std::size_t capacity) {
        const std::size_t piece = pieces[reads++ % (sizeof(pieces) / sizeof(pieces[0]))];
        const std::size_t n = std::min({capacity, piece, size - offset});
        std::copy(data + offset, data + offset + n, buffer);
        offset += n;
        return static_cast<long long>(n);
    });
    FUZZ_CHECK(piecewise == verdict);

    const std::string path = folder() + "/package.tar.gz";
    std::FILE *file = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    if (size > 0) std::fwrite(data, 1, size, file);
    std::fclose(file);
    FUZZ_CHECK(rq6outside::checkPackageFile(path) == verdict);
    FUZZ_CHECK(rq6outside::checkPackageFile(folder() + "/missing.tar.gz") == PackageArchive::Unreadable);
    return 0;
}
