// Typed library path lists (module LibraryPathsU): the folders that the IDE
// searches or browses for one target platform, each tagged with its kind.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/object.h"

namespace mirels {

class TStringList;
class TLibraryPaths;

// Fixed to int, as TDelphiLibrary is: a kind read from outside may be any number.
enum TLibraryPathType : int { dlpNone, dlpAll, dlpSearch, dlpBrowse, dlpDebugDCU };

const EnumInfo& TLibraryPathTypeInfo();

// What two matching entries share: the folder without its one trailing
// backslash (C:\a and C:\a\ are one folder), compared ignoring ASCII letter
// case, and the kind.
struct PathMatchKey {
  std::string_view folder;
  TLibraryPathType type;
  PathMatchKey(std::string_view path, TLibraryPathType kind);
};
struct PathMatchHash {
  std::size_t operator()(const PathMatchKey& key) const;
};
struct PathMatchEqual {
  bool operator()(const PathMatchKey& a, const PathMatchKey& b) const;
};

class TLibraryPath : public TObject {
  MIRELS_CLASS(TLibraryPath)
 public:
  const std::string& Path() const { return FPath; }
  void SetPath(std::string_view value);  // a trailing backslash is ensured; no trimming
  TLibraryPathType PathType() const { return FPathType; }
  void SetPathType(TLibraryPathType value);
  // True when the entry's kind is dlpNone. Writing any value disables the
  // entry by setting its kind to dlpNone.
  bool Enabled() const { return FPathType == dlpNone; }
  void SetEnabled(bool value);

  static std::string PathTypeToString(TLibraryPathType type);
  static TLibraryPathType PathTypeFromString(std::string_view text);

  // Public for the member table only: write them through SetPath and
  // SetPathType, which tell the list that holds the entry (its lookups
  // index the entries by folder and kind).
  std::string FPath;
  TLibraryPathType FPathType = dlpNone;

 private:
  friend class TLibraryPaths;
  void Changed();
  TLibraryPaths* FOwner = nullptr;  // the list that holds the entry
};

// A list of typed folders in the order of adding (until Sort). Two entries
// match when their folders, each with a trailing backslash ensured, are
// equal ignoring ASCII letter case, and their kinds are equal; Add keeps the
// list free of matching entries. Lookups go through an index of the
// entries by that rule, so adding and finding take constant time and
// filling a list is linear in its length.
//
// Not synchronized: one thread at a time, also for the const operations
// (they may rebuild the index).
class TLibraryPaths : public TObject {
  MIRELS_CLASS(TLibraryPaths)
 public:
  using Entries = std::vector<std::unique_ptr<TLibraryPath>>;

  TLibraryPaths() = default;
  TLibraryPaths(const TLibraryPaths&) = delete;
  TLibraryPaths& operator=(const TLibraryPaths&) = delete;
  ~TLibraryPaths() override = default;

  // Adds an entry unless a matching one exists. -1 for a blank path, or for
  // an existing entry when failOnExists; otherwise the entry's index.
  int Add(std::string_view path, TLibraryPathType type, bool failOnExists);
  // The index of the first matching entry; -1 when none.
  int FindByIndex(std::string_view path, TLibraryPathType type) const;
  TLibraryPath* Find(std::string_view path, TLibraryPathType type) const;
  // Throws std::out_of_range outside 0..Count-1.
  TLibraryPath* GetLibraryPath(int index) const;
  int Count() const { return static_cast<int>(FLibraryPathList.size()); }
  // The entries in list order.
  const Entries& Items() const { return FLibraryPathList; }
  void Delete(int index);
  // Removes, in one pass, every entry for which `remove` is true; the others
  // keep their order. `remove` sees the entries in list order and the list
  // unchanged. Returns how many went.
  int RemoveIf(const std::function<bool(const TLibraryPath&)>& remove);
  // dlpAll removes every entry; any other kind removes the entries of that kind.
  void Clear(TLibraryPathType type);
  void Copy(const TLibraryPaths& source);

