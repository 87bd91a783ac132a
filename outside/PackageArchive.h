#pragma once

// Whether a file handed to a center as an upgrade package is what centers unpack: a gzip stream whose content
// starts with a tar header. Only the head is read, so that a refusal comes before anything is hashed or sent.

#include <cstddef>
#include <string>

namespace rq6outside {

enum class PackageArchive {
    TarGz,      // gzip header, and the first 512 bytes inside form a tar header
    Unreadable, // the file cannot be opened or read
    NotGzip,    // no gzip header, or its deflate data is broken
    NotTar,     // a gzip stream, but what it holds does not start with a tar header
};

// How many bytes of a file the check reads at most.
constexpr std::size_t kPackageHeadBytes = 64 * 1024;

// Checks the first bytes of a package (at most kPackageHeadBytes are looked at).
PackageArchive checkPackageHead(const unsigned char *data, std::size_t size);
// Reads the head of the file at `path` (a path in the local encoding) and checks it.
PackageArchive checkPackageFile(const std::string &path);

} // namespace rq6outside
