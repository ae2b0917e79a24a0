#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <stdexcept>

#include "fakes.h"

using namespace mirels;
using namespace mirels::shell;
using namespace mirels::shell::testing;

namespace {

// A folder below the test's program folder (/opt/mirels), as the system joins it.
std::string Beside(const char* first, const char* second) {
  return (std::filesystem::path("/opt/mirels") / first / second).string();
}

// The window's logic with its fakes, as one unit.
struct Rig {
  Journal j;
  RecordingLogger log;
  FakeView view{j};
  FakeFactory factory{j};
  FakeShell shell;
  LaterSteps later;
  std::unique_ptr<MainWindowLogic> logic;

  Rig() {
    later.CreateCFG = [this] { j.push_back("later CFG"); };
    later.SaveCFG = [this] { j.push_back("later CFG.Save"); };
    later.CreateIcons = [this] { j.push_back("later Icons"); };
    later.loadFS = [this] { j.push_back("later loadFS"); };
    later.loadWB = [this] { j.push_back("later loadWB"); };
    later.loadSystem = [this] { j.push_back("later loadSystem"); };
  }
  void make() {
    logic = std::make_unique<MainWindowLogic>(view, factory, shell, "/opt/mirels", later);
    view.logic = logic.get();
  }
  // Creation, first show and both timers: the whole start-up.
  void start() {
    make();
    logic->FormCreate();
    view.ShowWindow();
    logic->ShowTimerTimer();
    logic->HideTimerTimer();
  }
  // The journal from the first entry equal to `from` on.
  Journal after(const std::string& from) const {
    auto it = std::find(j.begin(), j.end(), from);
    return Journal(it, j.end());
  }
  static bool contains(const Journal& j, const std::string& s) { return std::find(j.begin(), j.end(), s) != j.end(); }
};

}  // namespace

TEST(ShellStartup, CreationStepsRunInOrder) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  EXPECT_EQ(r.j, (Journal{"later CFG", "later CFG.Save", "view.SplashLook", "view.CreateTray", "later Icons",
                          "view.AlignSplash", "view.XLibMode -1 down", "later loadFS", "create dpm",
                          "create FInstallations", "create dw", "dw.SetOnChange", "dw.Start"}));
  EXPECT_EQ(r.logic->CreationStepsRun(), MainWindowLogic::CreationStepNames());
  EXPECT_TRUE(r.logic->FailedCreationStep().empty());
  // Joined with the system's own separator.
  EXPECT_EQ(r.logic->PathsLocalBackupFolder(), Beside("exported", "DelphiPaths"));
  EXPECT_EQ(r.logic->PathsOnlineDownLoadFolder(), Beside("dl", "DelphiPaths"));
  EXPECT_EQ(r.logic->PathsServerFolder(), "d:\\dev\\delphi\\Paths");
  EXPECT_FALSE(r.logic->Quit());
}

// The creation handler in two parts, as the program's start-up runs it with
// the event loop between them: the first ends with the tray icon, and both
// together are the whole handler, step for step.
TEST(ShellStartup, CreationInTwoPartsIsTheWholeCreation) {
  Rig whole;
  whole.make();
  whole.logic->FormCreate();
  Rig parts;
  parts.make();
  parts.logic->FormCreateUntilTray();
  EXPECT_EQ(parts.j.back(), "view.CreateTray");
  EXPECT_EQ(parts.logic->CreationStepsRun(),
            (std::vector<std::string>{"CFG", "Folders", "CFG.Save", "Splash", "tray"}));
  parts.logic->FormCreateRest();
  EXPECT_EQ(parts.j, whole.j);
  EXPECT_EQ(parts.logic->CreationStepsRun(), MainWindowLogic::CreationStepNames());
  EXPECT_TRUE(parts.logic->FailedCreationStep().empty());
  parts.logic->FormCreateRest();  // nothing is left to run
  EXPECT_EQ(parts.j, whole.j);
}

