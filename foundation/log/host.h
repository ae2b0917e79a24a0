// What the logger asks of the operating system: identity of the machine,
// user and executable, the local clock, the process's memory and ending the
// processes of this executable. A thin seam over the platform layer.
#pragma once

#include <cstdint>
#include <string>

namespace mirels::logging::host {

std::string DeviceName();
std::string UserName();
std::string ExePath();
std::string DeviceSummary();   // operating system, release and machine
std::string LogServerHost();   // the built-in log server host
void NameThisThread(const char* name);  // shown by debuggers and profilers
void DebugLog(const std::string& line);  // the platform debug log      // full path of the running executable
std::string ExeFileName();  // file name without folder, extension kept
std::uint32_t ProcessId();
std::int64_t WorkingSetBytes();  // 0 when it cannot be read

// Ends every process of this user whose executable has the given file name
// (letter case ignored), this one last.
[[noreturn]] void EndProcessesNamedThenExit(const std::string& exeFileName);

// Local date-time now: days since 30 December 1899, time of day as fraction.
double Now();
std::int64_t UnixMsNow();
std::int64_t CoarseUnixMsNow();  // within a few milliseconds, much cheaper
double DateTimeFromUnixMs(std::int64_t ms);

// Broken-down form of a date-time number.
struct DateParts {
  int year = 1899, month = 12, day = 30, hour = 0, minute = 0, second = 0, msec = 0;
};
DateParts DecodeDateTime(double dt);

}  // namespace mirels::logging::host
