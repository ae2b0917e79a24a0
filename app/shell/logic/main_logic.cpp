/*
 * Drives the main window from creation to quitting. Creation steps run in a fixed order, then two
 * timers lead from the splash to loadAll, which reads the installations and path lists, fills the
 * version picker and shows one version. Clicks go to the path store, the watcher or a background
 * job, and their outcome returns to the view as a tools line, a notice or a running state. Guard
 * turns exceptions in the event bodies into a log entry and a message. While writingRegistry_ is
 * set, the click handlers leave the path store alone.
 */
#include "app/shell/logic/main_logic.h"

#include <exception>
#include <filesystem>
#include <memory>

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

// Both kinds of slash become the platform's separator, and leading ones are dropped because the
// path operator would let a rooted right side replace appDir. On Linux "/opt/m" with
// "exported\DelphiPaths" gives "/opt/m/exported/DelphiPaths".
std::string BesideExecutable(const std::string& appDir, const std::string& relative) {
  std::filesystem::path p(appDir);
  std::string rel = relative;
  for (char& c : rel)
    if (c == '\\' || c == '/') c = static_cast<char>(std::filesystem::path::preferred_separator);
  while (!rel.empty() && rel.front() == std::filesystem::path::preferred_separator) rel.erase(0, 1);
  return (p / rel).string();
}

// The view, the factory and the folder shell are not owned and must outlive this object. Nothing
// is created until FormCreate runs.
MainWindowLogic::MainWindowLogic(IMainView& view, IModelFactory& factory, IFolderShell& shell, std::string appDir,
                                 LaterSteps later)
    : view_(view), factory_(factory), shell_(shell), appDir_(std::move(appDir)), later_(std::move(later)) {}

MainWindowLogic::~MainWindowLogic() {
  // The watcher calls back into the window: stop it before anything it reads goes.
  dw_.reset();
}

// The names, the actions below and the steps in RunCreationSteps are read with one shared index,
// so a step that is added, moved or removed must change in all three, and kTrayStep must still
// point at "tray".
const std::vector<std::string>& MainWindowLogic::CreationStepNames() {
  static const std::vector<std::string> names = {
      "CFG", "Folders", "CFG.Save", "Splash", "tray", "Icons", "SplashAlign", "loadFS", "dpm", "FInstallations", "dw"};
  return names;
}

// Wording for the notice about a stopped start: a failure at index 8 reads "step 9 of 11 (making
// the path store)".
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

// A later step that was left unset counts as done; calling the empty function would throw and stop
// the start.
void MainWindowLogic::RunStep(const std::function<void()>& step) {
  if (step) step();
}

// Returns true when body ends normally, which includes an early return inside it. Otherwise the
// message is logged before it is shown, so the log has it even if the view fails, and failure
// receives the text. On success failure is left untouched.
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

// Starts afresh at the first step. The end is exclusive, hence the + 1 that takes in the tray step
// itself.
void MainWindowLogic::FormCreateUntilTray() {
  stepsRun_.clear();
  failedStep_.clear();
  nextStep_ = 0;
  trayMade_ = false;
  RunCreationSteps(kTrayStep + 1);
}

// Goes on from nextStep_, so FormCreateUntilTray must have run before. If that half failed,
// nextStep_ already stands at the end, and this neither runs a step nor reports the failure again.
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
        view_.ShowXLibMode({0, true});  // "Local" down, and the page viewer shows its page
      },
      [&] { RunStep(later_.loadFS); },
      [&] { dpm_ = factory_.CreatePathStore(); },
      [&] { FInstallations = factory_.CreateInstallationList(); },
      [&] {
        auto w = factory_.CreateWatcher(FInstallations.get());
        // The handler and dw_ are both in place before Start, because a change may be reported as
        // soon as the watcher runs and ShowRunning does nothing while dw_ is empty.
        w->SetOnChange([this] { DelphiChange(); });
        dw_ = std::move(w);
        dw_->Start();
      },
  };
  const auto& names = CreationStepNames();
  // A reference, so that the position outlasts this call and the second half can resume from it.
  std::size_t& i = nextStep_;
  std::string failure;
  Guard(
      "FormCreate",
      [&] {
        // The index moves on only after a step has returned. When one throws, i still points at
        // it, which is how the code below finds its name, and stepsRun_ lacks it.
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
    // Guarded apart from the steps, so that a view that fails to show the notice cannot prevent
    // the move past the end below.
    Guard("FormCreate", [&] { SetStartStopped(StartStoppedText(where, failure)); });
    i = steps.size();  // the steps after a failed one never run
  }
}

