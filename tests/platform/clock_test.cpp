// Clocks and thread names: the system's, and a clock that tests set.
#include <gtest/gtest.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#endif

#include <chrono>
#include <cmath>
#include <thread>

#include "core/datetime.h"
#include "platform/clock.h"
#include "platform/memory/memory_clock.h"

namespace mirels::platform {
namespace {

std::int64_t ChronoMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

TEST(Clock, TheSystemClocksReadTheWallClock) {
  std::int64_t before = ChronoMs();
  std::int64_t precise = UnixMsNow();
  std::int64_t coarse = CoarseUnixMsNow();
  std::int64_t after = ChronoMs();
  EXPECT_GE(precise, before);
  EXPECT_LE(precise, after);
  EXPECT_LE(std::llabs(coarse - precise), 100);  // a tick or a few
}

// The offset agrees with the runtime's own local-time conversion, also on
// both sides of a daylight-saving change where the zone has one.
TEST(Clock, TheLocalOffsetIsTheZonesAtThatInstant) {
  for (std::int64_t t : {0ll, 1'700'000'000ll, 1'720'000'000ll, 1'735'000'000ll}) {
    SCOPED_TRACE(t);
    SysTime at{std::chrono::seconds(t)};
    double days = ToDateTime(at) - ToDateTimeUtc(at);
    EXPECT_EQ(LocalOffsetSeconds(t), static_cast<std::int64_t>(std::llround(days * 86400)));
  }
}

TEST(Clock, AnInstalledClockAnswersUntilTheSystemsIsPutBack) {
  auto fake = std::make_shared<memory::MemoryClock>();
  fake->nowMs = 1'234'567;
  fake->offsetSeconds = 3600;
  auto before = SetCurrentClock(fake);
  EXPECT_EQ(UnixMsNow(), 1'234'567);
  EXPECT_EQ(CoarseUnixMsNow(), 1'234'567);
  EXPECT_EQ(LocalOffsetSeconds(0), 3600);
  fake->nowMs = 5;
  EXPECT_EQ(UnixMsNow(), 5);
  SetCurrentClock(before);
  EXPECT_GT(UnixMsNow(), 1'600'000'000'000);
}

#ifdef _WIN32
// The name as debuggers read it (GetThreadDescription, looked up as the
// backend looks up its setter); empty where the system keeps none.
std::string ThisThreadName() {
  using GetDescription = HRESULT(WINAPI*)(HANDLE, PWSTR*);
  static const auto get = reinterpret_cast<GetDescription>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetThreadDescription")));
  PWSTR text = nullptr;
  if (!get || FAILED(get(::GetCurrentThread(), &text)) || !text) return {};
  std::string out;
  for (const wchar_t* c = text; *c; ++c) out += static_cast<char>(*c);  // the test's names are ASCII
  ::LocalFree(text);
  return out;
}

TEST(Clock, ThreadsAreNamedWhole) {
  std::string shortName, longName;
  std::thread t([&] {
    NameThisThread("mirels-test");
    shortName = ThisThreadName();
    NameThisThread("a-name-much-longer-than-fifteen");
    longName = ThisThreadName();
  });
  t.join();
  EXPECT_EQ(shortName, "mirels-test");
  EXPECT_EQ(longName, "a-name-much-longer-than-fifteen");
}
#else
TEST(Clock, ThreadsAreNamedAndLongNamesCut) {
  std::string shortName, longName;
  std::thread t([&] {
    char buf[64] = {};
    NameThisThread("mirels-test");
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    shortName = buf;
    NameThisThread("a-name-much-longer-than-fifteen");
    pthread_getname_np(pthread_self(), buf, sizeof buf);
    longName = buf;
  });
  t.join();
  EXPECT_EQ(shortName, "mirels-test");
  EXPECT_EQ(longName, "a-name-much-lon");
}
#endif

}  // namespace
}  // namespace mirels::platform
