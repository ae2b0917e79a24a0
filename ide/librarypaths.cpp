#include "ide/librarypaths.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "core/reflectlist.h"
#include "core/stringlist.h"
#include "core/text.h"
#include "ide/idetext.h"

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
  if (FOwner) FOwner->EntryChanged();
}

std::string TLibraryPath::PathTypeToString(TLibraryPathType type) {
  switch (type) {
    case dlpAll:
      return "All";
    case dlpSearch:
      return "Search";
    case dlpBrowse:
      return "Browse";
    case dlpDebugDCU:
      return "DebugDCU";
    default:
      return "None";
  }
}

TLibraryPathType TLibraryPath::PathTypeFromString(std::string_view text) {
  if (SameText(text, "All")) return dlpAll;
  if (SameText(text, "Search") || SameText(text, "True")) return dlpSearch;
  if (SameText(text, "Browse")) return dlpBrowse;
  if (SameText(text, "DebugDCU")) return dlpDebugDCU;
  return dlpNone;
}

PathMatchKey::PathMatchKey(std::string_view path, TLibraryPathType kind) : folder(path), type(kind) {
  if (!folder.empty() && folder.back() == '\\') folder.remove_suffix(1);
}

std::size_t PathMatchHash::operator()(const PathMatchKey& key) const {
  return HashText(key.folder) ^ (static_cast<std::size_t>(key.type) * 0x9e3779b97f4a7c15ull);
}

bool PathMatchEqual::operator()(const PathMatchKey& a, const PathMatchKey& b) const {
  return a.type == b.type && SameText(a.folder, b.folder);
}

namespace {

PathMatchKey keyOf(const TLibraryPath& e) { return PathMatchKey(e.FPath, e.FPathType); }

// Whether b comes before a in natural order (StrCmpLogical(a, b) > 0),
// quicker for neighbours in a sorted list, which share long beginnings.
// Equal bytes compare equal in natural order, and after an ASCII character
// that is no digit both texts stand at the same place of the comparison
// (no run of digits or multi-byte character goes on past it): so only what
// follows the last such character before the first difference is compared.
bool logicalAfter(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t p = static_cast<std::size_t>(std::mismatch(a.begin(), a.begin() + n, b.begin()).first - a.begin());
  while (p > 0) {
    const auto c = static_cast<unsigned char>(a[p - 1]);
    if (c < 0x80 && !(c >= '0' && c <= '9')) break;
    --p;
  }
  return StrCmpLogical(a.substr(p), b.substr(p)) > 0;
}

// The positions of n texts in natural order, equals in their own order: by
// keys made once per text (and kept side by side in one buffer) rather
// than decoded at every comparison. With `asFolders`, each text is taken
// with a trailing backslash ensured, as an entry holds it (a backslash
// after a text adds itself to the text's key).
template <typename TextAt>
std::vector<std::size_t> naturalOrder(std::size_t n, TextAt textAt, bool asFolders = false) {
  std::string buffer;
  std::size_t length = 0;
  for (std::size_t k = 0; k < n; ++k) length += textAt(k).size() + 1;
  buffer.reserve(length + length / 4 + 16);
  std::vector<std::size_t> ends(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::string_view text = textAt(k);
    AppendLogicalSortKey(buffer, text);
    if (asFolders && (text.empty() || text.back() != '\\')) buffer.push_back('\\');
    ends[k] = buffer.size();
  }
  std::vector<std::pair<std::string_view, std::size_t>> keys(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t start = k == 0 ? 0 : ends[k - 1];
    keys[k] = {std::string_view(buffer).substr(start, ends[k] - start), k};
  }
  std::sort(keys.begin(), keys.end());  // by key, then by position
  std::vector<std::size_t> order(n);
  for (std::size_t k = 0; k < n; ++k) order[k] = keys[k].second;
  return order;
}

}  // namespace

std::size_t TLibraryPaths::IndexHash::operator()(std::size_t entry) const {
  return PathMatchHash()(keyOf(*(*list)[entry]));
}

std::size_t TLibraryPaths::IndexHash::operator()(const PathMatchKey& key) const { return PathMatchHash()(key); }

