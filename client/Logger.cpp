#include "client/Logger.h"

#include "client/RecordFileSink.h"
#include "outside/FileWrite.h"


#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <system_error>
#include <vector>

namespace rq6log {
namespace {

constexpr const char *kPattern = "[%Y-%m-%d %H:%M:%S.%e] [%l] [%n] %v";
constexpr const char *kDefaultLogDirectory = "logs";
constexpr std::uint64_t kBytesPerMiB = 1048576;

// strtoull semantics on purpose: leading blanks and a sign are accepted, a minus wraps around (and then clamps to
// the maximum), trailing text is ignored, and text without a leading number keeps the default.
std::uint64_t clampedEnvNumber(const char *variable, std::uint64_t fallback, std::uint64_t minimum,
                               std::uint64_t maximum) {
    const char *text = std::getenv(variable);
    if (!text || !*text) return fallback;
    char *end = nullptr;
    const unsigned long long value = std::strtoull(text, &end, 10);
    if (end == text) return fallback;
    if (value < minimum) return minimum;
    if (value > maximum) return maximum;
    return value;
}

struct Holder {
    std::mutex mutex;
    std::shared_ptr<spdlog::logger> logger;
};

Holder &holder() {
    // Leaked on purpose: records may still be written while other modules' static objects are destroyed.
    static Holder *instance = new Holder;
    return *instance;
}

} // namespace

std::uint64_t logMaxFileBytesFromEnv() {
    return clampedEnvNumber("RQ6_LOG_MAX_MB", 5, 1, 512) * kBytesPerMiB;
}

std::uint64_t logMaxFilesFromEnv() {
    return clampedEnvNumber("RQ6_LOG_MAX_FILES", 2, 1, 50);
}

std::string resolveDefaultLogPath(const std::string &name, const std::string &directory) {
    const std::string given = directory.empty() ? std::string(kDefaultLogDirectory) : directory;
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(std::filesystem::path(given), error);
    if (error) {
        std::cerr << "[RQ_LOG] failed to resolve log directory '" << given << "': " << error.message() << std::endl;
        return {};
    }
    // The log folder sits in the working folder, which other users may write: it is made by the one writer's rule,
    // so that another user's link there is refused.
    rq6outside::FileFailure failure;
    if (!rq6outside::makeFolders(path.string(), &failure)) {
        std::cerr << "[RQ_LOG] failed to create log directory '" << path.string() << "': " << failure.system
                  << std::endl;
        return {};
    }
    return (path / (name + ".log")).string();
}

std::shared_ptr<spdlog::logger> registerDefaultLogger(std::shared_ptr<spdlog::logger> logger) {
    // The registry offers no "get or add" in one step, so another module can register the name between our look-up
    // and our registration. Its logger wins: throwing here would end the program from inside a log call.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (auto registered = spdlog::get(logger->name())) {
            spdlog::set_default_logger(registered);
            return registered;
        }
        try {
            spdlog::register_logger(logger);
            spdlog::set_default_logger(logger);
            return logger;
        } catch (const spdlog::spdlog_ex &) {
            // Lost the race; the next look-up finds the winner (unless it was dropped again meanwhile).
        }
    }
    return logger;
}

std::shared_ptr<spdlog::logger> createDefaultLogger() {
    if (auto existing = spdlog::get(kDefaultLoggerName)) {
        spdlog::set_default_logger(existing);
        return existing;
    }

    std::vector<spdlog::sink_ptr> sinks;
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));

    std::string path = resolveDefaultLogPath(kDefaultLoggerName, kDefaultLogDirectory);
    if (!path.empty()) {
        try {
            sinks.push_back(std::make_shared<RecordFileSink>(path, static_cast<std::size_t>(logMaxFileBytesFromEnv()),
                                                             static_cast<std::size_t>(logMaxFilesFromEnv())));
        } catch (const std::exception &error) {
            std::cerr << "[RQ_LOG] failed to open default log file '" << path << "': " << error.what() << std::endl;
            path.clear();
        }
    }

    auto logger = std::make_shared<spdlog::logger>(kDefaultLoggerName, sinks.begin(), sinks.end());
    logger->set_pattern(kPattern, spdlog::pattern_time_type::local);
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::info);

    auto registered = registerDefaultLogger(logger);
    if (registered != logger) return registered;

    spdlog::flush_every(std::chrono::seconds(2));
    logger->info("RQ_LOG default logger initialized file={}", path.empty() ? std::string("<console only>") : path);
    return logger;
}

std::shared_ptr<spdlog::logger> getDefaultLogger() {
    Holder &state = holder();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.logger) state.logger = createDefaultLogger();
    return state.logger;
}

} // namespace rq6log
