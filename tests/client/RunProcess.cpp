/*
 * Runs a child through fork and exec with its output sent to two files, waits for it, then reads
 * and deletes them. With files instead of pipes the parent can wait first and read later, as the
 * child never blocks on a full pipe. The file names are fixed, so runs in one directory must
 * follow each other.
 */
#include "RunProcess.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

// A file that cannot be opened gives an empty string, not an error.
std::string readWholeFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

ProcessResult runProcess(const std::string &program, const std::vector<std::string> &arguments,
                         const std::filesystem::path &workingDirectory,
                         const std::vector<std::pair<std::string, std::string>> &environment) {
    const auto outPath = workingDirectory / "process.stdout";
    const auto errPath = workingDirectory / "process.stderr";
    std::vector<std::string> argvStore{program};
    argvStore.insert(argvStore.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    // Pointers are taken only once argvStore is complete, since growing it could move the strings.
    for (auto &argument : argvStore) argv.push_back(argument.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec, apart from setenv on the child's own copy of the environment.
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, STDOUT_FILENO) < 0 || dup2(err, STDERR_FILENO) < 0) _exit(126);
        // Comes after the opens, because a relative workingDirectory would make their paths point
        // elsewhere from here on.
        if (chdir(workingDirectory.c_str()) != 0) _exit(126);
        for (const auto &[name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        execv(program.c_str(), argv.data());
        // Reached only when execv fails; _exit skips the exit handlers and stream buffers copied
        // from the parent.
        _exit(127);
    }
    ProcessResult result;
    int status = 0;
    // exitCode keeps its -1 when fork or the wait fails, or when a signal ended the child.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    result.out = readWholeFile(outPath);
    result.err = readWholeFile(errPath);
    std::filesystem::remove(outPath);
    std::filesystem::remove(errPath);
    return result;
}
