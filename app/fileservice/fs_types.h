// The records of the file service and the path map that ties the server's
// addresses to its folders.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/datetime.h"
#include "core/stringlist.h"
#include "foundation/persist/ao.h"

namespace mirels {

// One file or folder, on the server or on this machine.
class TbsFile : public TAO {
  MIRELS_CLASS(TbsFile)
 public:
  std::string FFullFN;
  bool fExists = false;
  TDateTime fChecktime = 0;
  TDateTime FWriteTime = 0;
  TDateTime fcreatetime = 0;
  TDateTime faccesstime = 0;
  std::int64_t FSize = 0;
  std::int32_t Fattr = 0;
  bool FIsDir = false;
  bool fonclient = false;
  bool fDownloaded = false;
  std::string FError;
  bool Fdlskipped = false;
  std::string FWriteTimeS;
  std::string FAccessTimeS;
  std::string FCreateTimeS;
  std::string FCheckTimeS;
  TDateTime FsvWriteTime = 0;
  TDateTime FsvAccessTime = 0;
  TDateTime FsvCreateTime = 0;
  TDateTime FsvCheckTime = 0;
  std::string Furl;
  std::string Fext;
  std::string FParent;
  std::string fJustFN;
  TObject* UIObject = nullptr;  // not owned; the client does not use it

  // The ...TimeS texts read with the user's locale date-time format at each
  // read; an empty or foreign text raises the parser's EConvertError.
  TDateTime WriteTime() const;
  TDateTime AccessTime() const;
  TDateTime CreateTime() const;
  TDateTime Checktime() const;

  // One line "prefix=segment" per level of FullFN (see the .cpp).
  void Strip(std::unique_ptr<TStringList>& alist, const std::string& RemoveRoot) const;
};

using TbsFiles = taObjectList<TbsFile>;

// A listing.
class tbsFileList : public TAO {
  MIRELS_CLASS(tbsFileList)
 public:
  tbsFileList();
  ~tbsFileList() override;

  TbsFiles* Ffiles;
  std::string Froot;
  bool fExists = false;
  TDateTime fChecktime = 0;
  std::string Furl;

  TbsFiles* files() const { return Ffiles; }
  // Object dumps of the list and of each file on the list's logger.
  void log() const;
};

// The answer of an upload with a server-chosen name.
class TBsFilePath : public TAO {
  MIRELS_CLASS(TBsFilePath)
 public:
  std::string FFullFN;
  std::string FURL;
  std::string FError;
};

class tbsPathMapItem : public TObject {
  MIRELS_CLASS(tbsPathMapItem)
 public:
  tbsPathMapItem() = default;
  explicit tbsPathMapItem(const std::string& aURLPath);
  // "url=path": split at the first "="; a text without "=" changes nothing.
  void SetFromString(const std::string& s);

  std::string Furl;
  std::string FPath;
  std::string FLocalPath;  // never set
};

class tbsPathMap : public TObject {
  MIRELS_CLASS(tbsPathMap)
 public:
  tbsPathMap();
  ~tbsPathMap() override;

  TStringList* Pathmap() const { return fPathmap.get(); }
  int count() const { return fPathmap->Count(); }
  // The item of a line; raises the string list's index error outside the lines.
  tbsPathMapItem* pm(int aIndex) const;
  // Lines without an item get one made from the line.
  void UpdatePathMap();
  std::string toPath(const std::string& aURL) const;
  std::string toURL(const std::string& aPath) const;
  // Both work on the file named by fn (the argument names it when fn is empty).
  bool Load(const std::string& afn);
  void save(const std::string& afn);

  std::unique_ptr<TStringList> fPathmap;  // owns its items
  std::string Ffn;
};

// Module start: the two record classes become creatable by name, and the
// process-wide (unused) path map is created.
void FsTypesStart();
tbsPathMap* PathMap();

}  // namespace mirels
