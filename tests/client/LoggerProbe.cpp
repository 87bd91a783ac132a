// A fresh process for each logger scenario: the logger is created once per process, in the working directory of
// the moment, so every case that watches its creation runs here under the test's chosen directory and environment.

#include "client/Logger.h"
#include "LoggerModules.h"

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

// Returns 3 so that a scenario can end with `return fail(...)`; main passes it on as the exit
// code, distinct from the 126 and 127 that the child in runProcess uses for its own failures.
int fail(const std::string &why) {
    std::cerr << "probe failed: " << why << std::endl;
    return 3;
}

int logRecords() {
    auto first = rq6log::getDefaultLogger();
    auto second = rq6log::getDefaultLogger();
    if (!first || first != second) return fail("second request gave another logger");
    if (spdlog::default_logger() != first) return fail("not the default logger");
    // Below info level: the test searches console and file for this text and expects to find it in
    // neither.
    first->debug("probe debug record");
    first->info("probe record");
    return 0;
}

int concurrentFirstRequests() {
    // Sized before the threads start, because each lambda holds a reference to its own slot and a
    // reallocation would leave it dangling.
    std::vector<std::shared_ptr<spdlog::logger>> seen(8);
    std::vector<std::thread> threads;
    for (auto &slot : seen) threads.emplace_back([&slot] { slot = rq6log::getDefaultLogger(); });
    for (auto &thread : threads) thread.join();
    for (const auto &logger : seen)
        if (!logger || logger != seen.front()) return fail("threads got different loggers");
    return 0;
}

int preregistered() {
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(std::cout, true);
    auto theirs = std::make_shared<spdlog::logger>(rq6log::kDefaultLoggerName, sink);
    theirs->set_pattern("other-module %v");
    // Has to come before the first getDefaultLogger() call, as the scenario checks that an
    // existing logger is found and kept.
    spdlog::register_logger(theirs);
    if (rq6log::getDefaultLogger() != theirs) return fail("the registered logger was not returned");
    if (spdlog::default_logger() != theirs) return fail("the registered logger was not made the default");
    theirs->info("probe record");
    return 0;
}

int twoModules() {
    auto *a = moduleALogger();
    auto *b = moduleBLogger();
    if (!a || a != b) return fail("the two modules got different loggers");
    // Equal pointers from both modules do not prove a shared registry, so the lookup by name is
    // checked from each side.
    if (moduleBRegistryLookup() != a) return fail("module B's registry does not hold the logger");
    if (spdlog::get(rq6log::kDefaultLoggerName).get() != a) return fail("the program's registry does not hold it");
    return 0;
}

int fillFiles() {
    auto logger = rq6log::getDefaultLogger();
    const std::string block(64 * 1024, 'x');
    // 56 * 65536 = 3670016 bytes of payload, more than the two files of 1 MiB that the rotation
    // test allows can hold.
    for (int i = 0; i < 56; ++i) logger->info("{} {}", i, block);
    return 0;
}

int deletedWorkingDirectory() {
    const auto gone = std::filesystem::current_path() / "gone";
    std::filesystem::create_directory(gone);
    // Entered first and removed after: Linux lets an empty directory go while it is a working
    // directory, and from then on the current path can no longer be resolved.
    std::filesystem::current_path(gone);
    std::filesystem::remove(gone);
    return logRecords();
}

} // namespace

int main(int argc, char **argv) {
    // Without an argument the mode is empty, matches no scenario and ends in the failure below.
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "log") return logRecords();
    if (mode == "threads") return concurrentFirstRequests();
    if (mode == "preregistered") return preregistered();
    if (mode == "modules") return twoModules();
    if (mode == "fill") return fillFiles();
    if (mode == "deleted-cwd") return deletedWorkingDirectory();
    return fail("unknown mode '" + mode + "'");
}
