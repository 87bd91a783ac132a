#pragma once

// A property that a fuzz target checks on every input. A broken one aborts with its text, so that libFuzzer saves
// the input as a finding and the replay test fails on it; it is kept in release builds, unlike assert.
#include <cstdio>
#include <cstdlib>

#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", __FILE__, __LINE__, #condition);                    \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (false)
