/*
 * Drives the main window's logic against recording fakes and checks the order of its steps, what
 * the window is told and what still works when a step fails. Rig joins the fakes and the logic;
 * the tests fire the show and timer handlers by hand, so no event loop or real clock is involved.
 * Failures have to be set at the right moment: start-up steps and the factory's versions before
 * creation, fields of the created fakes after FormCreate, which makes them. Other tests call the
 * functions that build texts, states and window numbers directly, from tables of cases.
 */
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
  // Joined through std::filesystem, so the expected text has the platform's separators:
  // Beside("dl", "DelphiPaths") is /opt/mirels/dl/DelphiPaths on POSIX and has backslashes before
  // the last two names on Windows.
  return (std::filesystem::path("/opt/mirels") / first / second).string();
}

// The window's logic with its fakes, as one unit.
struct Rig {
  // Declared first because the view, the factory and the steps below refer to it. Members are
  // destroyed in reverse order, so logic, the last one, goes before the fakes it was given, and
  // the journal outlives them.
  Journal j;
  RecordingLogger log;
  FakeView view{j};
  FakeFactory factory{j};
  FakeShell shell;
  LaterSteps later;
  std::unique_ptr<MainWindowLogic> logic;

  // Gives the start-up steps a journal entry each. CHeckOnline is not set here, and Button7Click
  // then reports that fs was not created; a test of the download sets it before make.
  Rig() {
    later.CreateCFG = [this] { j.push_back("later CFG"); };
    later.SaveCFG = [this] { j.push_back("later CFG.Save"); };
    later.CreateIcons = [this] { j.push_back("later Icons"); };
    later.loadFS = [this] { j.push_back("later loadFS"); };
    later.loadWB = [this] { j.push_back("later loadWB"); };
    later.loadSystem = [this] { j.push_back("later loadSystem"); };
  }
  void make() {
    // Hands the steps over, so a test replaces them before this call. Calling make again replaces
    // the logic, while the journal and the log keep their earlier entries.
    logic = std::make_unique<MainWindowLogic>(view, factory, shell, "/opt/mirels", later);
    view.logic = logic.get();
  }
  // Creation, first show and both timers: the whole start-up.
  void start() {
    make();
    logic->FormCreate();
    // Runs FormShow through view.logic, which make has set; a direct call of FormShow would count
    // a second show.
    view.ShowWindow();
    logic->ShowTimerTimer();
    logic->HideTimerTimer();
  }
  // The journal from the first entry equal to `from` on.
  Journal after(const std::string& from) const {
    // Starts at the first match; an entry that is missing gives an empty journal and no error.
    auto it = std::find(j.begin(), j.end(), from);
    return Journal(it, j.end());
  }
  // Looks for a whole entry, not a part of one: "view.Tools" would not match a line that goes on
  // with a text.
  static bool contains(const Journal& j, const std::string& s) { return std::find(j.begin(), j.end(), s) != j.end(); }
};

}  // namespace

TEST(ShellStartup, CreationStepsRunInOrder) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  // The step "Folders" runs between the first two entries and leaves none itself. It shows in
  // CreationStepsRun and in the folder names checked below.
  EXPECT_EQ(r.j, (Journal{"later CFG", "later CFG.Save", "view.SplashLook", "view.CreateTray", "later Icons",
                          "view.AlignSplash", "view.XLibMode 0 down", "later loadFS", "create dpm",
                          "create FInstallations", "create dw", "dw.SetOnChange", "dw.Start"}));
  EXPECT_EQ(r.logic->CreationStepsRun(), MainWindowLogic::CreationStepNames());
  EXPECT_TRUE(r.logic->FailedCreationStep().empty());
  // Joined with the system's own separator.
  EXPECT_EQ(r.logic->PathsLocalBackupFolder(), Beside("exported", "DelphiPaths"));
  EXPECT_EQ(r.logic->PathsOnlineDownLoadFolder(), Beside("dl", "DelphiPaths"));
  // A fixed Windows path on the server, the same text on each platform, so it is not built with
  // Beside.
  EXPECT_EQ(r.logic->PathsServerFolder(), "d:\\dev\\delphi\\Paths");
  // Stays false until the splash has ended or Quit is chosen; until then closing the window only
  // hides it.
  EXPECT_FALSE(r.logic->Quit());
}

