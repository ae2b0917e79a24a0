// A count that any thread raises without a locked instruction, so that a
// log call held back by the threshold stays a few loads and stores: each
// thread raises a slot of its own (threads are numbered on first use) and
// reading adds the slots up. Threads past the slots share one counter that
// takes locked adds. No count is ever lost; a reader on another thread may
// see a raise a moment late.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace mirels {

class SpreadCounter {
 public:
  void add(std::int64_t n = 1) noexcept { addAt(Slot(), n); }

  // The calling thread's slot, for a caller that raises several counters in
  // a row: it looks the slot up once and hands it to addAt. Only the thread
  // that got a slot may add at it.
  static unsigned Slot() noexcept { return ThreadSlot(); }
  void addAt(unsigned slot, std::int64_t n) noexcept {
    if (slot < kSlots) {
      // Only this thread writes this slot: a plain load and store suffice.
      std::atomic<std::int64_t>& s = slots_[slot];
      s.store(s.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
    } else {
      shared_.fetch_add(n, std::memory_order_relaxed);
    }
  }

  std::int64_t value() const noexcept {
    std::int64_t sum = shared_.load(std::memory_order_relaxed);
    for (const auto& s : slots_) sum += s.load(std::memory_order_relaxed);
    return sum;
  }

 private:
  static constexpr unsigned kSlots = 32;

  static unsigned ThreadSlot() noexcept {
    thread_local unsigned slot = 0;  // the slot's number plus one; 0 before the first use
    if (slot == 0) slot = NextSlot() + 1;
    return slot - 1;
  }
  static unsigned NextSlot() noexcept {
    static std::atomic<unsigned> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  std::array<std::atomic<std::int64_t>, kSlots> slots_{};
  std::atomic<std::int64_t> shared_{0};
};

}  // namespace mirels
