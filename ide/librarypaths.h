// Typed library path lists (module LibraryPathsU): the folders that the IDE
// searches or browses for one target platform, each tagged with its kind.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/object.h"

namespace mirels {

class TStringList;
class TLibraryPaths;

// A slot of the open-addressing tables that find folders by the match rule
// (a list's index, LibraryPathSet): the position of what it stands for plus
// one (0 is empty) and its hash.
struct PathSlot {
  std::uint32_t entry = 0;
  std::uint32_t hash = 0;
};

// Fixed to int, as TDelphiLibrary is: a kind read from outside may be any number.
enum TLibraryPathType : int { dlpNone, dlpAll, dlpSearch, dlpBrowse, dlpDebugDCU };

const EnumInfo& TLibraryPathTypeInfo();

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

  // Replace the entries of one kind by the non-blank lines, then sort
  // (unless `sort` is false: a caller replacing several kinds sorts once at
  // the end, which gives the same order).
  void FromStrings(const TStringList& paths, TLibraryPathType type);
  void FromLines(const std::vector<std::string>& paths, TLibraryPathType type, bool sort = true);
  void FromString(std::string_view paths, TLibraryPathType type);
  void FromDelimitedString(std::string_view paths, TLibraryPathType type, std::string_view delimiter, bool sort = true);

  // Natural order of the paths (lib2 before lib10, letters ignoring case).
  void Sort();

 private:
  friend class TLibraryPath;
  friend struct LibraryPathsAccess;
  // The index: an open-addressing table of entry positions, hashed and
  // compared by the match rule through the entries themselves, so that it
  // holds no copy of any folder.
  using Slot = PathSlot;
  int FindIn(std::string_view path, TLibraryPathType type, std::uint32_t hash) const;
  void Insert(std::size_t entry, std::uint32_t hash) const;
  void EnsureIndex() const;
  void IndexChanged() { FIndexValid = false; }
  // Appends without looking for a match (the member table's way in).
  void Append(std::unique_ptr<TLibraryPath> entry);

  Entries FLibraryPathList;
  // The first entry of each match; rebuilt on the next lookup after entries
  // were removed, reordered or changed.
  mutable std::vector<Slot> FIndex;
  mutable bool FIndexValid = true;
};

// A set of (folder, kind) pairs under the list's match rule, for a caller
// that only asks whether it met a folder before (as deduplicating does):
// one flat table of hashes and a flat array of the folders' texts, instead
// of a list of entry objects with an index.
class LibraryPathSet {
 public:
  // Room for `expected` pairs without growing.
  explicit LibraryPathSet(std::size_t expected = 0);
  LibraryPathSet(const LibraryPathSet&) = delete;
  LibraryPathSet& operator=(const LibraryPathSet&) = delete;

  // Adds (path, type) unless a matching pair is in the set; true when added.
  // The text is copied.
  bool Add(std::string_view path, TLibraryPathType type);
  // The same without copying: the caller keeps `path` alive and unchanged
  // as long as the set lives.
  bool AddView(std::string_view path, TLibraryPathType type);
  bool Contains(std::string_view path, TLibraryPathType type) const;
  std::size_t Count() const { return FKeys.size(); }

  // For a caller that knows its next folders before it adds them: the hash
  // of a pair, a request to bring its place in the table into the cache
  // (past the caches each lookup would otherwise wait for memory), and the
  // adding operations given the hash that Hash(path, type) returned.
  static std::uint32_t Hash(std::string_view path, TLibraryPathType type);
  void Prefetch(std::uint32_t hash) const;
  bool Add(std::string_view path, TLibraryPathType type, std::uint32_t hash);
  bool AddView(std::string_view path, TLibraryPathType type, std::uint32_t hash);

 private:
  struct Key {
    const char* data;
    std::uint32_t size;
    TLibraryPathType type;
  };
  // Position of the matching key plus one, or 0 with `slot` left at the
  // empty slot where it would go.
  std::uint32_t Lookup(std::string_view path, TLibraryPathType type, std::uint32_t hash, std::size_t& slot) const;
  bool Insert(std::string_view path, TLibraryPathType type, std::uint32_t hash, bool copy);
  const char* Keep(std::string_view path);

  // The keys' positions; the table is at most half full.
  std::vector<PathSlot> FSlots;
  std::vector<Key> FKeys;
  // Copied texts, in blocks that never move.
  std::vector<std::unique_ptr<char[]>> FBlocks;
  std::size_t FBlockLeft = 0;
  char* FBlockNext = nullptr;
};

}  // namespace mirels
