#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rq6test {

// A ZIP archive that stores the files uncompressed, in the given order; names are UTF-8 paths with "/".
std::string storedZip(const std::vector<std::pair<std::string, std::string>> &files);

} // namespace rq6test