// The creation handler in two parts, as the program's start-up runs it with
// the event loop between them: the first ends with the tray icon, and both
// together are the whole handler, step for step.
TEST(ShellStartup, CreationInTwoPartsIsTheWholeCreation) {
  // Two rigs are alive at once and the second takes over the logging, so this test compares
  // journals and step lists, not log lines.
  Rig whole;
  whole.make();
  whole.logic->FormCreate();
  Rig parts;
  parts.make();
  parts.logic->FormCreateUntilTray();
  EXPECT_EQ(parts.j.back(), "view.CreateTray");
  // Five of the eleven steps. "Icons" is the next one and belongs to FormCreateRest.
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
  // Each case replaces one start-up step by one that throws, then names the step and the text the
  // page should show.
  struct Case {
    std::function<void(LaterSteps&)> fail;
    std::string step;
    std::string stopped;
  };
  // The tray is step 5, so the cases fail once before it, at step 1, and twice after it, at steps
  // 6 and 8. The numbers in the texts count from one.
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
    // Before make, which hands the steps to the logic.
    c.fail(r.later);
    r.make();
    r.logic->FormCreateUntilTray();
    r.logic->FormCreateRest();
    // Taken after both parts, so that the comparison below shows that one more call of the second
    // part adds nothing.
    const Journal once = r.j;
    r.logic->FormCreateRest();
    EXPECT_EQ(r.j, once) << c.step;
    EXPECT_EQ(r.logic->FailedCreationStep(), c.step);
    EXPECT_EQ(r.view.stopped, c.stopped);
    // In the "CFG" case creation stops before the tray's own step, so the tray has to come from
    // the handling of the failure. In the other two it was made already and must not be made
    // again.
    EXPECT_EQ(std::count(r.j.begin(), r.j.end(), "view.CreateTray"), 1) << c.step;
    // The path store is made after step 8, so none of the three cases may get that far.
    EXPECT_FALSE(Rig::contains(r.j, "create dpm")) << c.step;
    // One failure is shown once, although three calls were made after make.
    EXPECT_EQ(r.view.errors.size(), 1u) << c.step;
  }
}

TEST(ShellStartup, SplashTimersThenHiddenWindow) {
  Rig r;
  r.start();
  Journal tail = r.after("view.Show");
  // Showing the window starts the first timer, which hands over to the second. The window is
  // hidden before the installations are loaded, so the loading happens out of sight.
  Journal expectedHead = {"view.Show",         "view.HideOnTaskBar", "view.ShowTimer on", "view.ShowTimer off",
                          "view.HideTimer on", "view.HideTimer off", "view.Hide",         "Installations.Load"};
  // An ASSERT, because the iterator arithmetic below needs at least as many entries as
  // expectedHead has.
  ASSERT_GE(tail.size(), expectedHead.size());
  EXPECT_EQ(Journal(tail.begin(), tail.begin() + expectedHead.size()), expectedHead);
  // The web view and then the normal look close the splash.
  EXPECT_EQ(Journal(tail.end() - 2, tail.end()), (Journal{"later loadWB", "view.NormalLook"}));
  // From now on closing the window ends the program and no longer just hides it.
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
  // The three objects come after the failing step, so they stay null, and the rest of the logic
  // has to cope with that.
  EXPECT_EQ(r.logic->dpm(), nullptr);
  EXPECT_EQ(r.logic->Installations(), nullptr);
  EXPECT_EQ(r.logic->dw(), nullptr);
  ASSERT_EQ(r.view.errors, (std::vector<std::string>{"file server did not answer"}));
  EXPECT_EQ(r.view.stopped,
            "Start-up stopped at step 8 of 11 (starting from the file server): "
            "file server did not answer");
  // loadFS is step 8, so the tray was already there; the handling of the failure must not add a
  // second one.
  EXPECT_EQ(std::count(r.j.begin(), r.j.end(), "view.CreateTray"), 1);
  EXPECT_TRUE(r.log.has("error FormCreate: file server did not answer"));
  // The splash still ends and the window can be shown.
  EXPECT_TRUE(Rig::contains(r.j, "view.NormalLook"));
  // The hide timer still comes to the loading of the versions, finds no list and says so in the
  // log, without a crash.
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
  // The one error is the start-up failure from above; the buttons have added none.
  EXPECT_EQ(r.view.errors.size(), 1u);
}

// A step before the tray's fails: the tray is made all the same (it is the
// way to "Show" and "Quit"), and the page says where start-up stopped.
TEST(ShellStartup, EarlyFailureStillMakesTheTrayAndSaysWhere) {
  Rig r;
  r.later.CreateCFG = [] { throw std::runtime_error("no room for the configuration"); };
  r.start();
  EXPECT_EQ(r.logic->FailedCreationStep(), "CFG");
  // Step 5 was never reached in the usual order, so this tray comes from the handling of the
  // failure.
  EXPECT_TRUE(Rig::contains(r.j, "view.CreateTray"));
  EXPECT_FALSE(Rig::contains(r.j, "later loadFS"));
  EXPECT_EQ(r.view.stopped,
            "Start-up stopped at step 1 of 11 (making the configuration object): "
            "no room for the configuration");
  // Needs none of the objects that are missing. closed turns true only if FormCloseQuery agrees,
  // so this also shows that Quit was set.
  r.logic->miQuitClick();
  EXPECT_TRUE(r.view.closed);
}

