// The logger's start with the log server host from the settings, and the
// hand-off of the log layer's calls to the user-interface thread.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QtGlobal>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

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

QtMessageHandler& PreviousQtHandler() {
  static QtMessageHandler previous = nullptr;
  return previous;
}

bool& QtHandlerInstalled() {
  static bool installed = false;
  return installed;
}

// Qt's own messages (warnings of its modules and plugins) go to the log as
// records named "Qt": the Windows program has no console to print them on.
// They still reach the handler that was there before (standard error on
// Linux, the debugger's output on Windows).
void QtMessageToLog(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  // A record the logger's own work makes Qt report is not logged again.
  static thread_local bool inside = false;
  if (!inside) {
    inside = true;
    try {
      std::string text = message.toStdString();
      if (context.category && std::string_view(context.category) != "default")
        text = std::string(context.category) + ": " + text;
      switch (type) {
        case QtDebugMsg:
          quern().Send("Qt", Variant(text), xNormal);
          break;
        case QtInfoMsg:
          quern().Send("Qt", Variant(text), xinfo);
          break;
        case QtWarningMsg:
          quern().warn("Qt", Variant(text), xWarn);
          break;
        case QtCriticalMsg:
        case QtFatalMsg:
          quern().error("Qt", Variant(text), xError);
          break;
      }
    } catch (...) {
      // Logging never fails the caller.
    }
    inside = false;
  }
  if (QtMessageHandler previous = PreviousQtHandler()) previous(type, context, message);
}

}  // namespace

void InstallLogging() {
  StartLogModule();
  SetMainThreadDispatcher(&Dispatcher());
  if (!QtHandlerInstalled()) {
    PreviousQtHandler() = qInstallMessageHandler(&QtMessageToLog);
    QtHandlerInstalled() = true;
  }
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
  if (QtHandlerInstalled()) {
    qInstallMessageHandler(PreviousQtHandler());
    QtHandlerInstalled() = false;
  }
  SetMainThreadDispatcher(nullptr);
  RemoteLog::Disconnect();
}

}  // namespace mirels::shell
