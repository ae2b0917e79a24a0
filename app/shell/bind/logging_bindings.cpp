// The logger's start with the log server host from the settings, and the
// hand-off of the log layer's calls to the user-interface thread.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/shell/logic/log_address.h"
#include "app/shell/ui/bindings.h"
#include "foundation/log/dispatch.h"
#include "foundation/log/logger.h"
#include "foundation/log/remotelog.h"
#include "platform/settings.h"

namespace mirels::shell {

namespace {

// Queues the call on the application's thread and waits for it; gives up when
// the caller is told to stop, or when there is no event loop to run it.
class QtDispatcher final : public IMainThreadDispatcher {
 public:
  bool RunSync(const std::function<void()>& fn, const std::atomic<bool>& cancel) override {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return false;
    if (QThread::currentThread() == app->thread()) {
      fn();
      return true;
    }
    struct State {
      std::mutex m;
      std::condition_variable cv;
      bool started = false;
      bool done = false;
      bool abandoned = false;
    };
    auto st = std::make_shared<State>();
    QMetaObject::invokeMethod(
        app,
        [st, fn] {
          {
            std::lock_guard<std::mutex> g(st->m);
            if (st->abandoned) return;
            st->started = true;
          }
          fn();
          std::lock_guard<std::mutex> g(st->m);
          st->done = true;
          st->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(st->m);
    while (!st->done) {
      // Give up only while the call is still queued: once it runs it may use
      // what the caller's frame holds, so the caller waits for its end.
      if (cancel.load() && !st->started) {
        st->abandoned = true;
        return false;
      }
      st->cv.wait_for(lock, std::chrono::milliseconds(50));
    }
    return true;
  }
};

QtDispatcher& Dispatcher() {
  static QtDispatcher d;
  return d;
}

}  // namespace

void InstallLogging() {
  StartLogModule();
  SetMainThreadDispatcher(&Dispatcher());
}

void ConnectLogging() {
  LogAddress address{"localhost", kDefaultLogPort};
  try {
    address = ParseLogAddress(platform::CurrentSettings().logHost);
  } catch (const std::exception& e) {
    quern().error("Settings", Variant(std::string(e.what())), xError);
  }
  quern().Init(address.host, "test", address.port);
}

void StopLogging() {
  SetMainThreadDispatcher(nullptr);
  RemoteLog::Disconnect();
}

}  // namespace mirels::shell
