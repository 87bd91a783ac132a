/*
 * Reaches the logger both through getDefaultLogger() and through a lookup by name, which gives
 * null when nothing is registered.
 */
#include "LoggerModules.h"

#include "client/Logger.h"

#include <spdlog/spdlog.h>

spdlog::logger *moduleBLogger() {
    return rq6log::getDefaultLogger().get();
}

spdlog::logger *moduleBRegistryLookup() {
    return spdlog::get(rq6log::kDefaultLoggerName).get();
}