// The text is also kept as a part of the notice, so later calls of ShowNotice repeat it ahead of
// the other parts.
void MainWindowLogic::SetStartStopped(const std::string& text) {
  stoppedNotice_ = text;
  view_.ShowStartStopped(text);
  ShowNotice();
}

// Builds the whole notice anew from its parts, one line for each that is not empty, and hands over
// an empty text when there are none. Code that changes a part has to call this afterwards, or the
// window keeps the old text.
void MainWindowLogic::ShowNotice() {
  std::string text;
  auto add = [&](const std::string& line) {
    if (line.empty()) return;
    if (!text.empty()) text += '\n';
    text += line;
  };
  add(stoppedNotice_);
  for (const auto& line : versionNotices_) add(line);
  add(registryNotice_);
  add(pathNotice_);
  view_.ShowNotice(text);
}

void MainWindowLogic::FormShow() {
  Guard("FormShow", [&] {
    // Counts the shows: the first is the splash and starts the timers, a later one only centres
    // the window.
    ++tag_;
    if (tag_ == 1) {
      view_.HideOnTaskBar();
      view_.SetShowTimer(true);
    } else {
      view_.CentreOnMonitor();
    }
  });
}

// The middle link of the start: FormShow arms this timer, which switches itself off and arms the
// one whose handler does the loading.
void MainWindowLogic::ShowTimerTimer() {
  Guard("ShowTimerTimer", [&] {
    Say("Starting up..");
    view_.SetShowTimer(false);
    view_.SetHideTimer(true);
  });
}

void MainWindowLogic::HideTimerTimer() {
  Guard("HideTimerTimer", [&] {
    // Switched off first, so that a long load is not started a second time by the same timer.
    view_.SetHideTimer(false);
    view_.HideWindow();
    // From here on FormCloseQuery lets the window close; until now a close request only hid it.
    FQuit = true;
  });
  // A failure while loading is reported, and the window still leaves its
  // splash look, so that "Show" brings up a usable window that says where
  // start-up stopped. The System page and the welcome page do not depend on
  // the versions: they come whatever the loading did.
  std::string failure;
  if (!Guard(
          "HideTimerTimer", [&] { loadAll(); }, &failure))
    Guard("HideTimerTimer", [&] { SetStartStopped(StartStoppedText("loading the installations", failure)); });
  Guard("HideTimerTimer", [&] { RunStep(later_.loadSystem); });
  Guard("HideTimerTimer", [&] { RunStep(later_.loadWB); });
  Guard("HideTimerTimer", [&] { view_.SetNormalLook(); });
}

// The path lists are read before ListVersions, which ends by loading and showing a version. A
// missing object costs only its own part, but an exception from loading the installations leaves
// at once, and HideTimerTimer reports it.
void MainWindowLogic::loadAll() {
  Say("Loading installations");
  if (FInstallations)
    FInstallations->Load();
  else
    Missing("FInstallations");
  Say("Loading Paths");
  if (dpm_)
    ReadPathLists();
  else
    Missing("dpm");
  if (dpm_) Dump("Paths", dpm_->Object());
  if (FInstallations) ListVersions();
}