bool TLibraryPaths::IndexEqual::operator()(std::size_t a, std::size_t b) const {
  return PathMatchEqual()(keyOf(*(*list)[a]), keyOf(*(*list)[b]));
}

bool TLibraryPaths::IndexEqual::operator()(const PathMatchKey& key, std::size_t entry) const {
  return PathMatchEqual()(key, keyOf(*(*list)[entry]));
}

int TLibraryPaths::FindIn(const PathMatchKey& key) const {
  auto found = index_.find(key);
  return found == index_.end() ? -1 : static_cast<int>(*found);
}

void TLibraryPaths::EnsureIndex() const {
  if (indexValid_) return;
  index_.clear();
  index_.reserve(FLibraryPathList.size());
  for (std::size_t i = 0; i < FLibraryPathList.size(); ++i) index_.insert(i);  // the first of equals stays
  indexValid_ = true;
}

int TLibraryPaths::FindByIndex(std::string_view path, TLibraryPathType type) const {
  EnsureIndex();
  return FindIn(PathMatchKey(path, type));
}

TLibraryPath* TLibraryPaths::Find(std::string_view path, TLibraryPathType type) const {
  int i = FindByIndex(path, type);
  return i < 0 ? nullptr : FLibraryPathList[static_cast<size_t>(i)].get();
}

int TLibraryPaths::Add(std::string_view path, TLibraryPathType type, bool failOnExists) {
  if (IsBlank(path)) return -1;
  EnsureIndex();
  // The entry goes in first, so the index looks for a match and takes the
  // entry's place in one step; a match sends it out again.
  auto entry = std::make_unique<TLibraryPath>();
  entry->FPath = IncludeTrailingBackslash(path);
  entry->FPathType = type;
  entry->FOwner = this;
  FLibraryPathList.push_back(std::move(entry));
  const auto [at, added] = index_.insert(FLibraryPathList.size() - 1);
  if (!added) {
    FLibraryPathList.pop_back();
    return failOnExists ? -1 : static_cast<int>(*at);
  }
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
  if (static_cast<std::size_t>(index) < sortedPrefix_) --sortedPrefix_;
  IndexChanged();
}

int TLibraryPaths::RemoveIf(const std::function<bool(const TLibraryPath&)>& remove) {
  // Decide first, then compact once: the list stays as it was while
  // `remove` looks at it, and removing many entries costs one pass.
  std::vector<char> gone(FLibraryPathList.size(), 0);
  int removed = 0;
  for (std::size_t i = 0; i < FLibraryPathList.size(); ++i) {
    if (remove(*FLibraryPathList[i])) {
      gone[i] = 1;
      ++removed;
    }
  }
  if (removed == 0) return 0;
  std::size_t kept = 0, keptSorted = 0;
  for (std::size_t i = 0; i < FLibraryPathList.size(); ++i) {
    if (gone[i]) continue;
    if (kept != i) FLibraryPathList[kept] = std::move(FLibraryPathList[i]);
    ++kept;
    if (i < sortedPrefix_) ++keptSorted;  // removing keeps the order of the rest
  }
  FLibraryPathList.resize(kept);
  sortedPrefix_ = keptSorted;
  IndexChanged();
  return removed;
}

