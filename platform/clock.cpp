#include "platform/clock.h"

#include <mutex>

namespace mirels::platform {

namespace {
// The installed clock, read without a lock on every reading; its owner is
// kept in gOwner until another replaces it.
std::atomic<Clock*> gInstalled{nullptr};
std::mutex gMutex;
std::shared_ptr<Clock> gOwner;

Clock& Native() {
  static Clock* native = CreateNativeClock().release();  // lives for the whole run
  return *native;
}

Clock& Current() {
  Clock* c = gInstalled.load(std::memory_order_acquire);
  return c ? *c : Native();
}
}  // namespace

std::shared_ptr<Clock> SetCurrentClock(std::shared_ptr<Clock> clock) {
  std::lock_guard<std::mutex> lock(gMutex);
  gInstalled.store(clock.get(), std::memory_order_release);
  std::swap(gOwner, clock);
  return clock;
}

std::int64_t UnixMsNow() { return Current().unixMsNow(); }
std::int64_t CoarseUnixMsNow() { return Current().coarseUnixMsNow(); }
std::int64_t LocalOffsetSeconds(std::int64_t unixSeconds) { return Current().localOffsetSeconds(unixSeconds); }

}  // namespace mirels::platform
