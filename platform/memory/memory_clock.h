// A clock that tests set: a fixed reading (the coarse one equal to it) and a
// fixed local offset. Install it with SetCurrentClock().
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/clock.h"

namespace mirels::platform::memory {

class MemoryClock : public Clock {
 public:
  std::atomic<std::int64_t> nowMs{0};
  std::atomic<std::int64_t> offsetSeconds{0};
  std::int64_t unixMsNow() override { return nowMs.load(); }
  std::int64_t coarseUnixMsNow() override { return nowMs.load(); }
  std::int64_t localOffsetSeconds(std::int64_t) override { return offsetSeconds.load(); }
};

}  // namespace mirels::platform::memory
