// Where the path store keeps what it saves: folders beside the executable,
// made when missing, and the files in them. Local paths as UTF-8 text.
#pragma once

#include <string>
#include <vector>

namespace mirels::backupfolders {

// A folder beside the executable (AppDir), as a local path.
std::string BesideExecutable(const std::string& relative);
void ForceDirectories(const std::string& folder);
// The sorted files matching a mask, without subfolders.
std::vector<std::string> FileList(const std::string& mask);
// The file name without folder and without its extension.
std::string NameWithoutExt(const std::string& file);

}  // namespace mirels::backupfolders