// Needs FInstallations. A first pass checks the versions and counts the installed ones, so that
// the total is logged before the second pass loads them. versions_ grows in step with the view's
// entries, which lets an index from the picker serve for both. Neither is cleared here, so a
// second call would add the versions again.
void MainWindowLogic::ListVersions() {
  Dump("installations", FInstallations->Object());
  // Each version is read on its own: one that cannot be read costs only
  // itself. It is listed with its problem and cannot be picked.
  struct Seen {
    // Borrowed from the installation list, like the pointers in versions_ and FDelphi: they hold
    // only as long as FInstallations does.
    IInstallation* d;
    VersionProblem problem;
    bool installed;
  };
  std::vector<Seen> seen;
  std::vector<std::string> notInstalled;
  int installed = 0;
  const int n = FInstallations->Count();
  for (int i = 0; i < n; ++i) {
    IInstallation* d = FInstallations->Installation(i);
    if (!d) continue;
    Seen v{d, d->Check(), false};
    if (v.problem.empty()) {
      // Asked only after a check without problems, since Installed reads values that the check has
      // just tried.
      v.installed = d->Installed();
      if (v.installed)
        ++installed;
      else
        notInstalled.push_back(v.problem.key);
    }
    seen.push_back(std::move(v));
  }
  Say(FoundText(installed));
  for (Seen& v : seen) {
    if (!v.problem.empty()) {
      ListBadVersion(v.problem);
      continue;
    }
    if (!v.installed) continue;
    std::string name;
    try {
      // Loading and naming come before AddVersion, so a version that fails here gets a single
      // entry, the one for a bad version.
      v.d->Load();
      name = v.d->ProductName();
      Dump(name, v.d->Object());
    } catch (const std::exception& e) {
      ListBadVersion({v.problem.key, e.what()});
      continue;
    }
    view_.AddVersion(name, true);
    versions_.push_back(v.d);
  }
  registryNotice_.clear();
  // Bad versions are in versions_ as null pointers, so this text comes only when nothing at all
  // was listed, not when the listed ones are unreadable.
  if (versions_.empty()) registryNotice_ = NoVersionText(FInstallations->Source(), n, notInstalled);
  ShowNotice();
  // The last version that reads is shown.
  for (std::size_t i = versions_.size(); i > 0; --i) {
    IInstallation* d = versions_[i - 1];
    if (!d) continue;
    view_.SelectVersion(static_cast<int>(i - 1));
    std::string failure;
    if (!Guard(
            "HideTimerTimer", [&] { LoadDelphi(d); }, &failure)) {
      versionNotices_.push_back(d->ProductName() + " could not be loaded: " + failure);
      ShowNotice();
    }
    // One attempt only: if this load fails, its notice stands and no earlier version is tried.
    break;
  }
  // What the watcher knows, with or without a version.
  ShowRunning();
}

// The view's entry and the null pointer must be added together: they keep later indexes aligned,
// and the null pointer makes cbDelphisChange ignore the entry. The notice is only collected here;
// the caller shows it.
void MainWindowLogic::ListBadVersion(const VersionProblem& problem) {
  const std::string line = VersionProblemLine(problem);
  quern().error("Version", Variant(line), xError);
  view_.AddVersion(VersionProblemItem(problem), false);
  versions_.push_back(nullptr);
  versionNotices_.push_back(line);
}

// Needs dpm_. A standard exception becomes a notice instead of ending the caller's work, and a
// later read that succeeds removes that notice again.
void MainWindowLogic::ReadPathLists() {
  pathNotice_.clear();
  try {
    dpm_->GetFromReg();
  } catch (const std::exception& e) {
    // The lists read so far stay; the rest of the window goes on.
    quern().error("GetFromReg", Variant(std::string(e.what())), xError);
    pathNotice_ = std::string("The library path lists could not all be read: ") + e.what();
  }
  ShowNotice();
}

void MainWindowLogic::LoadDelphi(IInstallation* aDelphi) {
  if (!aDelphi) return;
  // Set before the loading, so that after a failure SpeedButton1Click can try the same version
  // again.
  FDelphi = aDelphi;
  aDelphi->Load();
  // This changes the lists that a registry write works on, which is why the click handlers test
  // writingRegistry_ before they come here.
  if (dpm_) ReadPathLists();
  if (const TObject* o = aDelphi->Object())
    view_.ShowInspector(InspectorRows(*o));
  else
    view_.ShowInspector({});
  // A failure here becomes a status, and the panels below are still filled.
  try {
    UpdateXLib(xlib_, aDelphi->SystemEnvironmentVariables());
  } catch (...) {
    xlib_.status = kEnvNotSetUp;
  }
  view_.ShowXLib(xlib_);
  // Both variable lists are kept as well as shown, because RowDoubleClick passes them to doOpen.
  ideVariables_ = aDelphi->EnvironmentVariables();
  view_.ShowVariables(ideVariables_);
  sysVariables_ = aDelphi->SystemEnvironmentVariables();
  view_.ShowSystemVariables(sysVariables_);
  if (dpm_) view_.ShowPaths(PathTree(dpm_->Paths()));
  view_.ShowSpecialFolders(SplitNameValueLines(aDelphi->SpecialPaths()));
  ShowRunning();
  view_.ShowUpdated(UpdatedText(ShortTimeNow()));
}

