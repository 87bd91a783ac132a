// Listing of data-set folders, frame reading and report writing.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <ostream>

#include <pcl/common/io.h>
#include <pcl/io/pcd_io.h>

#include "calib/CalibStages.h"
#include "calib/Log.h"
#include "outside/FileWrite.h"
#include "pointcloud/PcdFile.h"

namespace trivance {
namespace detail {

namespace fs = std::filesystem;

namespace {

// With ec, an error ends the listing: the entries read so far are returned sorted, and the caller
// must check *ec to tell a short list from a full one. Without ec, the iterator throws.
template <typename Keep> std::vector<std::string> listEntries(const std::string &dir, std::error_code *ec, Keep keep) {
    std::vector<std::string> out;
    if (ec != nullptr) {
        ec->clear();
        fs::directory_iterator it(dir, *ec);
        for (; !*ec && it != fs::directory_iterator(); it.increment(*ec)) {
            // A data set may hold links planted by anyone who can write to it; they are never followed.
            if (keep(it->symlink_status())) out.push_back(it->path().string());
        }
    } else {
        for (const fs::directory_entry &entry : fs::directory_iterator(dir))
            if (keep(entry.symlink_status())) out.push_back(entry.path().string());
    }
    // Directory order is unspecified, so sorting makes runs repeatable. The order is by bytes:
    // "f10.pcd" comes before "f2.pcd".
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

std::vector<std::string> listSubdirectories(const std::string &dir, std::error_code *ec) {
    return listEntries(dir, ec, [](const fs::file_status &s) { return fs::is_directory(s); });
}

std::vector<std::string> listPcdFiles(const std::string &camera_dir) {
    std::vector<std::string> out;
    for (const fs::directory_entry &entry : fs::directory_iterator(camera_dir)) {
        // The match is case-sensitive, so "a.PCD" is skipped. A file named just ".pcd" is skipped
        // too, as its extension is empty.
        if (fs::is_regular_file(entry.symlink_status()) && entry.path().extension().string() == ".pcd")
            out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A path ending in a slash, such as "a/b/", gives an empty string.
std::string fileNameOf(const std::string &path) {
    return fs::path(path).filename().string();
}

ColorCloudPtr readPcd(const std::string &path) {
    // A refused file costs one frame, never the call: the reason goes to the log, the caller sees "unreadable".
    ColorCloudPtr cloud(new ColorCloud);
    std::string reason;
    // On failure the cloud is dropped, so whatever was read into it never reaches the caller.
    if (tarNel::readPcdFile(path, *cloud, &reason)) return cloud;
    logWarn() << "pcd file " << path << " refused: " << reason;
    return nullptr;
}

// A refused file is reported twice: readPcd logs the reason, and this adds the user's message to
// the given stream.
ColorCloudPtr loadCloud(const std::string &path, std::ostream &log) {
    ColorCloudPtr cloud = readPcd(path);
    if (!cloud) log << "[ERROR] 无法读取点云文件: " << path << "\n";
    return cloud;
}

// *error is written on failure alone and keeps its old text on success; error may be null.
bool writeFileReplacing(const std::string &path, const std::string &bytes, std::string *error) {
    rq6outside::FileFailure failure;
    if (rq6outside::writeFileWhole(path, bytes, &failure, 0666, rq6outside::FileReplacer::Target::ReplaceEntry))
        return true;
    if (error != nullptr) *error = failure.what;
    return false;
}

std::string encodeBinaryPcd(const ColorCloud &cloud) {
    // The qualifier is needed: without it the call could resolve to this function and recurse
    // without end.
    return tarNel::encodeBinaryPcd(cloud);
}

} // namespace detail
} // namespace trivance
