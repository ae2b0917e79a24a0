// Helpers of the Win32 backend: UTF-8 text to and from the wide strings of
// the Win32 calls, and error texts. Not for code above platform/.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

namespace mirels::platform::win {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view wide);
// The system's message for a Win32 error code, without the line end.
std::string ErrorText(DWORD code);

// Owns a HANDLE; INVALID_HANDLE_VALUE and nullptr are both "none".
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  ~Handle() { reset(); }
  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ && h_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (*this) ::CloseHandle(h_);
    h_ = nullptr;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace mirels::platform::win