// A step that fails in either part ends creation there: the tray is made
// once, the page says where, and the second part runs nothing further.
TEST(ShellStartup, CreationInTwoPartsStopsAtTheFailingStep) {
  struct Case {
    std::function<void(LaterSteps&)> fail;
    std::string step;
    std::string stopped;
  };
  const Case cases[] = {
      {[](LaterSteps& l) { l.CreateCFG = [] { throw std::runtime_error("no room"); }; }, "CFG",
       "Start-up stopped at step 1 of 11 (making the configuration object): no room"},
      {[](LaterSteps& l) { l.CreateIcons = [] { throw std::runtime_error("no icons"); }; }, "Icons",
       "Start-up stopped at step 6 of 11 (making the icon store): no icons"},
      {[](LaterSteps& l) { l.loadFS = [] { throw std::runtime_error("no server"); }; }, "loadFS",
       "Start-up stopped at step 8 of 11 (starting from the file server): no server"},
  };
  for (const Case& c : cases) {
    Rig r;
    c.fail(r.later);
    r.make();
    r.logic->FormCreateUntilTray();
    r.logic->FormCreateRest();
    const Journal once = r.j;
    r.logic->FormCreateRest();
    EXPECT_EQ(r.j, once) << c.step;
    EXPECT_EQ(r.logic->FailedCreationStep(), c.step);
    EXPECT_EQ(r.view.stopped, c.stopped);
    EXPECT_EQ(std::count(r.j.begin(), r.j.end(), "view.CreateTray"), 1) << c.step;
    EXPECT_FALSE(Rig::contains(r.j, "create dpm")) << c.step;
    EXPECT_EQ(r.view.errors.size(), 1u) << c.step;
  }
}

TEST(ShellStartup, SplashTimersThenHiddenWindow) {
  Rig r;
  r.start();
  Journal tail = r.after("view.Show");
  Journal expectedHead = {"view.Show",         "view.HideOnTaskBar", "view.ShowTimer on", "view.ShowTimer off",
                          "view.HideTimer on", "view.HideTimer off", "view.Hide",         "Installations.Load"};
  ASSERT_GE(tail.size(), expectedHead.size());
  EXPECT_EQ(Journal(tail.begin(), tail.begin() + expectedHead.size()), expectedHead);
  // The web view and then the normal look close the splash.
  EXPECT_EQ(Journal(tail.end() - 2, tail.end()), (Journal{"later loadWB", "view.NormalLook"}));
  EXPECT_TRUE(r.logic->Quit());
  EXPECT_FALSE(r.view.visible);
  EXPECT_TRUE(r.log.has("Starting up.."));
  EXPECT_EQ(r.logic->ShowCount(), 1);

  // A later show centres the window and starts no timer.
  r.j.clear();
  r.view.ShowWindow();
  EXPECT_EQ(r.j, (Journal{"view.Show", "view.Centre"}));
}

TEST(ShellStartup, FailedStepStopsCreationAndNothingUsesTheMissingObjects) {
  Rig r;
  r.later.loadFS = [] { throw std::runtime_error("file server did not answer"); };
  r.start();
  EXPECT_EQ(r.logic->FailedCreationStep(), "loadFS");
  EXPECT_FALSE(Rig::contains(r.j, "create dpm"));
  EXPECT_EQ(r.logic->dpm(), nullptr);
  EXPECT_EQ(r.logic->Installations(), nullptr);
  EXPECT_EQ(r.logic->dw(), nullptr);
  ASSERT_EQ(r.view.errors, (std::vector<std::string>{"file server did not answer"}));
  EXPECT_EQ(r.view.stopped,
            "Start-up stopped at step 8 of 11 (starting from the file server): "
            "file server did not answer");
  EXPECT_EQ(std::count(r.j.begin(), r.j.end(), "view.CreateTray"), 1);
  EXPECT_TRUE(r.log.has("error FormCreate: file server did not answer"));
  // The splash still ends and the window can be shown.
  EXPECT_TRUE(Rig::contains(r.j, "view.NormalLook"));
  EXPECT_TRUE(r.log.has("warn Not created: FInstallations"));
  EXPECT_TRUE(r.view.versions.empty());
  // Every button that needs a missing object does nothing and reports no failure.
  r.logic->Button5Click();
  r.logic->Button6Click();
  r.logic->Button8Click();
  r.logic->Button9Click();
  r.logic->dwKillClick();
  r.logic->dwrunClick();
  r.logic->dwREstartClick();
  r.logic->SpeedButton1Click();
  r.logic->DelphiChange();
  EXPECT_EQ(r.view.errors.size(), 1u);
}

