/*
 * Wraps the file service's proxy in a client that adds an active root, local files and transfers
 * between the two sides. init must run first: it creates the path map and the proxy, and requests
 * made before that raise an exception. Calls with a rooted flag put the active root's path before
 * the given one, then go through S() to the proxy. File downloads and uploads from a local file
 * turn failures into nullptr or false and log most of them, while the other requests let
 * exceptions through.
 */
#include "app/fileservice/fs_client.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/text.h"
#include "core/utf8path.h"
#include "foundation/fileutil/ioutils.h"

namespace mirels {

namespace fs = std::filesystem;

MIRELS_DEFINE_CLASS(txFS, "x.fs.client", txDataService) {
  // Reading asks the server each time, as the property does.
  c.property("serverdir", [](const txFS& s) { return const_cast<txFS&>(s).GetServerDir(); });
  c.fieldProperty("ServerURI", &txFS::FServerURI);
  c.fieldProperty("RootDir", &txFS::FRootDir);
  c.property("PathMap", &txFS::PathMap);
  c.property("ActiveRoot", &txFS::ActiveRoot, &txFS::SetActiveRoot);
}

txFS::~txFS() = default;

// The base class goes first because the connection is used below. The active root is rescued
// before the old map is replaced, since it may be one of that map's items. The proxy keeps a
// reference to xdclient, so it has to be made anew whenever that client changes.
void txFS::init() {
  txDataService::init();
  RetireActiveRoot();
  FPathMap = std::make_unique<tbsPathMap>();
  FConnection->xdclient->ServerName = "File server";
  svc = CreateFSProxy(*FConnection->xdclient);
}

// Moves the active root out of the map and into retired_, where it lives as long as this object.
// FActiveRoot itself keeps its value. A second call finds the item no longer in the lines and does
// nothing, so it is never taken twice; a root from some other map is left alone as well.
void txFS::RetireActiveRoot() {
  if (!FActiveRoot || !FPathMap) return;
  TStringList* lines = FPathMap->fPathmap.get();
  int i = lines->IndexOfObject(FActiveRoot);
  if (i < 0) return;
  // Ownership is off while the slot is emptied, so the list has no claim on the item that retired_
  // takes over, and is on again for the remaining items.
  lines->SetOwnsObjects(false);
  lines->SetObjects(i, nullptr);
  lines->SetOwnsObjects(true);
  retired_.emplace_back(FActiveRoot);
}

// Requests pass through here, so a missing init shows as a std::logic_error and not as a null
// dereference. Methods that catch std::exception report it as their ordinary failure.
iFS& txFS::S() {
  if (!svc) throw std::logic_error("The file service has no address yet");
  return *svc;
}

std::string txFS::doroot(const std::string& apath) const {
  if (!FActiveRoot || FActiveRoot->FPath.empty()) throw ENoActiveRoot();
  std::string root = FActiveRoot->FPath;
  // Adds a backslash only when the root has none at its end: both "D:\data" and "D:\data\" with
  // "a.txt" give "D:\data\a.txt". apath is appended as it stands.
  if (root.back() != '\\') root += '\\';
  return root + apath;
}

std::string txFS::GetServerDir() { return S().GetServerDir(); }

// The request comes first, so if it fails the old map stays usable. The active root is then
// retired before Clear, which would otherwise take it along. The returned map still belongs to
// this object, and ActiveRoot keeps pointing to the old item until a caller chooses one from the
// new map.
tbsPathMap* txFS::GetPathMap() {
  std::string text = S().GetPathMap();
  RetireActiveRoot();
  TStringList* lines = FPathMap->fPathmap.get();
  lines->Clear();
  lines->SetText(text);
  std::string().swap(text);  // the lines hold it now; the items come next
  FPathMap->UpdatePathMap();
  return FPathMap.get();
}

std::unique_ptr<tbsFileList> txFS::GetItems(const std::string& apath, const std::string& amask, bool doDirs,
                                            bool doFiles, bool doRecurse) {
  return S().GetItems(apath, amask, doDirs, doFiles, doRecurse);
}

std::unique_ptr<tbsFileList> txFS::GetFiles(const std::string& apath, bool recurse, bool fromRoot) {
  return GetItems(path(apath, fromRoot), "*.*", false, true, recurse);
}

// Lists the whole active root recursively. It uses the root's path directly, because doroot would
// add a trailing backslash.
std::unique_ptr<tbsFileList> txFS::GetFiles() {
  if (!FActiveRoot || FActiveRoot->FPath.empty()) throw ENoActiveRoot();
  return GetItems(FActiveRoot->FPath, "*.*", false, true, true);
}

std::unique_ptr<tbsFileList> txFS::GetFolders(const std::string& apath, bool recurse, bool fromRoot) {
  return GetItems(path(apath, fromRoot), "*.*", true, false, recurse);
}

std::unique_ptr<TbsFile> txFS::GetFile(const std::string& afile, bool fromRoot) {
  return S().GetFile(path(afile, fromRoot));
}

// Makes a request for the server's record first, then lets the other overload transfer the file. A
// failed lookup gives nullptr without a log entry; a failed transfer is logged by that overload.
std::unique_ptr<TbsFile> txFS::Download(const std::string& aserverfile, const std::string& alocalfile, bool ifnewer,
                                        bool FromRoot) {
  try {
    std::unique_ptr<TbsFile> remote = GetFile(aserverfile, FromRoot);
    return Download(remote.get(), alocalfile, ifnewer, false);
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Returns a record of the local file and marks afile as downloaded. On failure the reason is left
// in afile->FError. The last flag is ignored, because the record already carries the full server
// path.
std::unique_ptr<TbsFile> txFS::Download(TbsFile* afile, const std::string& alocalfile, bool ifnewer, bool) {
  if (!afile || !afile->fExists) return nullptr;
  try {
    std::error_code ec;
    if (ifnewer && fs::exists(fs::symlink_status(alocalfile, ec))) {
      double local = ioutils::TFile::Native().GetLastWriteTime(alocalfile);
      // Equal times count as up to date: a server copy written at 10:00 is fetched over a local
      // one from 09:59, but not over one from 10:00.
      if (!(afile->WriteTime() > local)) {
        std::unique_ptr<TbsFile> r = GetLocal(alocalfile);
        r->fDownloaded = true;
        r->FError.clear();
        // Both records say downloaded although no bytes moved; this flag is what tells a skipped
        // transfer from a real one.
        r->Fdlskipped = true;
        afile->FError.clear();
        afile->fDownloaded = true;
        return r;
      }
    }
    fs::path target = PathFromUtf8(alocalfile);
    // The bytes stream into a file beside the target, so a large file is
    // never held in memory and a failed download never leaves half a file
    // under the target's name.
    fs::path tmp = target;
    // Appends to the whole name and keeps the extension, so "a.txt" is received as "a.txt.part" in
    // the same folder.
    tmp += ".part";
    try {
      S().DownloadFileTo(afile->FFullFN, tmp);
      fs::rename(tmp, target);
    } catch (...) {
      // The overload with an error code does not throw on a file system error, so a failed
      // clean-up cannot replace the exception being passed on.
      fs::remove(tmp, ec);  // whatever ended it: a broken answer, a target that cannot be replaced
      throw;
    }
    // Read after the rename, so that size and times describe the new file.
    std::unique_ptr<TbsFile> r = GetLocal(alocalfile);
    r->Fdlskipped = false;
    r->fDownloaded = true;
    r->FError.clear();
    afile->FError.clear();
    afile->fDownloaded = true;
    return r;
  } catch (const std::exception& e) {
    quern().error("xfs.download " + alocalfile, Variant(std::string(e.what())), xError);
    afile->FError = "xfs.download " + alocalfile + " " + e.what();
    return nullptr;
  }
}

std::string txFS::DownloadText(const std::string& afile, bool FromRoot) {
  return S().DownloadFileText(path(afile, FromRoot));
}

// aFile must not be null. Its flag is set only after the text has arrived; an exception leaves it
// unchanged.
std::string txFS::DownloadText(TbsFile* aFile) {
  std::string s = S().DownloadFileText(aFile->FFullFN);
  aFile->fDownloaded = true;
  return s;
}

// Reads the complete file into memory in binary mode, so line ends are sent unchanged. False means
// either a local failure, an exception from the request or the server's own refusal.
bool txFS::Upload(const std::string& alocalfile, const std::string& aserverfile, bool FromRoot) {
  try {
    std::ifstream in(alocalfile, std::ios::binary);
    if (!in) throw std::runtime_error("Cannot open file \"" + alocalfile + "\"");
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (in.bad()) throw std::runtime_error("Cannot read file \"" + alocalfile + "\"");
    return S().Uploadfile(bytes, path(aserverfile, FromRoot));
  } catch (const std::exception& e) {
    quern().error("txdfiles.Upload " + aserverfile, Variant(std::string(e.what())), xError);
    return false;
  }
}

// With "abcdef" and pos 2 it sends "cdef" and sets pos to 6. A pos at or past the end sends an
// empty file. pos also moves when the server answers false, but stays put when the request raises.
bool txFS::Upload(const std::string& stream, std::size_t& pos, const std::string& aserverfile, bool FromRoot) {
  std::string rest = pos < stream.size() ? stream.substr(pos) : std::string();
  bool ok = S().Uploadfile(rest, path(aserverfile, FromRoot));
  pos = stream.size();
  return ok;
}

bool txFS::UploadText(const std::string& afn, const std::string& aContent, bool FromRoot) {
  return S().UploadFileText(path(afn, FromRoot), aContent);
}

// Sends the same request as UploadText, with the path taken as given and never rooted.
bool txFS::NewFile(const std::string& afn, const std::string& atext) { return S().UploadFileText(afn, atext); }

std::unique_ptr<TbsFile> txFS::RenameFile(const std::string& afn, const std::string& aNewfn) {
  return S().renameFile(afn, aNewfn);
}

bool txFS::DeleteFile(const std::string& afn) { return S().DeleteFile(afn); }

std::string txFS::GetIP() { return S().MyIP(); }

// Always returns a record. When nothing is there, only the check time is filled in. symlink_status
// looks at the entry itself, so a symbolic link is neither file nor folder here and is treated
// like a missing entry.
std::unique_ptr<TbsFile> txFS::GetLocal(const std::string& afile) {
  auto r = TAO::New<TbsFile>();
  r->FCheckTimeS = DateTimeToStr(Now());
  std::error_code ec;
  fs::file_status st = fs::symlink_status(afile, ec);
  bool isFile = !ec && fs::is_regular_file(st);
  bool isDir = !ec && fs::is_directory(st);
  if (isFile || isDir) {
    r->FIsDir = isDir;
    if (isFile) {
      ioutils::TFile f = ioutils::TFile::Native();
      r->Fattr = ioutils::TFile::FileAttributesToInteger(f.GetAttributes(afile, false));
      r->FWriteTimeS = DateTimeToStr(f.GetLastWriteTime(afile));
      r->FAccessTimeS = DateTimeToStr(f.GetLastAccessTime(afile));
      r->FCreateTimeS = DateTimeToStr(f.GetCreationTime(afile));
    } else {
      ioutils::TDirectory d = ioutils::TDirectory::Native();
      r->Fattr = ioutils::TFile::FileAttributesToInteger(d.GetAttributes(afile, false));
      r->FWriteTimeS = DateTimeToStr(d.GetLastWriteTime(afile));
      r->FAccessTimeS = DateTimeToStr(d.GetLastAccessTime(afile));
      r->FCreateTimeS = DateTimeToStr(d.GetCreationTime(afile));
    }
    if (isFile) r->FSize = static_cast<std::int64_t>(fs::file_size(afile));
    r->FFullFN = afile;
    r->fExists = true;
  }
  return r;
}

bool txFS::IsNewer(const TbsFile* aRemoteFile, const TbsFile* aLocalFile) {
  // Strictly later, so equal times are not newer. Both records must be non-null.
  return aRemoteFile->WriteTime() > aLocalFile->WriteTime();
}

// ---------------------------------------------------------------------------

std::string SafeLocalPath(const std::string& folder, const std::string& serverRelative) {
  // Always throws, so the checks below can rely on the earlier ones: s[0] is read only once s is
  // known not to be empty.
  auto refuse = [&](const char* why) {
    throw std::invalid_argument(std::string("Refused server path \"") + serverRelative + "\": " + why);
  };
  const std::string& s = serverRelative;
  if (s.empty()) refuse("empty name");
  if (s.find('\0') != std::string::npos) refuse("NUL character");
  // Also catches UNC and device prefixes, since these begin with a separator.
  if (s[0] == '\\' || s[0] == '/') refuse("absolute path");
  if (s.size() >= 2 && s[1] == ':') refuse("drive letter");
  if (s.find(':') != std::string::npos) refuse("colon (drive or stream name)");
  fs::path out(folder);
  std::size_t start = 0;
  bool any = false;
  // Splits at either separator: "a/b\c.txt" gives "a", "b" and "c.txt". After the last part, start
  // becomes size + 1, which ends the loop.
  while (start <= s.size()) {
    std::size_t end = s.find_first_of("\\/", start);
    if (end == std::string::npos) end = s.size();
    std::string part = s.substr(start, end - start);
    // Windows drops trailing dots and blanks, so "..." or ".. " would climb too.
    std::string trimmed = part;
    while (!trimmed.empty() && (trimmed.back() == '.' || trimmed.back() == ' ')) trimmed.pop_back();
    // Empty parts and "." add no level, so "a//./b" joins like "a/b". A part made only of dots and
    // blanks is refused, while any other is joined untrimmed.
    if (!part.empty() && part != ".") {
      if (trimmed.empty()) refuse("parent folder");
      out /= part;
      any = true;
    }
    start = end + 1;
  }
  // Reached by names such as "." or "./", which would otherwise yield the folder itself.
  if (!any) refuse("no file name");
  return Utf8FromPath(out);
}

}  // namespace mirels
