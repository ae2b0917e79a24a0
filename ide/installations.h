// The installed IDE versions of the current user (module InstallationsU):
// each version's identity, its variable tables and special folders, its
// per-platform library lists with their upkeep, and templates, export and
// import of those lists.
//
// Registry values are Windows path text and stay text: what is read is
// what is written back. Only where a path must be tested on disk does it go
// through the platform's path mapper.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/object.h"
#include "ide/environment.h"
#include "ide/librarypaths.h"

namespace mirels {

class TStringList;
class TLibraryPathTemplate;

// The IDE's target platforms, in this order. The underlying type is fixed so
// that any int converts to it: Library() answers nil for one out of range.
enum TDelphiLibrary : int {
  dlAndroid32,
  dlAndroid64,
  dlIOS32,
  dlIOS64,
  dlIOSimulator,
  dlOSX32,
  dlOSX64,
  dlOSXARM64,
  dlWin32,
  dlWin64,
  dlLinux64
};
constexpr int kDelphiLibraryCount = 11;

const EnumInfo& TDelphiLibraryInfo();

// The registry key below HKEY_CURRENT_USER that holds one subkey per version.
inline constexpr const char* kBDSKey = "SOFTWARE\\Embarcadero\\BDS";

class TDelphiInstallation : public TObject {
  MIRELS_CLASS(TDelphiInstallation)
 public:
  TDelphiInstallation() : TDelphiInstallation(std::string()) {}
  explicit TDelphiInstallation(std::string registryKey);
  TDelphiInstallation(const TDelphiInstallation&) = delete;
  TDelphiInstallation& operator=(const TDelphiInstallation&) = delete;
  ~TDelphiInstallation() override;

  // --- Identity, read from the registry on every call -----------------------
  const std::string& RegistryKey() const { return FRegistryKey; }
  bool Installed() const;               // the "App" value names an existing file
  std::int32_t ProductVersion() const;  // -1 when missing or not a number
  std::string ProductName() const;      // "Delphi Athens", "Unknown Version 13", ...
  std::string RootPath() const;         // "RootDir" with a trailing backslash
  std::string GetBinPath() const;       // folder of "App", with a trailing backslash

  // --- Variables and special folders ------------------------------------------
  TEnvironmentVariables* EnvironmentVariables() const { return FEnvironmentVariables.get(); }
  TEnvironmentVariables* SystemEnvironmentVariables() const { return FSystemEnvironmentVariables.get(); }
  // Both tables: the process environment, then the IDE's variables.
  void Load();
  void LoadSystemEnvironmentVariables();
  void LoadEnvironmentVariables();
  // Writes the IDE variables of the table back. A value is removed from the
  // registry only when it was read by LoadEnvironmentVariables (or written
  // by an earlier save) and has since left the table; values never loaded
  // are never written over or removed, and a table that was never loaded
  // and holds nothing leaves the key as it is. False (and LastSaved
  // unchanged) when the key could not be written.
  bool SaveEnvironmentVariables();
  // The special folders as "name=value" lines; with a format such as
  // "$(%s)" each name is formatted first.
  std::vector<std::string> SpecialPathLines(std::string_view format) const;
  std::unique_ptr<TStringList> GetSpecialPaths(std::string_view format) const;
  // Every macro of a library path replaced; `platformName` replaces $(Platform).
  std::string ExpandLibraryPath(std::string_view path, std::string_view platformName) const;
  std::string ExpandLibraryPath(std::string_view path, TDelphiLibrary library) const;
  void NotifyEnvironmentChanges() const;  // does nothing outside Windows
  // Sets Globals\ForceEnvOptionsUpdate = 1 when the key exists; a failed
  // write raises the registry layer's error.
  void ForceEnvOptionsUpdate() const;
  // Expands the folder and opens it in the file manager when it exists.
  bool OpenFolder(std::string_view folder, std::string_view platformName) const;
  // The shell's result code: above 32 on success.
  int ExecuteFile(std::string_view operation, std::string_view fileName, std::string_view params,
                  std::string_view defaultDir, std::uint16_t showCmd) const;

  // --- Per-platform library lists ----------------------------------------------
  static std::string GetLibraryName(TDelphiLibrary library);          // "Win32", "iOS32", ...
  static std::string GetLibraryPlatformName(TDelphiLibrary library);  // "win32", "iosdevice32", ...
  static std::string GetLibraryRegistryName(TDelphiLibrary library);  // "Win32", "iOSDevice32", ...
  TLibraryPaths* Library(TDelphiLibrary library) const;               // nullptr outside the enumeration

