#include "platform/heap.h"

#include <atomic>
#include <chrono>
#include <vector>

// A sanitizer brings an allocator of its own, which these calls cannot steer.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIRELS_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIRELS_OWN_ALLOCATOR 1
#endif
#endif

#if defined(__GLIBC__) && !defined(MIRELS_OWN_ALLOCATOR)
#define MIRELS_STEERABLE_HEAP 1
#include <malloc.h>
#include <unistd.h>
#endif

namespace mirels::platform {

namespace {
std::atomic<bool> held{false};
}

#if defined(MIRELS_STEERABLE_HEAP)

bool HeapIsSteerable() { return true; }

void PrefaultHeap(std::size_t bytes, std::chrono::steady_clock::time_point until) {
  // Blocks below the allocator's mapping threshold (128 KiB) come from the
  // main heap, which is what later small allocations of this thread use.
  constexpr std::size_t kBlock = 64 * 1024;
  constexpr std::size_t kMost = std::size_t{256} << 20;
  if (bytes == 0) return;
  if (bytes > kMost) bytes = kMost;
  // Freed blocks join the top of the heap; above this threshold the
  // allocator would give them straight back to the system.
  mallopt(M_TRIM_THRESHOLD, static_cast<int>(2 * bytes + kBlock));
  held.store(true);
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  std::vector<char*> blocks;
  blocks.reserve(bytes / kBlock + 1);
  for (std::size_t done = 0; done < bytes; done += kBlock) {
    auto* p = static_cast<char*>(malloc(kBlock));
    if (!p) break;
    // One write a page is what makes it resident.
    for (std::size_t i = 0; i < kBlock; i += page) static_cast<volatile char*>(p)[i] = 0;
    blocks.push_back(p);
    if (blocks.size() % 16 == 0 && std::chrono::steady_clock::now() >= until) break;
  }
  // Newest first, so each block joins the free top of the heap at once.
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) free(*it);
}

void TrimHeap() {
  if (!held.exchange(false)) return;
  // The allocator's own default threshold.
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
  malloc_trim(0);
}

#else

bool HeapIsSteerable() { return false; }
void PrefaultHeap(std::size_t, std::chrono::steady_clock::time_point) {}
void TrimHeap() { held.store(false); }

#endif

}  // namespace mirels::platform
