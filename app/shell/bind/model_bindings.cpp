// The window's interfaces bound to the installation list, the path store,
// the IDE watcher and the platform's folders and shell.
#include <filesystem>
#include <map>
#include <system_error>

#include "app/shell/ui/bindings.h"
#include "core/stringlist.h"
#include "ide/installations.h"
#include "ide/pathman.h"
#include "ide/watcher.h"
#include "platform/folders.h"
#include "platform/pathmap.h"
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

class Installation : public IInstallation {
 public:
  explicit Installation(TDelphiInstallation* d) : d_(d) {}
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

class InstallationList : public IInstallationList {
 public:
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

class PathStore : public IPathStore {
 public:
  explicit PathStore(std::function<void(const std::string&)> showMessage) {
    if (showMessage) store_.SetShowMessage(std::move(showMessage));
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
  std::string SaveAll(bool asList, const std::string& folder) override { return store_.SaveAll(asList, folder); }
  bool LoadFromFolder(const std::string& folder) override { return store_.LoadFromFolder(folder); }
  bool SaveAllToReg() override { return store_.SaveAllToReg(); }
  const TObject* Object() const override { return &store_; }

 private:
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