// The shown version's loader fails: that costs the version only. The failure
// is shown and said in the notice, and the later steps still run.
TEST(ShellStartup, FailureLoadingTheShownVersionCostsOnlyIt) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  // Item 2 is Delphi Athens, the last installed version and so the one shown. Listing calls Load,
  // which still works; SpecialPaths is first needed by the loader. The list exists only after
  // FormCreate, hence the place of this line.
  r.factory.list->items[2]->failSpecial = true;
  r.view.ShowWindow();
  r.logic->ShowTimerTimer();
  r.logic->HideTimerTimer();
  EXPECT_EQ(r.view.errors, (std::vector<std::string>{"special folders failed"}));
  EXPECT_TRUE(r.log.has("error HideTimerTimer: special folders failed"));
  // The loader stopped at the failing step: no time.
  EXPECT_FALSE(Rig::contains(r.j, "view.Updated"));
  EXPECT_EQ(r.view.versions, (std::vector<std::string>{"Delphi Sydney", "Delphi Athens"}));
  EXPECT_EQ(r.view.notice, "Delphi Athens could not be loaded: special folders failed");
  EXPECT_TRUE(r.view.stopped.empty());
  EXPECT_TRUE(Rig::contains(r.j, "later loadSystem"));
  EXPECT_EQ(Journal(r.j.end() - 2, r.j.end()), (Journal{"later loadWB", "view.NormalLook"}));
  // The strip shows what the watcher knows, with "R" for the version shown.
  EXPECT_EQ(r.view.running.label, "Delphi is not running");
  EXPECT_TRUE(r.view.running.refreshVisible);
}

// A failure of the whole list (the registry cannot be read) stops start-up
// there; the System page and the welcome page still come.
TEST(ShellStartup, UnreadableListStopsStartUpButNotTheOtherPages) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  // The list object is made during creation but loaded when the hide timer fires, so there is
  // still time to make that load fail.
  r.factory.list->failLoad = true;
  r.view.ShowWindow();
  r.logic->ShowTimerTimer();
  r.logic->HideTimerTimer();
  // Loading the installations is not one of the eleven creation steps, so the text names it
  // without a number.
  EXPECT_EQ(r.view.stopped, "Start-up stopped at loading the installations: registry file unreadable");
  EXPECT_EQ(r.view.notice, r.view.stopped);
  EXPECT_TRUE(Rig::contains(r.j, "later loadSystem"));
  EXPECT_EQ(Journal(r.j.end() - 2, r.j.end()), (Journal{"later loadWB", "view.NormalLook"}));
}

// The path lists cannot be read: that costs the lists only. The version
// still loads, and the notice says why the lists are missing.
TEST(ShellStartup, PathListsThatCannotBeReadCostOnlyThemselves) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  // The store is read by the loader, after the version's own Load, which is why the version can
  // appear without its lists.
  r.factory.store->failRead = true;
  r.view.ShowWindow();
  r.logic->ShowTimerTimer();
  r.logic->HideTimerTimer();
  EXPECT_EQ(r.view.versions, (std::vector<std::string>{"Delphi Sydney", "Delphi Athens"}));
  EXPECT_EQ(r.view.notice, "The library path lists could not all be read: Invalid data type for 'Search Path'");
  EXPECT_TRUE(r.log.has("error GetFromReg: Invalid data type for 'Search Path'"));
  // The time is the loader's last step, so its presence shows that the loader ran to the end in
  // spite of the failure.
  EXPECT_TRUE(Rig::contains(r.j, "view.Updated"));
  EXPECT_TRUE(Rig::contains(r.j, "later loadSystem"));
  EXPECT_TRUE(Rig::contains(r.j, "later loadWB"));
  // Unlike failing special folders, unreadable path lists go to the notice and the log and not to
  // the error display.
  EXPECT_TRUE(r.view.errors.empty());
  // Read again once the registry is mended: the notice goes.
  r.factory.store->failRead = false;
  // Runs the loader again, which calls GetFromReg once more; this time it succeeds, and the old
  // notice must not stay.
  r.logic->SpeedButton1Click();
  EXPECT_EQ(r.view.notice, "");
}

TEST(ShellVersionList, ListsInstalledVersionsAndLoadsTheLast) {
  Rig r;
  r.start();
  EXPECT_EQ(r.view.versions, (std::vector<std::string>{"Delphi Sydney", "Delphi Athens"}));
  // A position among the listed versions, not an index into items: Delphi XE is left out, so item
  // 2 stands at position 1.
  EXPECT_EQ(r.view.selected, 1);
  EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[2].get());
  EXPECT_EQ(r.factory.list->items[1]->loads, 0);  // not installed: never loaded
  EXPECT_EQ(r.factory.list->items[0]->loads, 1);
  EXPECT_EQ(r.factory.list->items[2]->loads, 2);  // listed, then shown
  auto lines = r.log.lines();
  auto from = std::find(lines.begin(), lines.end(), "Loading installations");
  // Has to hold before the slice below, which counts on from this line.
  ASSERT_NE(from, lines.end());
  EXPECT_EQ(
      Journal(from, from + 7),
      (Journal{"Loading installations", "Loading Paths", "dump Paths TFakeList", "dump installations TFakeList",
               "Found 2 Delphis", "dump Delphi Sydney TFakeInstallation", "dump Delphi Athens TFakeInstallation"}));
  EXPECT_TRUE(Rig::contains(r.j, "later loadSystem"));
}

