// A fresh temporary folder per test, removed afterwards.
#pragma once

#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "core/utf8path.h"
#include "foundation/fileutil/ioutils.h"
#include "tests/portable.h"

namespace fstest {

namespace fs = std::filesystem;

// Why these tests of the native rules stand aside on Windows: their cases are
// the POSIX rules ('/' the one root), which are the native ones on Linux; on
// Windows the native rules are the Windows rules over the system itself.
inline constexpr const char* kNativeRulesArePosix =
    "these cases are the POSIX path rules, native on Linux; on Windows the native rules are the Windows rules";

// The system's separator, as the native rules write it.
inline constexpr char kSep = mirels::testing::kWindows ? '\\' : '/';

// A relative name written with '/' in the system's own form.
inline std::string Native(std::string rel) {
  for (char& c : rel)
    if (c == '/') c = kSep;
  return rel;
}

class TempDir {
 public:
  TempDir() : path_(mirels::Utf8FromPath(mirels::testing::MakeTempDir("mirels-fileutil-"))) {}
  ~TempDir() {
    // Entries made read-only by a test must be writable again to go.
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec))
      if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(mirels::PathFromUtf8(path_), ec);
  }
  const std::string& str() const { return path_; }
  // A path below the folder, joined with the system's separator.
  std::string operator/(const std::string& rel) const { return path_ + kSep + Native(rel); }

 private:
  std::string path_;
};

inline void Write(const std::string& path, const std::string& bytes) {
  fs::create_directories(mirels::PathFromUtf8(path).parent_path());
  std::ofstream(mirels::PathFromUtf8(path), std::ios::binary) << bytes;
}

inline std::string Read(const std::string& path) {
  std::ifstream in(mirels::PathFromUtf8(path), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The message of the layer's error `f` raises of kind E ("<no error>" when none).
template <typename E = mirels::ioutils::Exception>
std::string ErrorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no error>";
}

// Sets a path's permission bits (given in octal); on Windows only the
// owner's write bit counts, as the read-only attribute.
inline void ChangeMode(const std::string& path, unsigned mode) {
  fs::permissions(mirels::PathFromUtf8(path), static_cast<fs::perms>(mode));
}

// Is the test run by the superuser, whom folder permissions do not bind?
inline bool IsRoot() {
#ifdef _WIN32
  return false;
#else
  return ::geteuid() == 0;
#endif
}

}  // namespace fstest
