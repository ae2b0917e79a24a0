#include "ide/pathman_platform.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "foundation/core/text.h"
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

}  // namespace mirels::pathman_platform

namespace mirels::pathman_platform {

std::vector<std::string> FileList(const std::string& mask) {
  // Only the masks "<folder>/*.<ext>" occur here.
  fs::path m(std::u8string(mask.begin(), mask.end()));
  std::u8string pattern = m.filename().u8string();
  std::u8string ext = pattern.size() > 1 ? pattern.substr(1) : std::u8string();
  std::vector<std::string> out;
  std::error_code ec;
  for (fs::directory_iterator it(m.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::u8string name = it->path().filename().u8string();
    if (name.size() < ext.size() || !SameText(std::string(name.end() - ext.size(), name.end()),
                                              std::string(ext.begin(), ext.end())))
      continue;
    std::u8string full = it->path().u8string();
    out.emplace_back(full.begin(), full.end());
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string NameWithoutExt(const std::string& file) {
  std::u8string n = fs::path(std::u8string(file.begin(), file.end())).filename().u8string();
  std::string name(n.begin(), n.end());
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

}  // namespace mirels::pathman_platform

#include "foundation/core/datetime.h"

namespace mirels::pathman_platform {

double Now() { return mirels::Now(); }
bool SameDay(double a, double b) { return mirels::IsSameDay(a, b); }
std::string FormatDateTime(std::string_view format, double dt) { return mirels::FormatDateTime(format, dt); }

}  // namespace mirels::pathman_platform
