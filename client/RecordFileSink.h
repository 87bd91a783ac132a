#pragma once

// The log file of the process logger: each record goes whole through the one checked appender (outside/FileWrite.h),
// so a full disk leaves no torn record and the next record starts on a line of its own. The file is rotated by size as
// spdlog's rotating sink does (<name>.log, <name>.1.log, ...). A failed write is reported once per failing spell: until
// the file takes again a record as long as one it lost. A file that cannot be opened at start is reported too, once,
// to the observer set first.

#include <spdlog/sinks/base_sink.h>

#include <cstddef>
#include <functional>
#include <limits>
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
    static constexpr std::size_t kNotFailing = std::numeric_limits<std::size_t>::max();

    std::size_t size_ = 0;
    std::size_t shortestLost_ = kNotFailing; // the shortest record lost since the failure was told
};

// Told once when the log file stops taking records, and once when it could not be opened at start (the system's
// words); a start failure that came before any observer is handed to the first one set. It is called while the sink
// holds its lock: it must only hand the text over (post it), never log.
void setRecordWriteFailureObserver(std::function<void(const std::string &what)> observer);

} // namespace rq6log
