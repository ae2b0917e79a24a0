// The typed client of the file service: the server's path map and an active
// root, listings, single entries, downloads (optionally only when the
// server's copy is newer), uploads, and local files in the record form.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/fileservice/fs_contract.h"
#include "app/fileservice/fs_types.h"
#include "app/fileservice/xdata_connect.h"

namespace mirels {

// Raised by a rooted operation when there is no active root to root it in.
class ENoActiveRoot : public std::runtime_error {
 public:
  ENoActiveRoot() : std::runtime_error("No active root: the file service's path map has not been chosen") {}
};

class txFS : public txDataService {
  MIRELS_CLASS(txFS)
 public:
  explicit txFS(std::shared_ptr<platform::IHttpClient> http = nullptr) : txDataService(std::move(http)) {}
  ~txFS() override;

  void init() override;

  std::string GetServerDir();
  tbsPathMap* GetPathMap();
  std::unique_ptr<tbsFileList> GetItems(const std::string& apath, const std::string& amask, bool doDirs, bool doFiles,
                                        bool doRecurse);
  std::unique_ptr<tbsFileList> GetFiles(const std::string& apath, bool recurse, bool fromRoot);
  std::unique_ptr<tbsFileList> GetFiles();
  std::unique_ptr<tbsFileList> GetFolders(const std::string& apath, bool recurse, bool fromRoot);
  std::unique_ptr<TbsFile> GetFile(const std::string& afile, bool fromRoot);
  // Both answer the local file's record, or nil on any failure.
  std::unique_ptr<TbsFile> Download(const std::string& aserverfile, const std::string& alocalfile, bool ifnewer,
                                    bool FromRoot);
  std::unique_ptr<TbsFile> Download(TbsFile* afile, const std::string& alocalfile, bool ifnewer, bool FromRoot);
  std::string DownloadText(const std::string& afile, bool FromRoot);
  std::string DownloadText(TbsFile* aFile);
  bool Upload(const std::string& alocalfile, const std::string& aserverfile, bool FromRoot);
  // Sends the stream's bytes from its current position (pos is advanced to the end).
  bool Upload(const std::string& stream, std::size_t& pos, const std::string& aserverfile, bool FromRoot);
  bool UploadText(const std::string& afn, const std::string& aContent, bool FromRoot);
  bool NewFile(const std::string& afn, const std::string& atext);
  std::unique_ptr<TbsFile> RenameFile(const std::string& afn, const std::string& aNewfn);
  bool DeleteFile(const std::string& afn);
  std::string GetIP();
  static std::unique_ptr<TbsFile> GetLocal(const std::string& afile);
  static bool IsNewer(const TbsFile* aRemoteFile, const TbsFile* aLocalFile);

  // The active root's Path with one backslash, then apath.
  std::string doroot(const std::string& apath) const;

  tbsPathMap* PathMap() const { return FPathMap.get(); }
  tbsPathMapItem* ActiveRoot() const { return FActiveRoot; }
  void SetActiveRoot(tbsPathMapItem* v) { FActiveRoot = v; }

  std::string Fserverdir;
  std::string FServerURI;
  std::string FRootDir;
  std::unique_ptr<tbsPathMap> FPathMap;
  tbsPathMapItem* FActiveRoot = nullptr;  // not owned: an item of a path map
  std::unique_ptr<iFS> svc;

 private:
  std::string path(const std::string& p, bool rooted) const { return rooted ? doroot(p) : p; }
  iFS& S();
  // The active root may be an item of a map whose lines are being replaced;
  // it is kept alive here so ActiveRoot never dangles.
  void RetireActiveRoot();
  std::vector<std::unique_ptr<tbsPathMapItem>> retired_;
};

// A file name or relative path that the server sent, joined below a local
// download folder. Raises std::invalid_argument for anything that could
// leave the folder: an empty name, "..", absolute paths, drive letters, UNC
// and device prefixes, NUL characters. Both "\" and "/" separate levels.
std::string SafeLocalPath(const std::string& folder, const std::string& serverRelative);

}  // namespace mirels