// A step before the tray's fails: the tray is made all the same (it is the
// way to "Show" and "Quit"), and the page says where start-up stopped.
TEST(ShellStartup, EarlyFailureStillMakesTheTrayAndSaysWhere) {
  Rig r;
  r.later.CreateCFG = [] { throw std::runtime_error("no room for the configuration"); };
  r.start();
  EXPECT_EQ(r.logic->FailedCreationStep(), "CFG");
  EXPECT_TRUE(Rig::contains(r.j, "view.CreateTray"));
  EXPECT_FALSE(Rig::contains(r.j, "later loadFS"));
  EXPECT_EQ(r.view.stopped,
            "Start-up stopped at step 1 of 11 (making the configuration object): "
            "no room for the configuration");
  r.logic->miQuitClick();
  EXPECT_TRUE(r.view.closed);
}

TEST(ShellStartup, FailureInTheVersionListIsShownAndTheSplashStillEnds) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  r.factory.list->items[2]->failSpecial = true;
  r.view.ShowWindow();
  r.logic->ShowTimerTimer();
  r.logic->HideTimerTimer();
  EXPECT_EQ(r.view.errors, (std::vector<std::string>{"special folders failed"}));
  EXPECT_TRUE(r.log.has("error HideTimerTimer: special folders failed"));
  // The loader stopped at the failing step: no running state, no time.
  EXPECT_FALSE(Rig::contains(r.j, "view.Updated"));
  EXPECT_FALSE(Rig::contains(r.j, "later loadWB"));
  EXPECT_EQ(r.view.stopped, "Start-up stopped at loading the installations: special folders failed");
  EXPECT_EQ(r.j.back(), "view.NormalLook");
}

TEST(ShellVersionList, ListsInstalledVersionsAndLoadsTheLast) {
  Rig r;
  r.start();
  EXPECT_EQ(r.view.versions, (std::vector<std::string>{"Delphi Sydney", "Delphi Athens"}));
  EXPECT_EQ(r.view.selected, 1);
  EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[2].get());
  EXPECT_EQ(r.factory.list->items[1]->loads, 0);  // not installed: never loaded
  EXPECT_EQ(r.factory.list->items[0]->loads, 1);
  EXPECT_EQ(r.factory.list->items[2]->loads, 2);  // listed, then shown
  auto lines = r.log.lines();
  auto from = std::find(lines.begin(), lines.end(), "Loading installations");
  ASSERT_NE(from, lines.end());
  EXPECT_EQ(
      Journal(from, from + 7),
      (Journal{"Loading installations", "Loading Paths", "dump Paths TFakeList", "dump installations TFakeList",
               "Found 2 Delphis", "dump Delphi Sydney TFakeInstallation", "dump Delphi Athens TFakeInstallation"}));
  EXPECT_TRUE(Rig::contains(r.j, "later loadSystem"));
}

TEST(ShellVersionList, NoVersionInstalled) {
  Rig r;
  r.factory.versions = {{"Delphi XE", false}};
  r.start();
  EXPECT_TRUE(r.log.has("Found 0 Delphis"));
  EXPECT_TRUE(r.view.versions.empty());
  EXPECT_EQ(r.view.selected, -1);
  EXPECT_EQ(r.logic->Delphi(), nullptr);
  EXPECT_FALSE(Rig::contains(r.j, "view.Inspector"));
  EXPECT_TRUE(Rig::contains(r.j, "later loadSystem"));
}

