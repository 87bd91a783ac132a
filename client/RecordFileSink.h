#pragma once

// The log file of the process logger: each record goes whole through the one checked appender (outside/FileWrite.h),
// so a full disk leaves no torn record and the next record starts on a line of its own. The file is rotated by size as
// spdlog's rotating sink does (<name>.log, <name>.1.log, ...). A failed write is reported once, until a write
// succeeds again.

#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <functional>
#include <mutex>
#include <string>

namespace rq6log {

class RecordFileSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Throws spdlog::spdlog_ex when the file cannot be opened or created.
    RecordFileSink(std::string path, std::size_t maxBytes, std::size_t maxFiles);

protected:
    void sink_it_(const spdlog::details::log_msg &message) override;
    void flush_() override {}

private:
    std::string rotatedName(std::size_t index) const;
    void rotate();

    std::string path_;
    std::size_t maxBytes_;
    std::size_t maxFiles_;
    std::size_t size_ = 0;
    bool failing_ = false;
};

// Told once when the log file stops taking records (the step, the path and the system's words). It is called while
// the sink holds its lock: it must only hand the text over (post it), never log.
void setRecordWriteFailureObserver(std::function<void(const std::string &what)> observer);

} // namespace rq6log
