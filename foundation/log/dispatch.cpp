/*
 * Passes work to the user-interface thread, either at once or through a queue that Pump empties.
 * The waiting caller and Pump share each Call under the mutex, and its flags settle who may still
 * abandon it.
 */
#include "foundation/log/dispatch.h"

#include <chrono>

namespace mirels {

bool SynchronousDispatcher::RunSync(const std::function<void()>& fn, const std::atomic<bool>&) {
  fn();
  return true;
}

bool ManualDispatcher::RunSync(const std::function<void()>& fn, const std::atomic<bool>& cancel) {
  auto call = std::make_shared<Call>();
  call->fn = fn;
  std::unique_lock<std::mutex> lock(m_);
  queue_.push_back(call);
  while (!call->done) {
    // Give up only while the call is still queued: once Pump has taken it,
    // `fn` may use the caller's stack until it is done.
    if (cancel.load() && !call->taken) {
      // The entry stays queued, and counts in Pending, until Pump discards it.
      call->dropped = true;
      return false;
    }
    // Setting cancel does not signal the condition variable, so the wait ends every few
    // milliseconds to look at it.
    cv_.wait_for(lock, std::chrono::milliseconds(5));
  }
  return true;
}

int ManualDispatcher::Pump() {
  int ran = 0;
  for (;;) {
    std::shared_ptr<Call> call;
    {
      std::lock_guard<std::mutex> lock(m_);
      if (queue_.empty()) break;
      call = queue_.front();
      queue_.pop_front();
      if (call->dropped) continue;
      call->taken = true;
    }
    // Runs without the lock. An exception is swallowed so that done is still set and the caller
    // released.
    try {
      call->fn();
    } catch (...) {
    }
    ++ran;
    {
      std::lock_guard<std::mutex> lock(m_);
      call->done = true;
    }
    cv_.notify_all();
  }
  return ran;
}

std::size_t ManualDispatcher::Pending() const {
  std::lock_guard<std::mutex> lock(m_);
  return queue_.size();
}

namespace {
SynchronousDispatcher gSynchronous;
std::atomic<IMainThreadDispatcher*> gDispatcher{nullptr};
}  // namespace

void SetMainThreadDispatcher(IMainThreadDispatcher* dispatcher) { gDispatcher.store(dispatcher); }

IMainThreadDispatcher& MainThreadDispatcher() {
  IMainThreadDispatcher* d = gDispatcher.load();
  return d ? *d : gSynchronous;
}

}  // namespace mirels
