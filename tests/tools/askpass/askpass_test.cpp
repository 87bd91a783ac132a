/*
 * Runs the askpass program as a child process and checks its exit code and the exact bytes on both
 * output streams. Each test hands a secret, arguments and a kind of standard output to runAskpass,
 * which builds the child's environment from scratch, spawns it, reads its pipes to the end and
 * reaps it. The resulting Outcome is compared with what the program's exit codes promise.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Outcome {
    // Stays -1 when the spawn fails, which matches no expected code.
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string drain(int fd) {
    std::string s;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
    return s;
}

// Closed makes the child's write fail with EBADF, DeviceFull with ENOSPC.
enum class Stdout { Pipe, Closed, DeviceFull };

// Runs askpass with exactly the given environment and the given kind of standard output.
Outcome runAskpass(std::optional<std::string> secret, std::vector<std::string> args = {}, Stdout stdoutKind = Stdout::Pipe) {
    int out[2], err[2];
    EXPECT_EQ(::pipe(out), 0);
    EXPECT_EQ(::pipe(err), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutKind == Stdout::Closed)
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    else if (stdoutKind == Stdout::DeviceFull)
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/full", O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);

    std::vector<std::string> envStrings{"PATH=/usr/bin:/bin"};
    // No secret leaves the variable out, while an empty string sets it to nothing; both must end
    // in exit code 2.
    if (secret) envStrings.push_back("RQ6_BATCH_SSH_ASKPASS_SECRET=" + *secret);
    // These pointers reach into envStrings, so it must not grow from here on.
    std::vector<char *> env;
    for (auto &e : envStrings) env.push_back(e.data());
    env.push_back(nullptr);
    std::string program = RQ6_ASKPASS_PATH;
    std::vector<char *> argv{program.data()};
    for (auto &a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    Outcome run;
    if (rc == 0) {
        // Reading ends only when no write end is open, hence the parent's closes above. Waiting
        // for the child first could hang on a full pipe.
        run.out = drain(out[0]);
        run.err = drain(err[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Death by signal stays distinct from the program's own codes: SIGPIPE (13) would give
        // 141.
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    ::close(out[0]);
    ::close(err[0]);
    return run;
}

TEST(Askpass, ExitCodesAndOutput) {
    struct Case {
        const char *name;
        std::optional<std::string> secret;
        int exitCode;
        std::string out;
    };
    // The surrogate ED A0 80 is well-formed in its bits but decodes to U+D800, and C0 AF is a
    // two-byte form of the one-byte slash.
    const std::vector<Case> cases{
        {"unset", std::nullopt, 2, ""},
        {"empty", std::string(), 2, ""},
        {"ascii", std::string("s3cret Pass!"), 0, "s3cret Pass!\n"},
        {"chinese", std::string("\xE5\xAF\x86\xE7\xA0\x81"), 0, "\xE5\xAF\x86\xE7\xA0\x81\n"},
        {"four-byte", std::string("a\xF0\x9F\x94\x91"), 0, "a\xF0\x9F\x94\x91\n"},
        {"invalid byte", std::string("pass\xFF"), 3, ""},
        {"truncated sequence", std::string("\xE5\xAF"), 3, ""},
        {"overlong slash", std::string("\xC0\xAF"), 3, ""},
        {"surrogate", std::string("\xED\xA0\x80"), 3, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Outcome run = runAskpass(c.secret);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        EXPECT_EQ(run.err, "");
    }
}

// SSH passes its prompt as an argument, so arguments must neither reach the output nor replace a
// missing secret.
TEST(Askpass, ArgumentsChangeNothing) {
    const Outcome run = runAskpass(std::string("abc"), {"--help", "-v", "ignored"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "abc\n");
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(runAskpass(std::nullopt, {"abc"}).exitCode, 2);
}

TEST(Askpass, UnwritableStandardOutput) {
    for (Stdout kind : {Stdout::Closed, Stdout::DeviceFull}) {
        const Outcome run = runAskpass(std::string("abc"), {}, kind);
        EXPECT_EQ(run.exitCode, 4);
        EXPECT_EQ(run.err, "");
    }
}

} // namespace
