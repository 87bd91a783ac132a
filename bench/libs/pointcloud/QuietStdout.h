#pragma once
#include <fcntl.h>
#include <unistd.h>

#include <iostream>

// Clustering prints one line per cluster; keep it out of the benchmark table.
class QuietStdout {
public:
    QuietStdout() {
        std::cout.flush();
        saved_ = dup(STDOUT_FILENO);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout() {
        std::cout.flush();
        dup2(saved_, STDOUT_FILENO);
        close(saved_);
    }

private:
    int saved_;
};

