// Single files: checks, streams, copy, move, replace, delete, attributes,
// times and links.
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "core/datetime.h"
#include "core/utf8path.h"
#include "foundation/fileutil/fsinternal.h"
#include "foundation/fileutil/ioutils.h"

namespace mirels::ioutils {

using internal::Disk;
using internal::RaiseSystem;
using internal::RaiseWithPath;

namespace {

// ---- day numbers --------------------------------------------------------

// The year of a day number, by the proleptic Gregorian calendar.
std::int64_t YearOfDay(std::int64_t daysSince1899) {
  // Both offsets end at a March-based count: 25569 leads from 1899-12-30 to 1970-01-01, and 719468
  // leads from there back to 0000-03-01. Starting the year in March puts the leap day last, so the
  // month lengths before it never shift. Day 0 gives z = 693899.
  std::int64_t z = daysSince1899 - 25569 + 719468;  // days since 0000-03-01
  // An era is 400 years of 146097 days. Integer division truncates towards zero, so a negative z
  // is first moved down by 146096 to get the floor; doe then always lies in 0..146096.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // The year within the era, 0..399. The corrections take out the leap days, so that division by
  // 365 is exact at year ends. For day 0, era is 4 and doe is 109511, so yoe = (109511 - 75 + 2 -
  // 0) / 365 = 299.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // The month counted from March as 0. Day 0 has doy 304 and so mp 9, December.
  const std::int64_t mp = (5 * doy + 2) / 153;
  // January and February (mp 10 and 11) belong to the March-based year before, hence the added 1.
  // Day 0 gives 299 + 1600 = 1899; day 2 has doy 306 and mp 10, which gives 1900.
  return yoe + era * 400 + (mp >= 10 ? 1 : 0);
}

// The sum is formed in nanoseconds and then cut to the resolution of SysTime, so digits finer than
// its clock tick are dropped.
SysTime FromUnix(std::int64_t seconds, std::int64_t nanos) {
  return SysTime(
      std::chrono::duration_cast<SysTime::duration>(std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

}  // namespace

double UnixToLocalDateTime(std::int64_t seconds, std::int64_t nanos) { return ToDateTime(FromUnix(seconds, nanos)); }

double UnixToUtcDateTime(std::int64_t seconds, std::int64_t nanos) { return ToDateTimeUtc(FromUnix(seconds, nanos)); }

std::pair<std::int64_t, std::int64_t> DateTimeToUnix(double dt, bool isLocal) {
  // This must come before the cast to an integer below, which is undefined for NaN, infinity and
  // values too large for the type. The bound is only coarse: 9999-12-31 is day 2958465, and the
  // year check does the exact work.
  if (!std::isfinite(dt) || std::fabs(dt) > 3e6) throw EArgumentOutOfRangeException("Invalid argument to date encode");
  // Truncation towards zero takes the whole-day part for negative values too: -1.25 belongs to day
  // -1, not to day -2.
  std::int64_t year = YearOfDay(static_cast<std::int64_t>(std::trunc(dt)));
  if (year < 1 || year > 9999) throw EArgumentOutOfRangeException("Invalid argument to date encode");
  SysTime t = isLocal ? ToSysTime(dt) : ToSysTimeUtc(dt);
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  // Seconds are rounded down, not towards zero, so that the nanoseconds returned are never
  // negative. For ns = -1500000000 this gives -2 seconds and 500000000 nanoseconds, which add up
  // to -1.5 s.
  std::int64_t secs = ns >= 0 ? ns / 1000000000 : -((-ns + 999999999) / 1000000000);
  return {secs, ns - secs * 1000000000};
}

// ---------------------------------------------------------------------------
// File stream.

TFileStream::TFileStream(std::unique_ptr<platform::FileHandle> file, std::string name)
    : file_(std::move(file)), fileName_(std::move(name)) {}

// Defined here and not in the header, where FileHandle is only declared: unique_ptr needs the
// complete type to delete the handle.
TFileStream::~TFileStream() = default;

// The only way to get a stream, as the constructor is private. The native path goes to the disk;
// the shown name goes into messages and FileName(), so callers keep seeing the path in their own
// notation.
std::unique_ptr<TFileStream> TFileStream::OpenNative(const std::string& nativePath, const std::string& shownName,
                                                     bool create, TFileAccess access, TFileShare share) {
  // The three sharing modes other than fsNone are not told apart: each asks for the shared lock.
  platform::OpenOptions o;
  o.create = create;  // creating always reads and writes
  o.access = access == faRead    ? platform::FileAccess::Read
             : access == faWrite ? platform::FileAccess::Write
                                 : platform::FileAccess::ReadWrite;
  // Sharing: an opener that shares nothing holds the file alone.
  o.lock = share == fsNone ? platform::FileLock::Exclusive : platform::FileLock::Shared;
  std::error_code ec;
  auto file = Disk().open(nativePath, o, ec);
  // A null handle is the sign of failure; ec then supplies the reason for the text.
  if (!file) {
    std::string text = std::string(create ? "Cannot create file \"" : "Cannot open file \"") + shownName + "\". " +
                       SystemMessage(ec.value());
    // This error carries neither Path nor an error number. TFile::openStream catches it and raises
    // an EInOutError with the path instead.
    throw EFileStreamError(text);
  }
  // make_unique could not reach the private constructor.
  return std::unique_ptr<TFileStream>(new TFileStream(std::move(file), shownName));
}

namespace {
// The stream's counterpart of RaiseSystem: it fills Path and ErrorCode as well as the message,
// with the shown name as the path.
[[noreturn]] void RaiseStream(const std::error_code& ec, const std::string& name) {
  EInOutError e(MessageWithPath(SystemMessage(ec.value()), name));
  e.Path = name;
  e.ErrorCode = ec.value();
  throw e;
}
}  // namespace

std::int64_t TFileStream::Read(void* buffer, std::int64_t count) {
  std::error_code ec;
  return file_->read(buffer, count, ec);
}

std::int64_t TFileStream::Write(const void* buffer, std::int64_t count) {
  std::error_code ec;
  std::int64_t done = file_->write(buffer, count, ec);
  // The error wins over the count: after a partial write that failed, the caller gets the
  // exception and not the number of bytes done.
  if (ec) RaiseStream(ec, fileName_);
  return done;
}

std::string TFileStream::ReadAll() {
  std::string out;
  char buf[65536];
  for (;;) {
    std::int64_t n = Read(buf, sizeof buf);
    // A short read does not end the loop; only a count of zero or less does. With full reads,
    // 70000 bytes arrive as 65536, then 4464, and the next read returns 0.
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  return out;
}

std::int64_t TFileStream::Seek(std::int64_t offset, SeekOrigin origin) {
  std::error_code ec;
  auto from = origin == soBeginning ? platform::SeekFrom::Begin
              : origin == soCurrent ? platform::SeekFrom::Current
                                    : platform::SeekFrom::End;
  return file_->seek(offset, from, ec);
}

std::int64_t TFileStream::Position() const {
  std::error_code ec;
  // A seek by zero from the current place reports the position without moving it, which is why
  // this can be const.
  return file_->seek(0, platform::SeekFrom::Current, ec);
}

std::int64_t TFileStream::Size() const {
  std::error_code ec;
  return file_->size(ec);
}

void TFileStream::SetSize(std::int64_t size) {
  std::error_code ec;
  file_->truncate(size, ec);
  if (ec) RaiseStream(ec, fileName_);
  // Shrinking can leave the position past the new end, where the next write would leave a gap.
  // From position 100, SetSize(40) moves it to 40; growing the file leaves it alone.
  if (Position() > size) Seek(size, soBeginning);
}

// ---------------------------------------------------------------------------
// TFile.

void TFile::InternalCheckFilePathParam(std::string_view path, bool fileExistsCheck) const {
  // The gate that the public file operations pass first. The checks on the text (length, colon,
  // characters) run before those that look at the disk, so a malformed path is reported as such
  // and not as a missing folder.
  p_.CheckPathLength(path, p_.rules().MaxPathLength);
  if (!p_.HasPathValidColon(path)) throw ENotSupportedException("The path format is not supported");
  p_.InternalCheckPathParam(path, false);
  // The path is expanded first, so that a bare name such as "a.txt" is checked against the current
  // folder and not against an empty one.
  std::string dir = p_.DoGetDirectoryName(p_.DoGetFullPath(path));
  // The folder must exist even when the file need not: the operations here never create folders on
  // the way.
  if (!p_.DirExistsAt(dir)) RaiseWithPath<EDirectoryNotFoundException>("The specified path was not found", path);
  if (fileExistsCheck && !p_.FileExistsAt(path))
    RaiseWithPath<EFileNotFoundException>("The specified file was not found", path);
}

bool TFile::Exists(std::string_view path, bool followLink) const {
  if (followLink) return p_.FileExistsAt(path);
  auto n = p_.LocalPath(path);
  platform::EntryStatus st;
  // The link itself is examined here, not its target, so a link whose target is gone still counts.
  // The entry may be anything but a folder.
  return n && !Disk().status(*n, false, st) && st.kind != platform::EntryKind::Directory;
}

std::int64_t TFile::GetSize(std::string_view path) const {
  auto n = p_.LocalPath(path);
  platform::EntryStatus st;
  // The status call returns an error code, so true means failure. The result -1 keeps an
  // unreadable entry apart from an empty file, which gives 0.
  if (!n || Disk().status(*n, true, st)) return -1;
  return st.size;
}

// The common end of the opening methods. It makes no checks of its own, so callers run
// InternalCheckFilePathParam before it.
std::unique_ptr<TFileStream> TFile::openStream(std::string_view path, bool create, TFileAccess access,
                                               TFileShare share) const {
  std::string full = p_.DoGetFullPath(path);
  try {
    // The path is already expanded, so the rules map it directly; LocalPath would expand it again.
    auto n = p_.rules().ToNative(full);
    if (!n)
      throw EFileStreamError(std::string(create ? "Cannot create file \"" : "Cannot open file \"") + full + "\". " +
                             SystemMessage(ENOENT));
    return TFileStream::OpenNative(*n, full, create, access, share);
  } catch (const EFileStreamError& e) {
    // Turns the stream's error into the layer's EInOutError, with the path as the caller wrote it.
    // The system's reason stays in the text; ErrorCode keeps its default of 0.
    RaiseWithPath<EInOutError>(e.what(), path);
  }
}

std::unique_ptr<TFileStream> TFile::Create(std::string_view path) const {
  InternalCheckFilePathParam(path, false);
  return openStream(path, true, faReadWrite, fsNone);
}

std::unique_ptr<TFileStream> TFile::OpenRead(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  // Reading asks for the shared lock, so that several readers can have the file open; OpenWrite
  // asks for the exclusive one.
  return openStream(path, false, faRead, fsRead);
}

std::unique_ptr<TFileStream> TFile::OpenWrite(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  return openStream(path, false, faWrite, fsNone);
}

std::unique_ptr<TFileStream> TFile::Open(std::string_view path, TFileMode mode, TFileAccess access,
                                         TFileShare share) const {
  // Existence is not demanded here because several modes create the file. The modes that need it,
  // fmOpen and fmTruncate, check for themselves below.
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
      // Creation is requested only for a missing file, so existing content is opened as it is.
      return openStream(path, !exists, access, share);
    case fmTruncate: {
      if (!exists) RaiseWithPath<EFileNotFoundException>("The specified file was not found", path);
      auto s = openStream(path, false, access, share);
      // Emptied through the open stream, after the lock has been obtained; opening with create set
      // would take another route on the disk.
      s->SetSize(0);
      return s;
    }
    case fmAppend: {
      auto s = openStream(path, !exists, access, share);
      // The end is sought once, at opening. Nothing holds the stream there: after a later Seek,
      // writes go to the new position.
      if (exists) s->Seek(0, TFileStream::soEnd);
      return s;
    }
  }
  // Reached only with a mode value outside the enumeration.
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
    // The position must be set before the stream is handed over, as the writer then owns it. A
    // file created below is empty and needs no seek.
    s->Seek(0, TFileStream::soEnd);
    return std::make_unique<TStreamWriter>(std::move(s));
  }
  return std::make_unique<TStreamWriter>(openStream(path, true, faReadWrite, fsNone));
}

// Reports failure by returning false with the reason in errno. Callers must read errno at once,
// before another call can change it.
bool TFile::DoCopy(std::string_view source, std::string_view dest, bool overwrite) const {
  auto s = p_.LocalPath(source);
  auto d = p_.LocalPath(dest);
  if (!s || !d) {
    // A path without a local entry is reported like a missing file, so that callers have one kind
    // of failure to handle.
    errno = ENOENT;
    return false;
  }
  if (std::error_code ec = Disk().copyFile(*s, *d, overwrite)) {
    errno = ec.value();
    return false;
  }
  return true;
}

void TFile::Copy(std::string_view source, std::string_view dest, bool overwrite) const {
  InternalCheckFilePathParam(source, true);
  InternalCheckFilePathParam(dest, false);
  // Checked ahead of the copy to give the layer's own message, which names the destination.
  // Failures of the copy itself are raised with the source path.
  if (!overwrite && p_.FileExistsAt(dest)) RaiseWithPath<EInOutError>("The specified file already exists", dest);
  if (!DoCopy(source, dest, overwrite)) RaiseSystem(errno, source);
}

void TFile::Move(std::string_view sourceName, std::string_view destName) const {
  // Both names are expanded once, so that the checks, the root comparison and the messages all
  // work on the same text.
  std::string source = p_.DoGetFullPath(sourceName);
  std::string dest = p_.DoGetFullPath(destName);
  InternalCheckFilePathParam(source, true);
  InternalCheckFilePathParam(dest, false);
  // Needed because a rename can silently replace an existing file, as it does on POSIX systems.
  // Move never overwrites.
  if (p_.FileExistsAt(dest)) RaiseWithPath<EInOutError>("The specified file already exists", dest);
  auto s = p_.rules().ToNative(source);
  auto d = p_.rules().ToNative(dest);
  if (!s || !d) RaiseSystem(ENOENT, source);
  // Equal roots do not prove one file system: on Linux both paths have the root "/", yet one may
  // lie on another mount. The rename is therefore tried, and only the cross-device error goes on
  // to the copy; other errors are raised.
  if (p_.DoGetPathRoot(source) == p_.DoGetPathRoot(dest)) {
    std::error_code ec = Disk().rename(*s, *d);
    if (!ec) return;
    if (ec != std::errc::cross_device_link) RaiseSystem(ec.value(), source);
    // Another file system below the same root: copy and delete, as between roots.
  }
  if (!DoCopy(source, dest, false)) RaiseSystem(errno, source);
  // The source goes only after a complete copy. If deleting it fails, the error is raised and both
  // files remain.
  Delete(source);
}

void TFile::Replace(std::string_view sourceName, std::string_view destinationName, std::string_view backupName,
                    bool /*ignoreMetadataErrors*/) const {
  std::string source = p_.DoGetFullPath(sourceName);
  std::string dest = p_.DoGetFullPath(destinationName);
  // An empty backup name means that no backup is wanted. It must stay empty, as expanding it could
  // yield a real path.
  std::string backup = backupName.empty() ? std::string() : p_.DoGetFullPath(backupName);
  InternalCheckFilePathParam(source, true);
  InternalCheckFilePathParam(dest, true);
  if (!backup.empty()) InternalCheckFilePathParam(backup, false);
  std::string rs = p_.DoGetPathRoot(source), rd = p_.DoGetPathRoot(dest);
  // The roots are compared by the Windows rules whichever rules this object uses. The replacement
  // below is a plain rename with no fallback to copying, so both files must share a root.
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
    // An old backup is cleared because a hard link cannot be made onto an existing name. The
    // result is not examined, since having no old backup is the usual case.
    Disk().removeFile(*b);
    // The link gives the old content a second name, and the rename below then takes only the first
    // one away, so no data is copied. Where linking fails, for instance on a file system without
    // hard links, a real copy is made.
    if (Disk().createHardLink(*d, *b)) {
      if (std::error_code ec = Disk().copyFile(*d, *b, false)) RaiseSystem(ec.value(), source);
    }
  }
  // Last on purpose: the backup must hold the old content before the destination name passes to
  // the new one. If this fails, the destination is unchanged and the backup stays.
  if (std::error_code ec = Disk().rename(*s, *d)) RaiseSystem(ec.value(), source);
}

void TFile::Delete(std::string_view path) const {
  // Only the text and the folder are checked. What happens with a missing file is decided by
  // removeFile and its error code.
  InternalCheckFilePathParam(path, false);
  auto n = p_.LocalPath(path);
  if (!n) RaiseSystem(ENOENT, path);
  if (std::error_code ec = Disk().removeFile(*n)) RaiseSystem(ec.value(), path);
}

// File-system encryption does not exist here; the call says so instead of
// pretending to have encrypted the file.
void TFile::Encrypt(std::string_view path) const {
  // The path is checked first, so a bad or missing file gets its own error; a valid one always
  // ends in ENOTSUP.
  InternalCheckFilePathParam(path, true);
  RaiseSystem(ENOTSUP, path);
}
void TFile::Decrypt(std::string_view path) const {
  InternalCheckFilePathParam(path, true);
  RaiseSystem(ENOTSUP, path);
}

// ---- attributes ---------------------------------------------------------

namespace {
// Each direction has its own value because the mapping is not one to one: two members share a bit.
struct AttrBit {
  TFileAttribute a;
  int toBits;
  // Zero means that the member is never produced from an integer.
  int fromBits;
};
// faDevice and faSymLink both write 0x0040, but only faSymLink is read back, so {faDevice} becomes
// 0x0040 and then {faSymLink}. faReparsePoint is likewise written but not read.
const AttrBit kAttrTable[] = {
    {faReadOnly, 0x0001, 0x0001},
    {faHidden, 0x0002, 0x0002},
    {faSystem, 0x0004, 0x0004},
    {faDirectory, 0x0010, 0x0010},
    {faArchive, 0x0020, 0x0020},
    {faDevice, 0x0040, 0},
    {faNormal, 0x0080, 0x0080},
    {faTemporary, 0x0100, 0x0100},
    {faSparseFile, 0x0200, 0x0200},
    {faReparsePoint, 0x0400, 0},
    {faCompressed, 0x0800, 0x0800},
    {faOffline, 0x1000, 0x1000},
    {faNotContentIndexed, 0x2000, 0x2000},
    {faEncrypted, 0x4000, 0x4000},
    {faSymLink, 0x0040, 0x0040},
};
}  // namespace

// The set {faReadOnly, faArchive} gives 0x0001 | 0x0020 = 0x0021; an empty set gives 0.
int TFile::FileAttributesToInteger(TFileAttributes attributes) {
  int bits = 0;
  for (const auto& t : kAttrTable)
    if (attributes.has(t.a)) bits |= t.toBits;
  return bits;
}

// Bits without an entry in the table are dropped without an error.
TFileAttributes TFile::IntegerToFileAttributes(int attributes) {
  TFileAttributes out;
  for (const auto& t : kAttrTable)
    if (t.fromBits && (attributes & t.fromBits)) out.add(t.a);
  return out;
}

// Builds Windows bits from what the local system knows: kind, writability and name. A writable
// "a.txt" gives 0x0080, a write-protected ".profile" 0x0001 | 0x0002 = 0x0003. The err pointer may
// be null.
int internal::NativeAttributeBits(const std::string& native, bool followLink, int* err) {
  platform::EntryStatus st;
  if (std::error_code ec = Disk().status(native, followLink, st)) {
    if (err) *err = ec.value();
    return -1;
  }
  int bits = 0;
  if (st.kind == platform::EntryKind::Directory) bits |= kAttrDirectory;
  if (st.kind == platform::EntryKind::Link) bits |= kAttrReparsePoint;
  if (!st.writable) bits |= kAttrReadOnly;
  std::string name = Utf8FromPath(PathFromUtf8(native).filename());
  // A leading dot marks a hidden entry, by the Unix custom. "." and ".." are folder references and
  // not hidden names.
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") bits |= kAttrHidden;
  // Normal stands for the absence of the other bits, so it is set only when none was found. This
  // also keeps a successful result above zero, clear of the -1 for failure.
  if (bits == 0) bits = kAttrNormal;
  return bits;
}

TFileAttributes TFile::DoGetAttributes(std::string_view path, bool followLink) const {
  auto n = p_.LocalPath(path);
  // Preset for the case without a local path, where NativeAttributeBits is not called and cannot
  // fill it in.
  int err = ENOENT;
  int bits = n ? internal::NativeAttributeBits(*n, followLink, &err) : -1;
  if (bits < 0) RaiseSystem(err, path);
  return IntegerToFileAttributes(bits);
}

// Only faReadOnly has an effect, and its absence makes the entry writable; the other members are
// ignored.
void TFile::DoSetAttributes(std::string_view path, TFileAttributes attributes) const {
  auto n = p_.LocalPath(path);
  if (!n) RaiseSystem(ENOENT, path);
  // Reported when refused: an unchecked write would leave the caller
  // believing the file is (or is no longer) read-only.
  if (std::error_code ec = Disk().setWritable(*n, !attributes.has(faReadOnly))) RaiseSystem(ec.value(), path);
}

TFileAttributes TFile::GetAttributes(std::string_view path, bool followLink) const {
  // The file must exist here, whereas DoGetAttributes makes no such check. TPath calls that one
  // directly, after its own path check, so that it can serve folders too.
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
  // Existence is not checked in advance; a missing entry shows up as the error of the call below.
  InternalCheckPathParam(path, false);
  TFile(*r_).DoSetAttributes(path, attributes);
}

// ---- times --------------------------------------------------------------

#define MIRELS_FILE_TIME(Name, field, local)                          \
  double TFile::Name(std::string_view path) const {                   \
    InternalCheckFilePathParam(path, true);                           \
    return TDirectory(p_.rules()).GetDateTimeInfo(path, local).field; \
  }
// Each getter checks the file, reads all three times through TDirectory, which serves files and
// folders alike, and returns one of them. The last argument selects local time or UTC.
MIRELS_FILE_TIME(GetCreationTime, creation, true)
MIRELS_FILE_TIME(GetLastAccessTime, lastAccess, true)
MIRELS_FILE_TIME(GetLastWriteTime, lastWrite, true)
MIRELS_FILE_TIME(GetCreationTimeUtc, creation, false)
MIRELS_FILE_TIME(GetLastAccessTimeUtc, lastAccess, false)
MIRELS_FILE_TIME(GetLastWriteTimeUtc, lastWrite, false)
#undef MIRELS_FILE_TIME

void TFile::SetCreationTime(std::string_view path, double t) const {
  InternalCheckFilePathParam(path, true);
  // The setters pass a value for one time and nullopt for the two that must stay. For the creation
  // time, SetDateTimeInfo validates the value and then raises ENOTSUP.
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

// Does not report a missing or unreadable entry: the three times then stay 0, which as a day
// number is 1899-12-30. Links are followed, so the times are the target's.
TDirectory::DateTimeInfo TDirectory::GetDateTimeInfo(std::string_view path, bool useLocalTimeZone) const {
  DateTimeInfo info;
  auto n = p_.LocalPath(path);
  if (!n) return info;
  platform::EntryStatus st;
  if (Disk().status(*n, true, st)) return info;
  auto conv = [&](const platform::FileTime& t) {
    return useLocalTimeZone ? UnixToLocalDateTime(t.seconds, t.nanos) : UnixToUtcDateTime(t.seconds, t.nanos);
  };
  info.creation = conv(st.creation);
  info.lastAccess = conv(st.lastAccess);
  info.lastWrite = conv(st.lastWrite);
  return info;
}

std::int64_t TDirectory::ConvertDateTimeToFileTime(double dateTime, bool useLocalTimeZone) {
  auto [secs, nanos] = DateTimeToUnix(dateTime, useLocalTimeZone);
  // 11644473600 is the number of seconds from 1601-01-01 to 1970-01-01, and a unit is 100 ns. Day
  // 25569 in UTC is second 0 and gives 116444736000000000. The nanoseconds are never negative, so
  // the division rounds down.
  return (secs + 11644473600LL) * 10000000LL + nanos / 100;
}

void TDirectory::SetDateTimeInfo(std::string_view path, std::optional<double> creation,
                                 std::optional<double> lastAccess, std::optional<double> lastWrite,
                                 bool useLocalTimeZone) const {
  platform::FileTime access, write;
  // The result is dropped; the call is made for its exception. All given times are converted
  // before the disk is touched, so one invalid date leaves the entry unchanged.
  if (creation) DateTimeToUnix(*creation, useLocalTimeZone);  // conversion errors first
  if (lastAccess) {
    auto [s, ns] = DateTimeToUnix(*lastAccess, useLocalTimeZone);
    access = {s, ns};
  }
  if (lastWrite) {
    auto [s, ns] = DateTimeToUnix(*lastWrite, useLocalTimeZone);
    write = {s, ns};
  }
  auto n = p_.LocalPath(path);
  if (!n) RaiseSystem(ENOENT, path);
  // Failures are reported: a time the caller set must not silently stay old.
  if (lastAccess || lastWrite)
    if (std::error_code ec = Disk().setTimes(*n, lastAccess ? &access : nullptr, lastWrite ? &write : nullptr))
      RaiseSystem(ec.value(), path);
  // Raised last, so an access or write time passed in the same call has already been set by then.
  if (creation) RaiseSystem(ENOTSUP, path);  // the creation time cannot be set here
}

// ---- links --------------------------------------------------------------

bool TFile::CreateSymLink(std::string_view link, std::string_view target) const {
  // Failures are told by the result and not by an error of the system, unlike in most of this
  // class.
  if (link.empty() || target.empty()) return false;
  auto l = p_.LocalPath(link);
  if (!l) return false;
  std::string t;
  // A rooted target is mapped to its local path. A relative one is kept as text, because the
  // system resolves it from the folder of the link and not from the current folder.
  if (p_.DoIsPathRooted(target, false, true)) {
    auto nt = p_.LocalPath(target);
    if (!nt) return false;
    t = *nt;
  } else {
    t = std::string(target);
    // Windows rules on another system: the link text is read by that system, which does not take a
    // backslash as a separator. So "..\data\a.txt" is stored as "../data/a.txt".
    if (p_.rules().isWindows() && !p_.rules().systemBacked())
      for (char& c : t)
        if (c == '\\') c = '/';
  }
  return !Disk().createSymlink(t, *l);
}

bool TFile::GetSymLinkTarget(std::string_view fileName, std::string& targetName) const {
  auto n = p_.LocalPath(fileName);
  if (!n) return false;
  std::string target;
  if (Disk().readSymlink(*n, target)) return false;
  // Assigned only on success, so the caller's string survives a failure. The text is what the link
  // stores: it may be relative, and it is not mapped back to the rules' notation.
  targetName = target;
  return true;
}

bool TFile::GetSymLinkTarget(std::string_view fileName, TSearchRec& rec, std::string& targetName) const {
  if (!GetSymLinkTarget(fileName, targetName)) return false;
  // Has a value for certain: the call above succeeds only when the same path maps to a local one.
  auto n = p_.LocalPath(fileName);
  platform::EntryStatus st;
  // Cleared so that no field of an earlier search remains when the target cannot be read.
  rec = TSearchRec{};
  rec.Name = Utf8FromPath(PathFromUtf8(targetName).filename());
  // A link whose target is gone still gives true, with only Name filled in and the other fields at
  // their defaults.
  if (!Disk().status(*n, true, st)) {
    int err = 0;
    // The target's kind and writability are combined with the link's own name, so the hidden bit
    // follows the name of the link.
    rec.Attr = internal::NativeAttributeBits(*n, true, &err);
    rec.Size = st.size;
    rec.TimeStamp = UnixToLocalDateTime(st.lastWrite.seconds, st.lastWrite.nanos);
    rec.dev = st.device;
    rec.ino = st.node;
  }
  return true;
}

}  // namespace mirels::ioutils
