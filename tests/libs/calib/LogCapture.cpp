/*
 * Keeps what the logger "rq6" writes in memory so that tests can search it. One sink, made and
 * registered on first use, is shared by the whole process, and LogCapture is only a handle to it:
 * creating one empties the store for every other instance too. Lines are appended by whichever
 * thread logs, and reads return a copy.
 */
#include "LogCapture.h"

#include <mutex>

#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

namespace calibtest {

namespace {

class MemorySink : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<std::string> lines() {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    void clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

protected:
    // The base class calls this with mutex_ already held. Locking it again here would deadlock, as
    // std::mutex is not recursive.
    void sink_it_(const spdlog::details::log_msg &msg) override {
        lines_.push_back(std::string(spdlog::level::to_string_view(msg.level).data(),
                                     spdlog::level::to_string_view(msg.level).size()) +
                         "|" + std::string(msg.payload.data(), msg.payload.size()));
    }
    void flush_() override {}

private:
    std::vector<std::string> lines_;
};

MemorySink &sink() {
    static std::shared_ptr<MemorySink> s = [] {
        auto memory = std::make_shared<MemorySink>();
        auto logger = std::make_shared<spdlog::logger>("rq6", memory);
        logger->set_level(spdlog::level::debug);
        spdlog::register_logger(logger);
        return memory;
    }();
    return *s;
}

// Installed before any test runs, so that no detector makes the real logger (and its log folder) first.
[[maybe_unused]] const bool installed = (sink(), true);

} // namespace

LogCapture::LogCapture() {
    clear();
}

std::vector<std::string> LogCapture::lines() const {
    return sink().lines();
}

// The level must match the start of the line up to the bar, so "error" in a message's text does
// not count as a level.
bool LogCapture::contains(const std::string &level, const std::string &text_part) const {
    for (const std::string &l : lines()) {
        if (l.rfind(level + "|", 0) == 0 && l.find(text_part) != std::string::npos) return true;
    }
    return false;
}

void LogCapture::clear() {
    sink().clear();
}

} // namespace calibtest
