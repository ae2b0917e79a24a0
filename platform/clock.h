// Clocks and thread names.
//
// The wall clock in milliseconds, a coarse but cheap reading of it for
// stamping many records, the local time's offset from UTC at an instant, and
// the name of the calling thread as debuggers and profilers show it.
//
// Backends: posix (clock_gettime with CLOCK_REALTIME_COARSE, localtime_r's
// tm_gmtoff, pthread_setname_np); win (GetSystemTimePreciseAsFileTime,
// GetSystemTimeAsFileTime for the coarse reading, the C runtime's local time
// at that instant, as the core's date-time conversions read it,
// SetThreadDescription); memory (MemoryClock: a clock that tests set).
//
// The readings are free functions, as cheap as the system's own call while
// no other clock is installed: the log stamps every record with them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace mirels::platform {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::int64_t unixMsNow() = 0;        // milliseconds since 1970-01-01 UTC
  virtual std::int64_t coarseUnixMsNow() = 0;  // the same within a few milliseconds
  // Local time minus UTC, in seconds, at that instant (daylight saving
  // included).
  virtual std::int64_t localOffsetSeconds(std::int64_t unixSeconds) = 0;
};

std::unique_ptr<Clock> CreateNativeClock();

// Installs a clock for the readings below (tests); nullptr puts the system's
// back. Answers the one installed before.
std::shared_ptr<Clock> SetCurrentClock(std::shared_ptr<Clock> clock);

std::int64_t UnixMsNow();
std::int64_t CoarseUnixMsNow();
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds);

// Names the calling thread (the system may cut a long name: Linux keeps 15
// bytes; Windows keeps it whole).
void NameThisThread(const std::string& name);

}  // namespace mirels::platform
