// The file service's contract: its operations in slot order, the route and
// verb of each, and the typed proxy that calls them through the REST client.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "app/fileservice/fs_types.h"
#include "app/fileservice/xdata_connect.h"

namespace mirels {

struct FSOperation {
  const char* name;
  const char* verb;
};

// The contract's route segment and GUID.
inline constexpr std::string_view kFSContractRoute = "iFS";
inline constexpr std::string_view kFSContractGuid = "{22C97C55-A79D-444B-9DC0-4A7C349EC5B8}";
// The 31 operations, in slot order.
const FSOperation* FSOperations();
int FSOperationCount();

// Results that are objects are new objects owned by the caller. Streams are
// the raw bytes.
class iFS {
 public:
  virtual ~iFS() = default;
  virtual std::unique_ptr<tbsFileList> GetFiles(const std::string& apath, const std::string& amask, bool recurse) = 0;
  virtual std::unique_ptr<TbsFile> CreateTextFile(const std::string& afile, const std::string& acontent) = 0;
  virtual std::unique_ptr<TBsFilePath> UploadfileAUtoName(const std::string& astream, const std::string& aExt) = 0;
  virtual std::unique_ptr<tbsFileList> GetFolders(const std::string& apath, bool recurse) = 0;
  virtual std::string GetServerDir() = 0;
  virtual std::string GetPathMap() = 0;
  virtual std::string ToURL(const std::string& apath) = 0;
  virtual std::string ToPath(const std::string& aURL) = 0;
  virtual bool UploadURLText(const std::string& aURL, const std::string& acontent) = 0;
  virtual bool UploadURL(const std::string& astream, const std::string& aURL) = 0;
  virtual std::string DownloadURL(const std::string& aURL) = 0;
  virtual std::string DownloadURLText(const std::string& aURL) = 0;
  virtual std::unique_ptr<TbsFile> renameURL(const std::string& aURL, const std::string& aNewURL) = 0;
  virtual bool DeleteURL(const std::string& aURL) = 0;
  virtual std::unique_ptr<TbsFile> GetURL(const std::string& aURL) = 0;
  virtual std::unique_ptr<tbsFileList> getURLDir(const std::string& aURL, const std::string& amask, bool recurse) = 0;
  virtual std::unique_ptr<TbsFile> Createurl(const std::string& aURL) = 0;
  virtual bool UploadFileText(const std::string& apath, const std::string& acontent) = 0;
  virtual bool Uploadfile(const std::string& astream, const std::string& afile) = 0;
  virtual std::string DownloadFile(const std::string& apath) = 0;
  virtual std::string DownloadFileText(const std::string& apath) = 0;
  // DownloadFile with its bytes written to `file` as they arrive, never held
  // whole in memory.
  virtual void DownloadFileTo(const std::string& apath, const std::filesystem::path& file) = 0;
  virtual std::unique_ptr<TbsFile> renameFile(const std::string& apath, const std::string& aNewPath) = 0;
  virtual bool DeleteFile(const std::string& apath) = 0;
  virtual std::unique_ptr<TbsFile> GetFile(const std::string& apath) = 0;
  virtual std::unique_ptr<tbsFileList> getFileDir(const std::string& apath, const std::string& amask, bool recurse) = 0;
  virtual std::unique_ptr<TbsFile> CreateDir(const std::string& apath) = 0;
  virtual bool GetBoolean() = 0;
  virtual std::int32_t GetInteger() = 0;
  virtual TDateTime GetDate() = 0;
  virtual std::unique_ptr<tbsFileList> GetItems(const std::string& apath, const std::string& amask, bool doDirs,
                                                bool doFiles, bool doRecurse) = 0;
  virtual std::string MyIP() = 0;
};

// The typed proxy over a REST client (not owned). Object results are read in
// the record form; scalar results as {"value": ...}.
std::unique_ptr<iFS> CreateFSProxy(TXDataClient& client);

// Module start: the contract becomes known to the REST layer (and the
// records' classes by name).
void FsStart();

}  // namespace mirels
