// Linux: clocks and thread names.
#include <pthread.h>
#include <time.h>

#include <chrono>

#include "platform/clock.h"

namespace mirels::platform {

namespace {

class PosixClock : public Clock {
 public:
  std::int64_t unixMsNow() override {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  }
  std::int64_t coarseUnixMsNow() override {
    // The kernel's tick clock: a few milliseconds coarse, but cheap enough
    // to stamp every counted log call.
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME_COARSE, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
  }
  std::int64_t localOffsetSeconds(std::int64_t unixSeconds) override {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    if (!localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
  }
};

}  // namespace

std::unique_ptr<Clock> CreateNativeClock() { return std::make_unique<PosixClock>(); }

void NameThisThread(const std::string& name) {
  // Linux takes at most 15 bytes and refuses a longer name outright.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

}  // namespace mirels::platform
