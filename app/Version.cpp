/*
 * Joins four constants into the version text, built anew on each call.
 */
#include "app/Version.h"

namespace rq6ui {

namespace {
constexpr const char *kBaseVersion = "V3.1.2";
constexpr const char *kBuildNumber = "260929";
constexpr const char *kSuffix = "";
constexpr const char *kBuildTag = "qpr_0.2.1_testui";
} // namespace

std::string versionString() {
    // The std::string comes first because raw character pointers cannot be added together.
    return std::string(kBaseVersion) + "." + kBuildNumber + kSuffix + " (" + kBuildTag + ")";
}

} // namespace rq6ui
