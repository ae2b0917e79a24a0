#include "ide/librarypaths.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/core/stringlist.h"
#include "foundation/core/text.h"
#include "ide/idetext.h"
#include "ide/reflectlist.h"

namespace mirels {

using namespace idetext;

const EnumInfo& TLibraryPathTypeInfo() {
  static const EnumInfo info{"TLibraryPathType", {"dlpNone", "dlpAll", "dlpSearch", "dlpBrowse", "dlpDebugDCU"}};
  return info;
}

void TLibraryPath::SetPath(std::string_view value) { FPath = IncludeTrailingBackslash(value); }

void TLibraryPath::SetEnabled(bool) { FPathType = dlpNone; }

std::string TLibraryPath::PathTypeToString(TLibraryPathType type) {
  switch (type) {
    case dlpAll: return "All";
    case dlpSearch: return "Search";
    case dlpBrowse: return "Browse";
    case dlpDebugDCU: return "DebugDCU";
    default: return "None";
  }
}

TLibraryPathType TLibraryPath::PathTypeFromString(std::string_view text) {
  if (SameText(text, "All")) return dlpAll;
  if (SameText(text, "Search") || SameText(text, "True")) return dlpSearch;
  if (SameText(text, "Browse")) return dlpBrowse;
  if (SameText(text, "DebugDCU")) return dlpDebugDCU;
  return dlpNone;
}

namespace {
bool matches(const TLibraryPath& entry, std::string_view path, TLibraryPathType type) {
  return entry.FPathType == type && SameText(IncludeTrailingBackslash(entry.FPath), IncludeTrailingBackslash(path));
}
}  // namespace

int TLibraryPaths::FindByIndex(std::string_view path, TLibraryPathType type) const {
  for (size_t i = 0; i < FLibraryPathList.size(); ++i)
    if (matches(*FLibraryPathList[i], path, type)) return static_cast<int>(i);
  return -1;
}

TLibraryPath* TLibraryPaths::Find(std::string_view path, TLibraryPathType type) const {
  int i = FindByIndex(path, type);
  return i < 0 ? nullptr : FLibraryPathList[static_cast<size_t>(i)].get();
}

int TLibraryPaths::Add(std::string_view path, TLibraryPathType type, bool failOnExists) {
  if (IsBlank(path)) return -1;
  int existing = FindByIndex(path, type);
  if (existing >= 0) return failOnExists ? -1 : existing;
  auto entry = std::make_unique<TLibraryPath>();
  entry->SetPath(path);
  entry->SetPathType(type);
  FLibraryPathList.push_back(std::move(entry));
  return Count() - 1;
}

TLibraryPath* TLibraryPaths::GetLibraryPath(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("Argument out of range: library path index " + std::to_string(index));
  return FLibraryPathList[static_cast<size_t>(index)].get();
}

void TLibraryPaths::Delete(int index) {
  GetLibraryPath(index);  // range check
  FLibraryPathList.erase(FLibraryPathList.begin() + index);
}

void TLibraryPaths::Clear(TLibraryPathType type) {
  if (type == dlpAll) {
    FLibraryPathList.clear();
    return;
  }
  std::erase_if(FLibraryPathList, [type](const std::unique_ptr<TLibraryPath>& e) { return e->FPathType == type; });
}

void TLibraryPaths::Copy(const TLibraryPaths& source) {
  if (&source == this) return;
  Clear(dlpAll);
  for (const auto& e : source.FLibraryPathList) Add(e->FPath, e->FPathType, false);
}

std::vector<std::string> TLibraryPaths::AsLines(TLibraryPathType type) const {
  std::vector<std::string> out;
  for (const auto& e : FLibraryPathList)
    if (type == dlpAll || e->FPathType == type) out.push_back(e->FPath);
  return out;
}

void TLibraryPaths::AsStrings(TStringList* strings, TLibraryPathType type) const {
  if (!strings) throw std::invalid_argument("AStrings is not assigned");
  strings->Clear();
  strings->AddStrings(AsLines(type));
}

void TLibraryPaths::FromStrings(const TStringList& paths, TLibraryPathType type) { FromLines(paths.ToVector(), type); }

std::string TLibraryPaths::AsString(TLibraryPathType type) const {
  std::string out;
  for (const std::string& line : AsLines(type)) {
    out += line;
    out += "\r\n";
  }
  return out;
}

std::string TLibraryPaths::AsDelimitedString(TLibraryPathType type, std::string_view delimiter) const {
  std::string out;
  for (const std::string& line : AsLines(type)) {
    if (IsBlank(line)) continue;
    if (!IsBlank(out)) out += delimiter;
    out += ExcludeTrailingBackslash(line);
  }
  return out;
}

void TLibraryPaths::FromLines(const std::vector<std::string>& paths, TLibraryPathType type) {
  Clear(type);
  for (const std::string& line : paths)
    if (!IsBlank(line)) Add(line, type, false);
  Sort();
}

void TLibraryPaths::FromString(std::string_view paths, TLibraryPathType type) { FromLines(SplitLines(paths), type); }

void TLibraryPaths::FromDelimitedString(std::string_view paths, TLibraryPathType type, std::string_view delimiter) {
  std::vector<std::string> lines;
  if (delimiter.empty()) {
    lines = SplitLines(paths);
  } else {
    size_t start = 0;
    for (;;) {
      size_t hit = paths.find(delimiter, start);
      std::string piece(paths.substr(start, hit == std::string_view::npos ? std::string_view::npos : hit - start));
      // A piece can itself hold line breaks: those split it, as in the text form.
      for (std::string& l : SplitLines(piece)) lines.push_back(std::move(l));
      if (hit == std::string_view::npos) break;
      start = hit + delimiter.size();
    }
  }
  FromLines(lines, type);
}

void TLibraryPaths::Sort() {
  std::stable_sort(FLibraryPathList.begin(), FLibraryPathList.end(),
                   [](const std::unique_ptr<TLibraryPath>& a, const std::unique_ptr<TLibraryPath>& b) {
                     return StrCmpLogical(a->FPath, b->FPath) < 0;
                   });
}

MIRELS_DEFINE_CLASS(TLibraryPath, "LibraryPathsU", TObject) {
  c.field("FPath", &TLibraryPath::FPath);
  Enum(c.field("FPathType", &TLibraryPath::FPathType), TLibraryPathTypeInfo());
  c.property("Path", &TLibraryPath::Path, &TLibraryPath::SetPath);
  Enum(c.property("PathType", &TLibraryPath::PathType, &TLibraryPath::SetPathType), TLibraryPathTypeInfo());
  c.property("Enabled", &TLibraryPath::Enabled, &TLibraryPath::SetEnabled);
}

MIRELS_DEFINE_CLASS(TLibraryPaths, "LibraryPathsU", TObject) {
  idereflect::OwnedList(c, "FLibraryPathList", &TLibraryPaths::FLibraryPathList, MemberKind::Field,
                        Visibility::Private);
  c.property("Count", &TLibraryPaths::Count, nullptr, Visibility::Public);
}

}  // namespace mirels
