// What the test programs do differently on Windows (the cross build, run
// under Wine): setting environment variables, and tests of a behaviour that
// only a POSIX system has, which stay listed there and are reported as
// skipped with their reason.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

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

// A new, empty folder in the system's temporary folder, named
// <prefix><random>; it fails the test when it cannot be made.
inline std::filesystem::path MakeTempDir(const std::string& prefix) {
  std::random_device rd;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto dir = std::filesystem::temp_directory_path() / (prefix + std::to_string(rd()) + std::to_string(rd()));
    std::error_code ec;
    if (std::filesystem::create_directory(dir, ec)) return dir;
  }
  ADD_FAILURE() << "cannot make a temporary folder";
  return {};
}

}  // namespace mirels::testing

// Skips the rest of a test on Windows, naming the POSIX behaviour it needs.
#define MIRELS_POSIX_ONLY(reason)                              \
  do {                                                         \
    if (::mirels::testing::kWindows) GTEST_SKIP() << (reason); \
  } while (0)
