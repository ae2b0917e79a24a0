/*
 * Converts text between UTF-8 and the wide strings of Win32, and turns error codes into messages.
 * Both directions pass through UTF-16 units copied one for one, as wchar_t has 16 bits on Windows.
 */
#include "platform/win/win_text.h"

#include "core/text.h"

namespace mirels::platform::win {

std::wstring Wide(std::string_view utf8) {
  std::u16string units = mirels::Utf8ToUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

std::string Narrow(std::wstring_view wide) { return mirels::Utf16ToUtf8(std::u16string(wide.begin(), wide.end())); }

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  // The system allocates the buffer, so it goes back through LocalFree.
  DWORD n = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text;
  if (n && buffer) text = Narrow(std::wstring_view(buffer, n));
  if (buffer) ::LocalFree(buffer);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  // Codes without a system message still give text, such as "error 12345".
  if (text.empty()) text = "error " + std::to_string(code);
  return text;
}

}  // namespace mirels::platform::win
