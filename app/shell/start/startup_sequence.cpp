#include "app/shell/start/startup_sequence.h"

#include <QAbstractEventDispatcher>
#include <QMessageBox>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdlib>
#include <exception>
#include <functional>
#include <stdexcept>
#include <string>

#include "app/shell/ui/application.h"
#include "app/shell/ui/bindings.h"
#include "app/shell/ui/form_main.h"
#include "app/shell/ui/startup_marks.h"
#include "app/shell/ui/welcome_view.h"
#include "foundation/log/loginfo.h"
#include "platform/registry.h"

namespace mirels::shell {

namespace {

// The hive's copy in memory goes once the reads of an event are over, so the
// program does not keep a large hive resident between uses; the next read
// takes it up again from the file.
void ReleaseRegistryCopy() {
  try {
    platform::CurrentUserRegistry().releaseCopy();
  } catch (const std::exception&) {
  }
}

// A hive that cannot be read is reported by the step that reads it.
void ReadRegistryAhead() {
  try {
    platform::CurrentUserRegistry().readAhead();
  } catch (const std::exception&) {
  }
}

// The demo set-up shows the window at once, as "Show" in the tray menu does.
bool DemoShowsTheWindow() {
  const char* s = std::getenv("MIRELS_DEMO_SHOW");
  return s && *s && std::string(s) != "0";
}

}  // namespace

void StartupSequence::BeforeApplication() {
  PrepareWebEngineEnvironment();
  InstallLogging();
}

void StartupSequence::AfterApplication() { StopLogging(); }

StartupSequence::StartupSequence(TApplication& app) : app_(app) {}

StartupSequence::~StartupSequence() {
  // A read ahead still running (the program was quit at once) ends first.
  readAhead_.waitForFinished();
  form_.reset();  // stops the IDE watcher before the objects it reads go
}

void StartupSequence::Run() {
  app_.setApplicationName(QStringLiteral("Diradu64"));
  // Closing the hidden window ends nothing; "Quit" ends the program.
  app_.setQuitOnLastWindowClosed(false);
  ConnectLogger();
  TrySetLightStyle(app_);
  MakeWindow();
  // The tray icon goes up when the event loop next runs; the creation steps
  // after it wait on the file server, and the icon is to be seen meanwhile.
  QMetaObject::invokeMethod(this, &StartupSequence::FinishWindow, Qt::QueuedConnection);
}

void StartupSequence::ConnectLogger() {
  // The displays first: the information text that the connection sends, and
  // answers later from its copy, names them.
  InstallDisplaySource();
  ConnectLogging();
}

void StartupSequence::MakeWindow() {
  factory_ = MakeModelFactory([](const std::string& text) {
    QMessageBox::warning(nullptr, QStringLiteral("Diradu64"), QString::fromStdString(text));
  });
  shell_ = MakeFolderShell();
  // The window's objects from the settings, the file server and the logger.
  start_ = std::make_unique<ShellStart>(ApplicationDir());
  auto welcome = [this] { return start_->WelcomeURL(); };
  // The two steps run after the window exists.
  LaterSteps steps = start_->Steps([this, welcome] { form_->loadWB(welcome); }, [this] { LoadSystem(); });
  form_ = std::make_unique<TFormMain>(*factory_, *shell_, ApplicationDir(), std::move(steps),
                                      std::function<void(const std::string&)>{}, nullptr,
                                      TFormMain::Creation::UntilTray);
  form_->BindMirelsButtons(welcome, [this] { start_->Button3Click(); });
  connect(form_.get(), &TFormMain::loadFinished, this, &StartupSequence::LoadFinished, Qt::SingleShotConnection);
}

void StartupSequence::FinishWindow() {
  form_->FinishCreation();
  form_->show();
  // The splash's wait has begun, and its pages are made first in it; the
  // hive is read after them. Not earlier: the reading faults in as much
  // fresh memory as the hive is large, and the making of the application
  // object and the tray icon, which load libraries meanwhile, were held up
  // by it.
  QTimer::singleShot(0, this, &StartupSequence::ReadHiveAhead);
}

void StartupSequence::ReadHiveAhead() {
  // The load step's first read of the hive waits for this one if it has not
  // ended by then, and takes what it read.
  readAhead_ = QtConcurrent::run(&ReadRegistryAhead);
}

void StartupSequence::LoadSystem() {
  if (!logInfo) throw std::runtime_error("Not created: logInfo");
  form_->ShowSystem(ReadSystemFacts(*logInfo));
  // The load step's reads of the hive are over.
  ReleaseRegistryCopy();
  // The last piece of the load step: start-up has settled (the web page,
  // loaded next by the engine's own processes, is marked apart).
  StartupMark("settled");
}

void StartupSequence::LoadFinished() {
  ReleaseRegistryCopy();  // also when the load step stopped before its end
  // From now on, a copy of the hive that an event read goes when the event
  // loop next goes idle.
  if (auto* dispatcher = QAbstractEventDispatcher::instance())
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &ReleaseRegistryCopy);
  TFormMain* form = form_.get();
  if (DemoShowsTheWindow()) {
    QTimer::singleShot(300, form, [form] {
      if (!form->isVisible()) form->miShowHide->trigger();
    });
  }
  // For the end-to-end test only: once start-up has loaded the lists, load
  // them from the DelphiPaths folder beside the program ("Load Paths") and
  // write them to the registry ("Button9"), as the two buttons would.
  if (app_.arguments().contains(QStringLiteral("--test-load-and-write-lists"))) {
    QTimer::singleShot(0, form, [form] {
      form->logic().Button6Click();
      form->logic().Button9Click();
    });
  }
}

}  // namespace mirels::shell