// A negative run count gives the unknown state, whatever Running says. refreshVisible follows
// FDelphi, since before LoadDelphi has set one there is no version to load again.
void MainWindowLogic::ShowRunning() {
  if (!dw_) return;
  const int count = dw_->RunCount();
  RunningState state = count < 0 ? UnknownRunningState() : RunningStateFor(dw_->Running(), count);
  state.refreshVisible = FDelphi != nullptr;
  view_.ShowRunningState(state);
}

// To be called after each change of either flag, because the view learns of them only through this
// call.
void MainWindowLogic::ShowActions() { view_.ShowActions(ActionsFor(downloading_, writingRegistry_)); }

void MainWindowLogic::ShowTools(const ToolsLine& line) { view_.ShowToolsLine(line); }

// The counterpart of Guard for a background job, whose failure arrives as a text and not as an
// exception. The tools line is set before the message is shown, so it is right even if showing the
// message throws.
void MainWindowLogic::ToolFailed(const char* event, const std::string& action, const std::string& why) {
  quern().error(event, Variant(why), xError);
  ShowTools(FailedLine(action, why));
  try {
    view_.ShowError(why);
  } catch (...) {
  }
}

bool MainWindowLogic::FormCloseQuery() {
  // Starts as a refusal, so a failure in the body keeps the window open.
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
    // While the lists are written, nothing may read them again.
    if (writingRegistry_) return;
    // A negative index, one past the end and the null pointer of a bad version all leave the shown
    // version as it is.
    if (index >= 0 && index < static_cast<int>(versions_.size()) && versions_[index]) LoadDelphi(versions_[index]);
  });
}

