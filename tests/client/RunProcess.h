#pragma once

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

// Runs a program to its end in `workingDirectory` with extra environment variables; standard output and standard
// error are kept in files of that directory and returned as text.
struct ProcessResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

ProcessResult runProcess(const std::string &program, const std::vector<std::string> &arguments,
                         const std::filesystem::path &workingDirectory,
                         const std::vector<std::pair<std::string, std::string>> &environment = {});

std::string readWholeFile(const std::filesystem::path &path);
