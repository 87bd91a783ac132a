#pragma once

// A loopback TCP port that refuses every connection for as long as its holder lives: bound, never listening.
//
// A port taken from a listener that has just stopped is a guess: other tests running beside this one bind listeners
// and open connections, and the kernel hands out that same port from its ephemeral range to either of them. The port
// here comes from below that range, where the kernel hands nothing out by itself, and stays bound, so that nobody
// else can take it until the test gives it up (release) for a server of its own to listen on.

#include <cerrno>
#include <cstdio>
#include <random>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace rq6test {

// A port below the kernel's ephemeral range, picked at random: the kernel never hands one of these out by itself (to
// a listener on port 0 or to an outgoing connection), so a server that stops and starts again there finds it free.
inline int portBelowEphemeralRange() {
    int low = 32768;
    if (FILE *range = std::fopen("/proc/sys/net/ipv4/ip_local_port_range", "r")) {
        int read = 0;
        if (std::fscanf(range, "%d", &read) == 1 && read > 2048) low = read;
        std::fclose(range);
    }
    static thread_local std::mt19937 pick{std::random_device{}()};
    return std::uniform_int_distribution<int>(1024, low - 1)(pick);
}

class ClosedPort {
public:
    ClosedPort() {
        for (int attempt = 0; attempt < 500 && m_fd < 0; ++attempt) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) return;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            const int port = portBelowEphemeralRange();
            address.sin_port = htons(static_cast<uint16_t>(port));
            if (::bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0) {
                m_fd = fd;
                m_port = port;
            } else {
                ::close(fd);
            }
        }
    }
    ~ClosedPort() { release(); }
    ClosedPort(const ClosedPort &) = delete;
    ClosedPort &operator=(const ClosedPort &) = delete;

    // 0 when no port could be held (the test then fails on it rather than guessing).
    int port() const { return m_port; }
    bool held() const { return m_fd >= 0; }

    // Gives the port up, for a server the test starts on it next. Its number stays readable.
    void release() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace rq6test
