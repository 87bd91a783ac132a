#pragma once

// Upgrade packages as a center receives them: a gzip-compressed tar, and the center's own test of one.

#include <cstddef>
#include <string>

namespace rq6test {

// A ustar archive holding one file of `content` under `name`, ended by its two zero blocks.
std::string tarArchive(const std::string &name, const std::string &content);

// A .tar.gz holding one file "payload.bin" of `contentBytes` pseudo-random bytes, stored without compression so
// that its size follows `contentBytes` closely.
std::string tarGzPackage(std::size_t contentBytes);

// The bytes in a gzip stream, stored without compression.
std::string gzipped(const std::string &data);

// Whether the bytes inflate, to the end of their gzip stream, into data whose first block is a tar header with a
// correct checksum: what a center needs before it unpacks a package and restarts.
bool unpacksAsTarGz(const std::string &bytes);

} // namespace rq6test
