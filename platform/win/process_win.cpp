// The process table from a Toolhelp snapshot; programs started with
// CreateProcessW and a quoted command line (never through a shell).
#include <windows.h>
// After windows.h:
#include <psapi.h>
#include <tlhelp32.h>

#include <memory>

#include "platform/detail.h"
#include "platform/process.h"
#include "platform/win/win_process.h"
#include "platform/win/win_text.h"

namespace mirels::platform {

namespace win {

namespace {

void AppendQuoted(std::wstring& out, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    out += arg;
    return;
  }
  out += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them.
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out += c;
  }
  out.append(backslashes * 2, L'\\');  // they stand before the closing quote
  out += L'"';
}

}  // namespace

std::wstring CommandLine(const std::string& program, const std::vector<std::string>& args) {
  // The program name ends at the next quote or blank, with no escapes.
  if (program.find('"') != std::string::npos)
    throw EProcessStartError("Cannot start " + program + ": a program name cannot hold a double quote");
  std::wstring out;
  std::wstring name = Wide(program);
  if (name.find_first_of(L" \t") != std::wstring::npos)
    out = L"\"" + name + L"\"";
  else
    out = name;
  for (const auto& a : args) {
    out += L' ';
    AppendQuoted(out, Wide(a));
  }
  return out;
}

namespace {

// The user SID of a process's token, as bytes; empty when it cannot be read.
std::vector<BYTE> TokenUser(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return {};
  Handle owned(token);
  DWORD size = 0;
  ::GetTokenInformation(token, ::TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token, ::TokenUser, buffer.data(), size, &size)) return {};
  auto* user = reinterpret_cast<TOKEN_USER*>(buffer.data());
  DWORD length = ::GetLengthSid(user->User.Sid);
  auto* bytes = static_cast<BYTE*>(user->User.Sid);
  return std::vector<BYTE>(bytes, bytes + length);
}

bool OwnedBy(DWORD pid, const std::vector<BYTE>& mine) {
  if (mine.empty()) return false;
  Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return false;
  return TokenUser(process.get()) == mine;
}

class Win32ProcessTable : public ProcessTable {
 public:
  explicit Win32ProcessTable(ProcessScope scope) : scope_(scope) {}

  std::vector<ProcessInfo> list() override {
    std::vector<ProcessInfo> all;
    Handle snapshot(::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return all;
    const std::vector<BYTE> mine = TokenUser(::GetCurrentProcess());
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32FirstW(snapshot.get(), &entry); more; more = ::Process32NextW(snapshot.get(), &entry)) {
      if (entry.th32ProcessID == 0) continue;  // the idle process
      ProcessInfo info;
      info.pid = entry.th32ProcessID;
      info.parentPid = entry.th32ParentProcessID;
      info.exeName = Narrow(entry.szExeFile);
      info.ownedByUser = OwnedBy(entry.th32ProcessID, mine);
      all.push_back(std::move(info));
    }
    if (!scope_.descendantsOf) return all;
    return detail::DescendantsOf(all, *scope_.descendantsOf);
  }

  int terminateByName(std::string_view name) override {
    return detail::EndMatching(*this, name, ::GetCurrentProcessId(), [](ProcessId pid) {
      // This process ends last, as asked to ("quit"): a requested end, so its
      // exit code says success.
      if (pid == static_cast<ProcessId>(::GetCurrentProcessId()))
        return ::TerminateProcess(::GetCurrentProcess(), 0) != 0;
      Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
      return process && ::TerminateProcess(process.get(), 1);
    });
  }

  bool terminate(ProcessId pid) override {
    Handle process(::OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid)));
    return process && ::TerminateProcess(process.get(), 1);
  }

  ProcessId start(const StartRequest& request) override {
    detail::CheckStartRequest(request);
    std::string what = "Cannot start " + request.program;
    std::wstring commandLine = CommandLine(request.program, request.args);
    std::wstring folder = request.workingFolder.wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (request.detach) flags |= DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP;
    // The program is looked up as CreateProcessW looks up the first item of
    // the command line (the program's folder, the current folder, the system
    // folders, then PATH; ".exe" added when it has no extension).
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, flags, nullptr,
                          folder.empty() ? nullptr : folder.c_str(), &startup, &info))
      throw EProcessStartError(what + ": " + ErrorText(::GetLastError()));
    // Nothing is left to reap once our handles are closed.
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return info.dwProcessId;
  }

 private:
  ProcessScope scope_;
};

}  // namespace
}  // namespace win

std::unique_ptr<ProcessTable> CreateNativeProcessTable(ProcessScope scope) {
  return std::make_unique<win::Win32ProcessTable>(scope);
}

ProcessId CurrentProcessId() { return ::GetCurrentProcessId(); }

std::uint64_t CurrentWorkingSetBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof counters;
  if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) return 0;
  return counters.WorkingSetSize;
}

}  // namespace mirels::platform
