// The program's start-up, phase by phase, in one place.
//
// Before the application object: the browser engine's environment and the
// module starts. Then, before the event loop: the application's settings,
// the displays, the logger's connection (the announcement "connected", then
// the machine's information text, which names those displays), the style and
// the window's creation up to the tray icon. Once the event loop runs (so the
// icon is up while the next steps wait on the file server): the rest of the
// creation steps and the first show, which starts the splash's wait; the
// hive is read ahead as a task in that wait. When the load step that ends the
// splash is over, the registry's copy is handed back and from then on after
// every event that read it.
//
// Work off the user-interface thread runs as a task of Qt's thread pool
// (QtConcurrent); nothing here starts a thread of its own.
#pragma once

#include <QFuture>
#include <QObject>
#include <memory>

#include "app/shell/logic/ports.h"
#include "app/shell/start/shell_start.h"

namespace mirels::shell {

class TApplication;
class TFormMain;

class StartupSequence : public QObject {
  Q_OBJECT
 public:
  // Before the application object and before any thread starts: what the
  // browser engine reads when its module is opened later, and the module
  // starts (the logging module's).
  static void BeforeApplication();
  // Once the application object has gone: the logger's transport stops.
  static void AfterApplication();

  explicit StartupSequence(TApplication& app);
  ~StartupSequence() override;
  StartupSequence(const StartupSequence&) = delete;
  StartupSequence& operator=(const StartupSequence&) = delete;

  // The phases before the event loop; the others follow from it.
  void Run();

  // The main window, from Run() on.
  TFormMain* window() const { return form_.get(); }

 private:
  void ConnectLogger();
  void MakeWindow();
  void FinishWindow();
  void ReadHiveAhead();
  void LoadSystem();
  void LoadFinished();

  TApplication& app_;
  std::unique_ptr<IModelFactory> factory_;
  std::unique_ptr<IFolderShell> shell_;
  std::unique_ptr<ShellStart> start_;
  std::unique_ptr<TFormMain> form_;
  QFuture<void> readAhead_;
};

}  // namespace mirels::shell
