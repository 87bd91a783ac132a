#include "outside/FileWrite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <random>
#include <utility>
#include <vector>

#include <climits>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rq6outside {

namespace {

// A temporary's name is short and the same length whatever the target's, so that a target whose name takes all the
// 255 bytes a folder entry may have can still be saved beside it.
constexpr char kTemporaryPrefix[] = ".rq6-";
constexpr char kTemporarySuffix[] = ".tmp";
constexpr std::size_t kTemporaryDigits = 8;
// Earlier builds named a temporary after its target ("<target>.tmp-<8 hex digits>"); a killed write of one may still
// lie beside its target.
constexpr char kEarlierMark[] = ".tmp-";
// As many links as the system itself follows before it calls it a loop.
constexpr int kMaxLinks = 40;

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

bool isHexDigits(const std::string &text, std::size_t from, std::size_t count) {
    if (text.size() < from + count) return false;
    for (std::size_t i = from; i < from + count; ++i)
        if (text[i] == '\0' || std::strchr("0123456789abcdef", text[i]) == nullptr) return false;
    return true;
}

bool isEarlierTemporaryName(const std::string &name, const std::string &targetName) {
    const std::string prefix = targetName + kEarlierMark;
    return name.size() == prefix.size() + kTemporaryDigits && name.compare(0, prefix.size(), prefix) == 0 &&
           isHexDigits(name, prefix.size(), kTemporaryDigits);
}

bool sameFile(const struct stat &a, const struct stat &b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Whether the temporary open as `fd` is still the file named `path`: a cleaner that found it before its writer held it
// may have taken it for a leftover and removed it.
bool stillNamed(int fd, const std::string &path) {
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && held.st_nlink > 0 && ::lstat(path.c_str(), &named) == 0 && sameFile(held, named);
}

// Whether `file` may be written as its rights stand (errno says why not). access() answers for the user the program
// runs as but lets root write any file; a file that nobody may write is one its owner made read-only, and it stays as
// it is for root too.
bool writableByItsRights(const std::string &file) {
    if (::access(file.c_str(), W_OK) != 0) return false;
    struct stat info {};
    if (::geteuid() == 0 && ::stat(file.c_str(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) {
        errno = EACCES;
        return false;
    }
    return true;
}

bool isOwnLink(const struct stat &link) {
    return link.st_uid == ::geteuid() || link.st_uid == 0;
}

std::vector<std::string> partsOf(const std::string &path) {
    std::vector<std::string> parts;
    for (std::size_t at = 0; at <= path.size();) {
        std::size_t slash = path.find('/', at);
        if (slash == std::string::npos) slash = path.size();
        if (slash > at && path.compare(at, slash - at, ".") != 0) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

std::string joinedPath(bool absolute, const std::vector<std::string> &parts) {
    std::string path = absolute ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i) path += (i > 0 ? "/" : "") + parts[i];
    return path.empty() ? "." : path;
}

// Follows the links along `path` (the last entry's only when `followLast`), each only when it is the program user's
// or root's. 0 when done, with `path` free of links; EACCES with `path` the refused link; otherwise the system's code.
int followOwnLinksAlong(std::string &path, bool followLast) {
    bool absolute = !path.empty() && path.front() == '/';
    std::vector<std::string> done; // entries looked at: none of them is a link
    std::vector<std::string> pending = partsOf(path);
    std::reverse(pending.begin(), pending.end()); // taken from the back
    for (int links = 0; !pending.empty();) {
        std::string part = std::move(pending.back());
        pending.pop_back();
        if (part == "..") {
            // What `done` names holds no link, so its parent is the folder above it.
            if (!done.empty() && done.back() != "..")
                done.pop_back();
            else if (!absolute)
                done.push_back(part);
            continue;
        }
        done.push_back(std::move(part));
        if (pending.empty() && !followLast) break;
        const std::string here = joinedPath(absolute, done);
        struct stat info {};
        if (::lstat(here.c_str(), &info) != 0) {
            // Nothing there (or nothing that may be looked at): no link to follow; the write says what is wrong.
            done.insert(done.end(), pending.rbegin(), pending.rend());
            break;
        }
        if (!S_ISLNK(info.st_mode)) continue;
        if (!isOwnLink(info)) {
            path = here;
            return EACCES;
        }
        if (++links > kMaxLinks) return ELOOP;
        std::string link(std::size_t(PATH_MAX), '\0');
        const ssize_t n = ::readlink(here.c_str(), link.data(), link.size());
        if (n < 0) return errno;
        link.resize(std::size_t(n));
        done.pop_back();
        if (!link.empty() && link.front() == '/') {
            absolute = true;
            done.clear();
        }
        const std::vector<std::string> named = partsOf(link);
        pending.insert(pending.end(), named.rbegin(), named.rend());
    }
    path = joinedPath(absolute, done);
    return 0;
}

} // namespace

const char kForeignLinkText[] = "Link belongs to another user";

bool followOwnLinks(std::string &path, bool followLast, FileFailure *failure, const std::string &step) {
    std::string followed = path;
    const int code = followOwnLinksAlong(followed, followLast);
    if (code == 0) {
        path = std::move(followed);
        return true;
    }
    if (failure == nullptr) return false;
    if (code != EACCES) {
        setFailure(failure, step, path, code);
        return false;
    }
    struct stat link {};
    ::lstat(followed.c_str(), &link);
    failure->code = EACCES;
    failure->system = kForeignLinkText;
    failure->what =
        step + " " + path + ": " + kForeignLinkText + " (" + followed + ", user " + std::to_string(link.st_uid) + ")";
    return false;
}

bool isTemporaryName(const std::string &name) {
    const std::size_t prefix = sizeof kTemporaryPrefix - 1;
    const std::size_t suffix = sizeof kTemporarySuffix - 1;
    return name.size() == prefix + kTemporaryDigits + suffix && name.compare(0, prefix, kTemporaryPrefix) == 0 &&
           name.compare(prefix + kTemporaryDigits, suffix, kTemporarySuffix) == 0 &&
           isHexDigits(name, prefix, kTemporaryDigits);
}

void removeLeftoverTemporaries(const std::string &folder, const std::string &targetName) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    DIR *entries = ::fdopendir(::dup(folderFd));
    if (entries == nullptr) {
        ::close(folderFd);
        return;
    }
    while (const dirent *entry = ::readdir(entries)) {
        const std::string name = entry->d_name;
        if (!isTemporaryName(name) && (targetName.empty() || !isEarlierTemporaryName(name, targetName))) continue;
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat info {}, named {};
        // A writer holds its temporary locked from its creation until it is renamed or removed; one that nobody holds
        // was left by a write that was killed. The name is looked at again under the lock, so that only the file that
        // was checked is removed.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(info, named))
            ::unlinkat(folderFd, name.c_str(), 0);
        ::close(fd);
    }
    ::closedir(entries);
    ::close(folderFd);
}

void closeToOthers(const std::string &folder, const std::string &prefix) {
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folderFd < 0) return;
    std::vector<std::string> names;
    if (DIR *entries = ::fdopendir(::dup(folderFd))) {
        while (const dirent *entry = ::readdir(entries))
            if (std::strncmp(entry->d_name, prefix.c_str(), prefix.size()) == 0) names.emplace_back(entry->d_name);
        ::closedir(entries);
    }
    for (const std::string &name : names) {
        const int fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0)
            (void)::fchmod(fd, info.st_mode & 0700);
        ::close(fd);
    }
    ::close(folderFd);
}

bool makeFolders(const std::string &given, FileFailure *failure, mode_t mode) {
    std::string path = given;
    if (!followOwnLinks(path, true, failure, "cannot create the folder")) return false;
    for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t slash = path.find('/', at + 1);
        const std::string part = path.substr(0, slash);
        at = slash;
        struct stat info {};
        if (part.empty() || (::stat(part.c_str(), &info) == 0 && S_ISDIR(info.st_mode))) continue;
        if (::mkdir(part.c_str(), mode) == 0) continue;
        int code = errno;
        if (code == EEXIST) {
            if (::stat(part.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue; // made meanwhile by another
            code = ENOTDIR;
        }
        setFailure(failure, "cannot create the folder", part, code);
        return false;
    }
    return true;
}

bool makeNewFolder(const std::string &path, FileFailure *failure, mode_t mode) {
    if (!makeFolders(folderOf(path), failure, mode)) return false;
    if (::mkdir(path.c_str(), mode) == 0) return true;
    setFailure(failure, "cannot create the folder", path, errno);
    return false;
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

    file_ = path_;
    int code = 0;
    // The temporary goes where the links lead, so it never lands through a link another user planted either.
    const char *step = target_ == Target::CreateNew ? "cannot create" : "cannot replace";
    if (!followOwnLinks(file_, target_ == Target::Replace, &failure_, step)) {
        failed_ = true;
        return false;
    }
    const std::string folder = folderOf(file_);
    removeLeftoverTemporaries(folder, nameOf(file_));

    bool replacing = false;
    struct stat existing {};
    if (::lstat(file_.c_str(), &existing) == 0) {
        if (target_ == Target::CreateNew) return fail("cannot create", path_, EEXIST);
        if (S_ISDIR(existing.st_mode)) return fail("cannot replace", path_, EISDIR);
        if (S_ISREG(existing.st_mode)) {
            replacing = true;
            // A file its owner made read-only is not replaced behind their back, by root neither.
            if (!writableByItsRights(file_)) return fail("cannot replace", path_, errno);
        }
    } else if (errno != ENOENT) {
        return fail("cannot write", path_, errno);
    }

    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char name[sizeof kTemporaryPrefix + kTemporaryDigits + sizeof kTemporarySuffix];
        std::snprintf(name, sizeof name, "%s%08llx%s", kTemporaryPrefix,
                      static_cast<unsigned long long>(random() & 0xffffffffULL), kTemporarySuffix);
        temporary_ = folder + "/" + name;
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode_);
        if (fd_ < 0) {
            code = errno;
            temporary_.clear();
            if (code != EEXIST) return fail("cannot create a file in", folder, code);
            continue;
        }
        // Held from here until it is renamed or removed. A cleaner that opened it in the instant before may have the
        // lock for a moment and take it for a leftover: then it is gone, and another is made.
        ::flock(fd_, LOCK_EX);
        if (stillNamed(fd_, temporary_)) break;
        ::close(fd_);
        fd_ = -1;
        temporary_.clear();
    }
    if (fd_ < 0) return fail("cannot create a file in", folder, EEXIST);
    if (replacing) {
        // Root saving another user's file leaves it theirs. The owner goes first: a change of owner drops the set-id
        // bits that the rights then put back.
        if ((existing.st_uid != ::geteuid() || existing.st_gid != ::getegid()) &&
            ::fchown(fd_, existing.st_uid, existing.st_gid) != 0 && ::geteuid() == 0)
            return fail("cannot replace", path_, errno);
        if (::fchmod(fd_, existing.st_mode & 07777) != 0) return fail("cannot write", path_, errno);
    }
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
    // The lock stays with a second handle until the rename, so that no cleaner takes the closed temporary.
    const int held = ::dup(fd_);
    if (held < 0) return fail("cannot write", path_, errno);
    if (::close(std::exchange(fd_, held)) != 0) return fail("cannot write", path_, errno);
    int code = 0;
    if (target_ != Target::CreateNew) {
        if (::rename(temporary_.c_str(), file_.c_str()) != 0) code = errno;
    } else if (::renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, file_.c_str(), RENAME_NOREPLACE) != 0) {
        code = errno;
        // File systems without the no-replace rename still refuse to link over an existing name.
        if (code == EINVAL || code == ENOSYS) {
            code = ::link(temporary_.c_str(), file_.c_str()) == 0 ? 0 : errno;
            if (code == 0) ::unlink(temporary_.c_str());
        }
    }
    if (code != 0) return fail(target_ != Target::CreateNew ? "cannot replace" : "cannot create", path_, code);
    temporary_.clear();
    ::close(std::exchange(fd_, -1));
    syncFolder(folderOf(file_));
    return true;
}

void FileReplacer::discard() {
    // Removed while still held, so the name is never taken for a leftover of someone else's.
    if (!temporary_.empty()) {
        ::unlink(temporary_.c_str());
        temporary_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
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
    std::string file = path;
    if (!followOwnLinks(file, true, failure, "cannot open")) return false;
    int code = 0;
    // As for a whole file: what its owner made read-only is not written, even by root.
    if ((::access(file.c_str(), F_OK) == 0 || errno != ENOENT) && !writableByItsRights(file)) {
        setFailure(failure, "cannot open", path, errno);
        return false;
    }
    // Read as well as write: the last byte tells whether the file ends with a whole line.
    const int fd = ::open(file.c_str(), O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, mode);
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
