// PCD frames as a camera, another tool or a damaged disk could leave them in a data set.
#include "pointcloud/PcdFile.h"

#include "fuzz/FuzzCheck.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tarNel::ColorCloud cloud;
    std::string reason;
    const bool ok = tarNel::parsePcd(reinterpret_cast<const char *>(data), size, cloud, &reason);
    if (ok) {
        FUZZ_CHECK(reason.empty());
        FUZZ_CHECK(cloud.size() == std::size_t{cloud.width} * cloud.height);
    } else {
        FUZZ_CHECK(!reason.empty());
        FUZZ_CHECK(cloud.empty());
    }
    return 0;
}
