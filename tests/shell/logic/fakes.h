// Fakes of the window and of the model, recording what the logic asks of
// them into one journal so that tests can check the order of the steps.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/shell/logic/main_logic.h"
#include "core/object.h"

namespace mirels::shell::testing {

using Journal = std::vector<std::string>;

// An installation's object as the inspector and the dumps see it.
class TFakeInstallation : public TObject {
  MIRELS_CLASS(TFakeInstallation)
 public:
  bool FInstalled = true;
  // Read as a number by the property and expected as the text "23" in the inspector's
  // ProductVersion row.
  int FVersion = 23;
  std::string FName;
  std::string FRoot;
  bool GetInstalled() const { return FInstalled; }
  std::int32_t GetProductVersion() const { return FVersion; }
  std::string GetProductName() const { return FName; }
  std::string GetRootPath() const { return FRoot; }
};

// An installation whose answers are public fields, which a test changes between creation and the
// step that reads them. Of its methods only Load writes to the journal, so reading variables or
// folders leaves no entry there.
class FakeInstallation : public IInstallation {
 public:
  FakeInstallation(Journal& j, std::string name, bool installed) : j_(j) {
    obj.FName = std::move(name);
    obj.FInstalled = installed;
    // Built from obj.FName because name has been moved from by now. "Delphi Athens" gives
    // "C:\Studio\Delphi Athens\", with the trailing backslash that the inspector test expects.
    obj.FRoot = "C:\\Studio\\" + obj.FName + "\\";
  }
  // The key is filled in even when nothing is wrong; an empty problem is what lets a version load.
  // The key has no root: the expected notice puts HKEY_CURRENT_USER in front of it.
  VersionProblem Check() const override { return {"SOFTWARE\\Embarcadero\\BDS\\" + obj.FName, problem}; }
  bool Installed() const override { return obj.FInstalled; }
  std::string ProductName() const override { return obj.FName; }
  void Load() override {
    // Journal and counter come before the throw, so a failed load still shows in both.
    j_.push_back("Load " + obj.FName);
    ++loads;
    if (failLoad) throw std::runtime_error("variables unreadable");
  }
  std::vector<NameValue> EnvironmentVariables() const override { return ide; }
  std::vector<NameValue> SystemEnvironmentVariables() const override { return sys; }
  std::vector<std::string> SpecialPaths() const override {
    // Fails later than failLoad does: Load has succeeded by then, so a version can be listed
    // properly and still break the loader that shows it.
    if (failSpecial) throw std::runtime_error("special folders failed");
    return special;
  }
  const TObject* Object() const override { return &obj; }

  // Holds the name, the installed flag and the root for both sides, so the interface's answers and
  // the object the inspector reads cannot differ.
  TFakeInstallation obj;
  std::vector<NameValue> ide;
  std::vector<NameValue> sys;
  // Texts of the form name=value; the loader test expects them as two-column rows, "BDS" beside
  // "C:\Studio\".
  std::vector<std::string> special{"BDS=C:\\Studio\\", "BDSBIN=C:\\Studio\\bin\\"};
  bool failSpecial = false;
  bool failLoad = false;
  std::string problem;  // what Check() answers
  int loads = 0;

 private:
  // Not owned: the journal has to outlive this object.
  Journal& j_;
};

// Stands for the path store and for the installation list alike, so the dumps of both log the
// class name TFakeList.
class TFakeList : public TObject {
  MIRELS_CLASS(TFakeList)
};

// Owns its installations. The factory fills items before it hands the list over, so they are there
// before Load, which adds nothing and just journals or fails.
class FakeInstallationList : public IInstallationList {
 public:
  explicit FakeInstallationList(Journal& j) : j_(j) {}
  RegistrySource Source() const override { return source; }
  void Load() override {
    j_.push_back("Installations.Load");
    if (failLoad) throw std::runtime_error("registry file unreadable");
  }
  int Count() const override { return static_cast<int>(items.size()); }
  // Counted afresh from the items' flags, so a flag changed by a test takes effect at once. The
  // factory's usual three versions give 2.
  int InstalledCount() const override {
    int n = 0;
    for (auto& i : items) n += i->Installed() ? 1 : 0;
    return n;
  }
  // The list keeps ownership. A bad index throws std::out_of_range from at(), a negative one too,
  // since it converts to a huge unsigned number.
  IInstallation* Installation(int index) override { return items.at(index).get(); }
  const TObject* Object() const override { return &obj; }
  std::vector<std::unique_ptr<FakeInstallation>> items;
  // In order: the registry file, what chose it, and whether it was found. The notice for a
  // registry that was not found depends on the third.
  RegistrySource source{"/prefix/user.reg", "the environment variable MIRELS_REGISTRY", true};
  bool failLoad = false;
  TFakeList obj;

