#pragma once
// Registers the process-wide logger "rq6" before the library asks for it, with a memory sink at debug level, so that
// tests read the lines the detectors log (and nothing goes to a log file).
#include <string>
#include <vector>

namespace calibtest {

class LogCapture {
public:
    LogCapture();                           // installs the logger on first use and forgets earlier lines
    std::vector<std::string> lines() const; // "<level>|<text>", oldest first
    bool contains(const std::string &level, const std::string &text_part) const;
    void clear();
};

} // namespace calibtest
