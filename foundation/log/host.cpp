/*
 * Answers the logger's questions about machine, process and settings by forwarding to the platform
 * layer, and converts Unix milliseconds to local date-times. Failures in reading settings or
 * ending processes become fallback values, so they do not reach the logger as exceptions.
 */
#include "foundation/log/host.h"

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "core/utf8path.h"
#include "platform/clock.h"
#include "platform/device.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "platform/settings.h"

namespace mirels::logging::host {

std::string DeviceName() { return platform::CurrentDevice().deviceName(); }
std::string UserName() { return platform::CurrentDevice().userName(); }
std::string DeviceSummary() { return platform::CurrentDevice().deviceSummary(); }
std::string ExePath() { return Utf8FromPath(platform::ExecutablePath()); }
std::string ExeFileName() { return Utf8FromPath(platform::ExecutablePath().filename()); }
std::uint32_t ProcessId() { return static_cast<std::uint32_t>(platform::CurrentProcessId()); }
std::int64_t WorkingSetBytes() { return static_cast<std::int64_t>(platform::CurrentWorkingSetBytes()); }

std::string LogServerHost() {
  try {
    return platform::CurrentSettings().logHost;
  } catch (const std::exception&) {
    return "localhost";  // a malformed settings file: the built-in host
  }
}

std::uint64_t LogQueueBytes() {
  try {
    return platform::CurrentSettings().logQueueBytes;
  } catch (const std::exception&) {
    return platform::Settings{}.logQueueBytes;  // a malformed settings file: the default
  }
}

int EndOtherCopiesOfThisProgram() {
  std::string name = ExeFileName();
  // Without a name there is nothing to match, so no process is touched. A result of 0 can also
  // mean that the process table failed.
  if (name.empty()) return 0;
  try {
    return platform::CurrentProcessTable().terminateOthersByExecutable(name);
  } catch (const std::exception&) {
    return 0;
  }
}

// Skips destructors and exit handlers, so anything that must be written out has to be finished
// before the call.
void ExitNow(int status) { std::_Exit(status); }

void NameThisThread(const char* name) { platform::NameThisThread(name); }

void DebugLog(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

namespace {
// The local offset changes at most a few times a year; it is looked up once a
// minute so that stamping a record stays cheap.
std::atomic<std::int64_t> gOffsetMinute{INT64_MIN};
std::atomic<std::int64_t> gOffsetSeconds{0};

std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds) {
  std::int64_t minute = unixSeconds / 60;
  if (gOffsetMinute.load(std::memory_order_acquire) == minute) return gOffsetSeconds.load(std::memory_order_relaxed);
  std::int64_t offset = platform::LocalOffsetSeconds(unixSeconds);
  // The offset is stored before the minute is released, so a thread that sees the new minute does
  // not read the offset from before it.
  gOffsetSeconds.store(offset, std::memory_order_relaxed);
  gOffsetMinute.store(minute, std::memory_order_release);
  return offset;
}
}  // namespace

double DateTimeFromUnixMs(std::int64_t ms) {
  // Rounds down for negative times too: -1 ms gives second -1 and -1500 ms gives -2, where plain
  // division would give 0 and -1.
  std::int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  double local = static_cast<double>(ms) / 1000.0 + static_cast<double>(LocalOffsetSeconds(secs));
  // 25569 is the number of days from 30 December 1899 to 1 January 1970. With no offset, 43200000
  // ms gives 0.5 + 25569 = 25569.5, noon on that day.
  return local / 86400.0 + 25569.0;
}

std::int64_t UnixMsNow() { return platform::UnixMsNow(); }

std::int64_t CoarseUnixMsNow() { return platform::CoarseUnixMsNow(); }

double Now() { return DateTimeFromUnixMs(UnixMsNow()); }

}  // namespace mirels::logging::host
