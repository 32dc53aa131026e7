#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

// A property the fuzzed input broke: say which and stop, so that libFuzzer keeps the input.
#define FUZZ_CHECK(condition, what)                                                         \
  do {                                                                                      \
    if (!(condition)) {                                                                     \
      std::fprintf(stderr, "fuzz property broken: %s (%s:%d)\n", what, __FILE__, __LINE__); \
      std::abort();                                                                         \
    }                                                                                       \
  } while (false)
