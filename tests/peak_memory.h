// The peak memory of this process over a stretch of a test, as the system
// counts it: the resident high-water mark (VmHWM in /proc/self/status), which
// writing "5" to /proc/self/clear_refs sets back to the present resident size.
//
// What makes the figure sound:
// - free memory that the heap keeps resident would be reused unseen: it is
//   handed back to the system before the stretch starts (malloc_trim);
// - a peer serving the test from this process must hold its bytes before the
//   stretch starts (and send them without copying);
// - every measurement checks itself first: touching a known amount must show
//   up, or the measurement reports itself unavailable.
// Where the system has no such figure (Windows, a kernel without the reset)
// or a sanitizer's allocator distorts it, Unavailable() says why.
#pragma once

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#if defined(__linux__) && defined(__GLIBC__)
#include <malloc.h>
#define MIRELS_TEST_PEAK_MEMORY 1
#endif

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define MIRELS_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define MIRELS_TEST_SANITIZED 1
#endif
#endif

namespace mirels::testing {

class PeakMemory {
 public:
  static constexpr std::uint64_t kMiB = 1024 * 1024;

  // Empty when the figure can be had here, else why not.
  static std::string Unavailable() {
#if !defined(MIRELS_TEST_PEAK_MEMORY)
    return "the resident high-water mark cannot be reset on this system";
#elif defined(MIRELS_TEST_SANITIZED)
    return "a sanitizer's allocator keeps freed memory and shadow memory";
#else
    PeakMemory probe;
    if (!probe.Start()) return "/proc/self/clear_refs does not reset the resident high-water mark here";
    {
      std::vector<char> touched(16 * kMiB);
      std::memset(touched.data(), 1, touched.size());
      asm volatile("" : : "r"(touched.data()) : "memory");
    }
    if (probe.Peak() < 15 * kMiB) return "the resident high-water mark does not follow what is touched";
    return {};
#endif
  }

  // Hands free heap memory back, sets the high-water mark back to the present
  // resident size and notes that size. False when it cannot.
  bool Start() {
#ifdef MIRELS_TEST_PEAK_MEMORY
    malloc_trim(0);
    {
      std::ofstream reset("/proc/self/clear_refs");
      reset << "5";
      reset.flush();
      if (!reset) return false;
    }
    start_ = Field("VmRSS:");
    std::uint64_t hwm = Field("VmHWM:");
    // Reset: the mark is the present size (give or take what the reading took).
    return start_ > 0 && hwm <= start_ + kMiB;
#else
    return false;
#endif
  }

  // The high-water mark over the size at Start().
  std::uint64_t Peak() const {
    std::uint64_t hwm = Field("VmHWM:");
    return hwm > start_ ? hwm - start_ : 0;
  }
  // The resident size now, over the size at Start() (0 when smaller).
  std::uint64_t Now() const {
    std::uint64_t rss = Field("VmRSS:");
    return rss > start_ ? rss - start_ : 0;
  }

  static std::string MB(std::uint64_t bytes) {
    return std::to_string(bytes / kMiB) + "." + std::to_string(bytes % kMiB * 10 / kMiB) + " MB";
  }

 private:
  // A "Name:  1234 kB" line of /proc/self/status, in bytes.
  static std::uint64_t Field(const char* name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(name);
    while (std::getline(status, line))
      if (line.compare(0, n, name) == 0) return std::stoull(line.substr(n)) * 1024;
    return 0;
  }

  std::uint64_t start_ = 0;
};

}  // namespace mirels::testing
