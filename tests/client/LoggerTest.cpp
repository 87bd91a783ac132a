/*
 * Checks the default logger on two levels. The limits read from the environment and the
 * registration are called directly in this process, while creation, fallback, sharing and rotation
 * each run in a probe process of their own. The fixture gives every test a new temporary
 * directory, starts the probe there and compares its exit code, its output and the files it leaves
 * under logs. Tests that change process-wide state put it back: ScopedEnv restores variables, and
 * the registration test empties the spdlog registry.
 */
#include "client/Logger.h"
#include "RunProcess.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <regex>

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t MiB = 1048576;

// Sets a variable for the life of the object, or unsets it for nullopt, and then restores the
// earlier state, telling an unset variable from an empty one. The name is kept as a pointer, so it
// must outlive the object, as a string literal does.
class ScopedEnv {
public:
    ScopedEnv(const char *name, std::optional<std::string> value)
        : name_(name) {
        // Copied into a string before setenv or unsetenv runs, since either may invalidate the
        // text getenv points to.
        if (const char *old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    const char *name_;
    std::optional<std::string> old_;
};

TEST(LoggerLimits, SizeAndCountFromEnvironment) {
    struct Case {
        std::optional<std::string> text;
        std::uint64_t megabytes;
        std::uint64_t files;
    };
    // Zero is raised to 1, sizes are capped at 512 and counts at 50. Text without a leading number
    // gives the defaults 5 and 2, while leading blanks, a plus sign and trailing letters are
    // tolerated: "8abc" is 8. Both "-1" and a number too large for 64 bits end at the upper limit.
    // The same text is used for both variables, so "100" gives 100 megabytes but 50 files.
    const Case cases[] = {
        {std::nullopt, 5, 2},
        {"", 5, 2},
        {"0", 1, 1},
        {"1000", 512, 50},
        {"100", 100, 50},
        {"8abc", 8, 8},
        {"abc", 5, 2},
        {"-1", 512, 50},
        {"  +7", 7, 7},
        {"512", 512, 50},
        {"50", 50, 50},
        {"51", 51, 50},
        {"99999999999999999999999", 512, 50},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.value_or("<unset>"));
        ScopedEnv size("RQ6_LOG_MAX_MB", c.text);
        ScopedEnv count("RQ6_LOG_MAX_FILES", c.text);
        // The size comes back in bytes: 8 in the variable gives 8 * 1048576 = 8388608.
        EXPECT_EQ(rq6log::logMaxFileBytesFromEnv(), c.megabytes * MiB);
        EXPECT_EQ(rq6log::logMaxFilesFromEnv(), c.files);
    }
}

// When two modules create "rq6" at the same moment, the one that registers second must take the first one's
// logger rather than throw from the registry.
TEST(LoggerRegistration, LaterRegistrationAdoptsTheRegisteredLogger) {
    auto sink = std::make_shared<spdlog::sinks::null_sink_mt>();
    auto first = std::make_shared<spdlog::logger>("rq6", sink);
    auto second = std::make_shared<spdlog::logger>("rq6", sink);

    EXPECT_EQ(rq6log::registerDefaultLogger(first), first);
    std::shared_ptr<spdlog::logger> adopted;
    EXPECT_NO_THROW(adopted = rq6log::registerDefaultLogger(second));
    EXPECT_EQ(adopted, first);
    EXPECT_EQ(spdlog::get("rq6"), first);
    EXPECT_EQ(spdlog::default_logger(), first);
    // Clears the process-wide registry and the default logger, so that later tests in this process
    // do not find `first`.
    spdlog::drop_all();
}

class LoggerProcess : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X in place, so it needs a writable buffer, and afterwards
        // `pattern` holds the real path.
        std::string pattern = (fs::temp_directory_path() / "rq6log-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    ProcessResult probe(const std::string &mode, const std::vector<std::pair<std::string, std::string>> &env = {}) {
        return runProcess(RQ6LOG_PROBE, {mode}, dir_, env);
    }

    static int count(const std::string &text, const std::string &needle) {
        int n = 0;
        // Moves on by one character, so overlapping matches count as well: "aa" is found twice in
        // "aaa".
        for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }

