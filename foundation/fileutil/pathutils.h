// File records, file lists by mask, the path text helpers and the recursive
// file search. They work on the local disk with the native rules unless a
// caller hands them other rules.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stringlist.h"
#include "foundation/fileutil/ioutils.h"

namespace mirels {

// The metadata of one file.
class tfileinfo : public TPersistent {
  MIRELS_CLASS(tfileinfo)
 public:
  tfileinfo();  // the start values: times now - 100 days, nothing else set

  // Refreshes every field for the file aFullFN.
  void GetInfo(const std::string& aFullFN);
  // Fills the record from an entry of a folder listing (adir kept as given).
  void GetInfo(const std::string& aFullFN, const std::string& adir, const ioutils::TSearchRec& asearchResult);
  void copyfrom(const tfileinfo& afile);
  void update() { GetInfo(fFullFN); }

  std::string fdir;
  double FWriteTime = 0;
  std::int64_t FSize = 0;
  std::int32_t Fattr = 0;
  std::string fFullFN;
  std::string Ffn;
  double faccesstime = 0;
  double fcreatetime = 0;
  bool fExists = false;
  double fChecktime = 0;

  const std::string& FullFN() const { return fFullFN; }
  const std::string& fn() const { return Ffn; }
  const std::string& dir() const { return fdir; }
  double WriteTime() const { return FWriteTime; }
  double AccessTime() const { return faccesstime; }
  double CreateTime() const { return fcreatetime; }
  std::int64_t Size() const { return FSize; }
  std::int32_t attr() const { return Fattr; }
  bool Exists() const { return fExists; }
  double Checktime() const { return fChecktime; }
};

// The sorted list of the files that match a mask (a folder followed by a name
// pattern, or one file's name). Never raises for a missing or unreadable folder.
std::unique_ptr<TStringList> FileList(const std::string& mask, bool recursive,
                                      const ioutils::FileSystemRules& rules = ioutils::FileSystemRules::Native());

// Character position (from 1; characters are the code points of the UTF-8
// text) of the last occurrence of sub in text, overlapping occurrences
// counted; 0 when there is none or sub is empty.
int PosLast(std::string_view text, std::string_view sub);
// The file name of path without its extension.
std::string rEXT(std::string_view path, const ioutils::FileSystemRules& rules = ioutils::FileSystemRules::Native());
// path without one trailing separator.
std::string delR(std::string_view path, const ioutils::FileSystemRules& rules = ioutils::FileSystemRules::Native());
// The last component of path.
std::string GetFolderLastBit(std::string_view path,
                             const ioutils::FileSystemRules& rules = ioutils::FileSystemRules::Native());
// True when a folder of that name exists; a link is not followed.
bool isFolder(std::string_view path, const ioutils::FileSystemRules& rules = ioutils::FileSystemRules::Native());

// A recursive file search with exclusions and an extension filter.
class TFileSearcher : public TPersistent {
  MIRELS_CLASS(TFileSearcher)
 public:
  using TNotifyEvent = std::function<void(TObject*)>;

  TFileSearcher();
  ~TFileSearcher() override;
  TFileSearcher(const TFileSearcher&) = delete;
  TFileSearcher& operator=(const TFileSearcher&) = delete;

  // Runs the search; returns the number of entries in FoundFiles.
  int Search();
  // Searches one folder (with its trailing separator).
  void SearchR(const std::string& dir);

  TNotifyEvent FonFound;  // never raised
  bool frecurse = false;
  std::string fExt;
  std::string fdirname;
  TStringList* ffoundfiles = nullptr;
  TStringList* extList = nullptr;
  bool fnotimes = false;
  bool fGetObjects = false;
  std::vector<std::unique_ptr<tfileinfo>>* ffoundlist = nullptr;
  bool fAddtoSL = false;
  TStringList* fexStart = nullptr;
  TStringList* fexext = nullptr;
  TStringList* FexNames = nullptr;

  bool Recurse() const { return frecurse; }
  void SetRecurse(bool v) { frecurse = v; }
  const std::string& Ext() const { return fExt; }
  void SetExt(std::string v) { fExt = std::move(v); }
  const std::string& dirname() const { return fdirname; }
  void Setdirname(std::string v) { fdirname = std::move(v); }
  TStringList* FoundFiles() const { return ffoundfiles; }
  bool NoTimes() const { return fnotimes; }
  void SetNoTimes(bool v) { fnotimes = v; }
  bool GetObjects() const { return fGetObjects; }
  void SetGetObjects(bool v) { fGetObjects = v; }
  const std::vector<std::unique_ptr<tfileinfo>>* foundList() const { return ffoundlist; }
  bool AddtoSL() const { return fAddtoSL; }
  void SetAddtoSL(bool v) { fAddtoSL = v; }
  TStringList* exStart() const { return fexStart; }
  TStringList* exExt() const { return fexext; }
  TStringList* exNames() const { return FexNames; }

 private:
  std::vector<std::pair<std::uint64_t, std::uint64_t>> walking_;  // folders being searched
};

}  // namespace mirels