// One version cannot be read: it is listed with its problem and cannot be
// picked; the others load, the last one that reads is shown, and the later
// steps run.
TEST(ShellVersionList, AVersionThatCannotBeReadCostsOnlyItself) {
  // A version can be unreadable in two ways: Load throws, or Check names a problem. Apart from the
  // reason, the outcome must be the same.
  for (bool failLoad : {false, true}) {
    Rig r;
    // With all three installed, positions and item indexes agree. Delphi Athens would be shown as
    // the last one; because it fails, the choice falls back to Delphi Alexandria at position 1.
    r.factory.versions = {{"Delphi Sydney", true}, {"Delphi Alexandria", true}, {"Delphi Athens", true}};
    r.make();
    r.logic->FormCreate();
    const std::string what =
        "the value \"ProductVersion\" holds REG_DWORD 0x0000001d (29) where text (REG_SZ) is expected";
    if (failLoad)
      r.factory.list->items[2]->failLoad = true;
    else
      r.factory.list->items[2]->problem = what;
    r.view.ShowWindow();
    r.logic->ShowTimerTimer();
    r.logic->HideTimerTimer();
    const std::string why = failLoad ? "variables unreadable" : what;
    EXPECT_EQ(r.view.versions,
              (std::vector<std::string>{"Delphi Sydney", "Delphi Alexandria", "Delphi Athens cannot be read: " + why}));
    // The unreadable version keeps its place in the list, so the positions of the others do not
    // shift.
    EXPECT_EQ(r.view.usableVersions, (std::vector<bool>{true, true, false}));
    EXPECT_EQ(r.view.selected, 1);
    EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[1].get());
    // The notice names the full registry key that Check supplies, also when Load was what failed;
    // the list entry has just the product name.
    EXPECT_EQ(r.view.notice, "HKEY_CURRENT_USER\\SOFTWARE\\Embarcadero\\BDS\\Delphi Athens cannot be read: " + why +
                                 ". This version is not loaded.");
    EXPECT_TRUE(r.log.has("error Version: " + r.view.notice));
    EXPECT_TRUE(r.view.errors.empty());
    EXPECT_TRUE(r.view.stopped.empty());
    EXPECT_TRUE(Rig::contains(r.j, "later loadSystem"));
    EXPECT_TRUE(Rig::contains(r.j, "later loadWB"));
    // The item cannot be picked; a pick of it from code does nothing either.
    r.logic->cbDelphisChange(2);
    EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[1].get());
    r.logic->cbDelphisChange(0);
    EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[0].get());
  }
}

// Nothing listed: the notice says why, and no design text stays.
TEST(ShellVersionList, NothingListedSaysWhy) {
  // Three different causes of an empty list: no registry file, a registry without versions, and
  // versions of which none is installed. The texts differ so that the user knows where to look.
  struct Case {
    RegistrySource source;
    std::vector<std::pair<std::string, bool>> versions;
    std::string notice;
  } cases[] = {
      {{"/p/user.reg", "the environment variable MIRELS_REGISTRY", false},
       {},
       "No registry was found at /p/user.reg. It is chosen by the environment variable MIRELS_REGISTRY."},
      {{"/p/user.reg", "", true},
       {},
       "No IDE version is registered in /p/user.reg (no version below "
       "HKEY_CURRENT_USER\\SOFTWARE\\Embarcadero\\BDS)."},
      {{"/p/user.reg", "", true},
       {{"Delphi XE", false}, {"Delphi Rio", false}},
       "None of the 2 versions registered in /p/user.reg is installed: the program that \"App\" names is missing "
       "for Delphi XE and Delphi Rio."},
  };
  for (const auto& c : cases) {
    Rig r;
    // Before creation, because the factory reads the versions when it makes the list.
    r.factory.versions = c.versions;
    r.make();
    r.logic->FormCreate();
    // After creation, because the list whose source is changed does not exist earlier.
    r.factory.list->source = c.source;
    r.view.ShowWindow();
    r.logic->ShowTimerTimer();
    r.logic->HideTimerTimer();
    EXPECT_EQ(r.view.notice, c.notice);
    EXPECT_TRUE(r.view.versions.empty());
    // The running state that the watcher knows, without "R": no version is shown.
    EXPECT_EQ(r.view.running.label, "Delphi is not running");
    // The fake's count is 0, which is a result: no IDE runs. That differs from the -1 of a watcher
    // that has not counted yet.
    EXPECT_TRUE(r.view.running.known);
    EXPECT_FALSE(r.view.running.refreshVisible);
    // No version was shown, so the loader that sets the time did not run.
    EXPECT_TRUE(r.view.updated.empty());
  }
}

// Before the watcher's first count the strip shows nothing.
TEST(ShellRunningState, UnknownUntilTheWatcherHasCounted) {
  Rig r;
  r.make();
  r.logic->FormCreate();
  // Set directly and not through Change, which would run the handler and mark the fake as running.
  r.factory.watcher->count = -1;
  r.view.ShowWindow();
  r.logic->ShowTimerTimer();
  r.logic->HideTimerTimer();
  EXPECT_FALSE(r.view.running.known);
  EXPECT_TRUE(r.view.running.label.empty());
  // Without a count it is unknown whether starting or stopping makes sense, so none of the three
  // buttons is offered.
  EXPECT_FALSE(r.view.running.startVisible || r.view.running.killVisible || r.view.running.restartVisible);
  // The first real count reaches the display through the handler, without another load.
  r.factory.watcher->Change(1);
  EXPECT_TRUE(r.view.running.known);
  EXPECT_EQ(r.view.running.label, "Delphi is running");
  EXPECT_TRUE(r.view.running.refreshVisible);
}