  TLibraryPathType LibraryPathType() const { return FLibraryPathType; }
  void SetLibraryPathType(TLibraryPathType value) { FLibraryPathType = value; }
  // One folder per line of the kind LibraryPathType; setting replaces that kind.
  std::string LibraryText(TDelphiLibrary library) const;
  void SetLibraryText(TDelphiLibrary library, std::string_view text);
  std::string LibraryWin32() const { return LibraryText(dlWin32); }
  std::string LibraryWin64() const { return LibraryText(dlWin64); }
  std::string LibraryOSX32() const { return LibraryText(dlOSX32); }
  std::string LibraryOSX64() const { return LibraryText(dlOSX64); }
  std::string LibraryOSXARM64() const { return LibraryText(dlOSXARM64); }
  std::string LibraryAndroid32() const { return LibraryText(dlAndroid32); }
  std::string LibraryAndroid64() const { return LibraryText(dlAndroid64); }
  std::string LibraryIOS32() const { return LibraryText(dlIOS32); }
  std::string LibraryIOS64() const { return LibraryText(dlIOS64); }
  std::string LibraryIOSSimulator() const { return LibraryText(dlIOSimulator); }
  std::string LibraryLinux64() const { return LibraryText(dlLinux64); }
  void SetLibraryWin32(std::string_view t) { SetLibraryText(dlWin32, t); }
  void SetLibraryWin64(std::string_view t) { SetLibraryText(dlWin64, t); }
  void SetLibraryOSX32(std::string_view t) { SetLibraryText(dlOSX32, t); }
  void SetLibraryOSX64(std::string_view t) { SetLibraryText(dlOSX64, t); }
  void SetLibraryOSXARM64(std::string_view t) { SetLibraryText(dlOSXARM64, t); }
  void SetLibraryAndroid32(std::string_view t) { SetLibraryText(dlAndroid32, t); }
  void SetLibraryAndroid64(std::string_view t) { SetLibraryText(dlAndroid64, t); }
  void SetLibraryIOS32(std::string_view t) { SetLibraryText(dlIOS32, t); }
  void SetLibraryIOS64(std::string_view t) { SetLibraryText(dlIOS64, t); }
  void SetLibraryIOSSimulator(std::string_view t) { SetLibraryText(dlIOSimulator, t); }
  void SetLibraryLinux64(std::string_view t) { SetLibraryText(dlLinux64, t); }

  // Reads the search, browsing and debug DCU lists of every platform.
  void LoadLibraries();
  // Writes them back. A list kind that was never read from the registry but
  // has had entries added (AddPath, a template, an import) is read first
  // and the additions put after the IDE's folders (as if it had been read
  // before the change), so that the IDE's own folders are kept and the
  // additions written; a kind never read and never added to is
  // left as it is. False, with a log line naming the platform's key and the
  // kind, for every kind that could not be read or written, also when its
  // platform has no key in the registry but its list holds folders; and
  // false, with a log line naming the key, the folder and its kind, for
  // every entry of kind None or All, which no registry value holds.
  bool SaveLibraries();
  void LibraryAsStrings(TStringList* strings, TDelphiLibrary library) const;
  // Adds a path whose expansion names an existing folder; dlpNone stands
  // for LibraryPathType.
  bool AddPath(std::string_view path, TDelphiLibrary library, TLibraryPathType type);
  void CopyToClipBoard(std::string_view path, TDelphiLibrary library, bool expand) const;
  void DeleteAll(TLibraryPathType type);

  // --- Upkeep of the lists --------------------------------------------------------
  void Cleanup();                                 // drops folders that do not exist
  int Deduplicate();                              // number removed
  int RemoveBrowseFromSearch(bool smartEnabled);  // number removed
  void CopyBrowseToSearch();
  void CopySearchToBrowse();
  // Deduplicate (when asked), then variables, libraries and the broadcast.
  // False when writing the variables or the libraries failed.
  bool Save(bool deduplicate);

  // --- Templates, export and import ------------------------------------------------
  int Apply(const TLibraryPathTemplate& libraryPathTemplate);
  int Apply(const std::string& fileName);
  void ExportLibrary(const std::string& fileName) const;
  void ImportLibrary(const std::string& fileName);

  // Fields, in declaration order; public only so that the member table
  // reaches them.
  std::string FRegistryKey;
  std::unique_ptr<TEnvironmentVariables> FEnvironmentVariables;
  std::unique_ptr<TEnvironmentVariables> FSystemEnvironmentVariables;
  std::unique_ptr<TLibraryPaths> FLibraryAndroid32, FLibraryAndroid64, FLibraryIOS32, FLibraryIOS64,
      FLibraryIOSSimulator, FLibraryOSX32, FLibraryOSX64, FLibraryOSXARM64, FLibraryWin32, FLibraryWin64,
      FLibraryLinux64;
  TLibraryPathType FLibraryPathType = dlpSearch;

