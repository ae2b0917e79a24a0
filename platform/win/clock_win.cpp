// Windows: clocks and thread names.
#include <windows.h>

#include <chrono>
#include <ctime>

#include "platform/clock.h"
#include "platform/win/win_text.h"

namespace mirels::platform {

namespace {

constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;  // 1601 -> 1970

std::int64_t UnixMs(const FILETIME& t) {
  std::int64_t units = static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) |
                                                 t.dwLowDateTime);
  return (units - kUnixEpochIn100ns) / 10000;
}

class Win32Clock : public Clock {
 public:
  std::int64_t unixMsNow() override {
    FILETIME t;
    ::GetSystemTimePreciseAsFileTime(&t);
    return UnixMs(t);
  }
  std::int64_t coarseUnixMsNow() override {
    // The system's tick-updated clock: coarse, and cheaper than the precise one.
    FILETIME t;
    ::GetSystemTimeAsFileTime(&t);
    return UnixMs(t);
  }
  std::int64_t localOffsetSeconds(std::int64_t unixSeconds) override {
    // The C runtime's local time, as the date-time conversions of the core
    // use it: both honour the TZ variable when set, else the system's zone.
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (localtime_s(&local, &t) != 0) return 0;
    const std::chrono::sys_days day = std::chrono::year{local.tm_year + 1900} /
                                      std::chrono::month{static_cast<unsigned>(local.tm_mon + 1)} /
                                      std::chrono::day{static_cast<unsigned>(local.tm_mday)};
    std::int64_t asUtc = static_cast<std::int64_t>(day.time_since_epoch().count()) * 86400 + local.tm_hour * 3600 +
                         local.tm_min * 60 + local.tm_sec;
    return asUtc - unixSeconds;
  }
};

}  // namespace

std::unique_ptr<Clock> CreateNativeClock() { return std::make_unique<Win32Clock>(); }

void NameThisThread(const std::string& name) {
  // SetThreadDescription came with Windows 10 1607; looked up, so that older
  // systems run on with unnamed threads.
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  static const auto set = reinterpret_cast<SetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set) set(::GetCurrentThread(), win::Wide(name).c_str());
}

}  // namespace mirels::platform
