#include "app/shell/logic/main_logic.h"

#include <exception>
#include <filesystem>

#include "core/object.h"

namespace mirels::shell {

namespace {

ILogger& quern() { return MainLogger(); }

void Say(const std::string& text) { quern().Send(Variant(text), xNormal); }

void Dump(const std::string& name, const TObject* object) {
  if (object) quern().Send(Variant(name), object, xNormal);
}

// The objects of a later creation step are missing when an earlier step
// failed; what needs them is skipped and says so.
void Missing(const char* what) { quern().warn("Not created", Variant(what), xWarn); }

}  // namespace

std::string BesideExecutable(const std::string& appDir, const std::string& relative) {
  std::filesystem::path p(appDir);
  std::string rel = relative;
  for (char& c : rel)
    if (c == '\\' || c == '/') c = static_cast<char>(std::filesystem::path::preferred_separator);
  while (!rel.empty() && rel.front() == std::filesystem::path::preferred_separator) rel.erase(0, 1);
  return (p / rel).string();
}

MainWindowLogic::MainWindowLogic(IMainView& view, IModelFactory& factory, IFolderShell& shell, std::string appDir,
                                 LaterSteps later)
    : view_(view), factory_(factory), shell_(shell), appDir_(std::move(appDir)), later_(std::move(later)) {}

MainWindowLogic::~MainWindowLogic() {
  // The watcher calls back into the window: stop it before anything it reads goes.
  dw_.reset();
}

const std::vector<std::string>& MainWindowLogic::CreationStepNames() {
  static const std::vector<std::string> names = {
      "CFG", "Folders", "CFG.Save", "Splash", "tray", "Icons", "SplashAlign", "loadFS", "dpm", "FInstallations", "dw"};
  return names;
}

const std::vector<std::string>& MainWindowLogic::CreationStepActions() {
  static const std::vector<std::string> actions = {"making the configuration object",
                                                   "setting the local folders",
                                                   "saving the configuration",
                                                   "preparing the splash",
                                                   "making the tray icon",
                                                   "making the icon store",
                                                   "placing the splash",
                                                   "starting from the file server",
                                                   "making the path store",
                                                   "making the installation list",
                                                   "starting the IDE watcher"};
  return actions;
}

void MainWindowLogic::RunStep(const std::function<void()>& step) {
  if (step) step();
}

bool MainWindowLogic::Guard(const char* event, const std::function<void()>& body, std::string* failure) {
  std::string message;
  try {
    body();
    return true;
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown failure";
  }
  quern().error(event, Variant(message), xError);
  if (failure) *failure = message;
  try {
    view_.ShowError(message);
  } catch (...) {
    // Showing the message must not itself escape the event.
  }
  return false;
}

void MainWindowLogic::FormCreate() {
  FormCreateUntilTray();
  FormCreateRest();
}

void MainWindowLogic::FormCreateUntilTray() {
  stepsRun_.clear();
  failedStep_.clear();
  nextStep_ = 0;
  trayMade_ = false;
  RunCreationSteps(kTrayStep + 1);
}

void MainWindowLogic::FormCreateRest() { RunCreationSteps(CreationStepNames().size()); }

void MainWindowLogic::RunCreationSteps(std::size_t end) {
  const std::vector<std::function<void()>> steps = {
      [&] { RunStep(later_.CreateCFG); },
      [&] {
        FPathsLocalBackupFolder = BesideExecutable(appDir_, "exported\\DelphiPaths");
        FPathsOnlineDownLoadFolder = BesideExecutable(appDir_, "dl\\DelphiPaths");
        FPathsServerFolder = "d:\\dev\\delphi\\Paths";
      },
      [&] { RunStep(later_.SaveCFG); },
      [&] { view_.SetSplashLook(); },
      [&] {
        view_.CreateTray();
        trayMade_ = true;
      },
      [&] { RunStep(later_.CreateIcons); },
      [&] {
        view_.AlignSplash();
        view_.ShowXLibMode({-1, true});  // "Local" down; the page viewer keeps its page
      },
      [&] { RunStep(later_.loadFS); },
      [&] { dpm_ = factory_.CreatePathStore(); },
      [&] { FInstallations = factory_.CreateInstallationList(); },
      [&] {
        auto w = factory_.CreateWatcher(FInstallations.get());
        w->SetOnChange([this] { DelphiChange(); });
        dw_ = std::move(w);
        dw_->Start();
      },
  };
  const auto& names = CreationStepNames();
  std::size_t& i = nextStep_;
  std::string failure;
  Guard(
      "FormCreate",
      [&] {
        for (; i < end; ++i) {
          steps[i]();
          stepsRun_.push_back(names[i]);
        }
      },
      &failure);
  if (i < end) {
    failedStep_ = names[i];
    // The tray menu is the way to the window and to "Quit": it exists in
    // every state, also when the step that makes it was never reached.
    if (!trayMade_) Guard("FormCreate", [&] { view_.CreateTray(); });
    const std::string where = "step " + std::to_string(i + 1) + " of " + std::to_string(steps.size()) + " (" +
                              CreationStepActions()[i] + ")";
    Guard("FormCreate", [&] { view_.ShowStartStopped(StartStoppedText(where, failure)); });
    i = steps.size();  // the steps after a failed one never run
  }
}

void MainWindowLogic::FormShow() {
  Guard("FormShow", [&] {
    ++tag_;
    if (tag_ == 1) {
      view_.HideOnTaskBar();
      view_.SetShowTimer(true);
    } else {
      view_.CentreOnMonitor();
    }
  });
}

void MainWindowLogic::ShowTimerTimer() {
  Guard("ShowTimerTimer", [&] {
    Say("Starting up..");
    view_.SetShowTimer(false);
    view_.SetHideTimer(true);
  });
}

void MainWindowLogic::HideTimerTimer() {
  Guard("HideTimerTimer", [&] {
    view_.SetHideTimer(false);
    view_.HideWindow();
    FQuit = true;
  });
  // A failure while loading is reported, and the window still leaves its
  // splash look, so that "Show" brings up a usable window that says where
  // start-up stopped.
  std::string failure;
  if (!Guard(
          "HideTimerTimer",
          [&] {
            loadAll();
            RunStep(later_.loadWB);
          },
          &failure))
    Guard("HideTimerTimer", [&] { view_.ShowStartStopped(StartStoppedText("loading the installations", failure)); });
  Guard("HideTimerTimer", [&] { view_.SetNormalLook(); });
}

void MainWindowLogic::loadAll() {
  Say("Loading installations");
  if (FInstallations)
    FInstallations->Load();
  else
    Missing("FInstallations");
  Say("Loading Paths");
  if (dpm_)
    dpm_->GetFromReg();
  else
    Missing("dpm");
  if (dpm_) Dump("Paths", dpm_->Object());
  if (FInstallations) {
    Dump("installations", FInstallations->Object());
    Say(FoundText(FInstallations->InstalledCount()));
    const int n = FInstallations->Count();
    for (int i = 0; i < n; ++i) {
      IInstallation* d = FInstallations->Installation(i);
      if (!d || !d->Installed()) continue;
      d->Load();
      Dump(d->ProductName(), d->Object());
      view_.AddVersion(d->ProductName());
      versions_.push_back(d);
    }
    if (!versions_.empty()) {
      view_.SelectVersion(static_cast<int>(versions_.size()) - 1);
      LoadDelphi(versions_.back());
    }
  }
  RunStep(later_.loadSystem);
}

void MainWindowLogic::LoadDelphi(IInstallation* aDelphi) {
  if (!aDelphi) return;
  FDelphi = aDelphi;
  aDelphi->Load();
  if (dpm_) dpm_->GetFromReg();
  if (const TObject* o = aDelphi->Object())
    view_.ShowInspector(InspectorRows(*o));
  else
    view_.ShowInspector({});
  try {
    UpdateXLib(xlib_, aDelphi->SystemEnvironmentVariables());
  } catch (...) {
    xlib_.status = kEnvNotSetUp;
  }
  view_.ShowXLib(xlib_);
  ideVariables_ = aDelphi->EnvironmentVariables();
  view_.ShowVariables(ideVariables_);
  sysVariables_ = aDelphi->SystemEnvironmentVariables();
  view_.ShowSystemVariables(sysVariables_);
  if (dpm_) view_.ShowPaths(PathTree(dpm_->Paths()));
  view_.ShowSpecialFolders(SplitNameValueLines(aDelphi->SpecialPaths()));
  ShowRunning();
  view_.ShowUpdated(UpdatedText(ShortTimeNow()));
}

void MainWindowLogic::ShowRunning() {
  if (dw_) view_.ShowRunningState(RunningStateFor(dw_->Running(), dw_->RunCount()));
}

bool MainWindowLogic::FormCloseQuery() {
  bool allow = false;
  Guard("FormCloseQuery", [&] {
    if (FQuit) {
      Say("Quitting");
      allow = true;
    } else {
      view_.HideOnTaskBar();
      view_.HideWindow();
    }
  });
  return allow;
}

void MainWindowLogic::cbDelphisChange(int index) {
  Guard("cbDelphisChange", [&] {
    if (index >= 0 && index < static_cast<int>(versions_.size())) LoadDelphi(versions_[index]);
  });
}

void MainWindowLogic::pmPopup() {
  Guard("pmPopup", [&] { view_.SetShowHideCaption(ShowHideCaption(view_.WindowVisible())); });
}

void MainWindowLogic::miShowHideClick() {
  Guard("miShowHideClick", [&] {
    if (view_.WindowVisible()) {
      view_.HideWindow();
      view_.HideOnTaskBar();
    } else {
      view_.ShowWindow();
      view_.ShowOnTaskBar();
    }
  });
}

void MainWindowLogic::miQuitClick() {
  Guard("miQuitClick", [&] {
    FQuit = true;
    view_.CloseWindow();
  });
}

void MainWindowLogic::DelphiChange() {
  Guard("DelphiChange", [&] { ShowRunning(); });
}

void MainWindowLogic::RowDoubleClick(RowSource source, const std::string& column0, const std::string& column1) {
  // Every tree hands over its folder column; the process variables hand over
  // the value too, since a variable's name names no folder.
  const std::string& text = source == RowSource::Paths ? column0 : column1;
  doOpen(text, ideVariables_, sysVariables_, shell_);
}

void MainWindowLogic::btnxLocalMouseEnter(int tag) {
  Guard("btnxLocalMouseEnter", [&] { view_.ShowXLibMode(XLibModeOnEnter(tag)); });
}

void MainWindowLogic::btnxLocalMouseLeave() {
  Guard("btnxLocalMouseLeave", [&] { view_.ShowXLibMode(XLibModeOnLeave()); });
}

void MainWindowLogic::Button5Click() {
  Guard("Button5Click", [&] {
    if (dpm_)
      dpm_->SaveAll(false, "");
    else
      Missing("dpm");
  });
}

void MainWindowLogic::Button6Click() {
  Guard("Button6Click", [&] {
    if (dpm_)
      dpm_->LoadFromFolder("");
    else
      Missing("dpm");
  });
}

void MainWindowLogic::Button7Click() {
  Guard("Button7Click", [&] {
    if (later_.CHeckOnline)
      later_.CHeckOnline();
    else
      Missing("fs");
  });
}

void MainWindowLogic::Button8Click() {
  Guard("Button8Click", [&] {
    if (dpm_)
      dpm_->LoadFromFolder(FPathsOnlineDownLoadFolder);
    else
      Missing("dpm");
  });
}

void MainWindowLogic::Button9Click() {
  Guard("Button9Click", [&] {
    if (dpm_)
      dpm_->SaveAllToReg();
    else
      Missing("dpm");
  });
}

void MainWindowLogic::dwKillClick() {
  Guard("dwKillClick", [&] {
    if (dw_)
      dw_->KillDelphi();
    else
      Missing("dw");
  });
}

void MainWindowLogic::dwREstartClick() {
  Guard("dwREstartClick", [&] {
    if (dw_)
      dw_->RestartDelphi();
    else
      Missing("dw");
  });
}

void MainWindowLogic::dwrunClick() {
  Guard("dwrunClick", [&] {
    if (dw_)
      dw_->RunDelphi();
    else
      Missing("dw");
  });
}

void MainWindowLogic::SpeedButton1Click() {
  Guard("SpeedButton1Click", [&] {
    if (FDelphi) LoadDelphi(FDelphi);
  });
}

}  // namespace mirels::shell
