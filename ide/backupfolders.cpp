/*
 * Adapts the path helpers to callers that keep paths as UTF-8 std::string, passing through char8_t
 * text so that non-ASCII names do not depend on the platform's narrow encoding.
 */
#include "ide/backupfolders.h"

#include <filesystem>
#include <system_error>

#include "foundation/fileutil/pathutils.h"
#include "platform/folders.h"

namespace mirels::backupfolders {

namespace fs = std::filesystem;

std::string BesideExecutable(const std::string& relative) {
  fs::path p = platform::BesideApp(relative);
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

void ForceDirectories(const std::string& folder) {
  std::error_code ec;
  // The error code stops filesystem errors from throwing and is then dropped, so callers get no
  // sign of failure.
  fs::create_directories(fs::path(std::u8string(folder.begin(), folder.end())), ec);
}

std::vector<std::string> FileList(const std::string& mask) { return mirels::FileList(mask, false)->ToVector(); }

std::string NameWithoutExt(const std::string& file) { return mirels::rEXT(file); }

}  // namespace mirels::backupfolders
