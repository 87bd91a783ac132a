#include "calib/Log.h"

#include <spdlog/logger.h>

#include "client/Logger.h"

namespace trivance {

namespace {

spdlog::level::level_enum toSpdlog(LogLevel level) {
    switch (level) {
    case LogLevel::Debug:
        return spdlog::level::debug;
    case LogLevel::Info:
        return spdlog::level::info;
    case LogLevel::Warn:
        return spdlog::level::warn;
    case LogLevel::Error:
        break;
    }
    return spdlog::level::err;
}

} // namespace

LogLine::LogLine(LogLevel level)
    : level_(level) {
    try {
        std::shared_ptr<spdlog::logger> logger = rq6log::getDefaultLogger();
        // Lines the logger would drop are not even built.
        if (logger && logger->should_log(toSpdlog(level))) logger_ = std::move(logger);
    } catch (...) {
        logger_.reset();
    }
}

LogLine::~LogLine() {
    if (!logger_) return;
    try {
        const std::string text = text_.str();
        logger_->log(toSpdlog(level_), spdlog::string_view_t(text.data(), text.size()));
    } catch (...) {
        // A log line is never worth an exception out of a destructor.
    }
}

} // namespace trivance
