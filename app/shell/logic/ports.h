// What the window's logic needs of the model below it, as small interfaces.
// The bindings in app/shell/ui connect them to the installation list, the
// path store and the IDE watcher; the display-free tests give fakes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace mirels {
class TObject;
}

namespace mirels::shell {

struct NameValue {
  std::string name;
  std::string value;
  friend bool operator==(const NameValue&, const NameValue&) = default;
};

// One IDE version of the installation list.
class IInstallation {
 public:
  virtual ~IInstallation() = default;
  virtual bool Installed() const = 0;
  virtual std::string ProductName() const = 0;
  // Reads the IDE's and the process's variables again.
  virtual void Load() = 0;
  virtual std::vector<NameValue> EnvironmentVariables() const = 0;
  virtual std::vector<NameValue> SystemEnvironmentVariables() const = 0;
  // The special folders as name=value lines, in their order.
  virtual std::vector<std::string> SpecialPaths() const = 0;
  // The object behind it: what the inspector shows and the log dumps.
  virtual const TObject* Object() const = 0;
};

class IInstallationList {
 public:
  virtual ~IInstallationList() = default;
  virtual void Load() = 0;
  virtual int Count() const = 0;
  virtual int InstalledCount() const = 0;
  virtual IInstallation* Installation(int index) = 0;
  virtual const TObject* Object() const = 0;
};

// One library path list of the path store, as the Paths tree shows it.
struct PathListView {
  std::string name;
  std::vector<std::string> paths;
};

class IPathStore {
 public:
  virtual ~IPathStore() = default;
  virtual void GetFromReg() = 0;
  virtual std::vector<PathListView> Paths() const = 0;
  virtual std::string SaveAll(bool asList, const std::string& folder) = 0;
  virtual bool LoadFromFolder(const std::string& folder) = 0;
  virtual bool SaveAllToReg() = 0;
  virtual const TObject* Object() const = 0;
};

// The IDE watcher. The change handler runs on the user-interface thread.
class IWatcher {
 public:
  virtual ~IWatcher() = default;
  virtual bool Running() const = 0;
  virtual int RunCount() const = 0;
  virtual void SetOnChange(std::function<void()> handler) = 0;
  virtual void Start() = 0;
  virtual void KillDelphi() = 0;
  virtual void RunDelphi() = 0;
  virtual void RestartDelphi() = 0;
};

// Folders named by Windows path text: whether one exists on this machine and
// opening it in the desktop's file manager.
class IFolderShell {
 public:
  virtual ~IFolderShell() = default;
  virtual bool FolderExists(const std::string& path) const = 0;
  virtual void OpenFolder(const std::string& path) = 0;
};

// Makes the objects that the window owns for the whole run.
class IModelFactory {
 public:
  virtual ~IModelFactory() = default;
  virtual std::unique_ptr<IPathStore> CreatePathStore() = 0;
  virtual std::unique_ptr<IInstallationList> CreateInstallationList() = 0;
  virtual std::unique_ptr<IWatcher> CreateWatcher(IInstallationList* installations) = 0;
};

}  // namespace mirels::shell
