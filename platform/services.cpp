// The process-wide slots of the smaller services.
#include <cstdlib>

#include "core/utf8path.h"
#include "platform/detail.h"
#include "platform/device.h"
#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/pathmap.h"
#include "platform/shell.h"

namespace mirels::platform {

namespace {

// Each pair of service type and maker gets its own slot, so a service's getter and setter must
// name the same maker, or a replacement would land in a slot that the getter does not read.
template <class T, std::unique_ptr<T> (*Make)()>
detail::ServiceSlot<T>& SlotOf() {
  // Initialised once, at the first call, even when several threads arrive together; the order in
  // which source files set up their globals does not matter.
  static detail::ServiceSlot<T> slot(Make);
  return slot;
}

}  // namespace

Shell& CurrentShell() { return SlotOf<Shell, &CreateNativeShell>().get(); }
std::shared_ptr<Shell> SetCurrentShell(std::shared_ptr<Shell> shell) {
  return SlotOf<Shell, &CreateNativeShell>().set(std::move(shell));
}

SpecialFolders& CurrentSpecialFolders() { return SlotOf<SpecialFolders, &CreateNativeSpecialFolders>().get(); }
std::shared_ptr<SpecialFolders> SetCurrentSpecialFolders(std::shared_ptr<SpecialFolders> folders) {
  return SlotOf<SpecialFolders, &CreateNativeSpecialFolders>().set(std::move(folders));
}

Environment& CurrentEnvironment() { return SlotOf<Environment, &CreateNativeEnvironment>().get(); }
std::shared_ptr<Environment> SetCurrentEnvironment(std::shared_ptr<Environment> environment) {
  return SlotOf<Environment, &CreateNativeEnvironment>().set(std::move(environment));
}

PathMapper& CurrentPathMapper() { return SlotOf<PathMapper, &CreateNativePathMapper>().get(); }
std::shared_ptr<PathMapper> SetCurrentPathMapper(std::shared_ptr<PathMapper> mapper) {
  return SlotOf<PathMapper, &CreateNativePathMapper>().set(std::move(mapper));
}
std::filesystem::path MapToLocal(std::string_view path) { return CurrentPathMapper().toLocal(path); }

Device& CurrentDevice() { return SlotOf<Device, &CreateNativeDevice>().get(); }
std::shared_ptr<Device> SetCurrentDevice(std::shared_ptr<Device> device) {
  return SlotOf<Device, &CreateNativeDevice>().set(std::move(device));
}

std::string Environment::value(std::string_view name, std::string_view fallback) {
  auto v = get(name);
  // A variable that is set but empty gives the fallback too; code that must tell empty from unset
  // has to call get.
  return (v && !v->empty()) ? *v : std::string(fallback);
}

std::filesystem::path AppDir() {
  // The real process environment, also when a test environment block is
  // installed: tests point MIRELS_HOME at their temporary folder.
  const char* home = std::getenv("MIRELS_HOME");
  // An empty MIRELS_HOME counts as unset; an empty path would make the files relative to the
  // working directory.
  if (home && *home) return PathFromUtf8(home);
  return ExecutablePath().parent_path();
}

std::filesystem::path BesideApp(std::string_view relative) {
  std::filesystem::path out = AppDir();
  std::size_t start = 0;
  while (start <= relative.size()) {
    std::size_t end = relative.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = relative.size();
    // Empty pieces are skipped, so "/a//b/" adds just "a" and "b". The leading slash must not
    // reach operator/=, where an absolute path would replace AppDir() instead of extending it.
    if (end > start) out /= PathFromUtf8(relative.substr(start, end - start));
    start = end + 1;
  }
  return out;
}

}  // namespace mirels::platform
