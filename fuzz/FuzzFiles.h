#pragma once

// Files for fuzz targets whose reader takes a path: a private temporary folder per target and process, and the
// input written into a file there.
#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

// "/tmp/rq6-fuzz-<name>-XXXXXX", made on the first call for each name.
inline std::string fuzzFolder(const char *name) {
    std::string pattern = std::string("/tmp/rq6-fuzz-") + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    return pattern;
}

inline void writeFuzzFile(const std::string &path, const uint8_t *data, size_t size) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    if (size > 0) std::fwrite(data, 1, size, f);
    std::fclose(f);
}
