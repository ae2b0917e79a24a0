// The wall clock to the millisecond, read for stamping every counted log
// call: even the system's coarse clock costs as much as the rest of a
// held-back call. While calls come, a small thread of the log module keeps
// a recent reading (refreshed every millisecond) that a call takes with one
// relaxed load; once calls stop for a while the thread parks and the next
// call reads the clock itself and wakes it.
//
// A reading taken from the thread is at most about a millisecond old, more
// only while the system does not run the thread (a heavily loaded machine).
#pragma once

#include <atomic>
#include <cstdint>

namespace mirels::logging {

class StampClock {
 public:
  // Milliseconds since 1970-01-01 UTC, recent.
  static std::int64_t NowMs() noexcept {
    std::int64_t t = tick_.load(std::memory_order_relaxed);
    if (t != 0) [[likely]] {
      // Tell the thread the reading is in use; it clears the mark each tick.
      if (!used_.load(std::memory_order_relaxed)) used_.store(true, std::memory_order_relaxed);
      return t;
    }
    return ReadAndWake();
  }

  // Starts the thread (the log module's start); later calls do nothing.
  static void Start();
  // Stops and joins the thread for good (the module's end); readings then
  // come from the clock itself.
  static void Stop();
  // Whether the thread is ticking now (not parked, not stopped).
  static bool Ticking() noexcept { return tick_.load(std::memory_order_relaxed) != 0; }

 private:
  static std::int64_t ReadAndWake() noexcept;

  static std::atomic<std::int64_t> tick_;  // 0 while no thread ticks
  static std::atomic<bool> used_;
};

}  // namespace mirels::logging