TEST(ShellVersionList, ChoosingAVersionLoadsIt) {
  Rig r;
  r.start();
  r.j.clear();
  r.logic->cbDelphisChange(0);
  EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[0].get());
  EXPECT_EQ(r.j.front(), "Load Delphi Sydney");
  r.logic->cbDelphisChange(7);  // no such item: nothing happens
  EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[0].get());
}

TEST(ShellLoader, StepsInOrder) {
  Rig r;
  r.start();
  r.j.clear();
  r.logic->SpeedButton1Click();  // "R" runs the same loader
  EXPECT_EQ(r.j,
            (Journal{"Load Delphi Athens", "dpm.GetFromReg", "view.Inspector", "view.XLib", "view.Variables",
                     "view.SystemVariables", "view.Paths", "view.SpecialFolders", "view.Running", "view.Updated"}));
  EXPECT_EQ(r.view.inspector, (std::vector<NameValue>{{"Installed", "True"},
                                                      {"ProductVersion", "23"},
                                                      {"ProductName", "Delphi Athens"},
                                                      {"RootPath", "C:\\Studio\\Delphi Athens\\"}}));
  EXPECT_EQ(r.view.special, (std::vector<NameValue>{{"BDS", "C:\\Studio\\"}, {"BDSBIN", "C:\\Studio\\bin\\"}}));
  EXPECT_EQ(r.view.paths, (std::vector<PathGroup>{{"Win32 (2)", {"C:\\a", "C:\\b"}}, {"WEBCORE (0)", {}}}));
  EXPECT_EQ(r.view.updated.rfind("Updated: ", 0), 0u);
  EXPECT_EQ(r.view.running.label, "Delphi is not running");
}

TEST(ShellLoader, XLibStatus) {
  struct Case {
    std::vector<NameValue> sys;
    XLibState before, after;
  };
  const XLibState fresh;
  const XLibState shown{"D:\\old", "L:\\old", "All good"};
  const Case cases[] = {
      {{{"dlib", "D:\\x"}, {"Lib", "L:\\y"}}, fresh, {"D:\\x", "L:\\y", "All good"}},
      {{{"LIB", "L:\\y"}}, shown, {"D:\\old", "L:\\old", kEnvNotSetUp}},
      {{{"DLIB", "D:\\x"}}, shown, {"D:\\x", "L:\\old", kEnvNotSetUp}},
      // Once set, the status stays.
      {{{"DLIB", "D:\\x"}, {"LIB", "L:\\y"}}, {"a", "b", kEnvNotSetUp}, {"D:\\x", "L:\\y", kEnvNotSetUp}},
  };
  for (const auto& c : cases) {
    XLibState s = c.before;
    UpdateXLib(s, c.sys);
    EXPECT_EQ(s, c.after);
  }
}