 private:
  Journal& j_;
};

// Stands in for the library path lists without touching a file or the registry. Calls that would
// read or write leave a journal entry starting with "dpm.", which the tools test filters on, and
// return a report prepared in a field.
class FakePathStore : public IPathStore {
 public:
  explicit FakePathStore(Journal& j) : j_(j) {}
  void GetFromReg() override {
    j_.push_back("dpm.GetFromReg");
    // The lists keep their contents after this failure, so Paths still answers.
    if (failRead) throw std::runtime_error("Invalid data type for 'Search Path'");
  }
  std::vector<PathListView> Paths() const override { return lists; }
  SaveReport SaveAll(bool asList, const std::string& folder) override {
    // The quotes make an empty folder visible: false with no folder gives "dpm.SaveAll false ''".
    j_.push_back(std::string("dpm.SaveAll ") + (asList ? "true" : "false") + " '" + folder + "'");
    return save;
  }
  LoadReport LoadFromFolder(const std::string& folder) override {
    j_.push_back("dpm.LoadFromFolder '" + folder + "'");
    return load;
  }
  RegistryWriteReport SaveAllToReg() override {
    j_.push_back("dpm.SaveAllToReg");
    return write;
  }
  const TObject* Object() const override { return &obj; }
  // One list with entries and one without, so the headings "Win32 (2)" and "WEBCORE (0)" are both
  // covered.
  std::vector<PathListView> lists{{"Win32", {"C:\\a", "C:\\b"}}, {"WEBCORE", {}}};
  bool failRead = false;
  // The folder, the number of lists, those saved and those not saved. Two of two saved gives a
  // plain line and no warning.
  SaveReport save{"/opt/mirels/DelphiPaths", 2, {"Win32", "WEBCORE"}, {}};
  LoadReport load{"/opt/mirels/DelphiPaths", {"Win32"}, {}};
  // The number of lists, those written, the failures and the registry keys. Two keys make the
  // resulting line join them with "and".
  RegistryWriteReport write{2, {"Win32", "WEBCORE"}, {}, {"Software\\Lib", "Software\\WC"}};
  TFakeList obj;

 private:
  Journal& j_;
};

// The commands are journalled but change neither running nor count; a test moves the state through
// Change or by setting the fields.
class FakeWatcher : public IWatcher {
 public:
  explicit FakeWatcher(Journal& j) : j_(j) {}
  bool Running() const override { return running; }
  int RunCount() const override { return count; }
  // Journalled so that a test can check that the handler is in place before "dw.Start", after
  // which changes may arrive.
  void SetOnChange(std::function<void()> h) override {
    j_.push_back("dw.SetOnChange");
    handler = std::move(h);
  }
  void Start() override { j_.push_back("dw.Start"); }
  void KillDelphi() override { j_.push_back("dw.KillDelphi"); }
  void RunDelphi() override { j_.push_back("dw.RunDelphi"); }
  void RestartDelphi() override { j_.push_back("dw.RestartDelphi"); }
  // What the watcher thread does when its count changes.
  void Change(int n) {
    // Both fields are set before the handler runs, because the display it updates is made from
    // them. The handler runs on the caller's thread, so its effects can be checked as soon as
    // Change returns.
    count = n;
    running = n != 0;
    if (handler) handler();
  }
  bool running = false;
  int count = 0;
  std::function<void()> handler;

 private:
  Journal& j_;
};

// Makes the fakes and keeps a plain pointer to each, so a test can still reach them after
// ownership has passed on. The pointers are null until creation and are valid only while the new
// owner keeps the objects.
class FakeFactory : public IModelFactory {
 public:
  explicit FakeFactory(Journal& j) : j_(j) {}
  std::unique_ptr<IPathStore> CreatePathStore() override {
    j_.push_back("create dpm");
    auto p = std::make_unique<FakePathStore>(j_);
    store = p.get();
    return p;
  }
  std::unique_ptr<IInstallationList> CreateInstallationList() override {
    j_.push_back("create FInstallations");
    if (failInstallations) throw std::runtime_error("registry unreadable");
    auto l = std::make_unique<FakeInstallationList>(j_);
    // The versions are read here, once: a test changes them before FormCreate, and afterwards
    // works on list->items.
    for (auto& [name, installed] : versions)
      l->items.push_back(std::make_unique<FakeInstallation>(j_, name, installed));
    list = l.get();
    return l;
  }
  std::unique_ptr<IWatcher> CreateWatcher(IInstallationList*) override {
    j_.push_back("create dw");
    auto w = std::make_unique<FakeWatcher>(j_);
    watcher = w.get();
    return w;
  }
  // The middle one is not installed, so item index and list position differ: Delphi Athens is item
  // 2 but the entry at position 1.
  std::vector<std::pair<std::string, bool>> versions{
      {"Delphi Sydney", true}, {"Delphi XE", false}, {"Delphi Athens", true}};
  bool failInstallations = false;
  FakePathStore* store = nullptr;
  FakeInstallationList* list = nullptr;
  FakeWatcher* watcher = nullptr;

