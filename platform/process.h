// The process table: list running processes by executable name, end them by
// name, start programs with an argument list (never through a shell).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace mirels::platform {

using ProcessId = std::int64_t;

// One running process as the table reports it.
struct ProcessInfo {
  ProcessId pid = 0;
  ProcessId parentPid = 0;
  // The executable name as reported: on Linux argv[0] (for a Windows program
  // under Wine its Windows path), on Windows the snapshot's executable name.
  std::string exeName;
  // A second name the system gives the process, or empty: on Linux the
  // kernel's short name, which Wine sets to the Windows program's file name
  // ("bds.exe").
  std::string shortName;
  bool ownedByUser = false;  // runs as the current user
  // The file the process runs, as the system knows it whatever the process
  // calls itself: on Linux the target of /proc/PID/exe, on Windows the
  // snapshot's executable. Filled by listByExecutable(); may be empty elsewhere.
  std::string exePath;
};

// Two ways to pick processes by name:
//
// - By the name a process reports (ProcessMatches; count, matching,
//   terminateByName): the kernel's short name, argv[0] where that is cut
//   short. A Windows program under Wine runs the Wine loader, and only the
//   names it reports say "bds.exe": the IDE is counted and ended this way.
// - By its real executable file (listByExecutable,
//   terminateOthersByExecutable): what the system started, not what the
//   process calls itself, so a program that renames itself or was started
//   with another argv[0] is never taken for this one. The viewer's "quit"
//   ends the copies of this program this way.
//
// True when the short name equals `name`; where the system reports no short
// name (Windows), or the short name is the kernel's cut of a longer `name`,
// when the file-name part of the reported executable name (split at '/' and
// '\') or the whole reported name equals it. ASCII letters compared ignoring
// case. So on Linux a program started with another argv[0] does not pass for
// the IDE; Wine gives the Windows program's file name as the short name.
bool ProcessMatches(const ProcessInfo& process, std::string_view name);
// The most characters the kernel keeps of a short name (Linux).
constexpr std::size_t kShortNameMax = 15;
// True when the file name of `exePath` (else of the reported executable
// name) equals `fileName`, ASCII letters compared ignoring case.
bool ExecutableMatches(const ProcessInfo& process, std::string_view fileName);
// The file-name part of a path written with '/' or '\'.
std::string ExecutableFileName(std::string_view path);

// What to start.
struct StartRequest {
  std::string program;                  // a path, or a name looked up in PATH
  std::vector<std::string> args;        // the arguments after the program, passed as they are
  std::filesystem::path workingFolder;  // empty: the caller's
  bool detach = false;                  // own session, away from the caller's terminal
};

class EProcessStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;

  // Running processes; zombies are left out. Empty when no snapshot can be had.
  virtual std::vector<ProcessInfo> list() = 0;
  // Ends every matching process that runs as the current user; returns how
  // many were ended. The calling process, when it matches, is ended last.
  virtual int terminateByName(std::string_view name) = 0;
  // Starts a program and returns its id; raises EProcessStartError when it
  // cannot be started (missing program, missing working folder). What it
  // starts is reaped when it ends.
  virtual ProcessId start(const StartRequest& request) = 0;

  // Running processes (zombies left out) whose real executable file has the
  // given file name (ExecutableMatches), each with its exePath. The base
  // filters list() by the reported name, which is the real file where the
  // system reports that (Windows); a backend where a process can change its
  // reported name overrides it.
  virtual std::vector<ProcessInfo> listByExecutable(std::string_view fileName);
  // Ends one process at once; false when it could not be ended. The base
  // ends nothing: a backend overrides it.
  virtual bool terminate(ProcessId pid);
  // Processes that ProcessMatches `name`. The base filters list(); a backend
  // may read less to decide.
  virtual std::vector<ProcessInfo> matching(std::string_view name);

  // Ends every other process of the current user whose real executable file
  // has this file name (listByExecutable); never the calling process.
  // Returns how many were ended.
  int terminateOthersByExecutable(std::string_view fileName);
  // Built on matching().
  int count(std::string_view name);
  bool isRunning(std::string_view name) { return count(name) > 0; }
};

// How this system starts a Windows program (the IDE) whose local file is
// `program`: on Linux through the IDE launcher setting ("wine"), the program
// its one argument, or the program itself when the setting is empty; on
// Windows the program itself. The working folder is the program's folder.
// Each backend defines it (posix: platform/posix/launch_posix.cpp, win:
// platform/win/launch_win.cpp).
StartRequest WindowsProgramStart(const std::filesystem::path& program);

// Which processes a native table sees (and so may end). Tests narrow it to
// their own children, so that running tests never touch other processes.
struct ProcessScope {
  std::optional<ProcessId> descendantsOf;  // only processes below this one
};

// The operating system's process table.
std::unique_ptr<ProcessTable> CreateNativeProcessTable(ProcessScope scope = {});

// The process-wide table; the native, unscoped one until another is installed.
ProcessTable& CurrentProcessTable();
std::shared_ptr<ProcessTable> SetCurrentProcessTable(std::shared_ptr<ProcessTable> table);

ProcessId CurrentProcessId();
// Resident memory of this process in bytes (the working set); 0 when unknown.
std::uint64_t CurrentWorkingSetBytes();

}  // namespace mirels::platform
