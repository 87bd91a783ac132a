#pragma once

// The process-wide technical log "rq6". It lives in the shared spdlog registry, so the client program and the
// calibration library write through one logger and one set of files whichever of them asks first.

#include <spdlog/logger.h>

#include <cstdint>
#include <memory>
#include <string>

namespace rq6log {

// Name of the logger in the registry and stem of its file in the log directory.
inline constexpr const char *kDefaultLoggerName = "rq6";

// The logger "rq6", made on the first call and the same object on every later one, from any thread. When
// another module registered "rq6" first, that logger is returned as it was configured. Never null, never throws:
// set-up failures fall back to the console and are reported once on standard error with "[RQ_LOG]".
std::shared_ptr<spdlog::logger> getDefaultLogger();

// Builds or adopts the logger; only getDefaultLogger calls it, under its lock.
std::shared_ptr<spdlog::logger> createDefaultLogger();

// Registers `logger` and makes it the default logger. When a logger of the same name got into the registry first
// (another module creating it at the same moment), that one is made the default and returned instead.
std::shared_ptr<spdlog::logger> registerDefaultLogger(std::shared_ptr<spdlog::logger> logger);

// Size limit of one log file in bytes from RQ6_LOG_MAX_MB (MiB, default 5, clamped to 1..512).
std::uint64_t logMaxFileBytesFromEnv();

// Number of log files from RQ6_LOG_MAX_FILES (default 2, clamped to 1..50).
std::uint64_t logMaxFilesFromEnv();

// Path of the log file `<directory>/<name>.log`, made absolute against the working directory, with the directory
// created; empty when no file can be used (the reason goes to standard error). An empty directory means "logs".
std::string resolveDefaultLogPath(const std::string &name, const std::string &directory);

} // namespace rq6log
