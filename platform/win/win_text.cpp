#include "platform/win/win_text.h"

#include "core/text.h"
#include "platform/detail.h"

namespace mirels::platform::win {

std::wstring Wide(std::string_view utf8) {
  std::u16string units = mirels::Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(std::wstring_view wide) { return mirels::Utf16ToUtf8(std::u16string(wide.begin(), wide.end())); }

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n && buffer) text = Narrow(std::wstring_view(buffer, n));
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace mirels::platform::win

namespace mirels::platform::detail {

char32_t UnicodeUpper(char32_t c) {
  wchar_t in[2];
  int n = 0;
  if (c >= 0x10000) {
    in[0] = static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
    in[1] = static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    n = 2;
  } else {
    in[0] = static_cast<wchar_t>(c);
    n = 1;
  }
  wchar_t out[4] = {};
  // One code point in, one out: the mapping never changes the length here.
  if (::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, in, n, out, 4, nullptr, nullptr, 0) != n) return c;
  if (n == 2) return 0x10000 + ((static_cast<char32_t>(out[0]) - 0xD800) << 10) + (out[1] - 0xDC00);
  return out[0];
}

}  // namespace mirels::platform::detail
