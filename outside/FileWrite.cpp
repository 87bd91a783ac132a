#include "outside/FileWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rq6outside {

namespace {

constexpr char kTemporaryMark[] = ".tmp-";
constexpr std::size_t kTemporaryDigits = 8;

std::string systemText(int code) {
    char buffer[256];
    // The GNU strerror_r returns its text, which need not be the buffer.
    return ::strerror_r(code, buffer, sizeof buffer);
}

std::string folderOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string nameOf(const std::string &path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, const char *data, std::size_t size, int &code) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write that takes nothing without an error is a full device all the same.
            code = n < 0 ? errno : ENOSPC;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// A rename is only as durable as the folder entry that names it.
void syncFolder(const std::string &folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

void setFailure(FileFailure *out, const std::string &step, const std::string &where, int code) {
    if (out == nullptr) return;
    out->code = code;
    out->system = systemText(code);
    out->what = step + " " + where + ": " + systemText(code);
}

} // namespace

bool isTemporaryName(const std::string &name, const std::string &targetName) {
    const std::string prefix = targetName + kTemporaryMark;
    if (name.size() != prefix.size() + kTemporaryDigits || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (std::size_t i = prefix.size(); i < name.size(); ++i)
        if (name[i] == '\0' || std::strchr("0123456789abcdef", name[i]) == nullptr) return false;
    return true;
}

void removeLeftoverTemporaries(const std::string &path) {
    const std::string folder = folderOf(path);
    const std::string target = nameOf(path);
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    DIR *entries = ::fdopendir(::dup(folderFd));
    if (entries == nullptr) {
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name, target)) continue;
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info {};
        // A writer holds its temporary locked until it is renamed or removed; one that nobody holds was left by a
        // write that was killed.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0)
            ::unlinkat(folderFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(entries);
    ::close(folderFd);
}

FileReplacer::FileReplacer(std::string path, mode_t mode, Target target)
    : path_(std::move(path)), mode_(mode), target_(target) {}

FileReplacer::~FileReplacer() {
    discard();
}

bool FileReplacer::fail(const char *step, const std::string &where, int code) {
    failed_ = true;
    setFailure(&failure_, step, where, code);
    discard();
    return false;
}

bool FileReplacer::open() {
    discard();
    failed_ = false;
    failure_ = {};
    removeLeftoverTemporaries(path_);

    mode_t keepMode = 0;
    bool replacing = false;
    struct stat existing {};
    if (::lstat(path_.c_str(), &existing) == 0) {
        if (target_ == Target::CreateNew) return fail("cannot create", path_, EEXIST);
        if (S_ISDIR(existing.st_mode)) return fail("cannot replace", path_, EISDIR);
        if (S_ISREG(existing.st_mode)) {
            replacing = true;
            keepMode = existing.st_mode & 07777;
        }
    }

    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char suffix[sizeof kTemporaryMark + kTemporaryDigits];
        std::snprintf(suffix, sizeof suffix, "%s%08llx", kTemporaryMark,
                      static_cast<unsigned long long>(random() & 0xffffffffULL));
        temporary_ = path_ + suffix;
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_);
        if (fd_ < 0 && errno != EEXIST) {
            const int code = errno;
            temporary_.clear();
            return fail("cannot create a file in", folderOf(path_), code);
        }
    }
    if (fd_ < 0) {
        temporary_.clear();
        return fail("cannot create a file in", folderOf(path_), EEXIST);
    }
    ::flock(fd_, LOCK_EX);
    if (replacing && ::fchmod(fd_, keepMode) != 0) return fail("cannot write", path_, errno);
    return true;
}

bool FileReplacer::write(const void *data, std::size_t size) {
    if (fd_ < 0) {
        if (!failed_) setFailure(&failure_, "cannot write", path_, EBADF);
        failed_ = true;
        return false;
    }
    int code = 0;
    if (!writeAll(fd_, static_cast<const char *>(data), size, code)) return fail("cannot write", path_, code);
    return true;
}

bool FileReplacer::commit() {
    if (fd_ < 0) {
        if (!failed_) setFailure(&failure_, "cannot write", path_, EBADF);
        failed_ = true;
        return false;
    }
    // Some file systems only find out at the sync or the close that the data had no room.
    if (::fsync(fd_) != 0) return fail("cannot write", path_, errno);
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return fail("cannot write", path_, code);
    }
    int code = 0;
    if (target_ == Target::Replace) {
        if (::rename(temporary_.c_str(), path_.c_str()) != 0) code = errno;
    } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path_.c_str(), RENAME_NOREPLACE) != 0) {
        code = errno;
        // File systems without the no-replace rename still refuse to link over an existing name.
        if (code == EINVAL || code == ENOSYS) {
            code = ::link(temporary_.c_str(), path_.c_str()) == 0 ? 0 : errno;
            if (code == 0) ::unlink(temporary_.c_str());
        }
    }
    if (code != 0) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
        return fail(target_ == Target::Replace ? "cannot replace" : "cannot create", path_, code);
    }
    temporary_.clear();
    syncFolder(folderOf(path_));
    return true;
}

void FileReplacer::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
}

bool writeFileWhole(const std::string &path, const std::string &bytes, FileFailure *failure, mode_t mode,
                    FileReplacer::Target target) {
    FileReplacer file(path, mode, target);
    const bool ok = file.open() && file.write(bytes) && file.commit();
    if (!ok && failure != nullptr) *failure = file.failure();
    return ok;
}

bool appendRecord(const std::string &path, const std::string &record, FileFailure *failure, mode_t mode) {
    // Read as well as write: the last byte tells whether the file ends with a whole line.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        setFailure(failure, "cannot open", path, errno);
        return false;
    }
    // Other processes append to the same records; the lock keeps one record and its taking back together.
    ::flock(fd, LOCK_EX);
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        setFailure(failure, "cannot open", path, errno);
        ::close(fd);
        return false;
    }
    if (record.empty()) { // only makes sure the log can be opened
        ::close(fd);
        return true;
    }
    std::string bytes;
    bytes.reserve(record.size() + 2);
    char last = '\n';
    if (info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1) last = '\n';
    if (last != '\n') bytes += '\n';
    bytes += record;
    if (bytes.empty() || bytes.back() != '\n') bytes += '\n';
    int code = 0;
    if (!writeAll(fd, bytes.data(), bytes.size(), code)) {
        // Whatever part of the record landed is taken back, so the next record does not continue a torn one.
        // Shrinking needs no room, so this holds on a full disk too.
        (void)::ftruncate(fd, info.st_size);
        setFailure(failure, "cannot write", path, code);
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace rq6outside
