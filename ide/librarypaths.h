// Typed library path lists (module LibraryPathsU): the folders that the IDE
// searches or browses for one target platform, each tagged with its kind.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/core/object.h"

namespace mirels {

class TStringList;

enum TLibraryPathType { dlpNone, dlpAll, dlpSearch, dlpBrowse, dlpDebugDCU };

const EnumInfo& TLibraryPathTypeInfo();

class TLibraryPath : public TObject {
  MIRELS_CLASS(TLibraryPath)
 public:
  const std::string& Path() const { return FPath; }
  void SetPath(std::string_view value);  // a trailing backslash is ensured; no trimming
  TLibraryPathType PathType() const { return FPathType; }
  void SetPathType(TLibraryPathType value) { FPathType = value; }
  // True when the entry's kind is dlpNone. Writing any value disables the
  // entry by setting its kind to dlpNone.
  bool Enabled() const { return FPathType == dlpNone; }
  void SetEnabled(bool value);

  static std::string PathTypeToString(TLibraryPathType type);
  static TLibraryPathType PathTypeFromString(std::string_view text);

  std::string FPath;
  TLibraryPathType FPathType = dlpNone;
};

class TLibraryPaths : public TObject {
  MIRELS_CLASS(TLibraryPaths)
 public:
  TLibraryPaths() = default;
  TLibraryPaths(const TLibraryPaths&) = delete;
  TLibraryPaths& operator=(const TLibraryPaths&) = delete;
  ~TLibraryPaths() override = default;

  // Adds an entry unless a matching one exists. -1 for a blank path, or for
  // an existing entry when failOnExists; otherwise the entry's index.
  int Add(std::string_view path, TLibraryPathType type, bool failOnExists);
  int FindByIndex(std::string_view path, TLibraryPathType type) const;
  TLibraryPath* Find(std::string_view path, TLibraryPathType type) const;
  // Throws std::out_of_range outside 0..Count-1.
  TLibraryPath* GetLibraryPath(int index) const;
  int Count() const { return static_cast<int>(FLibraryPathList.size()); }
  void Delete(int index);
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
  void FromStrings(const TStringList& paths, TLibraryPathType type);
  void FromLines(const std::vector<std::string>& paths, TLibraryPathType type);
  void FromString(std::string_view paths, TLibraryPathType type);
  void FromDelimitedString(std::string_view paths, TLibraryPathType type, std::string_view delimiter);

  // Natural order of the paths (lib2 before lib10, letters ignoring case).
  void Sort();

  std::vector<std::unique_ptr<TLibraryPath>> FLibraryPathList;
};

}  // namespace mirels
