// What the test programs do differently on Windows (the cross build, run
// under Wine): setting environment variables, and tests of a behaviour that
// only a POSIX system has, which stay listed there and are reported as
// skipped with their reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

namespace mirels::testing {

#ifdef _WIN32
inline constexpr bool kWindows = true;
#else
inline constexpr bool kWindows = false;
#endif

inline void SetEnv(const char* name, const char* value) {
#ifdef _WIN32
  ::_putenv_s(name, value);
#else
  ::setenv(name, value, 1);
#endif
}

inline void UnsetEnv(const char* name) {
#ifdef _WIN32
  ::_putenv_s(name, "");  // an empty value removes it
#else
  ::unsetenv(name);
#endif
}

}  // namespace mirels::testing

// Skips the rest of a test on Windows, naming the POSIX behaviour it needs.
#define MIRELS_POSIX_ONLY(reason)                             \
  do {                                                        \
    if (::mirels::testing::kWindows) GTEST_SKIP() << (reason); \
  } while (0)