 private:
  Journal& j_;
};

class FakeShell : public IFolderShell {
 public:
  // Compares the exact text, so case and a trailing separator matter. failOn is looked at first
  // and wins over a listed folder.
  bool FolderExists(const std::string& path) const override {
    if (failOn == path) throw std::runtime_error("shell failed");
    for (auto& f : folders)
      if (f == path) return true;
    return false;
  }
  void OpenFolder(const std::string& path) override { opened.push_back(path); }
  std::vector<std::string> folders;
  std::vector<std::string> opened;
  std::string failOn;
};

// Keeps what was last shown in public fields and journals the steps whose order tests check.
// Without logic set, showing and closing do not reach the window's handlers.
class FakeView : public IMainView {
 public:
  explicit FakeView(Journal& j) : j_(j) {}
  void SetSplashLook() override { j_.push_back("view.SplashLook"); }
  void CreateTray() override { j_.push_back("view.CreateTray"); }
  void AlignSplash() override { j_.push_back("view.AlignSplash"); }
  void SetNormalLook() override { j_.push_back("view.NormalLook"); }
  bool WindowVisible() const override { return visible; }
  void ShowWindow() override {
    j_.push_back("view.Show");
    // Set before the handler, so logic that asks WindowVisible while it runs gets true.
    visible = true;
    if (logic) logic->FormShow();  // the window's show handler runs as part of it
  }
  void HideWindow() override {
    j_.push_back("view.Hide");
    visible = false;
  }
  void CloseWindow() override {
    j_.push_back("view.Close");
    // A refused close leaves closed unchanged; it turns true only when the logic agrees.
    if (logic && logic->FormCloseQuery()) closed = true;
  }
  void CentreOnMonitor() override { j_.push_back("view.Centre"); }
  void HideOnTaskBar() override { j_.push_back("view.HideOnTaskBar"); }
  void ShowOnTaskBar() override { j_.push_back("view.ShowOnTaskBar"); }
  void SetShowTimer(bool on) override { j_.push_back(std::string("view.ShowTimer ") + (on ? "on" : "off")); }
  void SetHideTimer(bool on) override { j_.push_back(std::string("view.HideTimer ") + (on ? "on" : "off")); }
  // Not journalled, and neither are AddVersion, ShowNotice and ShowActions, so tests that compare
  // a whole journal do not list them.
  void SetShowHideCaption(const std::string& c) override { showHideCaption = c; }
  // Both vectors grow together: index i in each is the same entry of the version list.
  void AddVersion(const std::string& name, bool usable) override {
    versions.push_back(name);
    usableVersions.push_back(usable);
  }
  void SelectVersion(int i) override {
    j_.push_back("view.Select " + std::to_string(i));
    selected = i;
  }
  void ShowInspector(const std::vector<NameValue>& rows) override {
    j_.push_back("view.Inspector");
    inspector = rows;
  }
  void ShowXLib(const XLibState& s) override {
    j_.push_back("view.XLib");
    xlib = s;
  }
  void ShowXLibMode(const XLibMode& m) override {
    j_.push_back("view.XLibMode " + std::to_string(m.page) + (m.localDown ? " down" : " up"));
  }
  void ShowVariables(const std::vector<NameValue>& r) override {
    j_.push_back("view.Variables");
    vars = r;
  }
  void ShowSystemVariables(const std::vector<NameValue>& r) override {
    j_.push_back("view.SystemVariables");
    sysVars = r;
  }
  void ShowSpecialFolders(const std::vector<NameValue>& r) override {
    j_.push_back("view.SpecialFolders");
    special = r;
  }
  void ShowPaths(std::vector<PathGroup> g) override {
    j_.push_back("view.Paths");
    paths = std::move(g);
  }
  void ShowRunningState(const RunningState& s) override {
    j_.push_back("view.Running");
    running = s;
  }
  void ShowUpdated(const std::string& t) override {
    j_.push_back("view.Updated");
    updated = t;
  }
  void ShowStartStopped(const std::string& t) override {
    j_.push_back("view.StartStopped");
    stopped = t;
  }
  void ShowNotice(const std::string& t) override { notice = t; }
  // Held until the test lets it run, as work on another thread would be.
  void RunInBackground(std::function<void()> work, std::function<void()> done) override {
    j_.push_back("view.Background");
    background.push_back({std::move(work), std::move(done)});
  }
  // Runs the held work and then its end, oldest first.
  void Finish() {
    // The work is taken out first, so anything queued while it runs waits for the next Finish and
    // does not change the vector being walked.
    auto held = std::move(background);
    background.clear();
    for (auto& [work, done] : held) {
      work();
      done();
    }
  }
  void ShowActions(const ActionState& a) override { actions = a; }
  void ShowToolsLine(const ToolsLine& l) override {
    j_.push_back("view.Tools " + l.text);
    tools = l;
  }
  void ShowError(const std::string& m) override {
    j_.push_back("view.Error " + m);
    errors.push_back(m);
  }

