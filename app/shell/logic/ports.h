// What the window's logic needs of the model below it, as small interfaces.
// The bindings in app/shell/ui connect them to the installation list, the
// path store and the IDE watcher; the display-free tests give fakes.
#pragma once

#include <cstdint>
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

// Why a version of the installation list cannot be read: which key, and
// what is wrong there (which value holds what, and what was expected).
struct VersionProblem {
  std::string key;   // below HKEY_CURRENT_USER: "SOFTWARE\Embarcadero\BDS\22.0"
  std::string what;  // empty: the version reads
  bool empty() const { return what.empty(); }
};

// One IDE version of the installation list.
class IInstallation {
 public:
  virtual ~IInstallation() = default;
  // Reads the version's identity (its published properties) once; what keeps
  // it from being read, or an empty problem.
  virtual VersionProblem Check() const = 0;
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

// Where the installation list reads the registry from.
struct RegistrySource {
  std::string location;  // the registry file (Linux), or the current user's hive (Windows)
  std::string chosenBy;  // the setting that chooses it; empty when nothing does
  bool found = true;     // false: there is no such file
};

class IInstallationList {
 public:
  virtual ~IInstallationList() = default;
  virtual RegistrySource Source() const = 0;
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

// What a Tools action did to the lists of the path store.
struct SaveReport {  // lists written as text files
  std::string folder;
  int total = 0;                    // lists in the store
  std::vector<std::string> saved;   // names of the lists written
  std::vector<std::string> failed;  // names of the lists not written
};
struct LoadReport {  // text files loaded into the lists of the same name
  std::string folder;
  std::vector<std::string> loaded;     // names of the lists that took a file
  std::vector<std::string> unmatched;  // files named after no list
};
struct RegistryWriteReport {  // lists written to their registry values
  int total = 0;
  std::vector<std::string> written;   // names of the lists written
  std::vector<std::string> failures;  // one message per list not written
  std::vector<std::string> keys;      // the keys written below, in order, once each
};

class IPathStore {
 public:
  virtual ~IPathStore() = default;
  virtual void GetFromReg() = 0;
  virtual std::vector<PathListView> Paths() const = 0;
  virtual SaveReport SaveAll(bool asList, const std::string& folder) = 0;
  virtual LoadReport LoadFromFolder(const std::string& folder) = 0;
  // May run off the user-interface thread while nothing else uses the store;
  // the store's messages then reach the user on that thread.
  virtual RegistryWriteReport SaveAllToReg() = 0;
  virtual const TObject* Object() const = 0;
};

// What the path-list download ("dl") did.
struct DownloadReport {
  std::string server;                   // the file server, as the settings name it
  std::string serverFolder;             // the server's folder of path lists
  std::string folder;                   // the local folder they went to
  int listed = 0;                       // files the server listed
  std::vector<std::string> downloaded;  // names of the files written
  std::vector<std::string> failed;      // names of the files not written
};

// The IDE watcher. The change handler runs on the user-interface thread.
class IWatcher {
 public:
  virtual ~IWatcher() = default;
  virtual bool Running() const = 0;
  virtual int RunCount() const = 0;  // below 0 until the watcher has counted once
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
