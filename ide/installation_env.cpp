// Variables, special folders, macro expansion and folder opening of an
// installation.
#include <set>
#include <stdexcept>

#include "core/stringlist.h"
#include "core/text.h"
#include "ide/hostaccess.h"
#include "ide/idetext.h"
#include "ide/installations.h"
#include "ide/logging.h"

namespace mirels {

using namespace idetext;

std::string TDelphiInstallation::EnvironmentKey() const {
  return IncludeTrailingBackslash(FRegistryKey) + "Environment Variables\\";
}

void TDelphiInstallation::Load() {
  LoadSystemEnvironmentVariables();
  LoadEnvironmentVariables();
}

void TDelphiInstallation::LoadSystemEnvironmentVariables() {
  FSystemEnvironmentVariables->Clear();
  for (const std::string& line : idehost::EnvironmentBlock()) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;  // no name=value pair
    std::string name = line.substr(0, eq);
    if (IsBlank(name)) continue;  // drive entries such as "=C:=C:\"
    FSystemEnvironmentVariables->Add(name, line.substr(eq + 1));
  }
}

void TDelphiInstallation::LoadEnvironmentVariables() {
  FEnvironmentVariables->Clear();
  FRegistryVariableNames.clear();
  FVariablesLoaded = true;
  if (auto key = idehost::OpenKeyReadOnly(EnvironmentKey())) {
    for (const std::string& name : key->ValueNames()) {
      if (IsBlank(name)) continue;
      FEnvironmentVariables->Add(name, key->ReadString(name));
      FRegistryVariableNames.insert(UpperCase(name));
    }
  }
  FEnvironmentVariables->Setloaded(idetime::Now());
}

// The IDE variables are written over the existing key, and only then are the
// values removed that were loaded and have left the table: a failure part
// way never leaves the IDE without its variables, and a value the table never
// held (never loaded, or added by the IDE since) is never touched. A failed
// save is logged and reported, and LastSaved keeps the time of the last save
// that worked.
bool TDelphiInstallation::SaveEnvironmentVariables() {
  const auto& variables = FEnvironmentVariables->FEnviromentVariableList;
  if (!FVariablesLoaded && variables.empty()) {
    LoggingU::Debug("SaveEnvironmentVariables", "Variables never loaded, none to write: %s left as it is",
                    {Variant(EnvironmentKey())});
    return true;
  }
  std::set<std::string> inTable;
  for (const auto& v : variables) inTable.insert(UpperCase(v->FName));
  std::set<std::string> dropped;
  for (const std::string& name : FRegistryVariableNames)
    if (!inTable.count(name)) dropped.insert(name);
  std::string path = EnvironmentKey();
  try {
    auto key = idehost::OpenKey(path, true);
    if (!key) throw std::runtime_error("the key could not be made");
    for (const auto& v : variables) key->WriteString(v->FName, v->FValue);
    if (!dropped.empty())
      for (const std::string& name : key->ValueNames())
        // Values with blank names (the key's default value among them) are
        // never read into the table, so they are left as they are.
        if (!IsBlank(name) && dropped.count(UpperCase(name))) key->DeleteValue(name);
  } catch (const std::exception& e) {
    LoggingU::Log("Saving the environment variables to %s failed: %s", {Variant(path), Variant(e.what())});
    quern().error("SaveEnvironmentVariables", Variant("could not write " + path + ": " + e.what()));
    return false;
  }
  FRegistryVariableNames = std::move(inTable);
  FEnvironmentVariables->SetLastSaved(idetime::Now());
  return true;
}

// The installation's own folders by name: BDS first, the ten that the
// expansion replaces (in its order), PASERVER last.
TDelphiInstallation::MacroTable TDelphiInstallation::SpecialFolders() const {
  std::string root = RootPath();
  return {
      {"BDS", root},
      {"BDSBIN", GetBinPath()},
      {"BDSCatalogRepositoryAllUsers", GetBDSPublicFolder("CatalogRepository")},
      {"BDSCatalogRepository", GetBDSUserFolder("CatalogRepository")},
      {"BDSLIB", root + "lib"},
      {"BDSINCLUDE", root + "include"},
      {"BDSCOMMONDIR", GetBDSPublicFolder("")},
      {"BDSPLATFORMSDKDIR", GetBDSUserFolder("SDKs")},
      {"BDSPROFILESDIR", GetBDSUserFolder("Profiles")},
      {"BDSPROJECTSDIR", GetBDSUserFolder("Profiles")},
      {"BDSUSERDIR", GetBDSUserFolder("")},
      {"PASERVER", root + "PaServer"},
  };
}

std::vector<std::string> TDelphiInstallation::SpecialPathLines(std::string_view format) const {
  MacroTable rows = SpecialFolders();
  for (const auto& v : FSystemEnvironmentVariables->FEnviromentVariableList)
    if (UpperCase(v->FName).find("BDS") != std::string::npos) rows.emplace_back(v->FName, v->FValue);
  std::vector<std::string> out;
  for (const auto& [name, value] : rows) {
    std::string shown = format.empty() ? name : idetext::Format(format, {Variant(name)});
    out.push_back(shown + "=" + value);
  }
  return out;
}

std::unique_ptr<TStringList> TDelphiInstallation::GetSpecialPaths(std::string_view format) const {
  auto list = std::make_unique<TStringList>();
  list->AddStrings(SpecialPathLines(format));
  return list;
}

