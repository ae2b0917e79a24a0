#include "ide/pathman_platform.h"

#include <filesystem>
#include <system_error>

#include "foundation/core/datetime.h"
#include "foundation/core/text.h"
#include "foundation/fileutil/pathutils.h"
#include "platform/folders.h"
#include "platform/registry.h"

namespace mirels::pathman_platform {

namespace fs = std::filesystem;

platform::Registry& CurrentUserRegistry() { return platform::CurrentUserRegistry(); }

std::vector<std::string> SubKeys(platform::Registry& reg, const std::string& key) {
  return reg.openKeyReadOnly(key).subkeyNames();
}

std::string OpenedPath(platform::Registry& reg, const std::string& key) {
  return reg.openKeyReadOnly(key).path();
}

std::string ReadString(platform::Registry& reg, const std::string& key, const std::string& value) {
  return reg.openKeyReadOnly(key).readString(value);
}

bool ValueExists(platform::Registry& reg, const std::string& key, const std::string& value) {
  return reg.openKeyReadOnly(key).valueExists(value);
}

void WriteString(platform::Registry& reg, const std::string& key, const std::string& value,
                 const std::string& text, bool keepMissing) {
  // Never created: a key that has gone since the reading makes the write fail.
  platform::RegistryKey k = reg.openKey(key, platform::RegistryAccess::ReadWrite, false);
  if (!k) throw platform::ERegistryException("Registry key not found: " + key);
  if (keepMissing && text.empty() && !k.valueExists(value)) return;
  k.writeString(value, text);
}

bool SameText(std::string_view a, std::string_view b) { return mirels::SameText(a, b); }

std::string BesideExecutable(const std::string& relative) {
  fs::path p = platform::BesideApp(relative);
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

void ForceDirectories(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(fs::path(std::u8string(folder.begin(), folder.end())), ec);
}

std::vector<std::string> FileList(const std::string& mask) {
  return mirels::FileList(mask, false)->ToVector();
}

std::string NameWithoutExt(const std::string& file) { return mirels::rEXT(file); }

double Now() { return mirels::Now(); }
bool SameDay(double a, double b) { return mirels::IsSameDay(a, b); }
std::string FormatDateTime(std::string_view format, double dt) { return mirels::FormatDateTime(format, dt); }

}  // namespace mirels::pathman_platform
