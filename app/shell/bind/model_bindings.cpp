// The window's interfaces bound to the installation list, the path store,
// the IDE watcher and the platform's folders and shell.
#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "app/shell/logic/texts.h"
#include "app/shell/ui/bindings.h"
#include "core/stringlist.h"
#include "core/utf8path.h"
#include "foundation/fileutil/pathutils.h"
#include "ide/installations.h"
#include "ide/pathman.h"
#include "ide/watcher.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/pathmap.h"
#include "platform/registry.h"
#include "platform/settings.h"
#include "platform/shell.h"

namespace mirels::shell {

namespace {

std::vector<NameValue> Rows(const TEnvironmentVariables* vars) {
  std::vector<NameValue> rows;
  if (!vars) return rows;
  rows.reserve(static_cast<std::size_t>(vars->Count()));
  for (int i = 0; i < vars->Count(); ++i) {
    const TEnviromentVariable* v = vars->GetVariable(i);
    rows.push_back({v->Name(), v->Value()});
  }
  return rows;
}

// What a value that is not text holds, from the hive itself; the registry
// layer's message when it cannot be read again.
std::string NotTextValue(const std::string& key, const platform::ERegistryInvalidDataType& e) {
  try {
    platform::RegistryKey k = platform::CurrentUserRegistry().openKeyReadOnly(key);
    if (auto v = k.readValue(e.valueName())) return NotTextValueProblem(e.valueName(), v->type, v->data);
  } catch (const std::exception&) {
  }
  return e.what();
}

class Installation : public IInstallation {
 public:
  explicit Installation(TDelphiInstallation* d) : d_(d) {}
  VersionProblem Check() const override {
    VersionProblem p{d_->RegistryKey(), {}};
    try {
      // What the version list, the inspector and the log read of it.
      (void)d_->Installed();
      (void)d_->ProductVersion();
      (void)d_->ProductName();
      (void)d_->RootPath();
    } catch (const platform::ERegistryInvalidDataType& e) {
      p.what = NotTextValue(d_->RegistryKey(), e);
    } catch (const std::exception& e) {
      p.what = e.what();
    }
    return p;
  }
  bool Installed() const override { return d_->Installed(); }
  std::string ProductName() const override { return d_->ProductName(); }
  void Load() override { d_->Load(); }
  std::vector<NameValue> EnvironmentVariables() const override { return Rows(d_->EnvironmentVariables()); }
  std::vector<NameValue> SystemEnvironmentVariables() const override { return Rows(d_->SystemEnvironmentVariables()); }
  std::vector<std::string> SpecialPaths() const override { return d_->SpecialPathLines(""); }
  const TObject* Object() const override { return d_; }

 private:
  TDelphiInstallation* d_;
};

// Where the hive comes from, and what chose it.
RegistrySource CurrentRegistrySource() {
  RegistrySource source;
#ifdef _WIN32
  source.location = "the current user's registry";
#else
  const platform::Settings settings = platform::CurrentSettings();
  platform::Environment& env = platform::CurrentEnvironment();
  const std::filesystem::path file = platform::RegistryFilePath(settings, env);
  source.location = Utf8FromPath(file);
  std::error_code ec;
  source.found = std::filesystem::exists(file, ec);
  const std::string ini = Utf8FromPath(platform::Settings::DefaultFile());
  const std::string neither = ", as neither the setting Registry in " + ini +
                              " nor the environment variable MIRELS_REGISTRY names a registry file";
  if (!env.value("MIRELS_REGISTRY").empty())
    source.chosenBy = "the environment variable MIRELS_REGISTRY";
  else if (!settings.registry.empty())
    source.chosenBy = "the setting Registry in " + ini + " (the environment variable MIRELS_REGISTRY overrides it)";
  else if (!env.value("WINEPREFIX").empty())
    source.chosenBy = "the Wine prefix that the environment variable WINEPREFIX names" + neither;
  else
    source.chosenBy = "the default Wine prefix ~/.wine" + neither;
#endif
  return source;
}

class InstallationList : public IInstallationList {
 public:
  RegistrySource Source() const override { return CurrentRegistrySource(); }
  void Load() override { list_.Load(); }
  int Count() const override { return list_.Count(); }
  int InstalledCount() const override { return list_.InstalledCount(); }
  IInstallation* Installation(int index) override {
    TDelphiInstallation* d = list_.GetInstallation(index);
    auto& a = adapters_[d];
    if (!a) a = std::make_unique<shell::Installation>(d);
    return a.get();
  }
  const TObject* Object() const override { return &list_; }
  TInstallationList& list() { return list_; }