void TLibraryPaths::Clear(TLibraryPathType type) {
  if (type == dlpAll) {
    FLibraryPathList.clear();
    index_.clear();
    indexValid_ = true;
    sortedPrefix_ = 0;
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

void TLibraryPaths::FromLines(const std::vector<std::string>& paths, TLibraryPathType type, bool sort) {
  Clear(type);
  std::vector<std::size_t> lines;  // the lines that are not blank
  lines.reserve(paths.size());
  for (std::size_t i = 0; i < paths.size(); ++i)
    if (!IsBlank(paths[i])) lines.push_back(i);
  EnsureIndex();
  index_.reserve(FLibraryPathList.size() + lines.size());
  // Added in the order that sorting gives them (equals in their own order,
  // so the same entries stay), the entries are made in the order of the
  // list: a long list is then walked in one direction through memory.
  const auto order = naturalOrder(
      lines.size(), [&](std::size_t k) -> std::string_view { return paths[lines[k]]; }, true);
  const std::size_t before = FLibraryPathList.size();
  const bool wasSorted = sortedPrefix_ == before;
  for (std::size_t k : order) Add(paths[lines[k]], type, false);
  // A list in order stays so when what came comes after what it had.
  if (wasSorted && (before == 0 || before == FLibraryPathList.size() ||
                    !logicalAfter(FLibraryPathList[before - 1]->FPath, FLibraryPathList[before]->FPath)))
    sortedPrefix_ = FLibraryPathList.size();
  if (sort) Sort();
}

void TLibraryPaths::FromString(std::string_view paths, TLibraryPathType type) { FromLines(SplitLines(paths), type); }

void TLibraryPaths::FromDelimitedString(std::string_view paths, TLibraryPathType type, std::string_view delimiter,
                                        bool sort) {
  std::vector<std::string> lines;
  if (delimiter.empty()) {
    lines = SplitLines(paths);
  } else {
    size_t start = 0;
    for (;;) {
      size_t hit = paths.find(delimiter, start);
      std::string_view piece = paths.substr(start,
                                            hit == std::string_view::npos ? std::string_view::npos : hit - start);
      // A piece can itself hold line breaks: those split it, as in the text form.
      if (piece.find_first_of("\r\n") == std::string_view::npos) {
        if (!piece.empty()) lines.emplace_back(piece);
      } else {
        for (std::string& l : SplitLines(piece)) lines.push_back(std::move(l));
      }
      if (hit == std::string_view::npos) break;
      start = hit + delimiter.size();
    }
  }
  FromLines(lines, type, sort);
}

// A list in order (as after reading, or before deduplicating) is left as it
// is. One whose first part is in order and whose rest is short (a kind read
// after the others) keeps its first part: the rest is sorted, and each of
// its entries goes in after its equals there, found by a binary search.
// Anything else is sorted whole. Ties keep their order, as in a stable sort.
void TLibraryPaths::Sort() {
  const std::size_t n = FLibraryPathList.size();
  if (sortedPrefix_ == n) return;
  std::size_t i = std::max<std::size_t>(sortedPrefix_, 1);
  sortedPrefix_ = n;
  while (i < n) {
    if (logicalAfter(FLibraryPathList[i - 1]->FPath, FLibraryPathList[i]->FPath)) break;
    ++i;
  }
  if (i >= n) return;
  Entries sorted;
  sorted.reserve(n);
  if ((n - i) * 8 <= n) {
    const auto first = FLibraryPathList.begin();
    auto from = first;
    const auto end = first + static_cast<std::ptrdiff_t>(i);
    const std::vector<std::size_t> rest = naturalOrder(
        n - i, [&](std::size_t k) -> std::string_view { return FLibraryPathList[i + k]->FPath; });
    for (std::size_t k : rest) {
      std::unique_ptr<TLibraryPath>& entry = FLibraryPathList[i + k];
      const auto at = std::upper_bound(from, end, entry->FPath, [](const std::string& path, const auto& e) {
        return StrCmpLogical(path, e->FPath) < 0;
      });
      std::move(from, at, std::back_inserter(sorted));
      sorted.push_back(std::move(entry));
      from = at;
    }
    std::move(from, end, std::back_inserter(sorted));
  } else {
    const std::vector<std::size_t> order = naturalOrder(
        n, [&](std::size_t k) -> std::string_view { return FLibraryPathList[k]->FPath; });
    for (std::size_t k : order) sorted.push_back(std::move(FLibraryPathList[k]));
  }
  FLibraryPathList = std::move(sorted);
  IndexChanged();
}

bool LibraryPathSet::Add(std::string_view path, TLibraryPathType type) {
  if (Contains(path, type)) return false;
  return keys_.emplace(copies_.emplace_back(path), type).second;
}

bool LibraryPathSet::AddView(std::string_view path, TLibraryPathType type) { return keys_.emplace(path, type).second; }

bool LibraryPathSet::Contains(std::string_view path, TLibraryPathType type) const {
  return keys_.contains(PathMatchKey(path, type));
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
  c.custom(reflect::ListMember("FLibraryPathList", MemberKind::Field, Visibility::Private, "TObjectList<TLibraryPath>",
                               LibraryPathsAccess::Entries()));
  c.property("Count", &TLibraryPaths::Count, nullptr, Visibility::Public);
}

}  // namespace mirels
