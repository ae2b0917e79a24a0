// Hand-off to the user-interface thread. Some viewer commands and the watch
// thread's update event must run there; the shell installs a dispatcher bound
// to its event loop. Without one, the work runs at once on the calling thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace mirels {

class IMainThreadDispatcher {
 public:
  virtual ~IMainThreadDispatcher() = default;
  // Runs `fn` on the user-interface thread and waits until it has run.
  // Returns false, without running it, when `cancel` becomes set first (the
  // caller is being shut down and must not wait any longer).
  virtual bool RunSync(const std::function<void()>& fn, const std::atomic<bool>& cancel) = 0;
};

// Runs the work at once on the calling thread.
class SynchronousDispatcher final : public IMainThreadDispatcher {
 public:
  bool RunSync(const std::function<void()>& fn, const std::atomic<bool>& cancel) override;
};

// Queues the work until the owning thread calls Pump(); for tests and for
// loops that poll.
class ManualDispatcher final : public IMainThreadDispatcher {
 public:
  bool RunSync(const std::function<void()>& fn, const std::atomic<bool>& cancel) override;
  // Runs every queued call; returns how many ran.
  int Pump();
  std::size_t Pending() const;

 private:
  struct Call {
    std::function<void()> fn;
    bool taken = false;
    bool done = false;
    bool dropped = false;
  };
  mutable std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::shared_ptr<Call>> queue_;
};

// The installed dispatcher (never null); nullptr restores the synchronous one.
// The caller keeps ownership and uninstalls it before it goes.
void SetMainThreadDispatcher(IMainThreadDispatcher* dispatcher);
IMainThreadDispatcher& MainThreadDispatcher();

}  // namespace mirels