TEST(ShellVersionList, NoVersionInstalled) {
  Rig r;
  r.factory.versions = {{"Delphi XE", false}};
  r.start();
  EXPECT_TRUE(r.log.has("Found 0 Delphis"));
  EXPECT_TRUE(r.view.versions.empty());
  // The fake's starting value: SelectVersion was not called for an empty list.
  EXPECT_EQ(r.view.selected, -1);
  EXPECT_EQ(r.logic->Delphi(), nullptr);
  EXPECT_FALSE(Rig::contains(r.j, "view.Inspector"));
  // The System page does not depend on a version, so it is still loaded.
  EXPECT_TRUE(Rig::contains(r.j, "later loadSystem"));
}

TEST(ShellVersionList, ChoosingAVersionLoadsIt) {
  Rig r;
  r.start();
  // Cleared so that the first entry below belongs to the choice and not to start-up.
  r.j.clear();
  // Position 0 of the shown list is Delphi Sydney, item 0.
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
  // Data first, display after: the version and the path lists are read before the window gets
  // anything. "view.Updated" is last, so a loader that breaks off shows no new time.
  EXPECT_EQ(r.j,
            (Journal{"Load Delphi Athens", "dpm.GetFromReg", "view.Inspector", "view.XLib", "view.Variables",
                     "view.SystemVariables", "view.Paths", "view.SpecialFolders", "view.Running", "view.Updated"}));
  // The rows follow the order in which the fake's properties are registered. The flag appears as
  // "True" and the number 23 as text.
  EXPECT_EQ(r.view.inspector, (std::vector<NameValue>{{"Installed", "True"},
                                                      {"ProductVersion", "23"},
                                                      {"ProductName", "Delphi Athens"},
                                                      {"RootPath", "C:\\Studio\\Delphi Athens\\"}}));
  // Split at the equals sign: "BDS=C:\Studio\" becomes the name "BDS" and the value "C:\Studio\".
  EXPECT_EQ(r.view.special, (std::vector<NameValue>{{"BDS", "C:\\Studio\\"}, {"BDSBIN", "C:\\Studio\\bin\\"}}));
  // The heading is the list's name with its number of entries; an empty list is still shown, with
  // 0.
  EXPECT_EQ(r.view.paths, (std::vector<PathGroup>{{"Win32 (2)", {"C:\\a", "C:\\b"}}, {"WEBCORE (0)", {}}}));
  // Checks only the beginning, since the rest changes with the time of the run.
  EXPECT_EQ(r.view.updated.rfind("Updated: ", 0), 0u);
  EXPECT_EQ(r.view.running.label, "Delphi is not running");
}

