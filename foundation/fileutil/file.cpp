// Single files: checks, streams, copy, move, replace, delete, attributes,
// times and links.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "foundation/core/datetime.h"
#include "foundation/fileutil/fsinternal.h"
#include "foundation/fileutil/ioutils.h"

namespace mirels::ioutils {

using internal::RaiseSystem;
using internal::RaiseWithPath;

namespace {

// ---- day numbers --------------------------------------------------------

// The year of a day number, by the proleptic Gregorian calendar.
std::int64_t YearOfDay(std::int64_t daysSince1899) {
  std::int64_t z = daysSince1899 - 25569 + 719468;  // days since 0000-03-01
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}

SysTime FromUnix(std::int64_t seconds, std::int64_t nanos) {
  return SysTime(std::chrono::duration_cast<SysTime::duration>(std::chrono::seconds(seconds) +
                                                               std::chrono::nanoseconds(nanos)));
}

}  // namespace

double UnixToLocalDateTime(std::int64_t seconds, std::int64_t nanos) {
  return ToDateTime(FromUnix(seconds, nanos));
}

double UnixToUtcDateTime(std::int64_t seconds, std::int64_t nanos) {
  return ToDateTimeUtc(FromUnix(seconds, nanos));
}

std::pair<std::int64_t, std::int64_t> DateTimeToUnix(double dt, bool isLocal) {
  if (!std::isfinite(dt) || std::fabs(dt) > 3e6) throw EArgumentOutOfRangeException("Invalid argument to date encode");
  std::int64_t year = YearOfDay(static_cast<std::int64_t>(std::trunc(dt)));
  if (year < 1 || year > 9999) throw EArgumentOutOfRangeException("Invalid argument to date encode");
  SysTime t = isLocal ? ToSysTime(dt) : ToSysTimeUtc(dt);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  std::int64_t secs = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  return {secs, ns - secs * 1000000000};
}

// ---------------------------------------------------------------------------
// File stream.

TFileStream::~TFileStream() {
  if (fd_ >= 0) ::close(fd_);
}

std::unique_ptr<TFileStream> TFileStream::OpenNative(const std::string& nativePath,
                                                     const std::string& shownName, bool create,
                                                     TFileAccess access, TFileShare share) {
  int flags = O_CLOEXEC;
  if (create) flags |= O_RDWR | O_CREAT;  // creating always reads and writes
  else flags |= access == faRead ? O_RDONLY : access == faWrite ? O_WRONLY : O_RDWR;
  auto fail = [&](int err) -> std::unique_ptr<TFileStream> {
    std::string text = std::string(create ? "Cannot create file \"" : "Cannot open file \"") +
                       shownName + "\". " + SystemMessage(err);
    throw EFileStreamError(text);
  };
  int fd = ::open(nativePath.c_str(), flags, 0666);
  if (fd < 0) return fail(errno);
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    return fail(EISDIR);
  }
  // Sharing: an opener that shares nothing holds the file alone.
  if (::flock(fd, (share == fsNone ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  if (create && ::ftruncate(fd, 0) != 0) {
    int err = errno;
    ::close(fd);
    return fail(err);
  }
  return std::unique_ptr<TFileStream>(new TFileStream(fd, shownName));
}

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* p = static_cast<char*>(buffer);
  while (done < count) {
    ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += n;
  }
  return done;
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::int64_t done = 0;
  auto* p = static_cast<const char*>(buffer);
  while (done < count) {
    ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      int err = errno;
      EInOutError e(MessageWithPath(SystemMessage(err), fileName_));
      e.Path = fileName_;
      e.ErrorCode = err;
      throw e;
    }
    done += n;
  }
  return done;
}

std::string TFileStream::ReadAll() {
  std::string out;
  char buf[65536];
  for (;;) {
    std::int64_t n = Read(buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  return ::lseek(fd_, offset, whence);
}

std::int64_t TFileStream::Position() const { return ::lseek(fd_, 0, SEEK_CUR); }

std::int64_t TFileStream::Size() const {
  struct stat st;
  return ::fstat(fd_, &st) == 0 ? st.st_size : -1;
}

void TFileStream::SetSize(std::int64_t size) {
  if (::ftruncate(fd_, size) != 0) {
    int err = errno;
    EInOutError e(MessageWithPath(SystemMessage(err), fileName_));
    e.Path = fileName_;
    e.ErrorCode = err;
    throw e;
  }
  if (Position() > size) Seek(size, soBeginning);
}

// ---------------------------------------------------------------------------
// TFile.

void TFile::InternalCheckFilePathParam(std::string_view path, bool fileExistsCheck) const {
  p_.CheckPathLength(path, p_.rules().MaxPathLength);
  if (!p_.HasPathValidColon(path)) throw ENotSupportedException("The path format is not supported");
  p_.InternalCheckPathParam(path, false);
  std::string dir = p_.DoGetDirectoryName(p_.DoGetFullPath(path));
  if (!p_.DirExistsAt(dir))
    RaiseWithPath<EDirectoryNotFoundException>("The specified path was not found", path);
  if (fileExistsCheck && !p_.FileExistsAt(path))
    RaiseWithPath<EFileNotFoundException>("The specified file was not found", path);
}

bool TFile::Exists(std::string_view path, bool followLink) const {
  if (followLink) return p_.FileExistsAt(path);
  auto n = p_.LocalPath(path);
  struct stat st;
  return n && ::lstat(n->c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

std::int64_t TFile::GetSize(std::string_view path) const {
  auto n = p_.LocalPath(path);
  struct stat st;
  if (!n || ::stat(n->c_str(), &st) != 0) return -1;
  return st.st_size;
}

std::unique_ptr<TFileStream> TFile::openStream(std::string_view path, bool create, TFileAccess access,
                                               TFileShare share) const {
  std::string full = p_.DoGetFullPath(path);
  try {
    auto n = p_.rules().ToNative(full);
    if (!n)
      throw EFileStreamError(std::string(create ? "Cannot create file \"" : "Cannot open file \"") + full +
                             "\". " + SystemMessage(ENOENT));
    return TFileStream::OpenNative(*n, full, create, access, share);
  } catch (const EFileStreamError& e) {
    RaiseWithPath<EInOutError>(e.what(), path);
  }
}

std::unique_ptr<TFileStream> TFile::Create(std::string_view path) const {
  InternalCheckFilePathParam(path, false);
  return openStream(path, true, faReadWrite, fsNone);
}

std::unique_ptr<TFileStream> TFile::OpenRead(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  return openStream(path, false, faRead, fsRead);
}

std::unique_ptr<TFileStream> TFile::OpenWrite(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  return openStream(path, false, faWrite, fsNone);
}

std::unique_ptr<TFileStream> TFile::Open(std::string_view path, TFileMode mode, TFileAccess access,
                                         TFileShare share) const {
  InternalCheckFilePathParam(path, false);
  bool exists = p_.FileExistsAt(path);
  switch (mode) {
    case fmCreateNew:
      if (exists) RaiseWithPath<EInOutError>("The specified file already exists", path);
      return openStream(path, true, access, share);
    case fmCreate:
      return openStream(path, true, access, share);
    case fmOpen:
      if (!exists) RaiseWithPath<EFileNotFoundException>("The specified file was not found", path);
      return openStream(path, false, access, share);
    case fmOpenOrCreate:
      return openStream(path, !exists, access, share);
    case fmTruncate: {
      if (!exists) RaiseWithPath<EFileNotFoundException>("The specified file was not found", path);
      auto s = openStream(path, false, access, share);
      s->SetSize(0);
      return s;
    }
    case fmAppend: {
      auto s = openStream(path, !exists, access, share);
      if (exists) s->Seek(0, TFileStream::soEnd);
      return s;
    }
  }
  return nullptr;
}

std::unique_ptr<TStreamReader> TFile::OpenText(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  return std::make_unique<TStreamReader>(openStream(path, false, faRead, fsRead));
}

std::unique_ptr<TStreamWriter> TFile::CreateText(std::string_view path) const {
  InternalCheckFilePathParam(path, false);
  return std::make_unique<TStreamWriter>(openStream(path, true, faReadWrite, fsNone));
}

std::unique_ptr<TStreamWriter> TFile::AppendText(std::string_view path) const {
  InternalCheckFilePathParam(path, false);
  if (p_.FileExistsAt(path)) {
    auto s = openStream(path, false, faWrite, fsNone);
    s->Seek(0, TFileStream::soEnd);
    return std::make_unique<TStreamWriter>(std::move(s));
  }
  return std::make_unique<TStreamWriter>(openStream(path, true, faReadWrite, fsNone));
}

bool TFile::DoCopy(std::string_view source, std::string_view dest, bool overwrite) const {
  auto s = p_.LocalPath(source);
  auto d = p_.LocalPath(dest);
  if (!s || !d) {
    errno = ENOENT;
    return false;
  }
  std::error_code ec;
  auto opt = overwrite ? std::filesystem::copy_options::overwrite_existing
                       : std::filesystem::copy_options::none;
  bool ok = std::filesystem::copy_file(*s, *d, opt, ec);
  if (ec || !ok) {
    errno = ec ? ec.value() : EEXIST;
    return false;
  }
  return true;
}

void TFile::Copy(std::string_view source, std::string_view dest, bool overwrite) const {
  InternalCheckFilePathParam(source, true);
  InternalCheckFilePathParam(dest, false);
  if (!overwrite && p_.FileExistsAt(dest))
    RaiseWithPath<EInOutError>("The specified file already exists", dest);
  if (!DoCopy(source, dest, overwrite)) RaiseSystem(errno, source);
}

void TFile::Move(std::string_view sourceName, std::string_view destName) const {
  std::string source = p_.DoGetFullPath(sourceName);
  std::string dest = p_.DoGetFullPath(destName);
  InternalCheckFilePathParam(source, true);
  InternalCheckFilePathParam(dest, false);
  if (p_.FileExistsAt(dest)) RaiseWithPath<EInOutError>("The specified file already exists", dest);
  auto s = p_.rules().ToNative(source);
  auto d = p_.rules().ToNative(dest);
  if (!s || !d) RaiseSystem(ENOENT, source);
  if (p_.DoGetPathRoot(source) == p_.DoGetPathRoot(dest)) {
    if (::rename(s->c_str(), d->c_str()) == 0) return;
    if (errno != EXDEV) RaiseSystem(errno, source);
    // Another file system below the same root: copy and delete, as between roots.
  }
  if (!DoCopy(source, dest, false)) RaiseSystem(errno, source);
  Delete(source);
}

void TFile::Replace(std::string_view sourceName, std::string_view destinationName,
                    std::string_view backupName, bool /*ignoreMetadataErrors*/) const {
  std::string source = p_.DoGetFullPath(sourceName);
  std::string dest = p_.DoGetFullPath(destinationName);
  std::string backup = backupName.empty() ? std::string() : p_.DoGetFullPath(backupName);
  InternalCheckFilePathParam(source, true);
  InternalCheckFilePathParam(dest, true);
  if (!backup.empty()) InternalCheckFilePathParam(backup, false);
  std::string rs = p_.DoGetPathRoot(source), rd = p_.DoGetPathRoot(dest);
  if (!TPath::Windows().SamePath(rs, rd))
    RaiseWithPath<EInOutError>("The source and destination paths must contain the same root drive", source);
  if (p_.SamePath(source, dest))
    RaiseWithPath<EInOutError>("The source file is the same as the destination file", source);
  auto s = p_.rules().ToNative(source);
  auto d = p_.rules().ToNative(dest);
  if (!s || !d) RaiseSystem(ENOENT, source);
  // A failed replacement is reported: the caller would otherwise believe the
  // destination holds the new content.
  if (!backup.empty()) {
    auto b = p_.rules().ToNative(backup);
    if (!b) RaiseSystem(ENOENT, source);
    ::unlink(b->c_str());
    if (::link(d->c_str(), b->c_str()) != 0) {
      std::error_code ec;
      if (!std::filesystem::copy_file(*d, *b, ec)) RaiseSystem(ec ? ec.value() : EIO, source);
    }
  }
  if (::rename(s->c_str(), d->c_str()) != 0) RaiseSystem(errno, source);
}

void TFile::Delete(std::string_view path) const {
  InternalCheckFilePathParam(path, false);
  auto n = p_.LocalPath(path);
  if (!n) RaiseSystem(ENOENT, path);
  if (::unlink(n->c_str()) != 0) RaiseSystem(errno, path);
}

// File-system encryption does not exist here; the call says so instead of
// pretending to have encrypted the file.
void TFile::Encrypt(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  RaiseSystem(ENOTSUP, path);
}
void TFile::Decrypt(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  RaiseSystem(ENOTSUP, path);
}

// ---- attributes ---------------------------------------------------------

namespace {
struct AttrBit { TFileAttribute a; int toBits; int fromBits; };
const AttrBit kAttrTable[] = {
    {faReadOnly, 0x0001, 0x0001},  {faHidden, 0x0002, 0x0002},      {faSystem, 0x0004, 0x0004},
    {faDirectory, 0x0010, 0x0010}, {faArchive, 0x0020, 0x0020},     {faDevice, 0x0040, 0},
    {faNormal, 0x0080, 0x0080},    {faTemporary, 0x0100, 0x0100},   {faSparseFile, 0x0200, 0x0200},
    {faReparsePoint, 0x0400, 0},   {faCompressed, 0x0800, 0x0800},  {faOffline, 0x1000, 0x1000},
    {faNotContentIndexed, 0x2000, 0x2000}, {faEncrypted, 0x4000, 0x4000}, {faSymLink, 0x0040, 0x0040},
};
}  // namespace

int TFile::FileAttributesToInteger(TFileAttributes attributes) {
  int bits = 0;
  for (const auto& t : kAttrTable)
    if (attributes.has(t.a)) bits |= t.toBits;
  return bits;
}

TFileAttributes TFile::IntegerToFileAttributes(int attributes) {
  TFileAttributes out;
  for (const auto& t : kAttrTable)
    if (t.fromBits && (attributes & t.fromBits)) out.add(t.a);
  return out;
}

int internal::NativeAttributeBits(const std::string& native, bool followLink, int* err) {
  struct stat st;
  int r = followLink ? ::stat(native.c_str(), &st) : ::lstat(native.c_str(), &st);
  if (r != 0) {
    if (err) *err = errno;
    return -1;
  }
  int bits = 0;
  if (S_ISDIR(st.st_mode)) bits |= kAttrDirectory;
  if (S_ISLNK(st.st_mode)) bits |= kAttrReparsePoint;
  if (!(st.st_mode & S_IWUSR)) bits |= kAttrReadOnly;
  std::string name = std::filesystem::path(native).filename().string();
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= kAttrHidden;
  if (bits == 0) bits = kAttrNormal;
  return bits;
}

TFileAttributes TFile::DoGetAttributes(std::string_view path, bool followLink) const {
  auto n = p_.LocalPath(path);
  int err = ENOENT;
  int bits = n ? internal::NativeAttributeBits(*n, followLink, &err) : -1;
  if (bits < 0) RaiseSystem(err, path);
  return IntegerToFileAttributes(bits);
}

void TFile::DoSetAttributes(std::string_view path, TFileAttributes attributes) const {
  auto n = p_.LocalPath(path);
  struct stat st;
  if (!n || ::stat(n->c_str(), &st) != 0) RaiseSystem(n ? errno : ENOENT, path);
  mode_t mode = st.st_mode & 07777;
  if (attributes.has(faReadOnly)) mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
  else mode |= S_IWUSR;
  // Reported when refused: an unchecked write would leave the caller
  // believing the file is (or is no longer) read-only.
  if (::chmod(n->c_str(), mode) != 0) RaiseSystem(errno, path);
}

TFileAttributes TFile::GetAttributes(std::string_view path, bool followLink) const {
  InternalCheckFilePathParam(path, true);
  return DoGetAttributes(path, followLink);
}

void TFile::SetAttributes(std::string_view path, TFileAttributes attributes) const {
  InternalCheckFilePathParam(path, true);
  DoSetAttributes(path, attributes);
}

TFileAttributes TPath::GetAttributes(std::string_view path, bool followLink) const {
  InternalCheckPathParam(path, true);
  return TFile(*r_).DoGetAttributes(path, followLink);
}

void TPath::SetAttributes(std::string_view path, TFileAttributes attributes) const {
  InternalCheckPathParam(path, false);
  TFile(*r_).DoSetAttributes(path, attributes);
}

// ---- times --------------------------------------------------------------

#define MIRELS_FILE_TIME(Name, field, local)                                  \
  double TFile::Name(std::string_view path) const {                          \
    InternalCheckFilePathParam(path, true);                                  \
    return TDirectory(p_.rules()).GetDateTimeInfo(path, local).field;        \
  }
MIRELS_FILE_TIME(GetCreationTime, creation, true)
MIRELS_FILE_TIME(GetLastAccessTime, lastAccess, true)
MIRELS_FILE_TIME(GetLastWriteTime, lastWrite, true)
MIRELS_FILE_TIME(GetCreationTimeUtc, creation, false)
MIRELS_FILE_TIME(GetLastAccessTimeUtc, lastAccess, false)
MIRELS_FILE_TIME(GetLastWriteTimeUtc, lastWrite, false)
#undef MIRELS_FILE_TIME

void TFile::SetCreationTime(std::string_view path, double t) const {
  InternalCheckFilePathParam(path, true);
  TDirectory(p_.rules()).SetDateTimeInfo(path, t, std::nullopt, std::nullopt, true);
}
void TFile::SetLastAccessTime(std::string_view path, double t) const {
  InternalCheckFilePathParam(path, true);
  TDirectory(p_.rules()).SetDateTimeInfo(path, std::nullopt, t, std::nullopt, true);
}
void TFile::SetLastWriteTime(std::string_view path, double t) const {
  InternalCheckFilePathParam(path, true);
  TDirectory(p_.rules()).SetDateTimeInfo(path, std::nullopt, std::nullopt, t, true);
}
void TFile::SetCreationTimeUtc(std::string_view path, double t) const {
  InternalCheckFilePathParam(path, true);
  TDirectory(p_.rules()).SetDateTimeInfo(path, t, std::nullopt, std::nullopt, false);
}
void TFile::SetLastAccessTimeUtc(std::string_view path, double t) const {
  InternalCheckFilePathParam(path, true);
  TDirectory(p_.rules()).SetDateTimeInfo(path, std::nullopt, t, std::nullopt, false);
}
void TFile::SetLastWriteTimeUtc(std::string_view path, double t) const {
  InternalCheckFilePathParam(path, true);
  TDirectory(p_.rules()).SetDateTimeInfo(path, std::nullopt, std::nullopt, t, false);
}

TDirectory::DateTimeInfo TDirectory::GetDateTimeInfo(std::string_view path, bool useLocalTimeZone) const {
  DateTimeInfo info;
  auto n = p_.LocalPath(path);
  if (!n) return info;
  struct statx sx;
  if (::statx(AT_FDCWD, n->c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return info;
  auto conv = [&](const struct statx_timestamp& ts) {
    return useLocalTimeZone ? UnixToLocalDateTime(ts.tv_sec, ts.tv_nsec) : UnixToUtcDateTime(ts.tv_sec, ts.tv_nsec);
  };
  info.creation = conv((sx.stx_mask & STATX_BTIME) ? sx.stx_btime : sx.stx_ctime);
  info.lastAccess = conv(sx.stx_atime);
  info.lastWrite = conv(sx.stx_mtime);
  return info;
}

std::int64_t TDirectory::ConvertDateTimeToFileTime(double dateTime, bool useLocalTimeZone) {
  auto [secs, nanos] = DateTimeToUnix(dateTime, useLocalTimeZone);
  return (secs + 11644473600LL) * 10000000LL + nanos / 100;
}

void TDirectory::SetDateTimeInfo(std::string_view path, std::optional<double> creation,
                                 std::optional<double> lastAccess, std::optional<double> lastWrite,
                                 bool useLocalTimeZone) const {
  struct timespec ts[2];
  ts[0].tv_nsec = UTIME_OMIT;
  ts[1].tv_nsec = UTIME_OMIT;
  if (creation) DateTimeToUnix(*creation, useLocalTimeZone);  // conversion errors first
  if (lastAccess) {
    auto [s, ns] = DateTimeToUnix(*lastAccess, useLocalTimeZone);
    ts[0].tv_sec = s;
    ts[0].tv_nsec = ns;
  }
  if (lastWrite) {
    auto [s, ns] = DateTimeToUnix(*lastWrite, useLocalTimeZone);
    ts[1].tv_sec = s;
    ts[1].tv_nsec = ns;
  }
  auto n = p_.LocalPath(path);
  if (!n) RaiseSystem(ENOENT, path);
  // Failures are reported: a time the caller set must not silently stay old.
  if ((lastAccess || lastWrite) && ::utimensat(AT_FDCWD, n->c_str(), ts, 0) != 0) RaiseSystem(errno, path);
  if (creation) RaiseSystem(ENOTSUP, path);  // the creation time cannot be set here
}

// ---- links --------------------------------------------------------------

bool TFile::CreateSymLink(std::string_view link, std::string_view target) const {
  if (link.empty() || target.empty()) return false;
  auto l = p_.LocalPath(link);
  if (!l) return false;
  std::string t;
  if (p_.DoIsPathRooted(target, false, true)) {
    auto nt = p_.LocalPath(target);
    if (!nt) return false;
    t = *nt;
  } else {
    t = std::string(target);
    if (p_.rules().isWindows())
      for (char& c : t)
        if (c == '\\') c = '/';
  }
  return ::symlink(t.c_str(), l->c_str()) == 0;
}

bool TFile::GetSymLinkTarget(std::string_view fileName, std::string& targetName) const {
  auto n = p_.LocalPath(fileName);
  if (!n) return false;
  std::error_code ec;
  auto t = std::filesystem::read_symlink(*n, ec);
  if (ec) return false;
  targetName = t.string();
  return true;
}

bool TFile::GetSymLinkTarget(std::string_view fileName, TSearchRec& rec, std::string& targetName) const {
  if (!GetSymLinkTarget(fileName, targetName)) return false;
  auto n = p_.LocalPath(fileName);
  struct stat st;
  rec = TSearchRec{};
  rec.Name = std::filesystem::path(targetName).filename().string();
  if (::stat(n->c_str(), &st) == 0) {
    int err = 0;
    rec.Attr = internal::NativeAttributeBits(*n, true, &err);
    rec.Size = st.st_size;
    rec.TimeStamp = UnixToLocalDateTime(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    rec.dev = st.st_dev;
    rec.ino = st.st_ino;
  }
  return true;
}

}  // namespace mirels::ioutils
