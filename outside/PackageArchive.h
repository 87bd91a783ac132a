#pragma once

// Whether a file handed to a center as an upgrade package is what centers unpack: a gzip stream (one member or
// several in a row) whose content starts with a tar header. The stream is inflated only until the first tar block is
// out, so that a refusal comes before anything is hashed or sent and a small file that inflates to gigabytes costs no
// more than any other.

#include <cstddef>
#include <functional>
#include <string>

namespace rq6outside {

enum class PackageArchive {
    TarGz,      // gzip header, and the first 512 bytes inside form a tar header
    Unreadable, // the file cannot be opened or read
    NotGzip,    // no gzip header, or its deflate data is broken
    NotTar,     // a gzip stream, but what it holds does not start with a tar header
};

// Gives the package's next bytes: fills at most `capacity` bytes of `buffer` and answers how many, 0 at the end, or
// a negative number when reading failed.
using PackageReader = std::function<long long(unsigned char *buffer, std::size_t capacity)>;

// Checks the package whose bytes `read` gives, asking for no more of them than the first tar block needs.
PackageArchive checkPackage(const PackageReader &read);
// Checks a package held in memory.
PackageArchive checkPackageBytes(const unsigned char *data, std::size_t size);
// Checks the file at `path` (a path in the local encoding).
PackageArchive checkPackageFile(const std::string &path);

} // namespace rq6outside
