// askpass: hands the SSH password in RQ6_BATCH_SSH_ASKPASS_SECRET to the program that started it, following the
// SSH askpass convention (the value, then one line feed, on standard output). It never prints anything else: its
// reader takes every byte on standard output as the password.
#include <csignal>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string.h>
#include <unistd.h>

namespace {

constexpr char kVariable[] = "RQ6_BATCH_SSH_ASKPASS_SECRET";

enum ExitCode { kWritten = 0, kNoSecret = 2, kNotUtf8 = 3, kOutputFailed = 4 };

// explicit_bzero is a wipe the optimiser may not drop, unlike a memset before free.
void wipe(void *data, size_t size) { explicit_bzero(data, size); }

// The environment holds bytes here; a value that is not well-formed UTF-8 (overlong forms, surrogates, code points
// above U+10FFFF, stray continuation bytes) cannot be handed on as a UTF-8 password.
bool isUtf8(const unsigned char *s, size_t n) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        size_t len;
        unsigned int cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (n - i < len) return false;
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (s[i + k] & 0x3F);
        }
        if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10FFFF ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

int writeAll(int fd, const char *data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return kOutputFailed;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return kWritten;
}

} // namespace

int main() {
    // A reader that went away must give exit code 4, not death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    char *value = std::getenv(kVariable);
    if (value == nullptr || value[0] == '\0') return kNoSecret;

    const size_t k = std::strlen(value);
    char *out = static_cast<char *>(std::calloc(k + 1, 1));
    if (out == nullptr) return kNoSecret;
    std::memcpy(out, value, k);
    // The environment block is our copy of the secret too.
    wipe(value, k);

    if (!isUtf8(reinterpret_cast<const unsigned char *>(out), k)) {
        wipe(out, k + 1);
        std::free(out);
        return kNotUtf8;
    }
    out[k] = '\n';

    int result = writeAll(STDOUT_FILENO, out, k + 1);
    if (result == kWritten) ::fsync(STDOUT_FILENO); // like a flush of the handle: its result does not matter

    wipe(out, k + 1);
    std::free(out);
    return result;
}
