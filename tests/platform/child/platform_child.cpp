// A small program that the Win32 process table's tests start:
//   platform_child sleep <milliseconds>
//   platform_child args <file> <arguments...>
// "args" writes each argument after <file>, as the system's parser gives it
// back from the command line, in UTF-8, each followed by a zero byte.
#include <windows.h>
// After windows.h:
#include <shellapi.h>

#include <string>

namespace {

std::string Utf8(const wchar_t* text) {
  int n = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) ::WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  if (!argv || argc < 3) return 2;
  std::wstring verb = argv[1];
  if (verb == L"sleep") {
    ::Sleep(static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10)));
    return 0;
  }
  if (verb == L"args") {
    std::string text;
    for (int i = 3; i < argc; ++i) text += Utf8(argv[i]) + '\0';
    std::wstring temp = std::wstring(argv[2]) + L".part";
    HANDLE file = ::CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    // Appears whole or not at all.
    if (!ok || !::MoveFileExW(temp.c_str(), argv[2], MOVEFILE_REPLACE_EXISTING)) return 4;
    return 0;
  }
  return 2;
}