 private:
  TInstallationList list_;
  std::map<TDelphiInstallation*, std::unique_ptr<shell::Installation>> adapters_;
};

// Runs `fn` on the user-interface thread: at once when called there, else
// queued to it (the registry write-back runs on another thread).
void OnInterfaceThread(std::function<void()> fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread()) {
    fn();
    return;
  }
  QMetaObject::invokeMethod(app, std::move(fn), Qt::QueuedConnection);
}

std::string JoinFolder(const std::string& folder, const std::string& name) {
  std::string d = folder;
  const char sep = static_cast<char>(std::filesystem::path::preferred_separator);
  while (!d.empty() && (d.back() == '/' || d.back() == sep)) d.pop_back();
  return d + sep + name;
}

std::string FileNameOf(const std::string& path) {
  const auto cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

class PathStore : public IPathStore {
 public:
  explicit PathStore(std::function<void(const std::string&)> showMessage) : showMessage_(std::move(showMessage)) {
    // The store's messages ("SavetoREg failed: ...") reach the user on the
    // user-interface thread, whichever thread wrote; the write-back keeps
    // each one for its report as well.
    store_.SetShowMessage([this](const std::string& text) {
      failures_.push_back(text);
      if (auto show = showMessage_) OnInterfaceThread([show, text] { show(text); });
    });
  }
  void GetFromReg() override { store_.GetFromReg(); }
  std::vector<PathListView> Paths() const override {
    std::vector<PathListView> out;
    out.reserve(store_.Paths().size());
    for (const auto& l : store_.Paths()) {
      PathListView v{l->Fname, {}};
      if (l->FPaths) {
        const int n = l->FPaths->Count();
        v.paths.reserve(static_cast<std::size_t>(n));
        for (int i = 0; i < n; ++i) v.paths.push_back(l->FPaths->Strings(i));
      }
      out.push_back(std::move(v));
    }
    return out;
  }
  SaveReport SaveAll(bool asList, const std::string& folder) override {
    // A list's last file name is set only when its file was written: cleared
    // first, it tells which were; the others get theirs back.
    std::vector<std::string> before;
    for (auto& l : store_.FPaths) {
      before.push_back(l->FLastSaveFN);
      l->FLastSaveFN.clear();
    }
    SaveReport r;
    try {
      r.folder = store_.SaveAll(asList, folder);
    } catch (...) {
      Restore(before);
      throw;
    }
    r.total = static_cast<int>(store_.FPaths.size());
    for (std::size_t i = 0; i < store_.FPaths.size(); ++i) {
      auto& l = store_.FPaths[i];
      (l->FLastSaveFN.empty() ? r.failed : r.saved).push_back(l->Fname);
    }
    Restore(before);
    return r;
  }
  LoadReport LoadFromFolder(const std::string& folder) override {
    LoadReport r;
    r.folder = folder.empty() ? tpathman::DefaultSaveFolder() : folder;
    // The files as the store matches them: a text file takes the list of its name.
    std::set<std::string> loaded;
    for (const std::string& file : FileList(JoinFolder(r.folder, "*.txt"), false)->ToVector()) {
      if (tPathList* l = store_.FindByName(rEXT(file))) {
        if (loaded.insert(l->Fname).second) r.loaded.push_back(l->Fname);
      } else {
        r.unmatched.push_back(FileNameOf(file));
      }
    }
    store_.LoadFromFolder(folder);
    return r;
  }
  RegistryWriteReport SaveAllToReg() override {
    failures_.clear();
    RegistryWriteReport r;
    r.total = static_cast<int>(store_.FPaths.size());
    // A list's time of the last write is set only when it was written:
    // marked first, it tells which were; the others get theirs back.
    constexpr double kUnwritten = -1;
    std::vector<double> before;
    for (auto& l : store_.FPaths) {
      before.push_back(l->FLastSaved);
      l->FLastSaved = kUnwritten;
    }
    auto restore = [&] {
      for (std::size_t i = 0; i < store_.FPaths.size(); ++i)
        if (store_.FPaths[i]->FLastSaved == kUnwritten) store_.FPaths[i]->FLastSaved = before[i];
    };
    try {
      store_.SaveAllToReg();
    } catch (const std::exception& e) {
      // The batch could not be stored: nothing was written.
      for (std::size_t i = 0; i < store_.FPaths.size(); ++i) store_.FPaths[i]->FLastSaved = before[i];
      r.failures = std::move(failures_);
      r.failures.push_back(std::string("SavetoREg failed: ") + e.what());
      return r;
    }
    std::set<std::string> keys;
    for (std::size_t i = 0; i < store_.FPaths.size(); ++i) {
      auto& l = store_.FPaths[i];
      if (l->FLastSaved == kUnwritten) continue;
      r.written.push_back(l->Fname);
      // A platform list's key is one below the library key; the TMS WEB Core
      // list has a key of its own.
      std::string key = l->FRegKey;
      if (!l->FisWC) {
        const auto cut = key.find_last_of('\\');
        if (cut != std::string::npos) key.resize(cut);
      }
      if (keys.insert(key).second) r.keys.push_back(key);
    }
    restore();
    r.failures = std::move(failures_);
    return r;
  }
  const TObject* Object() const override { return &store_; }

 private:
  void Restore(const std::vector<std::string>& before) {
    for (std::size_t i = 0; i < store_.FPaths.size() && i < before.size(); ++i)
      if (store_.FPaths[i]->FLastSaveFN.empty()) store_.FPaths[i]->FLastSaveFN = before[i];
  }

  std::function<void(const std::string&)> showMessage_;
  std::vector<std::string> failures_;  // the messages of the write-back under way
  tpathman store_;
};

class Watcher : public IWatcher {
 public:
  // The change goes to the user-interface thread through the installed
  // hand-off (the shell's, bound to Qt's event loop).
  explicit Watcher(TInstallationList* list) : dw_(true) { dw_.SetDelphi(list); }
  bool Running() const override { return dw_.GetRunning(); }
  int RunCount() const override { return dw_.GetRunCount(); }
  void SetOnChange(std::function<void()> handler) override {
    dw_.SetonChange([h = std::move(handler)](TDW*) {
      if (h) h();
    });
  }
  void Start() override { dw_.Start(); }
  void KillDelphi() override { dw_.KillDelphi(); }
  void RunDelphi() override { dw_.RunDelphi(); }
  void RestartDelphi() override { dw_.RestartDelphi(); }

 private:
  TDW dw_;  // its destructor stops and joins the thread
};

class Factory : public IModelFactory {
 public:
  explicit Factory(std::function<void(const std::string&)> showMessage) : showMessage_(std::move(showMessage)) {}
  std::unique_ptr<IPathStore> CreatePathStore() override { return std::make_unique<PathStore>(showMessage_); }
  std::unique_ptr<IInstallationList> CreateInstallationList() override { return std::make_unique<InstallationList>(); }
  std::unique_ptr<IWatcher> CreateWatcher(IInstallationList* installations) override {
    auto* l = dynamic_cast<InstallationList*>(installations);
    return std::make_unique<Watcher>(l ? &l->list() : nullptr);
  }

 private:
  std::function<void(const std::string&)> showMessage_;
};

class FolderShell : public IFolderShell {
 public:
  bool FolderExists(const std::string& path) const override {
    if (path.empty()) return false;
    std::error_code ec;
    return std::filesystem::is_directory(platform::MapToLocal(path), ec);
  }
  void OpenFolder(const std::string& path) override { platform::CurrentShell().openFolder(platform::MapToLocal(path)); }
};

}  // namespace

std::unique_ptr<IModelFactory> MakeModelFactory(std::function<void(const std::string&)> showMessage) {
  return std::make_unique<Factory>(std::move(showMessage));
}

std::unique_ptr<IFolderShell> MakeFolderShell() { return std::make_unique<FolderShell>(); }

std::string ApplicationDir() { return platform::AppDir().string(); }

}  // namespace mirels::shell
