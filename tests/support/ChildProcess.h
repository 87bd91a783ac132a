#pragma once

// A piece of a test that must run in a process of its own: as another user than root, or with mounts that nobody
// else may see (a full or read-only tmpfs). Header-only, so that tests of the plain C++ libraries use it too.

#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rq6test {

// The unprivileged user that tests of rights run as.
constexpr uid_t kNobody = 65534;

// Runs `body` in a child process, as "nobody" when `unprivileged` and the test runs as root, in a mount namespace of
// its own when `ownMounts`, and hands back the text it returned.
inline std::string inChild(const std::function<std::string()> &body, bool unprivileged, bool ownMounts = false) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        std::string out;
        if (ownMounts && (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0))
            out = std::string("no mount namespace: ") + std::strerror(errno);
        else if (unprivileged && ::geteuid() == 0 &&
                 (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
                  ::setresuid(kNobody, kNobody, kNobody) != 0))
            out = std::string("cannot become nobody: ") + std::strerror(errno);
        else
            out = body();
        (void)!::write(channel[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(channel[1]);
    std::string out;
    char buffer[512];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;) out.append(buffer, std::size_t(n));
    ::close(channel[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status)) return "the child died: " + out;
    return out;
}

// A small tmpfs at `folder` (call it in a child with mounts of its own) holding "before" (its text "what was there"),
// and what `before` puts there, then filled to the last byte or made read-only. "" when done, otherwise why not.
inline std::string failingDisk(const std::string &folder, bool readOnly, const std::function<void()> &before = {}) {
    if (::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k,mode=0777") != 0)
        return std::string("no tmpfs: ") + std::strerror(errno);
    {
        const int fd = ::open((folder + "/before").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        (void)!::write(fd, "what was there", 14);
        ::close(fd);
    }
    if (before) before();
    if (readOnly)
        return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0 ? "" : "no remount";
    const int fd = ::open((folder + "/~filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const std::string block(4096, 'f');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    while (::write(fd, block.data(), 1) > 0) {
    }
    ::close(fd);
    return "";
}

} // namespace rq6test
