/*
 * Forwards calls for dates, text comparison, folders and file lists to the layers below,
 * converting between UTF-8 strings and file system paths where needed.
 */
#include "ide/pathman_platform.h"

#include <filesystem>
#include <system_error>

#include "core/datetime.h"
#include "core/text.h"
#include "foundation/fileutil/pathutils.h"
#include "platform/folders.h"

namespace mirels::pathman_platform {

namespace fs = std::filesystem;

// The mirels:: prefix is needed: an unqualified name would find this function again and recurse.
bool SameText(std::string_view a, std::string_view b) { return mirels::SameText(a, b); }

std::string BesideExecutable(const std::string& relative) {
  fs::path p = platform::BesideApp(relative);
  std::u8string u = p.u8string();
  return std::string(u.begin(), u.end());
}

void ForceDirectories(const std::string& folder) {
  std::error_code ec;
  // With the error code passed, a file system failure raises no exception and is not reported to
  // the caller.
  fs::create_directories(fs::path(std::u8string(folder.begin(), folder.end())), ec);
}

std::vector<std::string> FileList(const std::string& mask) { return mirels::FileList(mask, false)->ToVector(); }

std::string NameWithoutExt(const std::string& file) { return mirels::rEXT(file); }

double Now() { return mirels::Now(); }
bool SameDay(double a, double b) { return mirels::IsSameDay(a, b); }
std::string FormatDateTime(std::string_view format, double dt) { return mirels::FormatDateTime(format, dt); }

}  // namespace mirels::pathman_platform
