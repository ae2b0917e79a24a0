#include "ide/librarypaths.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/core/stringlist.h"
#include "foundation/core/text.h"
#include "ide/idetext.h"
#include "foundation/core/reflectlist.h"

namespace mirels {

using namespace idetext;

const EnumInfo& TLibraryPathTypeInfo() {
  static const EnumInfo info{"TLibraryPathType", {"dlpNone", "dlpAll", "dlpSearch", "dlpBrowse", "dlpDebugDCU"}};
  return info;
}

void TLibraryPath::SetPath(std::string_view value) {
  FPath = IncludeTrailingBackslash(value);
  Changed();
}

void TLibraryPath::SetPathType(TLibraryPathType value) {
  FPathType = value;
  Changed();
}

void TLibraryPath::SetEnabled(bool) { SetPathType(dlpNone); }

void TLibraryPath::Changed() {
  if (FOwner) FOwner->IndexChanged();
}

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

// The match rule as one text: the folder with a trailing backslash ensured,
// ASCII letters in upper case, then the kind. Two entries match exactly when
// their keys are equal.
std::string TLibraryPaths::MatchKey(std::string_view path, TLibraryPathType type) {
  std::string key;
  key.reserve(path.size() + 1 + sizeof(int));
  for (char c : path) key.push_back(AsciiUpper(c));
  if (key.empty() || key.back() != '\\') key.push_back('\\');
  // After the backslash, a fixed-width kind: no two (folder, kind) pairs
  // give the same key.
  const int kind = static_cast<int>(type);
  key.append(reinterpret_cast<const char*>(&kind), sizeof kind);
  return key;
}

void TLibraryPaths::EnsureIndex() const {
  if (FIndexValid) return;
  FIndex.clear();
  FIndex.reserve(FLibraryPathList.size());
  for (std::size_t i = 0; i < FLibraryPathList.size(); ++i)
    FIndex.try_emplace(MatchKey(FLibraryPathList[i]->FPath, FLibraryPathList[i]->FPathType), i);
  FIndexValid = true;
}

int TLibraryPaths::FindKey(const std::string& key) const {
  for (int attempt = 0; attempt < 2; ++attempt) {
    EnsureIndex();
    auto hit = FIndex.find(key);
    if (hit == FIndex.end()) return -1;
    const std::size_t i = hit->second;
    // An entry whose fields were written directly, past SetPath, leaves the
    // index behind: such a hit is checked and the index rebuilt once.
    if (i < FLibraryPathList.size() && MatchKey(FLibraryPathList[i]->FPath, FLibraryPathList[i]->FPathType) == key)
      return static_cast<int>(i);
    FIndexValid = false;
  }
  return -1;
}

int TLibraryPaths::FindByIndex(std::string_view path, TLibraryPathType type) const {
  return FindKey(MatchKey(path, type));
}

TLibraryPath* TLibraryPaths::Find(std::string_view path, TLibraryPathType type) const {
  int i = FindByIndex(path, type);
  return i < 0 ? nullptr : FLibraryPathList[static_cast<size_t>(i)].get();
}

int TLibraryPaths::Add(std::string_view path, TLibraryPathType type, bool failOnExists) {
  if (IsBlank(path)) return -1;
  std::string key = MatchKey(path, type);
  int existing = FindKey(key);
  if (existing >= 0) return failOnExists ? -1 : existing;
  auto entry = std::make_unique<TLibraryPath>();
  entry->FPath = IncludeTrailingBackslash(path);
  entry->FPathType = type;
  entry->FOwner = this;
  FLibraryPathList.push_back(std::move(entry));
  FIndex.emplace(std::move(key), FLibraryPathList.size() - 1);  // the index is valid after FindKey
  return Count() - 1;
}

void TLibraryPaths::Append(std::unique_ptr<TLibraryPath> entry) {
  entry->FOwner = this;
  FLibraryPathList.push_back(std::move(entry));
  IndexChanged();
}

TLibraryPath* TLibraryPaths::GetLibraryPath(int index) const {
  if (index < 0 || index >= Count())
    throw std::out_of_range("Argument out of range: library path index " + std::to_string(index));
  return FLibraryPathList[static_cast<size_t>(index)].get();
}

void TLibraryPaths::Delete(int index) {
  GetLibraryPath(index);  // range check
  FLibraryPathList.erase(FLibraryPathList.begin() + index);
  IndexChanged();
}

int TLibraryPaths::RemoveIf(const std::function<bool(const TLibraryPath&)>& remove) {
  // Decide first, then compact once: the list stays as it was while
  // `remove` looks at it, and removing many entries costs one pass.
  std::vector<char> gone(FLibraryPathList.size(), 0);
  int removed = 0;
  for (std::size_t i = 0; i < FLibraryPathList.size(); ++i)
    if (remove(*FLibraryPathList[i])) {
      gone[i] = 1;
      ++removed;
    }
  if (removed == 0) return 0;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < FLibraryPathList.size(); ++i) {
    if (gone[i]) continue;
    if (kept != i) FLibraryPathList[kept] = std::move(FLibraryPathList[i]);
    ++kept;
  }
  FLibraryPathList.resize(kept);
  IndexChanged();
  return removed;
}

void TLibraryPaths::Clear(TLibraryPathType type) {
  if (type == dlpAll) {
    FLibraryPathList.clear();
    FIndex.clear();
    FIndexValid = true;
    return;
  }
  RemoveIf([type](const TLibraryPath& e) { return e.FPathType == type; });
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
  IndexChanged();
}

MIRELS_DEFINE_CLASS(TLibraryPath, "LibraryPathsU", TObject) {
  c.field("FPath", &TLibraryPath::FPath);
  Enum(c.field("FPathType", &TLibraryPath::FPathType), TLibraryPathTypeInfo());
  c.property("Path", &TLibraryPath::Path, &TLibraryPath::SetPath);
  Enum(c.property("PathType", &TLibraryPath::PathType, &TLibraryPath::SetPathType), TLibraryPathTypeInfo());
  c.property("Enabled", &TLibraryPath::Enabled, &TLibraryPath::SetEnabled);
}

// The member table reaches the entries through the list's own operations,
// so that its index follows.
struct LibraryPathsAccess {
  static std::shared_ptr<ListAdapter> Entries() {
    return reflect::ObjectItems<TLibraryPaths, TLibraryPath>(
        [](const TLibraryPaths& l) -> std::int64_t { return l.Count(); },
        [](const TLibraryPaths& l, std::int64_t i) { return l.GetLibraryPath(static_cast<int>(i)); },
        [](TLibraryPaths& l) { l.Clear(dlpAll); },
        [](TLibraryPaths& l, std::unique_ptr<TLibraryPath> entry) { l.Append(std::move(entry)); });
  }
};

MIRELS_DEFINE_CLASS(TLibraryPaths, "LibraryPathsU", TObject) {
  c.custom(reflect::ListMember("FLibraryPathList", MemberKind::Field, Visibility::Private,
                               "TObjectList<TLibraryPath>", LibraryPathsAccess::Entries()));
  c.property("Count", &TLibraryPaths::Count, nullptr, Visibility::Public);
}

}  // namespace mirels
