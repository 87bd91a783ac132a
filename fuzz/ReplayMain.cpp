// Replays fuzz inputs through a target's entry point without libFuzzer: every regular file of every folder given on
// the command line (missing folders are skipped), in name order. A crash, a failed check or an allocation beyond the
// fuzzer's memory ceiling ends the process, which CTest reports as a failure together with the name of the file
// printed just before.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/resource.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define RQ6_REPLAY_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RQ6_REPLAY_UNDER_SANITIZER 1
#endif
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size);
extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) __attribute__((weak));

namespace {

// The memory ceiling scripts/fuzz.sh gives libFuzzer (-rss_limit_mb): an input that makes a reader take more (a count
// it believed, reserved before a byte is read) is a fault here too. Without a ceiling a machine with memory to spare
// lends it, and the replay passes where the fuzzer fails. The sanitizers keep their shadow memory in the same budget,
// so under them their own limits hold instead.
void limitMemory() {
#ifndef RQ6_REPLAY_UNDER_SANITIZER
    const rlim_t ceiling = rlim_t(2048) << 20;
    rlimit limit{};
    if (::getrlimit(RLIMIT_DATA, &limit) != 0 || (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < ceiling)) return;
    limit.rlim_cur = ceiling;
    ::setrlimit(RLIMIT_DATA, &limit);
#endif
}

} // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    limitMemory();
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
    std::vector<fs::path> files;
    for (int i = 1; i < argc; ++i) {
        std::error_code ec;
        if (!fs::is_directory(argv[i], ec)) continue;
        for (const fs::directory_entry &entry : fs::directory_iterator(argv[i]))
            if (entry.is_regular_file() && entry.path().filename().string()[0] != '.') files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    const auto start = std::chrono::steady_clock::now();
    for (const fs::path &path : files) {
        std::fprintf(stderr, "replay %s\n", path.c_str());
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        // A heap copy of exactly the input's size, so that reading past its end is caught where a checker runs.
        std::vector<uint8_t> input(bytes.begin(), bytes.end());
        static uint8_t none = 0;
        LLVMFuzzerTestOneInput(input.empty() ? &none : input.data(), input.size());
    }
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    std::printf("replayed %zu inputs in %lld ms\n", files.size(), static_cast<long long>(ms));
    return 0;
}
