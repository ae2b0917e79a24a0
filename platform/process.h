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
};

// True when `name` equals the file-name part of the reported executable name
// (split at '/' and '\'), the whole reported name, or the short name; ASCII
// letters compared ignoring case.
bool ProcessMatches(const ProcessInfo& process, std::string_view name);
// The file-name part of a path written with '/' or '\'.
std::string ExecutableFileName(std::string_view path);

// What to start.
struct StartRequest {
  std::string program;            // a path, or a name looked up in PATH
  std::vector<std::string> args;  // the arguments after the program, passed as they are
  std::filesystem::path workingFolder;  // empty: the caller's
  bool detach = false;            // own session, away from the caller's terminal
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

  // Built on list().
  int count(std::string_view name);
  std::vector<ProcessInfo> matching(std::string_view name);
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
