// Listing of data-set folders, frame reading and report writing.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <random>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

#include <pcl/common/io.h>
#include <pcl/io/pcd_io.h>

#include "calib/CalibStages.h"
#include "calib/Log.h"
#include "pointcloud/PcdFile.h"

namespace trivance {
namespace detail {

namespace fs = std::filesystem;

namespace {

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
    std::sort(out.begin(), out.end());
    return out;
}

std::string errnoText() {
    return std::system_category().message(errno);
}

} // namespace

std::vector<std::string> listSubdirectories(const std::string &dir, std::error_code *ec) {
    return listEntries(dir, ec, [](const fs::file_status &s) { return fs::is_directory(s); });
}

std::vector<std::string> listPcdFiles(const std::string &camera_dir) {
    std::vector<std::string> out;
    for (const fs::directory_entry &entry : fs::directory_iterator(camera_dir)) {
        if (fs::is_regular_file(entry.symlink_status()) && entry.path().extension().string() == ".pcd")
            out.push_back(entry.path().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string fileNameOf(const std::string &path) {
    return fs::path(path).filename().string();
}

ColorCloudPtr readPcd(const std::string &path) {
    // A refused file costs one frame, never the call: the reason goes to the log, the caller sees "unreadable".
    ColorCloudPtr cloud(new ColorCloud);
    std::string reason;
    if (tarNel::readPcdFile(path, *cloud, &reason)) return cloud;
    logWarn() << "pcd file " << path << " refused: " << reason;
    return nullptr;
}

ColorCloudPtr loadCloud(const std::string &path, std::ostream &log) {
    ColorCloudPtr cloud = readPcd(path);
    if (!cloud) log << "[ERROR] 无法读取点云文件: " << path << "\n";
    return cloud;
}

bool writeFileReplacing(const std::string &path, const std::string &bytes, std::string *error) {
    auto fail = [&](const std::string &what) {
        if (error != nullptr) *error = what;
        return false;
    };
    thread_local std::mt19937_64 rng{std::random_device{}()};
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, ".tmp-%08llx", static_cast<unsigned long long>(rng() & 0xffffffffULL));
        tmp = path + suffix;
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return fail("cannot create " + tmp + ": " + errnoText());
    }
    if (fd < 0) return fail("cannot create a temporary file beside " + path);

    const char *p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            const std::string why = errnoText();
            ::close(fd);
            ::unlink(tmp.c_str());
            return fail("cannot write " + tmp + ": " + why);
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        const std::string why = errnoText();
        ::unlink(tmp.c_str());
        return fail("cannot write " + tmp + ": " + why);
    }
    if (::rename(tmp.c_str(), path.c_str()) != 0) {
        const std::string why = errnoText();
        ::unlink(tmp.c_str());
        return fail("cannot replace " + path + ": " + why);
    }
    return true;
}

std::string encodeBinaryPcd(const ColorCloud &cloud) {
    std::ostringstream out;
    out << pcl::PCDWriter().generateHeader<pcl::PointXYZRGB>(cloud) << "DATA binary\n";
    // The file holds the named fields packed, without the padding of the in-memory point.
    std::vector<pcl::PCLPointField> fields;
    std::size_t packed = 0;
    for (const pcl::PCLPointField &f : pcl::getFields<pcl::PointXYZRGB>()) {
        if (f.name == "_") continue;
        fields.push_back(f);
        packed += f.count * pcl::getFieldSize(f.datatype);
    }
    std::string data(cloud.size() * packed, '\0');
    char *dst = &data[0];
    for (const pcl::PointXYZRGB &point : cloud.points) {
        const char *src = reinterpret_cast<const char *>(&point);
        for (const pcl::PCLPointField &f : fields) {
            const std::size_t n = f.count * pcl::getFieldSize(f.datatype);
            std::memcpy(dst, src + f.offset, n);
            dst += n;
        }
    }
    return out.str() + data;
}

} // namespace detail
} // namespace trivance
