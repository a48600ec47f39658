#pragma once

#include <cstdio>

// Stops the fuzz target on a broken invariant: prints what broke, then traps,
// so that libFuzzer saves the input as a crash.
[[noreturn]] inline void fuzz_failure(const char* what) {
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  __builtin_trap();
}

#define FUZZ_CHECK(condition)                   \
  do {                                          \
    if (!(condition)) fuzz_failure(#condition); \
  } while (false)
