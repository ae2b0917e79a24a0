#include "ide/librarypaths.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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
  if (FOwner) FOwner->IndexChanged();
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

namespace {

// The match rule: a folder with a trailing backslash ensured, compared
// ignoring ASCII case, is the folder without its one trailing backslash so
// compared.
std::string_view withoutTrailingBackslash(std::string_view path) {
  if (!path.empty() && path.back() == '\\') path.remove_suffix(1);
  return path;
}

std::uint32_t matchHash(std::string_view path, TLibraryPathType type) {
  std::uint64_t h = 14695981039346656037ull;  // FNV-1a
  for (char c : withoutTrailingBackslash(path)) {
    h ^= static_cast<unsigned char>(AsciiUpper(c));
    h *= 1099511628211ull;
  }
  h ^= static_cast<std::uint64_t>(static_cast<unsigned>(type)) + 0x9e3779b97f4a7c15ull;
  h *= 1099511628211ull;
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

// A walk over a long list in list order reaches each entry and then its
// text, both wherever the allocator put them, which after a sort is nowhere
// near the entry before: past the caches each step would wait for memory
// twice. So the walk asks ahead for the entry kAhead places on, and for the
// text of the one kAhead / 2 places on (whose entry has arrived by then),
// its first and its last cache line.
constexpr std::size_t kAhead = 16;

// GCC takes a function that only prefetches for one without effect and
// drops calls to it, unless it is inlined first.
#if defined(__GNUC__) || defined(__clang__)
#define MIRELS_ALWAYS_INLINE __attribute__((always_inline)) inline
#else
#define MIRELS_ALWAYS_INLINE inline
#endif

MIRELS_ALWAYS_INLINE void prefetchFor(const TLibraryPaths::Entries& list, std::size_t i) {
#if defined(__GNUC__) || defined(__clang__)
  if (i + kAhead < list.size()) __builtin_prefetch(list[i + kAhead].get());
  if (i + kAhead / 2 < list.size()) {
    // A folder's text is often longer than one cache line: its end too.
    const std::string& text = list[i + kAhead / 2]->FPath;
    __builtin_prefetch(text.data());
    __builtin_prefetch(text.data() + text.size());
  }
#else
  (void)list;
  (void)i;
#endif
}

// Whether b comes before a in natural order (StrCmpLogical(a, b) > 0),
// quicker for neighbours in a sorted list, which share long beginnings.
// Equal bytes compare equal in natural order, and after an ASCII character
// that is no digit both texts stand at the same place of the comparison
// (no run of digits or multi-byte character goes on past it): so only what
// follows the last such character before the first difference is compared.
bool logicalAfter(std::string_view a, std::string_view b) {
  const std::size_t n = std::min(a.size(), b.size());
  std::size_t p = 0;
  while (p + 8 <= n) {
    std::uint64_t x, y;
    std::memcpy(&x, a.data() + p, 8);
    std::memcpy(&y, b.data() + p, 8);
    if (x != y) break;
    p += 8;
  }
  while (p < n && a[p] == b[p]) ++p;
  while (p > 0) {
    const auto c = static_cast<unsigned char>(a[p - 1]);
    if (c < 0x80 && !(c >= '0' && c <= '9')) break;
    --p;
  }
  return StrCmpLogical(a.substr(p), b.substr(p)) > 0;
}

// Linear probing in a table at most half full, a power of two long. The
// first slot of `hash`'s run for which `found` holds, or the empty slot that
// ends the run.
template <class Found>
std::size_t probe(const std::vector<PathSlot>& table, std::uint32_t hash, Found found) {
  const std::size_t mask = table.size() - 1;
  std::size_t at = hash & mask;
  while (table[at].entry != 0 && !(table[at].hash == hash && found(table[at].entry - 1))) at = (at + 1) & mask;
  return at;
}

// Puts `slot` into the table, which holds `used` slots and is doubled first
// when one more would fill it past half.
void insertSlot(std::vector<PathSlot>& table, std::size_t used, PathSlot slot) {
  if (2 * (used + 1) > table.size()) {
    std::vector<PathSlot> old = std::move(table);
    table.assign(std::max<std::size_t>(16, old.size() * 2), PathSlot{});
    for (const PathSlot& s : old)
      if (s.entry != 0) table[probe(table, s.hash, [](std::size_t) { return false; })] = s;
  }
  table[probe(table, slot.hash, [](std::size_t) { return false; })] = slot;
}

bool matches(const TLibraryPath& e, std::string_view path, TLibraryPathType type) {
  return e.FPathType == type && SameText(withoutTrailingBackslash(e.FPath), withoutTrailingBackslash(path));
}

}  // namespace

int TLibraryPaths::FindIn(std::string_view path, TLibraryPathType type, std::uint32_t hash) const {
  if (FIndex.empty()) return -1;
  const Slot& slot =
      FIndex[probe(FIndex, hash, [&](std::size_t entry) { return matches(*FLibraryPathList[entry], path, type); })];
  return slot.entry == 0 ? -1 : static_cast<int>(slot.entry - 1);
}

void TLibraryPaths::Insert(std::size_t entry, std::uint32_t hash) const {
  // At most entry + 1 slots are in use.
  insertSlot(FIndex, entry, Slot{static_cast<std::uint32_t>(entry + 1), hash});
}

void TLibraryPaths::EnsureIndex() const {
  if (FIndexValid) return;
  std::size_t size = 16;
  while (size < 2 * FLibraryPathList.size()) size *= 2;
  FIndex.assign(size, Slot{});
  for (std::size_t i = 0; i < FLibraryPathList.size(); ++i) {
    const TLibraryPath& e = *FLibraryPathList[i];
    std::uint32_t hash = matchHash(e.FPath, e.FPathType);
    if (FindIn(e.FPath, e.FPathType, hash) < 0) Insert(i, hash);  // the first of equals stays
  }
  FIndexValid = true;
}

int TLibraryPaths::FindByIndex(std::string_view path, TLibraryPathType type) const {
  EnsureIndex();
  return FindIn(path, type, matchHash(path, type));
}

TLibraryPath* TLibraryPaths::Find(std::string_view path, TLibraryPathType type) const {
  int i = FindByIndex(path, type);
  return i < 0 ? nullptr : FLibraryPathList[static_cast<size_t>(i)].get();
}

int TLibraryPaths::Add(std::string_view path, TLibraryPathType type, bool failOnExists) {
  if (IsBlank(path)) return -1;
  EnsureIndex();
  const std::uint32_t hash = matchHash(path, type);
  int existing = FindIn(path, type, hash);
  if (existing >= 0) return failOnExists ? -1 : existing;
  auto entry = std::make_unique<TLibraryPath>();
  entry->FPath = IncludeTrailingBackslash(path);
  entry->FPathType = type;
  entry->FOwner = this;
  FLibraryPathList.push_back(std::move(entry));
  Insert(FLibraryPathList.size() - 1, hash);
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
  for (std::size_t i = 0; i < FLibraryPathList.size(); ++i) {
    prefetchFor(FLibraryPathList, i);
    if (remove(*FLibraryPathList[i])) {
      gone[i] = 1;
      ++removed;
    }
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

void TLibraryPaths::FromLines(const std::vector<std::string>& paths, TLibraryPathType type, bool sort) {
  Clear(type);
  for (const std::string& line : paths)
    if (!IsBlank(line)) Add(line, type, false);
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

// By keys made once per entry rather than decoded at every comparison; a
// list already in order (as after reading, or before deduplicating) is left
// as it is. Ties keep their order, as in a stable sort.
void TLibraryPaths::Sort() {
  const std::size_t n = FLibraryPathList.size();
  std::size_t i = 1;
  while (i < n) {
    prefetchFor(FLibraryPathList, i);
    if (logicalAfter(FLibraryPathList[i - 1]->FPath, FLibraryPathList[i]->FPath)) break;
    ++i;
  }
  if (i >= n) return;
  // The keys side by side in one buffer, for the comparisons' sake.
  std::string buffer;
  std::size_t length = 0;
  for (const auto& e : FLibraryPathList) length += e->FPath.size();
  buffer.reserve(length + length / 4 + 16);
  std::vector<std::size_t> ends(n);
  for (std::size_t k = 0; k < n; ++k) {
    AppendLogicalSortKey(buffer, FLibraryPathList[k]->FPath);
    ends[k] = buffer.size();
  }
  std::vector<std::pair<std::string_view, std::size_t>> keys(n);
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t start = k == 0 ? 0 : ends[k - 1];
    keys[k] = {std::string_view(buffer).substr(start, ends[k] - start), k};
  }
  std::sort(keys.begin(), keys.end());  // by key, then by position
  Entries sorted;
  sorted.reserve(n);
  for (const auto& k : keys) sorted.push_back(std::move(FLibraryPathList[k.second]));
  FLibraryPathList = std::move(sorted);
  IndexChanged();
}

LibraryPathSet::LibraryPathSet(std::size_t expected) {
  std::size_t size = 16;
  while (size < 2 * expected) size *= 2;
  FSlots.assign(size, PathSlot{});
  FKeys.reserve(expected);
}

std::uint32_t LibraryPathSet::Lookup(std::string_view path, TLibraryPathType type, std::uint32_t hash,
                                     std::size_t& slot) const {
  const std::string_view wanted = withoutTrailingBackslash(path);
  slot = probe(FSlots, hash, [&](std::size_t position) {
    const Key& k = FKeys[position];
    return k.type == type && SameText(withoutTrailingBackslash(std::string_view(k.data, k.size)), wanted);
  });
  return FSlots[slot].entry;
}

bool LibraryPathSet::Contains(std::string_view path, TLibraryPathType type) const {
  std::size_t slot = 0;
  return Lookup(path, type, matchHash(path, type), slot) != 0;
}

std::uint32_t LibraryPathSet::Hash(std::string_view path, TLibraryPathType type) { return matchHash(path, type); }

void LibraryPathSet::Prefetch(std::uint32_t hash) const {
#if defined(__GNUC__) || defined(__clang__)
  __builtin_prefetch(&FSlots[hash & (FSlots.size() - 1)]);
#else
  (void)hash;
#endif
}

bool LibraryPathSet::Add(std::string_view path, TLibraryPathType type) {
  return Insert(path, type, matchHash(path, type), true);
}

bool LibraryPathSet::AddView(std::string_view path, TLibraryPathType type) {
  return Insert(path, type, matchHash(path, type), false);
}

bool LibraryPathSet::Add(std::string_view path, TLibraryPathType type, std::uint32_t hash) {
  return Insert(path, type, hash, true);
}

bool LibraryPathSet::AddView(std::string_view path, TLibraryPathType type, std::uint32_t hash) {
  return Insert(path, type, hash, false);
}

bool LibraryPathSet::Insert(std::string_view path, TLibraryPathType type, std::uint32_t hash, bool copy) {
  std::size_t slot = 0;
  if (Lookup(path, type, hash, slot) != 0) return false;
  FKeys.push_back(Key{copy ? Keep(path) : path.data(), static_cast<std::uint32_t>(path.size()), type});
  insertSlot(FSlots, FKeys.size() - 1, PathSlot{static_cast<std::uint32_t>(FKeys.size()), hash});
  return true;
}

const char* LibraryPathSet::Keep(std::string_view path) {
  constexpr std::size_t kBlock = 16 * 1024;
  if (path.size() > FBlockLeft) {
    const std::size_t size = std::max(kBlock, path.size());
    FBlocks.emplace_back(new char[size]);  // not zeroed: only written parts are read
    FBlockNext = FBlocks.back().get();
    FBlockLeft = size;
  }
  char* at = FBlockNext;
  std::copy(path.begin(), path.end(), at);
  FBlockNext += path.size();
  FBlockLeft -= path.size();
  return at;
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
