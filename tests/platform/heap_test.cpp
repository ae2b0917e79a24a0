#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <fstream>

#include "platform/heap.h"

#if defined(__GLIBC__) && defined(__linux__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace mirels::platform {
namespace {

#if defined(__GLIBC__) && defined(__linux__)

constexpr std::size_t kMiB = 1 << 20;

std::size_t ResidentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

std::size_t HeapBytes() { return mallinfo2().arena; }

// What is made resident stays in the heap, free, for the allocations that
// follow, until TrimHeap hands it back.
TEST(Heap, PrefaultedMemoryStaysResidentInTheHeapUntilTrimmed) {
  if (!HeapIsSteerable()) GTEST_SKIP() << "a sanitizer's allocator";
  malloc_trim(0);
  // Free room that earlier tests left inside the heap (which a trim does not
  // shrink) serves part of it; the heap grows by the rest.
  const std::size_t heap = HeapBytes(), room = mallinfo2().fordblks, resident = ResidentBytes();
  PrefaultHeap(16 * kMiB, std::chrono::steady_clock::now() + std::chrono::seconds(30));
  EXPECT_GE(HeapBytes() + room, heap + 15 * kMiB);
  EXPECT_GE(mallinfo2().fordblks, 15 * kMiB);
  EXPECT_GE(ResidentBytes(), resident + 15 * kMiB);
  TrimHeap();
  EXPECT_LT(HeapBytes(), heap + 2 * kMiB);
  EXPECT_LT(ResidentBytes(), resident + 4 * kMiB);
  TrimHeap();  // once more: nothing left to do
}

// The idle time it fills can be over before the amount asked for is done.
TEST(Heap, PrefaultingStopsAtItsDeadline) {
  if (!HeapIsSteerable()) GTEST_SKIP() << "a sanitizer's allocator";
  malloc_trim(0);
  const std::size_t heap = HeapBytes();
  PrefaultHeap(256 * kMiB, std::chrono::steady_clock::now());
  EXPECT_LT(HeapBytes(), heap + 8 * kMiB);
  TrimHeap();
}

#else

TEST(Heap, PrefaultingIsLeftToTheSystemsOwnHeap) { EXPECT_FALSE(HeapIsSteerable()); }

#endif

}  // namespace
}  // namespace mirels::platform
