// Windows: executable path, environment block, device identity, special
// folders, desktop shell, path mapping (the identity).
#include <windows.h>
// After windows.h:
#include <knownfolders.h>
#include <shlobj.h>

#include "core/utf8path.h"
#include "platform/detail.h"
#include "platform/device.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/pathmap.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "platform/win/win_text.h"

namespace mirels::platform {

namespace win {
// The system's own version numbers (GetVersionEx answers what the manifest claims).
std::string SystemVersion();
}  // namespace win

// --- executable -----------------------------------------------------------------

std::filesystem::path ExecutablePath() {
  // A path that does not fit is cut off and the call returns the full buffer size, so only a
  // smaller result is complete. The buffer then doubles (260, 520, 1040 and so on) and the call is
  // repeated. An empty path means the call failed.
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return {};
    if (n < buffer.size()) return std::filesystem::path(buffer.substr(0, n));
    buffer.resize(buffer.size() * 2);
  }
}

namespace {
// Declared ahead because AccountHomeFolder stands before the definition; both declarations are in
// the same unnamed namespace.
std::string KnownFolder(REFKNOWNFOLDERID id);
}  // namespace

std::filesystem::path AccountHomeFolder() { return PathFromUtf8(KnownFolder(FOLDERID_Profile)); }

namespace {

// --- environment ----------------------------------------------------------------

class Win32Environment : public Environment {
 public:
  std::vector<std::string> block() override {
    std::vector<std::string> out;
    wchar_t* block = ::GetEnvironmentStringsW();
    if (!block) return out;
    // The block is a run of terminated strings closed by an empty one: for "A=1", "B=2", "" the
    // pointer moves 4 characters twice and then stops. It belongs to the system and is freed after
    // the copy.
    for (const wchar_t* p = block; *p; p += wcslen(p) + 1) out.push_back(win::Narrow(p));
    ::FreeEnvironmentStringsW(block);
    return out;
  }
  std::optional<std::string> get(std::string_view name) override {
    std::wstring wname = win::Wide(name);
    std::wstring value(256, L'\0');
    for (;;) {
      ::SetLastError(ERROR_SUCCESS);
      DWORD n = ::GetEnvironmentVariableW(wname.c_str(), value.data(), static_cast<DWORD>(value.size()));
      // Zero stands for a missing variable and for an empty value alike; only the last error tells
      // them apart, which is why it is cleared before the call.
      if (n == 0) {
        if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
        return std::string();
      }
      if (n < value.size()) return win::Narrow(std::wstring_view(value.data(), n));
      // When the buffer is too small, n counts the terminator too: a value of 300 characters gives
      // 301, and the next turn returns 300, which is below the size. The loop also covers a value
      // that grows in between.
      value.resize(n);
    }
  }
};

// --- device -----------------------------------------------------------------------

std::string ComputerName(COMPUTER_NAME_FORMAT format) {
  // The first call has no buffer and is meant to fail, leaving the needed size with the
  // terminator. The second call sets the size to the length without it, so the view ends at the
  // last character.
  DWORD size = 0;
  ::GetComputerNameExW(format, nullptr, &size);
  if (size == 0) return {};
  std::wstring name(size, L'\0');
  if (!::GetComputerNameExW(format, name.data(), &size)) return {};
  return win::Narrow(std::wstring_view(name.data(), size));
}

class Win32Device : public Device {
 public:
  std::string deviceName() override { return ComputerName(ComputerNameNetBIOS); }
  std::string userName() override {
    // A user name has at most 256 characters, plus the terminator.
    wchar_t name[257] = {};
    DWORD size = 257;
    if (!::GetUserNameW(name, &size)) return {};
    return win::Narrow(name);
  }
  std::string hostName() override { return ComputerName(ComputerNameDnsHostname); }
  std::string deviceSummary() override {
    // Describes the real processor even to a 32-bit process: an x86 build on 64-bit x86 Windows
    // still reports x86_64.
    SYSTEM_INFO info{};
    ::GetNativeSystemInfo(&info);
    const char* machine = "unknown";
    switch (info.wProcessorArchitecture) {
      case PROCESSOR_ARCHITECTURE_AMD64:
        machine = "x86_64";
        break;
      case PROCESSOR_ARCHITECTURE_INTEL:
        machine = "x86";
        break;
      case PROCESSOR_ARCHITECTURE_ARM64:
        machine = "aarch64";
        break;
      default:
        break;
    }
    return "Windows " + win::SystemVersion() + " " + machine;
  }
};

// --- special folders ----------------------------------------------------------------

std::string KnownFolder(REFKNOWNFOLDERID id) {
  // The system allocates the text, and it must be freed whether or not the call succeeded; freeing
  // null does nothing. On failure the result is empty text.
  wchar_t* path = nullptr;
  std::string out;
  if (SUCCEEDED(::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path)) && path) out = win::Narrow(path);
  ::CoTaskMemFree(path);
  return out;
}

class Win32SpecialFolders : public SpecialFolders {
 public:
  std::string documents() override { return KnownFolder(FOLDERID_Documents); }
  std::string commonDocuments() override { return KnownFolder(FOLDERID_PublicDocuments); }
};

// --- shell ------------------------------------------------------------------------------

class ExplorerShell : public Shell {
 public:
  bool openFolder(const std::filesystem::path& folder) override {
    return detail::OpenFolderWith("explorer.exe", folder);
  }
};

// --- path mapper ----------------------------------------------------------------------

// Windows path text is already a local path.
class IdentityPathMapper : public PathMapper {
 public:
  std::filesystem::path toLocal(std::string_view path) override { return PathFromUtf8(path); }
};

}  // namespace

std::unique_ptr<Environment> CreateNativeEnvironment() { return std::make_unique<Win32Environment>(); }

// Tells the top-level windows that settings changed, in three rounds: first with the text
// "Environment", which Explorer takes as the sign to reload its variables, then without text and
// without waiting, and last without text but with a wait. Results are ignored, so a window that
// does not answer causes no error.
void BroadcastEnvironmentChange() {
  // The limit holds for each window in turn, not for the whole broadcast, so several hung windows
  // can make the caller wait several times 5 seconds.
  constexpr UINT kTimeoutMs = 5000;
  // Filled by the send calls but never read.
  DWORD_PTR answer = 0;
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_NORMAL,
                        kTimeoutMs, &answer);
  // The notification that returns at once. The system takes this message
  // only as a send (its parameter may carry text) and refuses the notify
  // form with ERROR_MESSAGE_SYNC_ONLY, so that nobody would hear it; a send
  // that waits for no one (time-out 0: a window that does not answer at once
  // is left the message) takes its place.
  if (!::SendNotifyMessageW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0) && ::GetLastError() == ERROR_MESSAGE_SYNC_ONLY)
    ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0, SMTO_NORMAL, 0, &answer);
  ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, 0, SMTO_NORMAL, kTimeoutMs, &answer);
}
std::unique_ptr<Device> CreateNativeDevice() { return std::make_unique<Win32Device>(); }
std::unique_ptr<SpecialFolders> CreateNativeSpecialFolders() { return std::make_unique<Win32SpecialFolders>(); }
std::unique_ptr<Shell> CreateNativeShell() { return std::make_unique<ExplorerShell>(); }
// Here paths need no prefix; CreateWinePathMapper makes the mapper that does.
std::unique_ptr<PathMapper> CreateNativePathMapper() { return std::make_unique<IdentityPathMapper>(); }

}  // namespace mirels::platform
