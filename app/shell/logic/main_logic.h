// The main window's behaviour without its widgets: the creation steps, the
// splash timers, the version list and loader, the tray menu's handlers,
// closing, the running-state display and the Tools buttons. Every event
// enters through a public handler that catches a failure at its edge, logs it
// and shows it, so nothing escapes into the event loop. The path-list
// download and the registry write-back run off the user-interface thread;
// while one runs, the actions that would start it again or use what it uses
// wait.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/shell/logic/main_view.h"
#include "app/shell/logic/open_folder.h"
#include "app/shell/logic/ports.h"
#include "app/shell/logic/texts.h"

namespace mirels::shell {

// Steps that later parts of the program fill in (the configuration object,
// the icon store, the file-server start-up, the web view, the System page,
// the path-list download). An empty step does nothing.
struct LaterSteps {
  std::function<void()> CreateCFG;    // creation step 1
  std::function<void()> SaveCFG;      // creation step 3
  std::function<void()> CreateIcons;  // creation step 6
  std::function<void()> loadFS;       // creation step 8
  std::function<void()> loadWB;       // splash end, step 3
  std::function<void()> loadSystem;   // version list, last step
  // Tools "dl"; runs off the user-interface thread.
  std::function<DownloadReport()> CHeckOnline;
};

// Which tree a double-clicked row belongs to.
enum class RowSource { Inspector, SpecialFolders, Variables, SystemVariables, Paths };

class MainWindowLogic {
 public:
  MainWindowLogic(IMainView& view, IModelFactory& factory, IFolderShell& shell, std::string appDir,
                  LaterSteps later = {});
  ~MainWindowLogic();
  MainWindowLogic(const MainWindowLogic&) = delete;
  MainWindowLogic& operator=(const MainWindowLogic&) = delete;

  // The names of the creation steps, in order, and how far the last run got.
  static const std::vector<std::string>& CreationStepNames();
  // What each creation step does, in words, in the same order.
  static const std::vector<std::string>& CreationStepActions();
  const std::vector<std::string>& CreationStepsRun() const { return stepsRun_; }
  const std::string& FailedCreationStep() const { return failedStep_; }

  // Event handlers. The creation handler runs whole (FormCreate), or in two
  // parts for a caller that lets the event loop run between them, so that
  // the tray icon is up while the later steps wait on the file server: the
  // steps up to and including the tray icon (FormCreateUntilTray), then the
  // rest (FormCreateRest, which does nothing after a failed step).
  void FormCreate();
  void FormCreateUntilTray();
  void FormCreateRest();
  void FormShow();
  void ShowTimerTimer();
  void HideTimerTimer();
  bool FormCloseQuery();  // true: the close goes ahead and the program ends
  void cbDelphisChange(int index);
  void pmPopup();
  void miShowHideClick();
  void miQuitClick();
  void DelphiChange();
  void RowDoubleClick(RowSource source, const std::string& column0, const std::string& column1);
  void btnxLocalMouseEnter(int tag);
  void btnxLocalMouseLeave();
  void Button5Click();  // "Backup Paths"
  void Button6Click();  // "Load Paths"
  void Button7Click();  // "dl"
  void Button8Click();  // "Load"
  void Button9Click();  // "Button9": write the lists to the registry
  void dwKillClick();
  void dwREstartClick();
  void dwrunClick();
  void SpeedButton1Click();  // "R": reload the shown version

  // State.
  bool Quit() const { return FQuit; }
  const std::string& PathsLocalBackupFolder() const { return FPathsLocalBackupFolder; }
  const std::string& PathsOnlineDownLoadFolder() const { return FPathsOnlineDownLoadFolder; }
  const std::string& PathsServerFolder() const { return FPathsServerFolder; }
  IInstallation* Delphi() const { return FDelphi; }
  IInstallationList* Installations() const { return FInstallations.get(); }
  IPathStore* dpm() const { return dpm_.get(); }
  IWatcher* dw() const { return dw_.get(); }
  int ShowCount() const { return tag_; }
  const XLibState& XLib() const { return xlib_; }
  // The items of the version list; null for a version that cannot be read.
  const std::vector<IInstallation*>& Versions() const { return versions_; }
  // Work under way off the user-interface thread.
  bool Downloading() const { return downloading_; }
  bool WritingRegistry() const { return writingRegistry_; }

 private:
  // Runs an event's body; a failure is logged and shown, and its message
  // handed back through `failure`. False when the body failed.
  bool Guard(const char* event, const std::function<void()>& body, std::string* failure = nullptr);
  // Runs the creation steps from the next one up to (not including) step
  // `end`, 0-based, with the creation handler's failure handling.
  void RunCreationSteps(std::size_t end);
  void loadAll();
  void ListVersions();
  void LoadDelphi(IInstallation* aDelphi);
  void ShowRunning();
  void ShowActions();
  void ShowTools(const ToolsLine& line);
  // A Tools action that failed: logged, shown, and said on the Tools line.
  void ToolFailed(const char* event, const std::string& action, const std::string& why);
  // Reads the path store's lists; a failure costs only the lists and is
  // said in the notice.
  void ReadPathLists();
  void ListBadVersion(const VersionProblem& problem);
  void SetStartStopped(const std::string& text);
  void ShowNotice();
  // Runs a step that a later part of the program supplies, when it is set.
  static void RunStep(const std::function<void()>& step);

  IMainView& view_;
  IModelFactory& factory_;
  IFolderShell& shell_;
  std::string appDir_;
  LaterSteps later_;

  bool FQuit = false;
  std::string FPathsLocalBackupFolder;
  std::string FPathsOnlineDownLoadFolder;
  std::string FPathsServerFolder;
  IInstallation* FDelphi = nullptr;
  int tag_ = 0;

  static constexpr std::size_t kTrayStep = 4;  // "tray", the fifth creation step
  std::vector<std::string> stepsRun_;
  std::string failedStep_;
  std::size_t nextStep_ = 0;  // the creation step to run next
  bool trayMade_ = false;
  std::vector<IInstallation*> versions_;  // the items of the version list
  // The notice's parts, in the order it shows them.
  std::string stoppedNotice_;                // where start-up stopped
  std::vector<std::string> versionNotices_;  // versions that cannot be read or loaded
  std::string registryNotice_;               // why no version is listed
  std::string pathNotice_;                   // why the path lists could not be read
  bool downloading_ = false;
  bool writingRegistry_ = false;
  XLibState xlib_;
  std::vector<NameValue> ideVariables_;  // rows of the "Variables" tree
  std::vector<NameValue> sysVariables_;  // rows of the "System Variables" tree

  // Owned for the whole run; the watcher goes first, as it calls into the rest.
  std::unique_ptr<IPathStore> dpm_;
  std::unique_ptr<IInstallationList> FInstallations;
  std::unique_ptr<IWatcher> dw_;
};

// "exported\DelphiPaths" and the like beside the executable, joined with the
// native separator.
std::string BesideExecutable(const std::string& appDir, const std::string& relative);

}  // namespace mirels::shell