 private:
  // Which (platform, kind) values have been read from the registry, or
  // given whole by a text property. Index: platform * 3 + kind - dlpSearch.
  std::array<bool, kDelphiLibraryCount * 3> FLibraryLoaded{};
  // Whether LoadEnvironmentVariables ran, and the names (ASCII upper case)
  // of the IDE variables known to be in the registry: read by it, or
  // written by the last save.
  bool FVariablesLoaded = false;
  std::set<std::string> FRegistryVariableNames;

  // Names (or macros) and their values, in order.
  using MacroTable = std::vector<std::pair<std::string, std::string>>;
  // The installation's folders of the special paths (BDS ... PASERVER).
  MacroTable SpecialFolders() const;
  // The replacements of ExpandLibraryPath for one platform, in their order;
  // made once for many paths.
  MacroTable Macros(std::string_view platformName) const;
  std::string Expand(const MacroTable& macros, std::string_view path) const;
  // The texts an expansion works in, kept by a caller that expands many
  // paths so that expanding allocates nothing once they have grown.
  struct ExpandBuffers {
    std::string text, spare, line;
  };
  // The same expansion (and the same log line). The result is a view of
  // `path` when it holds no macro, otherwise of `buffers`, valid until
  // their next use.
  std::string_view Expand(const MacroTable& macros, std::string_view path, ExpandBuffers& buffers) const;

  std::int32_t GetStudioVersion() const;
  static std::string GetShellFolderPath(int csidl);
  static std::string GetDocumentFolder();
  static std::string GetPublicDocumentFolder();
  std::string GetBDSUserFolder(std::string_view subFolder) const;
  std::string GetBDSPublicFolder(std::string_view subFolder) const;
  std::string EnvironmentKey() const;
  std::string LibraryKey(TDelphiLibrary library) const;
  void CreateLibraryPaths();
  std::string LoadLibrary(TDelphiLibrary library, TLibraryPathType type);
  bool SaveLibrary(TDelphiLibrary library, std::string_view value, TLibraryPathType type);
  void RemoveInvalidPaths(TLibraryPaths& list, TDelphiLibrary library);
  int DeduplicatPaths(TLibraryPaths& list, TDelphiLibrary library);
  int RemoveBrowseFromSearchPaths(TLibraryPaths& list, TDelphiLibrary library, bool smart);
  bool FolderContainsFiles(std::string_view folder, std::string_view mask, bool recursive) const;
  void FileSearch(std::string_view folder, std::string_view mask, bool recursive,
                  std::vector<std::string>& found) const;
  int CopyLibraryPaths(TLibraryPaths& source, TLibraryPathType sourceType, TLibraryPaths& target,
                       TLibraryPathType targetType, bool bdsOnly);
  int ApplyTemplatePaths(const TLibraryPaths& source, TLibraryPaths& target);
};

class TInstallationList : public TObject {
  MIRELS_CLASS(TInstallationList)
 public:
  TInstallationList() = default;
  TInstallationList(const TInstallationList&) = delete;
  TInstallationList& operator=(const TInstallationList&) = delete;
  ~TInstallationList() override = default;

  // Appends every version found below SOFTWARE\Embarcadero\BDS; the list is
  // not cleared first.
  void Load();
  int Count() const { return static_cast<int>(FDelphiInstallationList.size()); }
  int InstalledCount() const;
  TDelphiInstallation* GetInstallation(int index) const;  // throws std::out_of_range
  TDelphiInstallation* FindInstallation(std::string_view productName) const;
  bool IsDelphiRunning() const;
  int DelphiRunCount() const;

  static std::string GetLibraryName(TDelphiLibrary library) { return TDelphiInstallation::GetLibraryName(library); }
  static std::string GetLibraryPlatformName(TDelphiLibrary library) {
    return TDelphiInstallation::GetLibraryPlatformName(library);
  }
  static void GetLibraryNames(TStringList* strings);
  static std::vector<std::string> LibraryNames();

  std::vector<std::unique_ptr<TDelphiInstallation>> FDelphiInstallationList;

 private:
  void GetDelphiInstallations();
  static bool IsProcessRunning(std::string_view name);
  static int ProcessCount(std::string_view name);
};

// Where CopyToClipBoard puts its text. The shell installs the desktop's
// clipboard; without it the text goes nowhere.
void SetClipboardWriter(std::function<void(const std::string&)> writer);

}  // namespace mirels