void MainWindowLogic::pmPopup() {
  // Worked out each time the menu opens, so the caption fits however the window was last shown or
  // hidden.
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
    // Must come before the close: without it FormCloseQuery refuses and merely hides the window.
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

// The early returns inside the body count as success for Guard, so a line set there is not
// replaced by the failure line at the end. The other tool buttons are built the same way.
void MainWindowLogic::Button5Click() {
  std::string failure;
  if (!Guard(
          "Button5Click",
          [&] {
            if (!dpm_) {
              Missing("dpm");
              ShowTools(NotMadeLine("Backup Paths", "path store"));
              return;
            }
            if (writingRegistry_) return;
            // The empty folder leaves the choice to the store, whose report names the folder it
            // used.
            ShowTools(SaveLine(dpm_->SaveAll(false, "")));
          },
          &failure))
    ShowTools(FailedLine("Backup Paths", failure));
}

void MainWindowLogic::Button6Click() {
  std::string failure;
  if (!Guard(
          "Button6Click",
          [&] {
            if (!dpm_) {
              Missing("dpm");
              ShowTools(NotMadeLine("Load Paths", "path store"));
              return;
            }
            if (writingRegistry_) return;
            // An empty folder stands for the store's default save folder; Button8Click passes the
            // download folder instead.
            ShowTools(LoadLine(dpm_->LoadFromFolder("")));
          },
          &failure))
    ShowTools(FailedLine("Load Paths", failure));
}

void MainWindowLogic::Button7Click() {
  std::string failure;
  if (!Guard(
          "Button7Click",
          [&] {
            if (!later_.CHeckOnline) {
              Missing("fs");
              ShowTools(NotMadeLine("dl", "file-service client"));
              return;
            }
            if (downloading_) return;
            // Shared, because both lambdas below can outlive this call: the job fills one of the
            // two, and the completion callback reads them. An empty why is taken as success.
            auto report = std::make_shared<DownloadReport>();
            auto why = std::make_shared<std::string>();
            // Set before the job starts. Set afterwards, it could overwrite the false of a
            // callback that had already run, and later clicks would be ignored.
            downloading_ = true;
            ShowActions();
            ShowTools(DownloadingLine(FPathsServerFolder));
            try {
              view_.RunInBackground(
                  [step = later_.CHeckOnline, report, why] {
                    // The job runs outside the reach of the surrounding Guard, so its exceptions
                    // are caught here and carried over as text. It uses its own copy of the step
                    // and nothing of this object.
                    try {
                      *report = step();
                    } catch (const std::exception& e) {
                      *why = e.what();
                    } catch (...) {
                      *why = "unknown failure";
                    }
                  },
                  [this, report, why] {
                    // Cleared outside the Guard and before ShowActions, so the flag falls even if
                    // the view fails, and the buttons are drawn from the new state.
                    downloading_ = false;
                    Guard("Button7Click", [&] {
                      ShowActions();
                      if (why->empty())
                        ShowTools(DownloadLine(*report));
                      else
                        ToolFailed("Button7Click", "dl", *why);
                    });
                  });
            } catch (...) {
              // If the job could not be started, no callback will clear the flag; it is undone
              // here, and the rethrow lets Guard report the cause.
              downloading_ = false;
              ShowActions();
              throw;
            }
          },
          &failure))
    ShowTools(FailedLine("dl", failure));
}

void MainWindowLogic::Button8Click() {
  std::string failure;
  if (!Guard(
          "Button8Click",
          [&] {
            if (!dpm_) {
              Missing("dpm");
              ShowTools(NotMadeLine("Load", "path store"));
              return;
            }
            // Not while the download writes the files or the store is written.
            if (downloading_ || writingRegistry_) return;
            ShowTools(LoadLine(dpm_->LoadFromFolder(FPathsOnlineDownLoadFolder)));
          },
          &failure))
    ShowTools(FailedLine("Load", failure));
}

void MainWindowLogic::Button9Click() {
  std::string failure;
  if (!Guard(
          "Button9Click",
          [&] {
            if (!dpm_) {
              Missing("dpm");
              ShowTools(NotMadeLine("Button9", "path store"));
              return;
            }
            if (writingRegistry_) return;
            auto report = std::make_shared<RegistryWriteReport>();
            auto why = std::make_shared<std::string>();
            // The job holds a bare pointer, so dpm_ must live until the job has ended.
            IPathStore* store = dpm_.get();
            // Counted before the job starts, since Paths walks the very lists that the job then
            // works on.
            const int lists = static_cast<int>(store->Paths().size());
            // Until the callback clears it, the other path buttons, the version picker and the
            // reload do nothing, as they would read or change lists in the middle of the write.
            writingRegistry_ = true;
            ShowActions();
            ShowTools(WritingRegistryLine(lists));
            try {
              view_.RunInBackground(
                  [store, report, why] {
                    try {
                      *report = store->SaveAllToReg();
                    } catch (const std::exception& e) {
                      *why = e.what();
                    } catch (...) {
                      *why = "unknown failure";
                    }
                  },
                  [this, report, why] {
                    writingRegistry_ = false;
                    Guard("Button9Click", [&] {
                      ShowActions();
                      if (why->empty())
                        ShowTools(RegistryWriteLine(*report));
                      else
                        ToolFailed("Button9Click", "Button9", *why);
                    });
                  });
            } catch (...) {
              // Left set after a failed start, the flag would block all those handlers for good.
              writingRegistry_ = false;
              ShowActions();
              throw;
            }
          },
          &failure))
    ShowTools(FailedLine("Button9", failure));
}

// This only passes the request on, as the next two handlers do; the running state on screen
// follows through DelphiChange once the watcher reports a change.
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
    // Does nothing before a first version has been chosen or while the lists are being written.
    if (FDelphi && !writingRegistry_) LoadDelphi(FDelphi);
  });
}

}  // namespace mirels::shell
