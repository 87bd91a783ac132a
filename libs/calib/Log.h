#pragma once
// Log lines of the detectors: each one is built as one text and handed pre-formatted to the process-wide logger "rq6"
// at its level; a line is skipped when there is no logger or the logger drops that level.
#include <memory>
#include <sstream>
#include <string>

namespace spdlog {
class logger;
}

namespace trivance {

enum class LogLevel { Debug, Info, Warn, Error };

class LogLine {
public:
    explicit LogLine(LogLevel level);
    ~LogLine();
    LogLine(const LogLine &) = delete;
    LogLine &operator=(const LogLine &) = delete;

    template <typename T> LogLine &operator<<(const T &value) {
        if (logger_) text_ << value;
        return *this;
    }

private:
    LogLevel level_;
    std::shared_ptr<spdlog::logger> logger_; // null when the line is skipped
    std::ostringstream text_;
};

inline LogLine logDebug() {
    return LogLine(LogLevel::Debug);
}
inline LogLine logInfo() {
    return LogLine(LogLevel::Info);
}
inline LogLine logWarn() {
    return LogLine(LogLevel::Warn);
}
inline LogLine logError() {
    return LogLine(LogLevel::Error);
}

} // namespace trivance
