// What the logger asks of the operating system: identity of the machine,
// user and executable, the process's memory, ending the processes of this
// executable (all through the platform layer), plus a cheap local clock and
// the thread name.
#pragma once

#include <cstdint>
#include <string>

namespace mirels::logging::host {

std::string DeviceName();
std::string UserName();
std::string DeviceSummary();  // operating system, release and machine
std::string ExePath();        // full path of the running executable
std::string ExeFileName();    // file name without folder, extension kept
std::uint32_t ProcessId();
std::int64_t WorkingSetBytes();  // 0 when it cannot be read
std::string LogServerHost();     // the built-in log server host (a setting)
std::uint64_t LogQueueBytes();   // the most bytes of records waiting to be sent (a setting)

// Ends every other process of this user that runs an executable file of
// this program's file name (the real file, letter case ignored; not the name
// a process gives itself). Returns how many were ended.
int EndOtherCopiesOfThisProgram();
// Ends this process at once with the given exit status.
[[noreturn]] void ExitNow(int status);

void NameThisThread(const char* name);   // shown by debuggers and profilers
void DebugLog(const std::string& line);  // the platform debug log

// Local date-time now: days since 30 December 1899, time of day as fraction.
// The local offset is looked up once a minute, so stamping records is cheap.
double Now();
std::int64_t UnixMsNow();
std::int64_t CoarseUnixMsNow();  // within a few milliseconds, much cheaper
double DateTimeFromUnixMs(std::int64_t ms);

}  // namespace mirels::logging::host
