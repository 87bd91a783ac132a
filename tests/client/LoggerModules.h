#pragma once

// Two shared objects that each reach the logger on their own, as the program and the calibration library do.

namespace spdlog {
class logger;
}

spdlog::logger *moduleALogger();
spdlog::logger *moduleBLogger();
// What module B finds under "rq6" in the spdlog registry it sees.
spdlog::logger *moduleBRegistryLookup();
