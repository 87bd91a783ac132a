/*
 * Hands out the raw pointer behind getDefaultLogger(), without a share in its ownership.
 */
#include "LoggerModules.h"

#include "client/Logger.h"

spdlog::logger *moduleALogger() {
    return rq6log::getDefaultLogger().get();
}
