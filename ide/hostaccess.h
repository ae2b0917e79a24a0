// What the installation model needs from the operating system, in the
// model's own terms. One thin layer over platform/, so that the model's
// rules read the same on every system.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace mirels::platform {
class Registry;
}

namespace mirels::idehost {

// An open key of the current user's hive: the one registry adapter of the
// model, used by the installations and the path store alike.
//
// Its rules: a key that does not exist does not open (nullptr); a missing
// value reads as empty text; a value of another type than a string type
// raises the registry layer's invalid-data-type error; every failed write
// or delete raises the registry layer's error, whose message says why, so
// that the caller can report it.
class RegKey {
 public:
  virtual ~RegKey() = default;
  // The key's path as the registry reports it.
  virtual std::string Path() const = 0;
  virtual std::vector<std::string> SubKeyNames() const = 0;
  virtual std::vector<std::string> ValueNames() const = 0;
  virtual bool ValueExists(std::string_view name) const = 0;
  virtual std::string ReadString(std::string_view name) const = 0;
  // Keeps the string type a value already has (REG_EXPAND_SZ stays
  // REG_EXPAND_SZ, so the IDE keeps expanding it); new values are REG_SZ.
  virtual void WriteString(std::string_view name, std::string_view value) = 0;
  virtual void WriteInteger(std::string_view name, int value) = 0;
  // A value that is not there is no failure; one that stays is.
  virtual void DeleteValue(std::string_view name) = 0;
};

// Opens a key below HKEY_CURRENT_USER of `registry` (the platform's current
// user's hive when none is given); nullptr when the key does not exist (and
// is not to be made). A store that cannot be read raises the registry
// layer's error.
std::unique_ptr<RegKey> OpenKeyReadOnly(std::string_view path, platform::Registry* registry = nullptr);
std::unique_ptr<RegKey> OpenKey(std::string_view path, bool create, platform::Registry* registry = nullptr);

// Windows special folders by CSIDL number, as Windows path text; empty when
// there is none.
std::string SpecialFolder(int csidl);

// The process environment block, one "name=value" entry per line.
std::vector<std::string> EnvironmentBlock();

// Whether a Windows path (or a local one) names an existing folder or file
// here; Windows paths go through the platform's path mapper.
bool FolderExists(std::string_view path);
bool FileExists(std::string_view path);
// Names of the entries of a folder (files and folders, without "." and "..");
// empty when it cannot be listed.
std::vector<std::pair<std::string, bool>> ListFolder(std::string_view path);  // name, isFolder

// Running processes whose executable's file name, or whole reported name,
// equals `name` ignoring ASCII case.
int ProcessCount(std::string_view name);

// Opens a folder in the desktop's file manager. True when it was started.
bool OpenFolderInShell(std::string_view path);

// The settings-change broadcast; has no counterpart outside Windows.
void BroadcastEnvironmentChange();

}  // namespace mirels::idehost
