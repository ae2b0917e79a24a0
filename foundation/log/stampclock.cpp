#include "foundation/log/stampclock.h"

#include <chrono>
#include <mutex>
#include <system_error>
#include <thread>

#include "foundation/log/host.h"

namespace mirels::logging {

std::atomic<std::int64_t> StampClock::tick_{0};
std::atomic<bool> StampClock::used_{false};

namespace {

// Milliseconds without a call before the thread parks.
constexpr int kIdleTicks = 100;

std::mutex gLifeM;  // guards starting and stopping
// Never destroyed: a process that ends without stopping the thread must not
// end in std::terminate.
std::thread* gThread = nullptr;
bool gStarted = false;
std::atomic<bool> gStopping{false};
std::atomic<bool> gParked{false};
std::atomic<bool> gWake{false};

}  // namespace

std::int64_t StampClock::ReadAndWake() noexcept {
  std::int64_t now = host::UnixMsNow();
  // A parked thread is woken once by the first call that finds it parked;
  // until it ticks, calls read the clock themselves.
  if (gParked.load() && !gWake.load() && !gWake.exchange(true)) gWake.notify_one();
  return now;
}

void StampClock::Start() {
  std::lock_guard<std::mutex> lock(gLifeM);
  if (gStarted) return;
  gStarted = true;
  try {
    gThread = new std::thread([] {
      host::NameThisThread("LogStampClock");
      int idle = 0;
      while (!gStopping.load()) {
        tick_.store(host::UnixMsNow(), std::memory_order_relaxed);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (used_.exchange(false, std::memory_order_relaxed)) {
          idle = 0;
          continue;
        }
        if (++idle < kIdleTicks) continue;
        // No call for a while: stop ticking until one comes.
        tick_.store(0, std::memory_order_relaxed);
        gParked.store(true);
        gWake.wait(false);
        gWake.store(false);
        gParked.store(false);
        idle = 0;
      }
      tick_.store(0, std::memory_order_relaxed);
    });
  } catch (const std::system_error&) {
    // No thread: every call reads the clock itself.
  }
}

void StampClock::Stop() {
  std::lock_guard<std::mutex> lock(gLifeM);
  gStarted = true;  // never again
  gStopping.store(true);
  gWake.store(true);
  gWake.notify_one();
  if (gThread && gThread->joinable()) gThread->join();
  tick_.store(0, std::memory_order_relaxed);
}

}  // namespace mirels::logging