  // Not owned. It is set after construction, since the logic takes the view in its own
  // constructor.
  MainWindowLogic* logic = nullptr;
  bool visible = false;
  bool closed = false;
  std::string showHideCaption;
  std::vector<std::string> versions;
  std::vector<bool> usableVersions;
  int selected = -1;
  std::vector<NameValue> inspector, vars, sysVars, special;
  XLibState xlib;
  std::vector<PathGroup> paths;
  RunningState running;
  std::string updated;
  std::vector<std::string> errors;
  std::string stopped;
  std::string notice;
  std::vector<std::pair<std::function<void()>, std::function<void()>>> background;
  ActionState actions;
  ToolsLine tools;

 private:
  Journal& j_;
};

// Records what reaches the main logger as plain text lines.
class RecordingLogger : public ILogger, public ILoggerProvider {
 public:
  // Records from here on. A recorder made while another lives takes its place, and destroying one
  // installs null, not the earlier one.
  RecordingLogger() { InstallLoggerProvider(this); }
  ~RecordingLogger() override { InstallLoggerProvider(nullptr); }
  // Ignores the name and answers with itself, so lines meant for different loggers end up in one
  // sequence.
  ILogger& loggerFor(std::string_view) override { return *this; }
  void Send(const Variant& v, TLevel) override { add(v.toString()); }
  void Send(const Variant& v, const TObject* o, TLevel) override {
    add("dump " + v.toString() + " " + (o ? o->ClassName() : "nil"));
  }
  void Send(std::string_view n, const Variant& v, TLevel) override { add(std::string(n) + ": " + v.toString()); }
  // Notes that a list was sent, without its contents.
  void Send(std::string_view n, const TStringList*) override { add(std::string(n) + ": <list>"); }
  void SendBig(const Variant& v, const TObject*) override { add(v.toString()); }
  void error(const Variant& v, TLevel) override { add("error " + v.toString()); }
  void error(std::string_view n, const Variant& v, TLevel) override {
    add("error " + std::string(n) + ": " + v.toString());
  }
  void warn(const Variant& v, TLevel) override { add("warn " + v.toString()); }
  void error(const Variant& v, const TObject*, TLevel) override { add("error " + v.toString()); }
  void warn(const Variant& v, const TObject*, TLevel) override { add("warn " + v.toString()); }
  void warn(std::string_view n, const Variant& v, TLevel) override {
    add("warn " + std::string(n) + ": " + v.toString());
  }
  void info(const Variant& v) override { add(v.toString()); }
  void vs(const Variant& v) override { add(v.toString()); }
  void vo(const TObject*) override {}
  // Returns a copy made under the lock, so the caller can walk it while another thread logs.
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> g(m_);
    return lines_;
  }
  bool has(const std::string& line) {
    // Compares whole lines. It locks through lines(); holding m_ here as well would lock a
    // std::mutex twice on one thread.
    for (auto& l : lines())
      if (l == line) return true;
    return false;
  }

 private:
  void add(std::string s) {
    std::lock_guard<std::mutex> g(m_);
    lines_.push_back(std::move(s));
  }
  std::mutex m_;
  std::vector<std::string> lines_;
};

}  // namespace mirels::shell::testing
