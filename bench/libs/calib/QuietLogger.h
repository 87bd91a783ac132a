#pragma once
#include <memory>

#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

namespace calibbench {

// The library logs at info level; its lines are formatted as in the program but go nowhere, so that console and
// file speed do not enter the figures.
inline void quietLogger() {
    static const bool done = [] {
        auto logger = std::make_shared<spdlog::logger>("rq6", std::make_shared<spdlog::sinks::null_sink_mt>());
        logger->set_level(spdlog::level::info);
        spdlog::register_logger(logger);
        return true;
    }();
    (void)done;
}

} // namespace calibbench
