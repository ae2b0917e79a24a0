// The path store's calls into the layers below: registry, executable folder,
// dates, folders and file lists. Kept in one place so the store's own code
// reads as its algorithm.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace mirels::platform {
class Registry;
}

namespace mirels::pathman_platform {

platform::Registry& CurrentUserRegistry();
// Names of the subkeys of a key; empty when the key does not exist.
std::vector<std::string> SubKeys(platform::Registry& reg, const std::string& key);
// The key's path as the registry reports it after opening it for reading;
// empty when it does not open.
std::string OpenedPath(platform::Registry& reg, const std::string& key);
// A text value; empty when the key or value is missing. A value of another
// type raises the registry layer's error.
std::string ReadString(platform::Registry& reg, const std::string& key, const std::string& value);
bool ValueExists(platform::Registry& reg, const std::string& key, const std::string& value);
// Writes a plain text value into an existing key; raises when the key does
// not exist or the write fails. With `keepMissing` an empty text is not
// written where the value does not exist.
void WriteString(platform::Registry& reg, const std::string& key, const std::string& value,
                 const std::string& text, bool keepMissing);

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
