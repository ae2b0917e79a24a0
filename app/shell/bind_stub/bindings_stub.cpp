/*
 * Bindings that link the shell without its models: a request for a path store, installation list
 * or watcher throws, while folder checks go straight to the local file system. Opening a folder
 * and the three logging hooks do nothing.
 */
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/shell/ui/bindings.h"

namespace mirels::shell {

namespace {
class Unavailable : public IModelFactory {
 public:
  std::unique_ptr<IPathStore> CreatePathStore() override { throw std::runtime_error("path store not built"); }
  std::unique_ptr<IInstallationList> CreateInstallationList() override { throw std::runtime_error("not built"); }
  std::unique_ptr<IWatcher> CreateWatcher(IInstallationList*) override { throw std::runtime_error("not built"); }
};
class NoShell : public IFolderShell {
 public:
  bool FolderExists(const std::string& p) const override { return std::filesystem::is_directory(p); }
  void OpenFolder(const std::string&) override {}
};
}  // namespace

std::unique_ptr<IModelFactory> MakeModelFactory(std::function<void(const std::string&)>) { return std::make_unique<Unavailable>(); }
std::unique_ptr<IFolderShell> MakeFolderShell() { return std::make_unique<NoShell>(); }
std::string ApplicationDir() {
  // An unset or empty MIRELS_HOME falls through to the folder of the running executable, which
  // /proc/self/exe links to on Linux.
  if (const char* h = std::getenv("MIRELS_HOME"); h && *h) return h;
  return std::filesystem::canonical("/proc/self/exe").parent_path().string();
}
void InstallLogging() {}
void StartLogging() {}
void StopLogging() {}

}  // namespace mirels::shell
