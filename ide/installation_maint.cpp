// Upkeep of an installation's library lists: folders that do not exist,
// duplicates, search entries that are also browse entries, copying between
// kinds, and saving everything back.
#include <algorithm>

#include "core/text.h"
#include "ide/hostaccess.h"
#include "ide/idetext.h"
#include "ide/installations.h"
#include "ide/logging.h"
#include "platform/registry.h"

namespace mirels {

using namespace idetext;

namespace {

// Windows file-name wildcards: '*' any run, '?' one character, letters
// ignoring case.
bool wildcardMatch(std::string_view mask, std::string_view name) {
  size_t m = 0, n = 0, starM = std::string_view::npos, starN = 0;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
  while (n < name.size()) {
    if (m < mask.size() && (mask[m] == '?' || lower(mask[m]) == lower(name[n]))) {
      ++m;
      ++n;
    } else if (m < mask.size() && mask[m] == '*') {
      starM = m++;
      starN = n;
    } else if (starM != std::string_view::npos) {
      m = starM + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The case-insensitive sorted list without duplicates that the browse and
// search comparison works on.
std::vector<std::string> sortedUnique(std::vector<std::string> lines) {
  auto less = [](const std::string& a, const std::string& b) { return LowerCase(a) < LowerCase(b); };
  std::sort(lines.begin(), lines.end(), less);
  lines.erase(std::unique(lines.begin(), lines.end(),
                          [](const std::string& a, const std::string& b) { return SameText(a, b); }),
              lines.end());
  return lines;
}

}  // namespace

void TDelphiInstallation::Cleanup() {
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto library = static_cast<TDelphiLibrary>(i);
    RemoveInvalidPaths(*Library(library), library);
  }
}

void TDelphiInstallation::RemoveInvalidPaths(TLibraryPaths& list, TDelphiLibrary library) {
  const MacroTable macros = Macros(GetLibraryPlatformName(library));
  list.RemoveIf([&](const TLibraryPath& entry) {
    const std::string& path = entry.Path();
    if (idehost::FolderExists(path)) return false;
    std::string expanded = Expand(macros, path);
    if (expanded.find('$') != std::string::npos || idehost::FolderExists(expanded)) return false;
    LoggingU::Log("Removing invalid path \"%s\"", {Variant(expanded)});
    return true;
  });
}

int TDelphiInstallation::Deduplicate() {
  int total = 0;
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto library = static_cast<TDelphiLibrary>(i);
    total += DeduplicatPaths(*Library(library), library);
  }
  return total;
}

// Of two entries whose expansions match, the first in natural order stays.
// The folders already met are a set; an entry's own text goes into it
// without a copy (the entries stay as they are until all are decided), and
// only an expansion that differs from it is copied.
int TDelphiInstallation::DeduplicatPaths(TLibraryPaths& list, TDelphiLibrary library) {
  list.Sort();
  const MacroTable macros = Macros(GetLibraryPlatformName(library));
  ExpandBuffers buffers;
  LibraryPathSet seen(static_cast<std::size_t>(list.Count()));
  return list.RemoveIf([&](const TLibraryPath& entry) {
    const std::string& path = entry.Path();
    std::string_view key = Expand(macros, path, buffers);
    // A macro that nothing replaced: the entry is compared as written.
    if (key.find('$') != std::string_view::npos) key = path;
    const bool own = key.data() == path.data();  // the entry's text, or a part of it
    if (own ? seen.AddView(key, entry.PathType()) : seen.Add(key, entry.PathType())) return false;
    LoggingU::Log("Removing duplicate path: %s, type: %s",
                  {Variant(path), Variant(TLibraryPath::PathTypeToString(entry.PathType()))});
    return true;
  });
}

int TDelphiInstallation::RemoveBrowseFromSearch(bool smartEnabled) {
  int total = 0;
  for (int i = 0; i < kDelphiLibraryCount; ++i) {
    auto library = static_cast<TDelphiLibrary>(i);
    total += RemoveBrowseFromSearchPaths(*Library(library), library, smartEnabled);
  }
  return total;
}

int TDelphiInstallation::RemoveBrowseFromSearchPaths(TLibraryPaths& list, TDelphiLibrary library, bool smart) {
  std::vector<std::string> search = sortedUnique(list.AsLines(dlpSearch));
  std::vector<std::string> browse = sortedUnique(list.AsLines(dlpBrowse));
  const MacroTable macros = Macros(GetLibraryPlatformName(library));
  int removed = 0;
  for (const std::string& b : browse) {
    std::string e = Expand(macros, b);
    size_t k = 0;
    while (k < search.size()) {
      std::string s = Expand(macros, search[k]);
      bool remove = false;
      if (SameText(s, e)) {
        LoggingU::Log("Found matching search and browse folder \"%s\"", {Variant(s)});
        remove = true;
        if (smart) {
          bool found = FolderContainsFiles(s, "*.dfm", false);
          if (!found) found = FolderContainsFiles(s, "*.inc", false);
          if (!found) found = FolderContainsFiles(s, "*.res", false);
          if (found) {
            remove = false;
            LoggingU::Log("Skipping folder \"%s\" as it contains DFM,INC or RES files.", {Variant(s)});
          }
        }
      }
      if (remove) {
        LoggingU::Log("Removing matching search and browse folder \"%s\"", {Variant(s)});
        ++removed;
        search.erase(search.begin() + static_cast<std::ptrdiff_t>(k));
      } else {
        ++k;
      }
    }
  }
  if (removed > 0) list.FromLines(search, dlpSearch);
  return removed;
}

bool TDelphiInstallation::FolderContainsFiles(std::string_view folder, std::string_view mask, bool recursive) const {
  std::vector<std::string> found;
  FileSearch(folder, mask, recursive, found);
  return !found.empty();
}

void TDelphiInstallation::FileSearch(std::string_view folder, std::string_view mask, bool recursive,
                                     std::vector<std::string>& found) const {
  std::string dir = IncludeTrailingBackslash(folder);
  auto entries = idehost::ListFolder(dir);
  for (const auto& [name, isFolder] : entries)
    if (name != "." && name != ".." && wildcardMatch(mask, name)) found.push_back(dir + name);
  if (!recursive) return;
  for (const auto& [name, isFolder] : entries)
    if (isFolder && name != "." && name != "..") FileSearch(dir + name, mask, true, found);
}

void TDelphiInstallation::CopyBrowseToSearch() {
  for (TDelphiLibrary l : {dlAndroid32, dlIOS32, dlIOS64, dlIOSimulator, dlOSX32, dlWin32, dlWin64, dlLinux64})
    CopyLibraryPaths(*Library(l), dlpBrowse, *Library(l), dlpSearch, true);
}

void TDelphiInstallation::CopySearchToBrowse() {
  for (TDelphiLibrary l : {dlAndroid32, dlIOS32, dlIOS64, dlIOSimulator, dlOSX32, dlWin32, dlWin64, dlLinux64})
    CopyLibraryPaths(*Library(l), dlpSearch, *Library(l), dlpBrowse, true);
}

int TDelphiInstallation::CopyLibraryPaths(TLibraryPaths& source, TLibraryPathType sourceType, TLibraryPaths& target,
                                          TLibraryPathType targetType, bool bdsOnly) {
  // Each source entry is visited once, also when the target is the source.
  int count = 0;
  const int n = source.Count();
  for (int i = 0; i < n; ++i) {
    TLibraryPath* entry = source.GetLibraryPath(i);
    if (entry->PathType() != sourceType) continue;
    if (bdsOnly && !StartsText("$(BDS", entry->Path())) continue;
    std::string path = entry->Path();
    target.Add(path, targetType, false);
    ++count;
  }
  return count;
}

bool TDelphiInstallation::Save(bool deduplicate) {
  platform::RegistryBatch batch;  // variables and lists in one replace of the hive
  if (deduplicate) Deduplicate();
  bool variables = SaveEnvironmentVariables();
  bool libraries = SaveLibraries();
  NotifyEnvironmentChanges();
  return variables && libraries;
}

}  // namespace mirels
