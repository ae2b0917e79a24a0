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
#include "platform/filesystem.h"
#include "tests/portable.h"

namespace fstest {

namespace fs = std::filesystem;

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

// Makes a symbolic link `link` to `target` (a folder's or a file's, as the
// target is) through the system's own call; false, with the system's reason in
// `why`, when it makes none.
inline bool MakeLink(const std::string& target, const std::string& link, std::string& why) {
  if (std::error_code ec = mirels::platform::CurrentFileSystem().createSymlink(target, link)) {
    // (The Windows C runtime has no text for this one.)
    const bool unsupported = ec == std::errc::operation_not_supported || ec == std::errc::not_supported;
    why = unsupported ? "Operation not supported" : ec.message();
    return false;
  }
  return true;
}

// Makes the link or skips the rest of the test with the system's reason: Wine
// (where the Windows build's tests run) makes no symbolic links.
#define MAKE_LINK_OR_SKIP(target, link)                                                                  \
  do {                                                                                                   \
    std::string why_;                                                                                    \
    if (!::fstest::MakeLink((target), (link), why_))                                                     \
      GTEST_SKIP() << "the system made no symbolic link (" << why_ << "): Wine makes none, and Windows " \
                   << "only with developer mode or the privilege to [" << (link) << "]";                 \
  } while (0)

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