TEST(ShellRunningState, Texts) {
  struct Case {
    bool running;
    int count;
    RunningState expected;
  };
  const Case cases[] = {
      {false, 0, {"Delphi is not running", false, true, false, false}},
      {true, 1, {"Delphi is running", true, false, true, true}},
      {true, 2, {"Delphi is running 2 times!", true, false, true, true}},
      {true, 11, {"Delphi is running 11 times!", true, false, true, true}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunningStateFor(c.running, c.count), c.expected) << c.count;
}

TEST(ShellRunningState, WatcherChangesReachTheDisplay) {
  Rig r;
  r.start();
  r.factory.watcher->Change(2);
  EXPECT_EQ(r.view.running.label, "Delphi is running 2 times!");
  r.factory.watcher->Change(0);
  EXPECT_EQ(r.view.running.label, "Delphi is not running");
  EXPECT_TRUE(r.view.running.startVisible);
  r.j.clear();
  r.logic->dwKillClick();
  r.logic->dwREstartClick();
  r.logic->dwrunClick();
  // The buttons change nothing on the display themselves.
  EXPECT_EQ(r.j, (Journal{"dw.KillDelphi", "dw.RestartDelphi", "dw.RunDelphi"}));
}

TEST(ShellTools, ButtonsCallThePathStore) {
  Rig r;
  r.start();
  r.j.clear();
  r.logic->Button5Click();
  r.logic->Button6Click();
  r.logic->Button8Click();
  r.logic->Button9Click();
  EXPECT_EQ(r.j, (Journal{"dpm.SaveAll false ''", "dpm.LoadFromFolder ''",
                          "dpm.LoadFromFolder '" + Beside("dl", "DelphiPaths") + "'", "dpm.SaveAllToReg"}));
  // "dl" needs the file-service client, which this build does not make.
  r.logic->Button7Click();
  EXPECT_TRUE(r.log.has("warn Not created: fs"));
  EXPECT_TRUE(r.view.errors.empty());
}

TEST(ShellTray, MenuCaptionsAndHandlers) {
  auto items = TrayMenuItems();
  std::vector<std::string> captions;
  for (auto& i : items) captions.push_back(i.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Mirels Menu", "No Menu Items configured", "Quit", "", "Show"}));
  EXPECT_EQ(items[0].kind, TrayItemKind::Separator);
  EXPECT_EQ(items[3].kind, TrayItemKind::Separator);
  EXPECT_EQ(items[1].name, "");  // no action

  Rig r;
  r.start();
  r.logic->pmPopup();
  EXPECT_EQ(r.view.showHideCaption, "Show");
  r.j.clear();
  r.logic->miShowHideClick();
  EXPECT_EQ(r.j, (Journal{"view.Show", "view.Centre", "view.ShowOnTaskBar"}));
  r.logic->pmPopup();
  EXPECT_EQ(r.view.showHideCaption, "Hide");
  r.j.clear();
  r.logic->miShowHideClick();
  EXPECT_EQ(r.j, (Journal{"view.Hide", "view.HideOnTaskBar"}));
}

TEST(ShellClosing, CloseDuringSplashHidesAfterStartUpQuits) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  r.view.ShowWindow();
  r.j.clear();
  EXPECT_FALSE(r.logic->FormCloseQuery());  // before the hide timer: to the tray
  EXPECT_EQ(r.j, (Journal{"view.HideOnTaskBar", "view.Hide"}));
  EXPECT_FALSE(r.log.has("Quitting"));
  r.logic->ShowTimerTimer();
  r.logic->HideTimerTimer();
  EXPECT_TRUE(r.logic->FormCloseQuery());
  EXPECT_TRUE(r.log.has("Quitting"));
}

TEST(ShellClosing, QuitFromTheMenu) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  r.logic->miQuitClick();  // even during the splash
  EXPECT_TRUE(r.logic->Quit());
  EXPECT_TRUE(r.view.closed);
}

TEST(ShellXLibMode, MouseOverTheModeButtons) {
  Rig r;
  r.make();
  r.logic->btnxLocalMouseEnter(1);
  r.logic->btnxLocalMouseLeave();
  r.logic->btnxLocalMouseEnter(2);
  EXPECT_EQ(r.j, (Journal{"view.XLibMode 1 up", "view.XLibMode 0 down", "view.XLibMode 2 up"}));
}

TEST(ShellWindow, TaskBarStyleAndCentring) {
  const std::uint32_t other = 0x00000300;
  const std::uint32_t once = TaskBarHiddenStyle(other | WS_EX_APPWINDOW);
  EXPECT_EQ(once, other | WS_EX_TOOLWINDOW);
  EXPECT_EQ(TaskBarHiddenStyle(once), once);
  EXPECT_EQ(CentredOrigin(0, 1920, 992), 464);
  EXPECT_EQ(CentredOrigin(1920, 1280, 993), 2063);  // 2063.5 truncated
  EXPECT_EQ(CentredOrigin(0, 800, 801), 0);         // -0.5 truncated toward zero
  EXPECT_EQ(CentredOrigin(-1280, 1280, 640), -960);
}
