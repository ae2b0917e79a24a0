// Diradu64: the tool in the notification area.
#include <QAbstractEventDispatcher>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>

#include "app/shell/start/shell_start.h"
#include "app/shell/ui/application.h"
#include "app/shell/ui/bindings.h"
#include "app/shell/ui/form_main.h"
#include "app/shell/ui/startup_marks.h"
#include "app/shell/ui/welcome_view.h"
#include "foundation/log/loginfo.h"
#include "platform/heap.h"
#include "platform/registry.h"

using namespace mirels::shell;

namespace {

// The in-memory copy of the hive is dropped once the reads of an event are
// over, so the program does not keep a large hive resident between uses; the
// next read takes it up again from the file.
void ReleaseRegistryCopy() {
  try {
    mirels::platform::CurrentUserRegistry().releaseCopy();
  } catch (const std::exception&) {
  }
}

// The load step fills the heap with the hive's path lists, some tens of
// thousands of small allocations for a large hive, each new page of them a
// page fault. The splash's wait before it leaves the thread idle: the heap
// it will fill is made resident then (about half the hive file's size, which
// is what the lists take), within what is left of the wait, and handed back
// when the load step is over.
void PrefaultHeapForLoad(const QTimer& splashWait) {
  const int left = splashWait.remainingTime();
  constexpr int kMargin = 10;  // ms kept free for the timer's own slack
  if (left <= kMargin) return;
  std::uint64_t bytes = 0;
  try {
    bytes = mirels::platform::CurrentUserRegistry().storeBytes() / 2;
  } catch (const std::exception&) {
  }
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(left - kMargin);
  mirels::platform::PrefaultHeap(static_cast<std::size_t>(bytes), until);
}

// The hive is read and indexed on a thread of its own once the splash's wait
// has begun, so the load step finds it ready; then, back on this thread, the
// heap is prefaulted for what is left of the wait. Not earlier: the reading
// faults in as much fresh memory as the hive is large, and the making of the
// application object and the tray icon, which load libraries meanwhile, were
// held up by it. A hive that cannot be read is reported by the step that
// reads it.
class HiveReadAhead {
 public:
  explicit HiveReadAhead(TFormMain& form) : state_(std::make_shared<State>()) { state_->form = &form; }
  HiveReadAhead(const HiveReadAhead&) = delete;
  HiveReadAhead& operator=(const HiveReadAhead&) = delete;
  // The reader may end after the window has gone: it then finds no window.
  ~HiveReadAhead() {
    std::lock_guard<std::mutex> lock(state_->m);
    state_->form = nullptr;
  }

  void start() {
    auto whenRead = [state = state_] {
      std::lock_guard<std::mutex> lock(state->m);
      if (TFormMain* form = state->form)
        QMetaObject::invokeMethod(
            form, [form] { PrefaultHeapForLoad(*form->ShowTimer); }, Qt::QueuedConnection);
    };
    try {
      mirels::platform::CurrentUserRegistry().prefetch(whenRead);
    } catch (const std::exception&) {
    }
  }

 private:
  struct State {
    std::mutex m;
    TFormMain* form = nullptr;
  };
  std::shared_ptr<State> state_;
};

}  // namespace

int main(int argc, char** argv) {
  // Before any thread starts and before the application object: what the
  // browser engine reads when its module is opened later.
  PrepareWebEngineEnvironment();
  StartLogging();
  int rc = 0;
  {
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Diradu64"));
    // Closing the hidden window ends nothing; "Quit" ends the program.
    app.setQuitOnLastWindowClosed(false);
    TrySetLightStyle(app);
    InstallDisplaySource();

    auto factory = MakeModelFactory([](const std::string& text) {
      QMessageBox::warning(nullptr, QStringLiteral("Diradu64"), QString::fromStdString(text));
    });
    auto shell = MakeFolderShell();
    // The window's objects from the settings, the file server and the logger.
    ShellStart start(ApplicationDir());
    TFormMain* form = nullptr;  // the steps below run after the window exists
    auto welcome = [&start] { return start.WelcomeURL(); };
    LaterSteps steps = start.Steps([&form, welcome] { form->loadWB(welcome); },
                                   [&form] {
                                     if (!mirels::logInfo) throw std::runtime_error("Not created: logInfo");
                                     form->ShowSystem(ReadSystemFacts(*mirels::logInfo));
                                     // The load step's reads of the hive are over.
                                     ReleaseRegistryCopy();
                                     mirels::platform::TrimHeap();
                                     // The last piece of the load step: start-up has settled (the web
                                     // page, loaded next by the engine's own processes, is marked apart).
                                     StartupMark("settled");
                                   });
    TFormMain FormMain(*factory, *shell, ApplicationDir(), std::move(steps));
    form = &FormMain;
    FormMain.BindMirelsButtons(welcome, [&start] { start.Button3Click(); });
    FormMain.show();
    // The splash's wait has begun; its pages are made first in it.
    HiveReadAhead readAhead(FormMain);
    QTimer::singleShot(0, &FormMain, [&readAhead] { readAhead.start(); });

    // From the end of the load step on, a copy of the hive that an event
    // read is dropped when the event loop next goes idle.
    QObject::connect(
        FormMain.HideTimer, &QTimer::timeout, &FormMain,
        [] {
          ReleaseRegistryCopy();
          mirels::platform::TrimHeap();  // also when the load step failed before its end
          if (auto* dispatcher = QAbstractEventDispatcher::instance())
            QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &ReleaseRegistryCopy);
        },
        Qt::SingleShotConnection);

    // The demo set-up shows the window at once, as "Show" in the tray menu does.
    if (const char* s = std::getenv("MIRELS_DEMO_SHOW"); s && *s && std::string(s) != "0") {
      QObject::connect(
          FormMain.HideTimer, &QTimer::timeout, &FormMain,
          [&FormMain] {
            QTimer::singleShot(300, &FormMain, [&FormMain] {
              if (!FormMain.isVisible()) FormMain.miShowHide->trigger();
            });
          },
          Qt::SingleShotConnection);
    }
    // For the end-to-end test only: once start-up has loaded the lists, load
    // them from the DelphiPaths folder beside the program ("Load Paths") and
    // write them to the registry ("Button9"), as the two buttons would.
    if (app.arguments().contains(QStringLiteral("--test-load-and-write-lists"))) {
      QObject::connect(
          FormMain.HideTimer, &QTimer::timeout, &FormMain,
          [&FormMain] {
            QTimer::singleShot(0, &FormMain, [&FormMain] {
              FormMain.logic().Button6Click();
              FormMain.logic().Button9Click();
            });
          },
          Qt::SingleShotConnection);
    }
    rc = app.exec();
  }
  StopLogging();
  return rc;
}
