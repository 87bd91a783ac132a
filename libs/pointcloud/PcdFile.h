#pragma once
// The one PCD reader and writer of the project. Data sets are written by cameras, by other tools and by people, so every file
// is treated as outside input: the header is read and checked here before a byte of the data is used, and any file
// that does not hold exactly what its header declares is refused with a reason, never read in part.

#include <cstddef>
#include <cstdint>
#include <string>

#include "pointcloud/Types.h"

namespace tarNel {

struct PcdLimits {
    std::uint64_t max_points = 100'000'000;
    std::uint64_t max_point_bytes = 1024;
};

// Reads the file's x, y and z (4-byte floats, required) and its colour ("rgb" or "rgba", 4 bytes, optional; black
// without it) into `cloud`. False with the reason when the file is refused; `cloud` is then left empty. Never throws.
bool readPcdFile(const std::string &path, ColorCloud &cloud, std::string *reason = nullptr,
                 const PcdLimits &limits = PcdLimits());

// The same over the bytes of a whole file.
bool parsePcd(const char *bytes, std::size_t size, ColorCloud &cloud, std::string *reason = nullptr,
              const PcdLimits &limits = PcdLimits());

// A cloud as the bytes of a binary PCD file (x, y, z and rgb packed).
std::string encodeBinaryPcd(const ColorCloud &cloud);

// The cloud as a binary PCD file at `path`, through the one checked writer: whole or not at all, and what was at the
// path stays on failure. False with the system's words for the failure.
bool writePcdFile(const std::string &path, const ColorCloud &cloud, std::string *reason = nullptr);

} // namespace tarNel