TEST(ShellLoader, XLibStatus) {
  struct Case {
    std::vector<NameValue> sys;
    XLibState before, after;
  };
  const XLibState fresh;
  // Values from an earlier load, to show that a variable missing now leaves the old value in its
  // field.
  const XLibState shown{"D:\\old", "L:\\old", "All good"};
  // The first case finds both names whatever their case and reports "All good". The next two each
  // lack one variable: the field keeps its old value and the status changes. In the last both are
  // found and both fields change, but the earlier status is kept.
  const Case cases[] = {
      {{{"dlib", "D:\\x"}, {"Lib", "L:\\y"}}, fresh, {"D:\\x", "L:\\y", "All good"}},
      {{{"LIB", "L:\\y"}}, shown, {"D:\\old", "L:\\old", kEnvNotSetUp}},
      {{{"DLIB", "D:\\x"}}, shown, {"D:\\x", "L:\\old", kEnvNotSetUp}},
      // Once set, the status stays.
      {{{"DLIB", "D:\\x"}, {"LIB", "L:\\y"}}, {"a", "b", kEnvNotSetUp}, {"D:\\x", "L:\\y", kEnvNotSetUp}},
  };
  for (const auto& c : cases) {
    // UpdateXLib changes the state in place, so it works on a copy of the constant case.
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
  // One copy gets a wording of its own; the number appears from two on. Eleven checks that a count
  // of two digits is written out in full.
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
  // Change runs the handler on this thread, so the label can be read straight away.
  r.factory.watcher->Change(2);
  EXPECT_EQ(r.view.running.label, "Delphi is running 2 times!");
  r.factory.watcher->Change(0);
  EXPECT_EQ(r.view.running.label, "Delphi is not running");
  EXPECT_TRUE(r.view.running.startVisible);
  r.j.clear();
  // The fake's commands leave the count alone, so a display entry after these clicks could only
  // come from the logic itself.
  r.logic->dwKillClick();
  r.logic->dwREstartClick();
  r.logic->dwrunClick();
  // The buttons change nothing on the display themselves.
  EXPECT_EQ(r.j, (Journal{"dw.KillDelphi", "dw.RestartDelphi", "dw.RunDelphi"}));
}

TEST(ShellTools, ButtonsCallThePathStoreAndSayWhatTheyDid) {
  Rig r;
  r.start();
  r.j.clear();
  r.logic->Button5Click();
  r.logic->Button6Click();
  r.logic->Button8Click();
  r.logic->Button9Click();
  // The write-back runs off the user-interface thread.
  EXPECT_FALSE(Rig::contains(r.j, "dpm.SaveAllToReg"));
  // Said before the work starts. The 2 is the number of lists in the store, not yet a result.
  EXPECT_EQ(r.view.tools, (ToolsLine{"Writing 2 lists to the registry...", ToolsLine::Busy}));
  // Runs the held write and then its end, which puts the result in place of the busy line.
  r.view.Finish();
  Journal store;
  // Keeps the store's calls and the lines about them, so the order of the two can be compared
  // without the other display entries.
  for (auto& e : r.j)
    if (e.rfind("dpm.", 0) == 0 || e.rfind("view.Tools", 0) == 0) store.push_back(e);
  // Button6 and Button8 make the same call and differ in the folder: the first passes none, the
  // second the download folder. Each result line follows its own call.
  EXPECT_EQ(store, (Journal{"dpm.SaveAll false ''", "view.Tools Backup Paths saved 2 lists to /opt/mirels/DelphiPaths.",
                            "dpm.LoadFromFolder ''",
                            "view.Tools Loaded 1 list from /opt/mirels/DelphiPaths (Win32); they reach the registry "
                            "with Button9.",
                            "dpm.LoadFromFolder '" + Beside("dl", "DelphiPaths") + "'",
                            "view.Tools Loaded 1 list from /opt/mirels/DelphiPaths (Win32); they reach the registry "
                            "with Button9.",
                            "view.Tools Writing 2 lists to the registry...", "dpm.SaveAllToReg",
                            "view.Tools Wrote 2 lists to the registry below HKEY_CURRENT_USER\\Software\\Lib and "
                            "HKEY_CURRENT_USER\\Software\\WC."}));
  // "dl" needs the file-service client, which this build does not make.
  r.logic->Button7Click();
  EXPECT_TRUE(r.log.has("warn Not created: fs"));
  // The missing client gives a warning on the line and in the log, not an error: errors stays
  // empty.
  EXPECT_EQ(r.view.tools.kind, ToolsLine::Warning);
  EXPECT_TRUE(r.view.errors.empty());
}

// While the download or the registry write runs, what would start it again
// or use what it uses waits; the rest of the window goes on.
TEST(ShellTools, WorkUnderWayHoldsBackWhatWouldClash) {
  Rig r;
  int downloads = 0;
  r.later.CHeckOnline = [&] {
    ++downloads;
    // Two lists found on the server, one downloaded and one not, so the final line has to be a
    // warning that names Win64.txt.
    return DownloadReport{"127.0.0.1:1", "d:\\dev\\delphi\\Paths", "/opt/mirels/dl/DelphiPaths", 2, {"Win32.txt"},
                          {"Win64.txt"}};
  };
  r.start();

  r.logic->Button7Click();
  EXPECT_TRUE(r.logic->Downloading());
  // The first argument stands for a download under way, the second for a registry write.
  EXPECT_EQ(r.view.actions, ActionsFor(true, false));
  EXPECT_FALSE(r.view.actions.download || r.view.actions.load || r.view.actions.pathMap);
  EXPECT_TRUE(r.view.actions.busy && r.view.actions.writeRegistry && r.view.actions.versions);
  EXPECT_EQ(r.view.tools.kind, ToolsLine::Busy);
  r.logic->Button7Click();  // a second "dl" does not start
  r.j.clear();
  r.logic->Button8Click();  // nor "Load" of the files being written
  EXPECT_TRUE(r.j.empty());
  r.logic->cbDelphisChange(0);  // the rest answers
  EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[0].get());
  // One piece of work is held although Button7 was clicked twice.
  EXPECT_EQ(r.view.background.size(), 1u);
  r.view.Finish();
  EXPECT_EQ(downloads, 1);
  EXPECT_FALSE(r.logic->Downloading());
  // An ActionState as first made is the idle one, so the comparison shows that everything held
  // back is free again.
  EXPECT_EQ(r.view.actions, ActionState{});
  EXPECT_EQ(r.view.tools,
            (ToolsLine{"Downloaded 1 of 2 path lists from d:\\dev\\delphi\\Paths on the file server 127.0.0.1:1 to "
                       "/opt/mirels/dl/DelphiPaths; not downloaded: Win64.txt.",
                       ToolsLine::Warning}));

  r.logic->Button9Click();
  EXPECT_TRUE(r.logic->WritingRegistry());
  EXPECT_EQ(r.view.actions, ActionsFor(false, true));
  r.j.clear();
  // These read, replace or write the path lists that the background write is using, so each must
  // return without a trace in the journal.
  for (auto click : {&MainWindowLogic::Button5Click, &MainWindowLogic::Button6Click, &MainWindowLogic::Button8Click,
                     &MainWindowLogic::Button9Click, &MainWindowLogic::SpeedButton1Click})
    (r.logic.get()->*click)();
  // Choosing a version would run the loader, which reads the path lists again, so it waits here
  // although a download let it through.
  r.logic->cbDelphisChange(2);
  // The front entry is read only when the check fails, and then the journal has one.
  EXPECT_TRUE(r.j.empty()) << r.j.front();
  EXPECT_EQ(r.logic->Delphi(), r.factory.list->items[0].get());
  r.view.Finish();
  EXPECT_FALSE(r.logic->WritingRegistry());
  EXPECT_EQ(r.view.tools.kind, ToolsLine::Info);

  // A failure of the work is logged, shown and said on the line.
  r.later.CHeckOnline = []() -> DownloadReport { throw std::runtime_error("Listing failed: Service Unavailable"); };
  // The replaced step takes effect with a new logic, whose FormCreate also has the factory make
  // new fakes.
  r.make();
  r.logic->FormCreate();
  r.logic->Button7Click();
  // The exception does not leave Finish: the logic catches it and reports it when the work ends.
  r.view.Finish();
  EXPECT_EQ(r.view.tools, (ToolsLine{"dl failed: Listing failed: Service Unavailable", ToolsLine::Warning}));
  EXPECT_EQ(r.view.errors.back(), "Listing failed: Service Unavailable");
  EXPECT_TRUE(r.log.has("error Button7Click: Listing failed: Service Unavailable"));
  // A failed download must not leave its button held back, or it could not be tried again.
  EXPECT_TRUE(r.view.actions.download);
}