// The folders first (BDSBIN to BDSUSERDIR; PASERVER is not expanded), then
// the process's and the IDE's variables, $(BDS) after them (so that a
// variable holding $(BDS) is expanded), $(Platform) last.
TDelphiInstallation::MacroTable TDelphiInstallation::Macros(std::string_view platformName) const {
  const MacroTable folders = SpecialFolders();
  MacroTable macros;
  for (std::size_t i = 1; i + 1 < folders.size(); ++i)
    macros.emplace_back("$(" + folders[i].first + ")", folders[i].second);
  for (const TEnvironmentVariables* table : {FSystemEnvironmentVariables.get(), FEnvironmentVariables.get()}) {
    for (const auto& v : table->FEnviromentVariableList) {
      macros.emplace_back("$(" + v->FName + ")", v->FValue);
      macros.emplace_back("${" + v->FName + "}", v->FValue);
    }
  }
  macros.emplace_back("$(BDS)", folders.front().second);
  macros.emplace_back("$(Platform)", std::string(platformName));
  return macros;
}

namespace {

// Where `macro` (which begins with '$') first occurs in `text` from `from`
// on, ignoring ASCII case: FindText, looking only where a '$' is.
std::size_t findMacro(std::string_view text, std::string_view macro, std::size_t from = 0) {
  const std::size_t size = macro.size();
  for (std::size_t at = text.find('$', from); at != std::string_view::npos && at + size <= text.size();
       at = text.find('$', at + 1)) {
    std::size_t k = 1;
    while (k < size && AsciiLower(text[at + k]) == AsciiLower(macro[k])) ++k;
    if (k == size) return at;
  }
  return std::string_view::npos;
}

}  // namespace

// Each replacement, in order, replaces every occurrence ignoring case (left
// to right, never looking again at what it put in) and then drops one
// trailing backslash of the whole result.
std::string_view TDelphiInstallation::Expand(const MacroTable& macros, std::string_view path,
                                             ExpandBuffers& buffers) const {
  std::string_view result = path;
  for (std::size_t i = 0; i < macros.size(); ++i) {
    if (result.find('$') == std::string_view::npos) {
      // Every macro begins with '$': the steps left can only drop their
      // trailing backslash each.
      for (std::size_t left = macros.size() - i; left > 0 && !result.empty() && result.back() == '\\'; --left)
        result.remove_suffix(1);
      break;
    }
    const std::string_view macro = macros[i].first;
    std::size_t hit = findMacro(result, macro);
    if (hit != std::string_view::npos) {
      std::string& out = buffers.spare;
      out.clear();
      std::size_t from = 0;
      do {
        out.append(result, from, hit - from).append(macros[i].second);
        from = hit + macro.size();
        hit = findMacro(result, macro, from);
      } while (hit != std::string_view::npos);
      out.append(result, from, std::string_view::npos);
      std::swap(buffers.text, buffers.spare);
      result = buffers.text;
    }
    if (!result.empty() && result.back() == '\\') result.remove_suffix(1);
  }
  std::string& line = buffers.line;  // "%s => %s"
  line.assign(path).append(" => ").append(result);
  LoggingU::Debug("ExpandLibraryPath", line);
  return result;
}

std::string TDelphiInstallation::Expand(const MacroTable& macros, std::string_view path) const {
  ExpandBuffers buffers;
  return std::string(Expand(macros, path, buffers));
}

std::string TDelphiInstallation::ExpandLibraryPath(std::string_view path, std::string_view platformName) const {
  return Expand(Macros(platformName), path);
}

std::string TDelphiInstallation::ExpandLibraryPath(std::string_view path, TDelphiLibrary library) const {
  return ExpandLibraryPath(path, GetLibraryPlatformName(library));
}

void TDelphiInstallation::NotifyEnvironmentChanges() const { idehost::BroadcastEnvironmentChange(); }

void TDelphiInstallation::ForceEnvOptionsUpdate() const {
  if (auto key = idehost::OpenKey(IncludeTrailingBackslash(FRegistryKey) + "Globals\\", false))
    key->WriteInteger("ForceEnvOptionsUpdate", 1);
}

bool TDelphiInstallation::OpenFolder(std::string_view folder, std::string_view platformName) const {
  std::string expanded = ExpandLibraryPath(folder, platformName);
  if (IsBlank(expanded) || !idehost::FolderExists(expanded)) return false;
  return ExecuteFile("open", "explorer.exe", expanded, "", 1 /* normal window */) > 32;
}

// Only what the model asks of the shell is offered: opening a folder in the
// file manager. Any other request reports "no association" (31).
int TDelphiInstallation::ExecuteFile(std::string_view operation, std::string_view fileName, std::string_view params,
                                     std::string_view, std::uint16_t) const {
  constexpr int kFileNotFound = 2, kNoAssociation = 31, kDone = 33;
  if (!operation.empty() && !SameText(operation, "open")) return kNoAssociation;
  std::string target(SameText(fileName, "explorer.exe") ? params : fileName);
  if (target.empty() || !idehost::FolderExists(target)) return kFileNotFound;
  return idehost::OpenFolderInShell(target) ? kDone : kFileNotFound;
}

}  // namespace mirels
