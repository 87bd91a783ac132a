/*
 * Gives the version as static text that callers must not free.
 */
#include "pointcloud/Types.h"

const char *getDoraselVersion() {
    static const char kVersion[] = "666";
    return kVersion;
}
