/*
 * Answers the model's questions about registry, folders, processes and shell by forwarding them to
 * the platform layer. Registry keys come back as RegKey objects that own their platform key. Paths
 * go through MapToLocal before the file system or the shell sees them, and an empty result counts
 * as nothing there. The folder and file queries work with error codes, so a failed lookup gives
 * false or a shorter list.
 */
#include "ide/hostaccess.h"

#include <filesystem>
#include <system_error>

#include "platform/environment.h"
#include "platform/folders.h"
#include "platform/pathmap.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell.h"

namespace mirels::idehost {

namespace fs = std::filesystem;
using platform::RegistryAccess;

namespace {

class PlatformKey final : public RegKey {
 public:
  explicit PlatformKey(platform::RegistryKey key) : key_(std::move(key)) {}
  std::string Path() const override { return key_.path(); }
  std::vector<std::string> SubKeyNames() const override { return key_.subkeyNames(); }
  std::vector<std::string> ValueNames() const override { return key_.valueNames(); }
  bool ValueExists(std::string_view name) const override { return key_.valueExists(name); }
  std::string ReadString(std::string_view name) const override { return key_.readString(name); }
  void WriteString(std::string_view name, std::string_view value) override {
    // The stored type is asked before the write, which sets it; anything other than RegExpandSz is
    // written as a plain string.
    if (key_.valueType(name) == platform::RegExpandSz)
      key_.writeExpandString(name, value);
    else
      key_.writeString(name, value);
  }
  void WriteInteger(std::string_view name, int value) override {
    // A negative number keeps its 32-bit pattern: -1 is stored as 4294967295.
    key_.writeInteger(name, static_cast<std::uint32_t>(value));
  }
  void DeleteValue(std::string_view name) override {
    key_.deleteValue(name);
    // Success is judged by what is left afterwards, so a delete that quietly left the value in
    // place still raises an error.
    if (key_.valueExists(name))
      throw platform::ERegistryException("The value \"" + std::string(name) + "\" of " + key_.path() +
                                         " could not be deleted");
  }

 private:
  // Mutable, so that the const readers may call non-const members of the platform key.
  mutable platform::RegistryKey key_;
};

std::unique_ptr<RegKey> open(std::string_view path, RegistryAccess access, bool create, platform::Registry* registry) {
  platform::Registry& hive = registry ? *registry : platform::CurrentUserRegistry();
  platform::RegistryKey key = hive.openKey(path, access, create);
  // Both openers rely on this test: a PlatformKey is made only around a key that opened.
  if (!key.isOpen()) return nullptr;
  return std::make_unique<PlatformKey>(std::move(key));
}

fs::path local(std::string_view path) { return platform::MapToLocal(path); }

}  // namespace

std::unique_ptr<RegKey> OpenKeyReadOnly(std::string_view path, platform::Registry* registry) {
  return open(path, RegistryAccess::Read, false, registry);
}

std::unique_ptr<RegKey> OpenKey(std::string_view path, bool create, platform::Registry* registry) {
  return open(path, RegistryAccess::ReadWrite, create, registry);
}

std::string SpecialFolder(int csidl) {
  switch (csidl) {
    case 5:
      return platform::CurrentSpecialFolders().documents();
    case 46:
      return platform::CurrentSpecialFolders().commonDocuments();
    default:
      return {};
  }
}

std::vector<std::string> EnvironmentBlock() { return platform::CurrentEnvironment().block(); }

bool FolderExists(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::path p = local(path);
  return !p.empty() && fs::is_directory(p, ec);
}

bool FileExists(std::string_view path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::path p = local(path);
  return !p.empty() && fs::is_regular_file(p, ec);
}

std::vector<std::pair<std::string, bool>> ListFolder(std::string_view path) {
  std::vector<std::pair<std::string, bool>> out;
  std::error_code ec;
  fs::path p = local(path);
  if (p.empty()) return out;
  // A folder that cannot be opened sets ec and the loop never starts; an error while stepping ends
  // it with the entries read so far.
  fs::directory_iterator it(p, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    // Its own error code, so that one entry whose type cannot be read is listed as no folder
    // instead of ending the loop.
    std::error_code ec2;
    out.emplace_back(it->path().filename().string(), it->is_directory(ec2));
  }
  return out;
}

int ProcessCount(std::string_view name) {
  int n = 0;
  for (platform::ProcessInfo& p : platform::CurrentProcessTable().list()) {
    if (p.exeName.size() > 260) p.exeName.resize(260);  // what the process snapshot reports at most
    if (platform::ProcessMatches(p, name)) ++n;
  }
  return n;
}

bool OpenFolderInShell(std::string_view path) {
  fs::path p = local(path);
  // An empty mapped path never reaches the shell.
  return !p.empty() && platform::CurrentShell().openFolder(p);
}

void BroadcastEnvironmentChange() { platform::BroadcastEnvironmentChange(); }

}  // namespace mirels::idehost
