// Helpers shared by the platform's own files; not for code above platform/.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace mirels::platform::detail {

// UTF-8 <-> UTF-16 code units. Bytes that are not valid UTF-8 are taken as
// Latin-1 characters; a lone surrogate becomes U+FFFD.
std::u16string Utf8ToUtf16(std::string_view text);
std::string Utf16ToUtf8(std::u16string_view text);
void AppendUtf8(std::string& out, char32_t cp);
// Decodes one character at `pos` (advancing it); invalid bytes as Latin-1.
char32_t NextCodePoint(std::string_view text, std::size_t& pos);

std::string AsciiUpper(std::string_view text);
bool AsciiEqualNoCase(std::string_view a, std::string_view b);
std::string_view Trim(std::string_view text);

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
