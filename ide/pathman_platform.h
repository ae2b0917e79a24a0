// The path store's calls into the layers below: executable folder, dates,
// folders and file lists (its registry goes through the model's one registry
// adapter, ide/hostaccess.h). Kept in one place so the store's own code reads
// as its algorithm.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirels::pathman_platform {

double Now();
bool SameDay(double a, double b);
std::string FormatDateTime(std::string_view format, double dt);
bool SameText(std::string_view a, std::string_view b);

// A folder beside the executable (AppDir), as a local path.
std::string BesideExecutable(const std::string& relative);
void ForceDirectories(const std::string& folder);
// The sorted files matching a mask, without subfolders.
std::vector<std::string> FileList(const std::string& mask);
// The file name without folder and without its extension.
std::string NameWithoutExt(const std::string& file);

}  // namespace mirels::pathman_platform
