// Helpers shared by the platform's own files; not for code above platform/.
#pragma once

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/process.h"

namespace mirels::platform::detail {

// Blanks (space, tab, CR, LF) dropped at both ends.
std::string_view Trim(std::string_view text);

// The simple upper-case mapping of one code point, from the system's
// Unicode tables (not the C locale's, which knows ASCII only).
char32_t UnicodeUpper(char32_t c);

// UTF-8 text to a path and back, through char8_t: on Windows a path made
// from std::string would read the ANSI code page.
inline std::filesystem::path PathOf(std::string_view utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}
inline std::string TextOf(const std::filesystem::path& path) {
  std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The processes of `all` that descend from `root` (children, their
// children, ...), each once, found through the parent ids.
std::vector<ProcessInfo> DescendantsOf(const std::vector<ProcessInfo>& all, ProcessId root);

// A process-wide service: made by `factory` on first use, replaceable.
template <class T>
class ServiceSlot {
 public:
  using Factory = std::unique_ptr<T> (*)();
  explicit ServiceSlot(Factory factory) : factory_(factory) {}

  T& get() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!current_) current_ = std::shared_ptr<T>(factory_());
    return *current_;
  }
  std::shared_ptr<T> set(std::shared_ptr<T> next) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::swap(current_, next);
    return next;
  }

 private:
  std::mutex mutex_;
  Factory factory_;
  std::shared_ptr<T> current_;
};

}  // namespace mirels::platform::detail