  // The paths of one kind (every entry for dlpAll), in list order, each with
  // its trailing backslash. Throws std::invalid_argument without a target.
  void AsStrings(TStringList* strings, TLibraryPathType type) const;
  std::vector<std::string> AsLines(TLibraryPathType type) const;
  std::string AsString(TLibraryPathType type) const;  // each line followed by CR LF
  std::string AsDelimitedString(TLibraryPathType type, std::string_view delimiter) const;

  // Replace the entries of one kind by the non-blank lines, then sort.
  // Unless `sort` is false: the new entries then follow the others, in
  // natural order among themselves, and a caller replacing several kinds
  // sorts once at the end, which gives the same order.
  void FromStrings(const TStringList& paths, TLibraryPathType type);
  void FromLines(const std::vector<std::string>& paths, TLibraryPathType type, bool sort = true);
  void FromString(std::string_view paths, TLibraryPathType type);
  void FromDelimitedString(std::string_view paths, TLibraryPathType type, std::string_view delimiter, bool sort = true);

  // Natural order of the paths (lib2 before lib10, letters ignoring case).
  // A list sorted before and changed since only by removals is left as it is
  // without a look; one with entries added since looks only at those.
  void Sort();

 private:
  friend class TLibraryPath;
  friend struct LibraryPathsAccess;
  // The index: the position of the first entry of each match, hashed and
  // compared by the match rule through the entries themselves. It holds no
  // copy of a folder, and an entry changed behind the list's back leaves it
  // out of date (rebuilt on the next lookup), never pointing at freed text.
  struct IndexHash {
    using is_transparent = void;
    const Entries* list;
    std::size_t operator()(std::size_t entry) const;
    std::size_t operator()(const PathMatchKey& key) const;
  };
  struct IndexEqual {
    using is_transparent = void;
    const Entries* list;
    bool operator()(std::size_t a, std::size_t b) const;
    bool operator()(const PathMatchKey& key, std::size_t entry) const;
    bool operator()(std::size_t entry, const PathMatchKey& key) const { return (*this)(key, entry); }
  };
  int FindIn(const PathMatchKey& key) const;
  void EnsureIndex() const;
  void IndexChanged() { indexValid_ = false; }
  // An entry's folder or kind changed.
  void EntryChanged() {
    IndexChanged();
    sortedPrefix_ = 0;
  }
  // Appends without looking for a match (the member table's way in).
  void Append(std::unique_ptr<TLibraryPath> entry);

  Entries FLibraryPathList;
  // Rebuilt on the next lookup after entries were removed, reordered or
  // changed.
  mutable std::unordered_set<std::size_t, IndexHash, IndexEqual> index_{0, IndexHash{&FLibraryPathList},
                                                                        IndexEqual{&FLibraryPathList}};
  mutable bool indexValid_ = true;
  // How many entries at the start are known to be in the order Sort gives
  // (they were sorted, or added in order, and only removed since): sorting
  // looks only at what follows them.
  std::size_t sortedPrefix_ = 0;
};

// A set of (folder, kind) pairs under the list's match rule, for a caller
// that only asks whether it met a folder before (as deduplicating does),
// without making an entry object per folder.
class LibraryPathSet {
 public:
  // Room for `expected` pairs without growing.
  explicit LibraryPathSet(std::size_t expected = 0) { keys_.reserve(expected); }
  LibraryPathSet(const LibraryPathSet&) = delete;
  LibraryPathSet& operator=(const LibraryPathSet&) = delete;

  // Adds (path, type) unless a matching pair is in the set; true when added.
  // The text is copied.
  bool Add(std::string_view path, TLibraryPathType type);
  // The same without copying: the caller keeps `path` alive and unchanged
  // as long as the set lives.
  bool AddView(std::string_view path, TLibraryPathType type);
  bool Contains(std::string_view path, TLibraryPathType type) const;
  std::size_t Count() const { return keys_.size(); }

 private:
  std::unordered_set<PathMatchKey, PathMatchHash, PathMatchEqual> keys_;
  std::deque<std::string> copies_;  // the texts Add copied; a deque never moves them
};

}  // namespace mirels