    fs::path dir_;
};

TEST_F(LoggerProcess, FirstRequestWritesConsoleAndFileOnce) {
    const auto result = probe("log");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");

    const auto logFile = dir_ / "logs" / "rq6.log";
    const std::string init = "[info] [rq6] RQ_LOG default logger initialized file=" + logFile.string() + "\n";
    // The line break or text start in front and the line break behind tie the match to a whole
    // line, so extra text around the record fails.
    const std::regex record(R"((^|\n)\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[info\] \[rq6\] probe record\n)");
    for (const auto &text : {result.out, readWholeFile(logFile)}) {
        EXPECT_EQ(count(text, init), 1) << text;
        EXPECT_TRUE(std::regex_search(text, record)) << text;
        EXPECT_EQ(text.find("probe debug record"), std::string::npos) << "records below info are dropped";
    }
}

TEST_F(LoggerProcess, SetUpFailuresFallBackToTheConsole) {
    struct Case {
        const char *name;
        void (*prepare)(const fs::path &dir);
        const char *mode;
        const char *stderrStart;
    };
    const Case cases[] = {
        {"logs is a file", [](const fs::path &d) { std::ofstream(d / "logs") << "x"; }, "log",
         "[RQ_LOG] failed to create log directory '"},
        {"log file is a directory", [](const fs::path &d) { fs::create_directories(d / "logs" / "rq6.log"); }, "log",
         "[RQ_LOG] failed to open default log file '"},
        {"working directory removed", [](const fs::path &) {}, "deleted-cwd",
         "[RQ_LOG] failed to resolve log directory 'logs': "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // One directory serves all rows, so what the previous row or its probe left under logs has
        // to go first.
        fs::remove_all(dir_ / "logs");
        c.prepare(dir_);
        const auto result = probe(c.mode);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // rfind with position 0 can match only at the very start, which makes this a test for the
        // prefix.
        EXPECT_EQ(result.err.rfind(c.stderrStart, 0), 0u) << result.err;
        EXPECT_EQ(count(result.err, "\n"), 1) << result.err;
        EXPECT_EQ(count(result.out, "[info] [rq6] RQ_LOG default logger initialized file=<console only>\n"), 1)
            << result.out;
        EXPECT_EQ(count(result.out, "[info] [rq6] probe record\n"), 1) << result.out;
    }
}

TEST_F(LoggerProcess, LoggerRegisteredByAnotherModuleIsTakenAsItIs) {
    const auto result = probe("preregistered");
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // Comparing the whole output shows that the other module's pattern is kept and that no
    // initialization record is added.
    EXPECT_EQ(result.out, "other-module probe record\n");
    EXPECT_FALSE(fs::exists(dir_ / "logs")) << "no sink may be created";
}

TEST_F(LoggerProcess, SharedBetweenModulesAndThreads) {
    for (const char *mode : {"modules", "threads"}) {
        SCOPED_TRACE(mode);
        const auto result = probe(mode);
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_EQ(count(result.out, "RQ_LOG default logger initialized"), 1) << result.out;
    }
}

TEST_F(LoggerProcess, FilesRotateAtTheConfiguredLimits) {
    // About 3.5 MiB of records against 1 MiB files: with one extra file allowed, the oldest records are dropped.
    const auto result = probe("fill", {{"RQ6_LOG_MAX_MB", "1"}, {"RQ6_LOG_MAX_FILES", "1"}});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    EXPECT_TRUE(fs::exists(dir_ / "logs" / "rq6.log"));
    EXPECT_TRUE(fs::exists(dir_ / "logs" / "rq6.1.log"));
    // The limit counts the rotated files beside the current one, so 1 allows rq6.log and rq6.1.log
    // but no rq6.2.log.
    EXPECT_FALSE(fs::exists(dir_ / "logs" / "rq6.2.log"));
    // Sixteen blocks of 64 KiB alone make exactly 1 MiB, so with their prefixes at most 15 of the
    // probe's records fit into one file.
    EXPECT_LE(fs::file_size(dir_ / "logs" / "rq6.1.log"), MiB);
}

} // namespace
