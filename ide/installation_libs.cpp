// Per-platform library lists of an installation: registry reading and
// writing, text properties, adding paths.
#include <mutex>
#include <stdexcept>

#include "core/stringlist.h"
#include "ide/hostaccess.h"
#include "ide/idetext.h"
#include "ide/installations.h"
#include "ide/logging.h"

namespace mirels {

using namespace idetext;

namespace {

// The registry's platform order (the 64-bit iOS device before the 32-bit one).
constexpr TDelphiLibrary kRegistryOrder[] = {dlAndroid32, dlAndroid64, dlIOS64, dlIOS32, dlIOSimulator, dlOSX32,
                                             dlOSX64,     dlOSXARM64,  dlWin32, dlWin64, dlLinux64};
constexpr TLibraryPathType kKinds[] = {dlpSearch, dlpBrowse, dlpDebugDCU};

std::string valueName(TLibraryPathType type) {
  switch (type) {
    case dlpSearch:
      return "Search Path";
    case dlpBrowse:
      return "Browsing Path";
    case dlpDebugDCU:
      return "Debug DCU Path";
    default:
      return {};
  }
}

size_t loadedIndex(TDelphiLibrary library, TLibraryPathType type) {
  return static_cast<size_t>(library) * 3 + static_cast<size_t>(type - dlpSearch);
}

std::mutex& clipboardMutex() {
  static std::mutex m;
  return m;
}
std::function<void(const std::string&)>& clipboardWriter() {
  static std::function<void(const std::string&)> w;
  return w;
}

}  // namespace

void SetClipboardWriter(std::function<void(const std::string&)> writer) {
  std::lock_guard<std::mutex> lock(clipboardMutex());
  clipboardWriter() = std::move(writer);
}

std::string TDelphiInstallation::LibraryKey(TDelphiLibrary library) const {
  return IncludeTrailingBackslash(FRegistryKey) + "Library\\" + GetLibraryRegistryName(library) + "\\";
}

std::string TDelphiInstallation::LibraryText(TDelphiLibrary library) const {
  TLibraryPaths* list = Library(library);
  return list ? list->AsString(FLibraryPathType) : std::string();
}

void TDelphiInstallation::SetLibraryText(TDelphiLibrary library, std::string_view text) {
  TLibraryPaths* list = Library(library);
  if (!list) return;
  list->FromString(text, FLibraryPathType);
  // The kind's whole content is now given, so it may be written back.
  if (FLibraryPathType >= dlpSearch) FLibraryLoaded[loadedIndex(library, FLibraryPathType)] = true;
}

std::string TDelphiInstallation::LoadLibrary(TDelphiLibrary library, TLibraryPathType type) {
  std::string name = valueName(type);
  std::string path = LibraryKey(library);
  auto key = idehost::OpenKeyReadOnly(path);
  if (!key || name.empty()) return {};
  std::string value = key->ReadString(name);
  LoggingU::Debug("LoadLibrary", "Loading library %s name: %s, value: %s",
                  {Variant(path), Variant(name), Variant(value)});
  return value;
}

// Each list is sorted once, after its kinds are in (also when a reading
// fails part way): the same order as sorting after every kind, since the
// sort is stable, at a third of the cost.
void TDelphiInstallation::LoadLibraries() {
  std::array<bool, kDelphiLibraryCount> touched{};
  auto sortTouched = [&] {
    for (int i = 0; i < kDelphiLibraryCount; ++i)
      if (touched[i]) Library(static_cast<TDelphiLibrary>(i))->Sort();
  };
  try {
    for (TLibraryPathType type : kKinds) {
      for (TDelphiLibrary library : kRegistryOrder) {
        std::string text = LoadLibrary(library, type);
        Library(library)->FromDelimitedString(text, type, ";", false);
        touched[library] = true;
        FLibraryLoaded[loadedIndex(library, type)] = true;
      }
    }
  } catch (...) {
    sortTouched();
    throw;
  }
  sortTouched();
}

// Raises when the value cannot be written. A platform without its key in
// the registry gets nothing (the key is never made), which is a failure only
// when there are folders to write.
bool TDelphiInstallation::SaveLibrary(TDelphiLibrary library, std::string_view value, TLibraryPathType type) {
  std::string name = valueName(type);
  std::string path = LibraryKey(library);
  auto key = idehost::OpenKey(path, false);
  if (!key || name.empty()) {
    if (value.empty()) return false;
    throw std::runtime_error("the key does not exist");
  }
  LoggingU::Debug("SaveLibrary", "Saving library %s name: %s, value: %s",
                  {Variant(path), Variant(name), Variant(value)});
  key->WriteString(name, value);
  return true;
}

bool TDelphiInstallation::SaveLibraries() {
  bool ok = true;
  for (TLibraryPathType type : kKinds) {
    for (TDelphiLibrary library : kRegistryOrder) {
      TLibraryPaths& list = *Library(library);
      bool& loaded = FLibraryLoaded[loadedIndex(library, type)];
      try {
        if (!loaded) {
          std::vector<std::string> added = list.AsLines(type);
          if (added.empty()) {
            LoggingU::Debug("SaveLibrary", "Skipping library %s name: %s, not loaded",
                            {Variant(LibraryKey(library)), Variant(valueName(type))});
            continue;
          }
          // Folders were added to a kind that was never read: the kind
          // becomes what reading it first and then adding would have made,
          // the IDE's folders in their sorted order and the additions after
          // them in theirs, so that writing the additions loses none. The
          // other kinds' entries keep their order.
          TLibraryPaths read;
          read.FromDelimitedString(LoadLibrary(library, type), type, ";");
          list.Clear(type);
          for (const std::string& path : read.AsLines(type)) list.Add(path, type, false);
          for (const std::string& path : added) list.Add(path, type, false);
          loaded = true;
        }
        SaveLibrary(library, list.AsDelimitedString(type, ";"), type);
      } catch (const std::exception& e) {
        ok = false;
        LoggingU::Log("Saving library %s name: %s failed: %s",
                      {Variant(LibraryKey(library)), Variant(valueName(type)), Variant(e.what())});
        quern().error("SaveLibraries",
                      Variant("could not write " + LibraryKey(library) + " " + valueName(type) + ": " + e.what()));
      }
    }
  }
  // An entry of kind None or All (a template's bare folder, an import's
  // "All") belongs to none of the three values: it cannot be written, and
  // the save must not pass as complete.
  for (TDelphiLibrary library : kRegistryOrder) {
    for (const auto& entry : Library(library)->Items()) {
      if (!valueName(entry->PathType()).empty()) continue;
      ok = false;
      const std::string kind = TLibraryPath::PathTypeToString(entry->PathType());
      LoggingU::Log("Saving library %s path: %s (%s) failed: its kind has no registry value",
                    {Variant(LibraryKey(library)), Variant(entry->Path()), Variant(kind)});
      quern().error("SaveLibraries", Variant("could not write " + LibraryKey(library) + " " + entry->Path() + " (" +
                                             kind + "): its kind has no registry value"));
    }
  }
  return ok;
}

void TDelphiInstallation::LibraryAsStrings(TStringList* strings, TDelphiLibrary library) const {
  if (!strings || !Library(library)) return;
  strings->SetText(LibraryText(library));
}

void TInstallationList::GetLibraryNames(TStringList* strings) {
  if (!strings) return;
  strings->Clear();
  strings->AddStrings(LibraryNames());
}

bool TDelphiInstallation::AddPath(std::string_view path, TDelphiLibrary library, TLibraryPathType type) {
  TLibraryPaths* list = Library(library);
  if (!list) return false;
  TLibraryPathType kind = type == dlpNone ? FLibraryPathType : type;
  std::string expanded = ExpandLibraryPath(path, library);
  if (IsBlank(expanded) || !idehost::FolderExists(expanded)) return false;
  list->Add(path, kind, false);
  return true;
}

void TDelphiInstallation::CopyToClipBoard(std::string_view path, TDelphiLibrary library, bool expand) const {
  std::string text = expand ? ExpandLibraryPath(path, library) : std::string(path);
  std::function<void(const std::string&)> writer;
  {
    std::lock_guard<std::mutex> lock(clipboardMutex());
    writer = clipboardWriter();
  }
  if (writer) writer(text);
}

void TDelphiInstallation::DeleteAll(TLibraryPathType type) {
  for (int i = 0; i < kDelphiLibraryCount; ++i) Library(static_cast<TDelphiLibrary>(i))->Clear(type);
}

}  // namespace mirels
