// The executable's path, the folder beside it, and the Windows special
// folders the IDE model builds its folders from.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

namespace mirels::platform {

// Full path of the running executable.
std::filesystem::path ExecutablePath();
// The folder "beside the executable": $MIRELS_HOME (read from the real
// process environment, also when a test environment is installed) when set
// and not empty,
// otherwise the executable's folder.
std::filesystem::path AppDir();
// AppDir() joined with a relative name written with '\' or '/' separators
// ("dl\DelphiPaths"), joined with the native separator.
std::filesystem::path BesideApp(std::string_view relative);

// The user's home folder from the system's account records (posix: the
// password database; Windows: the profile folder), for when no HOME
// variable names it. Empty when there is none.
std::filesystem::path AccountHomeFolder();

// Special folders, as Windows path text in the view of the IDE (on Linux: of
// the Wine prefix). Empty text when the folder cannot be had.
class SpecialFolders {
 public:
  virtual ~SpecialFolders() = default;
  virtual std::string documents() = 0;        // the user's documents (CSIDL_PERSONAL)
  virtual std::string commonDocuments() = 0;  // the public documents (CSIDL_COMMON_DOCUMENTS)
};

// On Linux: the "Personal" and "Common Documents" shell folders that Wine
// records, else Wine's default layout (C:\users\<user>\Documents,
// C:\users\Public\Documents).
std::unique_ptr<SpecialFolders> CreateNativeSpecialFolders();

SpecialFolders& CurrentSpecialFolders();
std::shared_ptr<SpecialFolders> SetCurrentSpecialFolders(std::shared_ptr<SpecialFolders> folders);

}  // namespace mirels::platform