TEST(ShellTools, Lines) {
  // The kind follows from the outcome: Info when every list was dealt with, Warning when one was
  // left out or there was nothing to do. The cases also cover the singular, as in "1 path list",
  // and the "1 of 2 lists" wording.
  struct Case {
    ToolsLine line, expected;
  } cases[] = {
      {SaveLine({"/h/DelphiPaths", 3, {"Win32", "Win64", "WEBCORE"}, {}}),
       {"Backup Paths saved 3 lists to /h/DelphiPaths.", ToolsLine::Info}},
      {SaveLine({"/h/DelphiPaths", 2, {"Win32"}, {"WEBCORE"}}),
       {"Backup Paths saved 1 of 2 lists to /h/DelphiPaths; not saved: WEBCORE.", ToolsLine::Warning}},
      {SaveLine({"/h/DelphiPaths", 0, {}, {}}),
       {"Backup Paths saved nothing: there are no path lists to save.", ToolsLine::Warning}},
      {LoadLine({"/h/dl", {}, {"notes.txt"}}),
       {"No list was loaded from /h/dl: it holds no text file named after a list; 1 file named after no list: "
        "notes.txt.",
        ToolsLine::Warning}},
      {LoadLine({"/h/dl", {"Win32", "Win64"}, {}}),
       {"Loaded 2 lists from /h/dl (Win32 and Win64); they reach the registry with Button9.", ToolsLine::Info}},
      {RegistryWriteLine({2, {"Win32"}, {"SavetoREg failed: Registry key not found: K\\Win64"}, {"K"}}),
       {"Wrote 1 of 2 lists to the registry below HKEY_CURRENT_USER\\K; SavetoREg failed: Registry key not found: "
        "K\\Win64",
        ToolsLine::Warning}},
      {DownloadLine({"h:1", "d:\\P", "/h/dl", 0, {}, {}}),
       {"dl found no path list in d:\\P on the file server h:1.", ToolsLine::Warning}},
      {DownloadLine({"h:1", "d:\\P", "/h/dl", 1, {"a.txt"}, {}}),
       {"Downloaded 1 path list from d:\\P on the file server h:1 to /h/dl.", ToolsLine::Info}},
      {NotMadeLine("dl", "file-service client"),
       {"dl cannot run: the file-service client was not made, start-up stopped before it.", ToolsLine::Warning}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line, c.expected) << c.expected.text;
}

TEST(ShellText, RegistryValues) {
  using B = std::vector<std::uint8_t>;
  // A type number, the raw bytes as the registry stores them and the text expected. Types 4 and 11
  // are read lowest byte first, so 1d 00 00 00 is 29; type 5 is read highest byte first, so 00 00
  // 01 00 is 256. Binary data stops after sixteen bytes and then gives the full length. An unknown
  // type is shown by its number.
  struct Case {
    std::uint32_t type;
    B data;
    std::string text;
  } cases[] = {
      {4, {0x1d, 0, 0, 0}, "REG_DWORD 0x0000001d (29)"},
      {5, {0, 0, 1, 0}, "REG_DWORD_BIG_ENDIAN 0x00000100 (256)"},
      {11, {0x89, 0x67, 0x45, 0x23, 1, 0, 0, 0}, "REG_QWORD 0x0000000123456789 (4886718345)"},
      {3, {0x00, 0xff, 0x10}, "REG_BINARY 00 ff 10"},
      {3, B(20, 0xab), "REG_BINARY ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ab ... (20 bytes)"},
      {7, {'A', 0, 'r', 0, 0, 0, 'E', 0, 0, 0, 0, 0}, "REG_MULTI_SZ \"Ar\", \"E\""},
      {0, {}, "REG_NONE (empty)"},
      {42, {1}, "type 42 01"},
  };
  for (const auto& c : cases) EXPECT_EQ(RegistryValueText(c.type, c.data), c.text);
  // The same bytes as in the first case, wrapped in the sentence that the version list shows as a
  // reason.
  EXPECT_EQ(NotTextValueProblem("ProductVersion", 4, {0x1d, 0, 0, 0}),
            "the value \"ProductVersion\" holds REG_DWORD 0x0000001d (29) where text (REG_SZ) is expected");
}

TEST(ShellText, WelcomeFailurePageSaysFromWhereAndWhyEscaped) {
  const std::string html = WelcomeFailureHtml("https://localhost/?a=1&b=<2>", "net::ERR_CONNECTION_REFUSED \"x\"");
  EXPECT_NE(html.find("The welcome page could not be loaded"), std::string::npos);
  // The ampersand has to be escaped before the other characters; the other way round, "&lt;" would
  // turn into "&amp;lt;".
  EXPECT_NE(html.find("https://localhost/?a=1&amp;b=&lt;2&gt;"), std::string::npos);
  EXPECT_NE(html.find("net::ERR_CONNECTION_REFUSED &quot;x&quot;"), std::string::npos);
  // The raw text may not appear anywhere in the page, not even beside a properly escaped copy.
  EXPECT_EQ(html.find("<2>"), std::string::npos);
}

TEST(ShellTray, MenuCaptionsAndHandlers) {
  auto items = TrayMenuItems();
  std::vector<std::string> captions;
  for (auto& i : items) captions.push_back(i.caption);
  EXPECT_EQ(captions, (std::vector<std::string>{"Mirels Menu", "No Menu Items configured", "Quit", "", "Show"}));
  // A separator can carry a caption: the first one has "Mirels Menu", the fourth has none.
  EXPECT_EQ(items[0].kind, TrayItemKind::Separator);
  EXPECT_EQ(items[3].kind, TrayItemKind::Separator);
  EXPECT_EQ(items[1].name, "");  // no action

  Rig r;
  r.start();
  // The caption is worked out when the menu opens, from whether the window is visible. Start-up
  // ends with the window hidden, so it offers "Show".
  r.logic->pmPopup();
  EXPECT_EQ(r.view.showHideCaption, "Show");
  r.j.clear();
  r.logic->miShowHideClick();
  // "view.Centre" comes from the show handler inside ShowWindow, so the task bar button returns
  // after the window is in place.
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
  // The close is refused and the window goes to the tray.
  EXPECT_EQ(r.j, (Journal{"view.HideOnTaskBar", "view.Hide"}));
  EXPECT_FALSE(r.log.has("Quitting"));
  // The timers still fire for the hidden window, and the start-up they finish is what allows the
  // next close to quit.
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
  // Has to be set before the window is asked to close: FormCloseQuery refuses as long as it is
  // false, and closed would stay false.
  EXPECT_TRUE(r.logic->Quit());
  EXPECT_TRUE(r.view.closed);
}

TEST(ShellXLibMode, MouseOverTheModeButtons) {
  Rig r;
  r.make();
  // Works straight after make, without the creation steps. Leaving a button brings back page 0
  // with the local button down, the same state that creation sets.
  r.logic->btnxLocalMouseEnter(1);
  r.logic->btnxLocalMouseLeave();
  r.logic->btnxLocalMouseEnter(2);
  EXPECT_EQ(r.j, (Journal{"view.XLibMode 1 up", "view.XLibMode 0 down", "view.XLibMode 2 up"}));
}

TEST(ShellWindow, TaskBarStyleAndCentring) {
  // Bits that have nothing to do with the task bar and must come through unchanged.
  const std::uint32_t other = 0x00000300;
  const std::uint32_t once = TaskBarHiddenStyle(other | WS_EX_APPWINDOW);
  EXPECT_EQ(once, other | WS_EX_TOOLWINDOW);
  // Applying it a second time changes nothing, so the logic may hide the button repeatedly.
  EXPECT_EQ(TaskBarHiddenStyle(once), once);
  // Arguments are the monitor's start, its size and the window's size: 0 + (1920 - 992) / 2 = 464.
  EXPECT_EQ(CentredOrigin(0, 1920, 992), 464);
  EXPECT_EQ(CentredOrigin(1920, 1280, 993), 2063);  // 2063.5 truncated
  EXPECT_EQ(CentredOrigin(0, 800, 801), 0);         // -0.5 truncated toward zero
  // A monitor to the left of the main one has a negative start: -1280 + (1280 - 640) / 2 = -960.
  EXPECT_EQ(CentredOrigin(-1280, 1280, 640), -960);
}
