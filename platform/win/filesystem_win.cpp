// Windows: the file system through the wide-character Win32 calls.
//
// Every path goes to the system as UTF-16 (PathFromUtf8); a long one
// (MAX_PATH and more) is made full and given the extended prefix, so that the
// file layer's rule (no length limit from Windows 10 1607 on) holds without
// the system-wide long-path setting. Errors are mapped to the generic
// (POSIX) codes that filesystem.h promises.
#include <windows.h>
// After windows.h:
#include <winioctl.h>

#include <algorithm>
#include <cwctype>
#include <filesystem>
#include <mutex>
#include <random>

#include "core/utf8path.h"
#include "platform/filesystem.h"
#include "platform/win/win_text.h"

namespace mirels::platform {

namespace {

using win::Handle;

// Carries out the file-system interface with Win32 calls. A method widens its UTF-8 path, mostly
// through WinPath, makes the call, and on failure maps the last error to a generic code, by
// FromWin32 or, for a missing path, by NotFound, which looks for the cause. Metadata of single
// entries comes from an open handle through StatHandle into EntryStatus, and listings fill the
// same structure. Opened files live on as Win32File objects that take over the handle. The error
// must be read straight after the failing call, because the lookups that refine it make system
// calls too.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// CreateDirectoryW's own limit (MAX_PATH less room for an 8.3 name) is the
// lowest of the calls; from there on the extended prefix is used.
constexpr std::size_t kPrefixFrom = MAX_PATH - 12;
// FILETIME counts units of 100 ns from the start of 1601. The gap to 1970 is 11,644,473,600
// seconds, times 10,000,000 units each.
constexpr std::int64_t kUnixEpochIn100ns = 116444736000000000LL;  // 1601 -> 1970

std::error_code Errc(std::errc e) { return std::make_error_code(e); }

// Codes that mean the same to a caller share one generic code, and an unlisted code becomes
// io_error. ERROR_SUCCESS gives an empty error_code, which callers read as success.
std::error_code FromWin32(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS:
      return {};
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_NO_MORE_FILES:
      return Errc(std::errc::no_such_file_or_directory);
    case ERROR_ACCESS_DENIED:
    case ERROR_CANNOT_MAKE:
      return Errc(std::errc::permission_denied);
    // This is what a second opener gets while an Exclusive opener holds the file, since open()
    // expresses its lock as a share mode.
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return Errc(std::errc::resource_unavailable_try_again);
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return Errc(std::errc::file_exists);
    case ERROR_DIR_NOT_EMPTY:
      return Errc(std::errc::directory_not_empty);
    case ERROR_DIRECTORY:
      return Errc(std::errc::not_a_directory);
    case ERROR_NOT_SAME_DEVICE:
      return Errc(std::errc::cross_device_link);
    // A seek to before the start of a file and a readSymlink on something that is no link both end
    // here, as EINVAL does on POSIX.
    case ERROR_INVALID_NAME:
    case ERROR_INVALID_PARAMETER:
    case ERROR_NEGATIVE_SEEK:
    case ERROR_NOT_A_REPARSE_POINT:
      return Errc(std::errc::invalid_argument);
    case ERROR_FILENAME_EXCED_RANGE:
      return Errc(std::errc::filename_too_long);
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return Errc(std::errc::no_space_on_device);
    case ERROR_WRITE_PROTECT:
      return Errc(std::errc::read_only_file_system);
    case ERROR_TOO_MANY_OPEN_FILES:
      return Errc(std::errc::too_many_files_open);
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
      return Errc(std::errc::not_enough_memory);
    case ERROR_BUSY:
      return Errc(std::errc::device_or_resource_busy);
    case ERROR_PRIVILEGE_NOT_HELD:
      return Errc(std::errc::operation_not_permitted);
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
    case ERROR_CALL_NOT_IMPLEMENTED:
      return Errc(std::errc::operation_not_supported);
    default:
      return Errc(std::errc::io_error);
  }
}

// The first call returns the room needed with the closing null, the second the length without it,
// so the resize cuts the null off: for "C:\a" 5, then 4. If the system cannot answer, the path
// comes back unchanged.
std::wstring FullPathOf(const std::wstring& path) {
  DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring full(n, L'\0');
  n = ::GetFullPathNameW(path.c_str(), n, full.data(), nullptr);
  full.resize(n);
  return full;
}

// A search that may start only at position 0 is a pure prefix test; it does not scan the rest of
// the path.
bool HasExtendedPrefix(const std::wstring& w) { return w.rfind(L"\\\\?\\", 0) == 0; }

// The UTF-16 path for the calls below.
std::wstring WinPath(const std::string& path) {
  std::wstring w = PathFromUtf8(path).wstring();
  // With MAX_PATH at 260 the limit is 248: a path of 247 characters goes out as it is, one of 248
  // is rewritten. A path that has the prefix already must not get it twice.
  if (w.size() < kPrefixFrom || HasExtendedPrefix(w)) return w;
  // Behind the extended prefix the system takes the text literally, so the path has to be
  // normalised before the prefix goes on.
  std::wstring full = FullPathOf(w);  // also turns '/' into '\' and resolves "." and ".."
  // A network path needs its own form: "\\server\share\x" becomes "\\?\UNC\server\share\x", with
  // substr(2) dropping the two leading backslashes.
  if (full.rfind(L"\\\\", 0) == 0) return L"\\\\?\\UNC\\" + full.substr(2);
  return L"\\\\?\\" + full;
}

DWORD Attributes(const std::wstring& w) { return ::GetFileAttributesW(w.c_str()); }
// INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first test
// a missing path would count as a folder.
bool IsFolderAttr(DWORD a) { return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY); }

// POSIX says ENOTDIR where a leading part of the path is a file; Windows
// says only "path not found".
std::error_code NotFound(const std::wstring& w) {
  // Climbs until a parent exists; that parent decides. For "C:\a\f.txt\x" with f.txt a file, the
  // answer is not_a_directory; if "C:\a" is a folder without f.txt, it is
  // no_such_file_or_directory. At the root parent_path returns the path itself, which ends the
  // loop.
  std::filesystem::path current(w);
  for (;;) {
    std::filesystem::path parent = current.parent_path();
    if (parent.empty() || parent == current) break;
    DWORD a = Attributes(parent.wstring());
    if (a != INVALID_FILE_ATTRIBUTES)
      return Errc((a & FILE_ATTRIBUTE_DIRECTORY) ? std::errc::no_such_file_or_directory : std::errc::not_a_directory);
    current = parent;
  }
  return Errc(std::errc::no_such_file_or_directory);
}

// The last error of a call on `w`, refined where the codes differ in kind.
std::error_code LastError(const std::wstring& w) {
  // The code is fetched before NotFound runs, whose attribute queries can overwrite it. For the
  // same reason callers use this function directly after the failed call.
  DWORD code = ::GetLastError();
  if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) return NotFound(w);
  return FromWin32(code);
}

FileTime FromFiletime(std::int64_t units) {
  std::int64_t since1970 = units - kUnixEpochIn100ns;
  // Rounds down, also before 1970, so that the nanoseconds stay between 0 and 999,999,900. One
  // unit before 1970 gives -((1 + 9999999) / 10000000) = -1 second and (-1 + 10000000) * 100 =
  // 999,999,900 ns; plain division would give 0 seconds and -100 ns.
  std::int64_t seconds = since1970 >= 0 ? since1970 / 10000000 : -((-since1970 + 9999999) / 10000000);
  return {seconds, (since1970 - seconds * 10000000) * 100};
}
FileTime FromFiletime(const FILETIME& t) {
  return FromFiletime(
      static_cast<std::int64_t>((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime));
}
// The finest step is 100 ns: 150 ns become one unit and read back as 100 ns. A comparison with a
// stored time has to allow for that, as setCreationTime does.
FILETIME ToFiletime(const FileTime& t) {
  std::uint64_t units = static_cast<std::uint64_t>(t.seconds * 10000000 + t.nanos / 100 + kUnixEpochIn100ns);
  FILETIME out;
  out.dwLowDateTime = static_cast<DWORD>(units);
  out.dwHighDateTime = static_cast<DWORD>(units >> 32);
  return out;
}

// Reparse points with other tags, such as cloud placeholders, are not links here; KindOf judges
// them by their attributes.
bool IsLinkTag(DWORD tag) { return tag == IO_REPARSE_TAG_SYMLINK || tag == IO_REPARSE_TAG_MOUNT_POINT; }

// The link test comes first because a junction or a link to a folder also carries the directory
// attribute. A caller that passes 0 as the tag never gets Link.
EntryKind KindOf(DWORD attributes, DWORD reparseTag) {
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) && IsLinkTag(reparseTag)) return EntryKind::Link;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return EntryKind::Directory;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return EntryKind::Other;
  return EntryKind::File;
}

// The output is written only once the main query has succeeded, so a failure leaves the caller's
// structure as it was.
std::error_code StatHandle(HANDLE h, EntryStatus& out) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(h, &info)) return FromWin32(::GetLastError());
  DWORD tag = 0;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    FILE_ATTRIBUTE_TAG_INFO tagInfo{};
    // If the tag cannot be read it stays 0, and the entry is reported as a plain file or folder
    // instead of failing the whole call.
    if (::GetFileInformationByHandleEx(h, FileAttributeTagInfo, &tagInfo, sizeof tagInfo)) tag = tagInfo.ReparseTag;
  }
  out = EntryStatus{};
  out.kind = KindOf(info.dwFileAttributes, tag);
  out.size = out.kind == EntryKind::Directory
                 ? 0
                 : static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                             info.nFileSizeLow);
  out.writable = !(info.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
  out.attributes = info.dwFileAttributes;
  out.device = info.dwVolumeSerialNumber;
  // The file index is unique only within its volume, so device and node together tell whether two
  // paths, for example two hard links, are the same file.
  out.node = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  out.lastAccess = FromFiletime(info.ftLastAccessTime);
  out.lastWrite = FromFiletime(info.ftLastWriteTime);
  out.creation = FromFiletime(info.ftCreationTime);
  out.hasBirthTime = true;
  return {};
}

// A handle for metadata only: it never conflicts with another opener's share mode.
Handle OpenForMetadata(const std::wstring& w, bool followLink, DWORD access = FILE_READ_ATTRIBUTES) {
  // CreateFileW opens a folder only with FILE_FLAG_BACKUP_SEMANTICS. FILE_FLAG_OPEN_REPARSE_POINT
  // stops at the link itself, where otherwise the target would be opened.
  DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
  return Handle(::CreateFileW(w.c_str(), access, kShareAll, nullptr, OPEN_EXISTING, flags, nullptr));
}

// An error_code is true when it holds an error, so in the callers !Stat(...) means that the query
// worked.
std::error_code Stat(const std::wstring& w, bool followLink, EntryStatus& out) {
  Handle h = OpenForMetadata(w, followLink);
  if (!h) return LastError(w);
  return StatHandle(h.get(), out);
}

// The layout that FSCTL_GET_REPARSE_POINT answers for symbolic links and
// mount points (junctions); the latter has no Flags field.
struct ReparseHeader {
  ULONG tag;
  USHORT dataLength;
  USHORT reserved;
  // Offsets and lengths are in bytes, and the offsets count from the start of the name area, not
  // from the start of this structure.
  USHORT substituteOffset, substituteLength, printOffset, printLength;
};

// An open file over one handle. The file position belongs to the handle, so read, write, seek and
// truncate share it. The methods set ec on failure and do not clear it on success: callers hand in
// an empty one.
class Win32File : public FileHandle {
 public:
  explicit Win32File(Handle h) : h_(std::move(h)) {}

  std::int64_t read(void* buffer, std::int64_t count, std::error_code& ec) override {
    std::int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    // ReadFile takes a 32-bit count, so a request is split into pieces of at most 1 GiB; 3 GiB
    // take at least three calls. A result below count with ec empty means that the data ended;
    // with ec set, it is the part read before the failure. A count of 0 reads nothing.
    while (done < count) {
      DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
      DWORD got = 0;
      if (!::ReadFile(h_.get(), p + done, chunk, &got, nullptr)) {
        DWORD code = ::GetLastError();
        // Some handles report the end of the data as an error; it is treated like the normal end
        // below.
        if (code != ERROR_HANDLE_EOF) ec = FromWin32(code);
        break;
      }
      // Success with no bytes is the end of the file. Without this exit the loop would ask again
      // forever.
      if (got == 0) break;
      done += got;
    }
    return done;
  }
  std::int64_t write(const void* buffer, std::int64_t count, std::error_code& ec) override {
    std::int64_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    // Written in the same pieces as read. On an error the bytes that did get out are still
    // returned, so the caller can tell how far the file was changed.
    while (done < count) {
      DWORD chunk = static_cast<DWORD>(std::min<std::int64_t>(count - done, 1 << 30));
      DWORD put = 0;
      if (!::WriteFile(h_.get(), p + done, chunk, &put, nullptr)) {
        ec = FromWin32(::GetLastError());
        break;
      }
      done += put;
    }
    return done;
  }
  // Returns the new position counted from the start of the file, or -1 with ec set. Going past the
  // end is allowed and does not by itself make the file longer.
  std::int64_t seek(std::int64_t offset, SeekFrom from, std::error_code& ec) override {
    LARGE_INTEGER distance, now;
    distance.QuadPart = offset;
    DWORD method = from == SeekFrom::Begin ? FILE_BEGIN : from == SeekFrom::Current ? FILE_CURRENT : FILE_END;
    if (!::SetFilePointerEx(h_.get(), distance, &now, method)) {
      ec = FromWin32(::GetLastError());
      return -1;
    }
    return now.QuadPart;
  }
  std::int64_t size(std::error_code& ec) override {
    LARGE_INTEGER s;
    if (!::GetFileSizeEx(h_.get(), &s)) {
      ec = FromWin32(::GetLastError());
      return -1;
    }
    return s.QuadPart;
  }
  void truncate(std::int64_t size, std::error_code& ec) override {
    // SetEndOfFile cuts or extends at the current position, so the position has to be moved there
    // and put back afterwards. An ec that is already set on entry ends the call here.
    std::int64_t position = seek(0, SeekFrom::Current, ec);
    if (ec) return;
    if (seek(size, SeekFrom::Begin, ec) < 0) return;
    if (!::SetEndOfFile(h_.get())) ec = FromWin32(::GetLastError());
    // A code of its own keeps a failed return from replacing the result of the resize. The old
    // position is restored even if it now lies past the end: at position 100, truncate(10) leaves
    // it at 100.
    std::error_code back;
    seek(position, SeekFrom::Begin, back);
  }

 private:
  Handle h_;
};

class Win32FileSystem : public FileSystem {
 public:
  std::error_code status(const std::string& path, bool followLink, EntryStatus& out) override {
    return Stat(WinPath(path), followLink, out);
  }

  // Entries are appended to out, which is not emptied first; after an error it can hold the part
  // listed so far.
  std::error_code readDirectory(const std::string& path, std::vector<DirectoryEntry>& out, EntryStatus* self) override {
    std::wstring w = WinPath(path);
    // One handle serves both the folder's own status and the listing, so the two cannot describe
    // different folders if the path is replaced in between.
    Handle dir(::CreateFileW(w.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!dir) return LastError(w);
    EntryStatus own;
    if (auto ec = StatHandle(dir.get(), own)) return ec;
    // The flags above open a plain file as well, so the kind has to be checked before listing.
    if (own.kind != EntryKind::Directory) return Errc(std::errc::not_a_directory);
    if (self) *self = own;
    // The listing with each entry's file id, in one pass over the folder.
    std::vector<std::uint64_t> buffer(64 * 1024 / sizeof(std::uint64_t));
    // The elements are 64-bit to give the records, which hold 64-bit fields, their alignment: 8192
    // elements make 65,536 bytes.
    const DWORD bytes = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
    std::wstring folder = w;
    if (!folder.empty() && folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
    // The handle remembers how far the listing got: each call fills the buffer with the next
    // records until ERROR_NO_MORE_FILES.
    for (;;) {
      if (!::GetFileInformationByHandleEx(dir.get(), FileIdBothDirectoryInfo, buffer.data(), bytes)) {
        DWORD code = ::GetLastError();
        if (code == ERROR_NO_MORE_FILES) break;
        return FromWin32(code);
      }
      auto* at = reinterpret_cast<const char*>(buffer.data());
      for (;;) {
        auto* info = reinterpret_cast<const FILE_ID_BOTH_DIR_INFO*>(at);
        // The name has no closing null and its length is in bytes: 10 bytes are 5 characters.
        std::wstring name(info->FileName, info->FileNameLength / sizeof(wchar_t));
        DirectoryEntry entry;
        entry.name = win::Narrow(name);
        EntryStatus& s = entry.status;
        s.attributes = info->FileAttributes;
        // The tag is not looked up yet, so a link counts as a file or folder until the reparse
        // check below corrects it.
        s.kind = KindOf(info->FileAttributes, 0);
        s.size = s.kind == EntryKind::Directory ? 0 : info->EndOfFile.QuadPart;
        s.writable = !(info->FileAttributes & FILE_ATTRIBUTE_READONLY);
        // The records carry no volume number. The folder's own holds for its entries, and for a
        // link the status query below brings the right one.
        s.device = own.device;
        s.node = static_cast<std::uint64_t>(info->FileId.QuadPart);
        s.lastAccess = FromFiletime(info->LastAccessTime.QuadPart);
        s.lastWrite = FromFiletime(info->LastWriteTime.QuadPart);
        s.creation = FromFiletime(info->CreationTime.QuadPart);
        s.hasBirthTime = true;
        if (info->FileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
          // Links are few: each is asked what it is and where it leads.
          std::wstring full = folder + name;
          // A working link ends with its target's status and isLink set, a dangling one keeps its
          // own status with kind Link. If even the link itself cannot be opened, the values from
          // the listing stay.
          EntryStatus itself, target;
          if (!Stat(full, false, itself)) {
            s = itself;
            entry.isLink = itself.kind == EntryKind::Link;
            if (entry.isLink && !Stat(full, true, target)) s = target;
          }
        }
        out.push_back(std::move(entry));
        // The offset is in bytes from the current record, hence the char pointer; 0 marks the last
        // record in this buffer.
        if (info->NextEntryOffset == 0) break;
        at += info->NextEntryOffset;
      }
    }
    return {};
  }

  std::error_code createDirectory(const std::string& path) override {
    std::wstring w = WinPath(path);
    return ::CreateDirectoryW(w.c_str(), nullptr) ? std::error_code() : LastError(w);
  }

  std::error_code removeDirectory(const std::string& path) override {
    std::wstring w = WinPath(path);
    EntryStatus s;
    // The link is not followed, so a link to a folder has kind Link and is refused here;
    // RemoveDirectoryW alone would have deleted the link. removeFile is the call that takes it.
    if (auto ec = Stat(w, false, s)) return ec;
    if (s.kind != EntryKind::Directory) return Errc(std::errc::not_a_directory);
    return ::RemoveDirectoryW(w.c_str()) ? std::error_code() : LastError(w);
  }

  std::error_code removeFile(const std::string& path) override {
    std::wstring w = WinPath(path);
    EntryStatus s;
    if (auto ec = Stat(w, false, s)) return ec;
    // Only real folders stop here. A link to a folder passes, although its directory attribute is
    // set, because KindOf tests for links first.
    if (s.kind == EntryKind::Directory) return Errc(std::errc::is_a_directory);
    // A link to a folder is itself a folder entry to Windows.
    bool ok = (s.attributes & FILE_ATTRIBUTE_DIRECTORY) ? ::RemoveDirectoryW(w.c_str()) : ::DeleteFileW(w.c_str());
    return ok ? std::error_code() : LastError(w);
  }

  std::error_code rename(const std::string& from, const std::string& to) override {
    std::wstring f = WinPath(from), t = WinPath(to);
    // A folder cannot go below itself.
    std::wstring fullFrom = FullPathOf(f), fullTo = FullPathOf(t);
    // Moving "C:\a" to "C:\a\b" is caught: the first 4 characters match without regard to case and
    // the next is a backslash. "C:\ab" passes, since its next character is 'b'. A source that
    // already ends in a backslash, such as a drive root, needs no separator after the match.
    if (fullTo.size() > fullFrom.size() && (fullTo[fullFrom.size()] == L'\\' || fullFrom.back() == L'\\') &&
        ::CompareStringOrdinal(fullTo.c_str(), static_cast<int>(fullFrom.size()), fullFrom.c_str(),
                               static_cast<int>(fullFrom.size()), TRUE) == CSTR_EQUAL)
      return Errc(std::errc::invalid_argument);
    // Replaces an existing file, as POSIX rename does. Copying is not allowed by the flags, so a
    // file cannot move to another volume this way and the call ends in cross_device_link.
    if (::MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING)) return {};
    // Saved first, because the attribute queries below can overwrite the last error.
    DWORD code = ::GetLastError();
    // Windows answers "access denied" when a file is to replace a folder; the attributes separate
    // that from a real lack of rights.
    if (code == ERROR_ACCESS_DENIED && IsFolderAttr(Attributes(t)) && !IsFolderAttr(Attributes(f)))
      return Errc(std::errc::is_a_directory);
    // The code does not say which of the two paths is missing. If the source exists, the fault
    // lies in the folders leading to the destination.
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND)
      return Attributes(f) == INVALID_FILE_ATTRIBUTES ? NotFound(f) : NotFound(t);
    return FromWin32(code);
  }

  std::error_code copyFile(const std::string& from, const std::string& to, bool overwrite) override {
    std::wstring f = WinPath(from), t = WinPath(to);
    // Tested beforehand, since CopyFileW would report a folder as "access denied", which reads
    // like a matter of rights.
    if (IsFolderAttr(Attributes(f))) return Errc(std::errc::is_a_directory);
    // The last argument means "fail if it exists", the reverse of overwrite; without overwrite an
    // existing destination gives file_exists.
    if (::CopyFileW(f.c_str(), t.c_str(), !overwrite)) return {};
    DWORD code = ::GetLastError();
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND)
      return Attributes(f) == INVALID_FILE_ATTRIBUTES ? NotFound(f) : NotFound(t);
    if (code == ERROR_ACCESS_DENIED && IsFolderAttr(Attributes(t))) return Errc(std::errc::is_a_directory);
    return FromWin32(code);
  }

  std::error_code setWritable(const std::string& path, bool writable) override {
    std::wstring w = WinPath(path);
    // Links are followed, so the read-only mark changes on the target and not on the link.
    Handle h = OpenForMetadata(w, true, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (!h) return LastError(w);
    FILE_BASIC_INFO info{};
    if (!::GetFileInformationByHandleEx(h.get(), FileBasicInfo, &info, sizeof info)) return FromWin32(::GetLastError());
    DWORD attributes = info.FileAttributes;
    if (writable)
      attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    else
      attributes |= FILE_ATTRIBUTE_READONLY;
    if (attributes == info.FileAttributes) return {};
    FILE_BASIC_INFO change{};  // zero times: left as they are
    // An attribute value of 0 would mean "no change", so clearing the last attribute has to be
    // written as NORMAL: READONLY alone (0x1) becomes 0 and is sent as 0x80.
    change.FileAttributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
    if (!::SetFileInformationByHandle(h.get(), FileBasicInfo, &change, sizeof change))
      return FromWin32(::GetLastError());
    return {};
  }

  std::error_code setTimes(const std::string& path, const FileTime* lastAccess, const FileTime* lastWrite) override {
    std::wstring w = WinPath(path);
    Handle h = OpenForMetadata(w, true, FILE_WRITE_ATTRIBUTES);
    if (!h) return LastError(w);
    FILETIME access{}, write{};
    if (lastAccess) access = ToFiletime(*lastAccess);
    if (lastWrite) write = ToFiletime(*lastWrite);
    // A null pointer tells SetFileTime to leave that time alone, so a caller can change one
    // without knowing the other. The creation time is left out here.
    if (!::SetFileTime(h.get(), nullptr, lastAccess ? &access : nullptr, lastWrite ? &write : nullptr))
      return FromWin32(::GetLastError());
    return {};
  }

  std::error_code setCreationTime(const std::string& path, const FileTime& creation) override {
    std::wstring w = WinPath(path);
    // Read access is needed as well, because StatHandle reads the time back through this same
    // handle.
    Handle h = OpenForMetadata(w, true, FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES);
    if (!h) return LastError(w);
    FILETIME created = ToFiletime(creation);
    if (!::SetFileTime(h.get(), &created, nullptr, nullptr)) return FromWin32(::GetLastError());
    // A file system that keeps no creation time (Wine's on a Linux disk)
    // accepts the call and drops the value: that is no success.
    EntryStatus now;
    if (auto ec = StatHandle(h.get(), now)) return ec;
    // Compares with the rounded time that was really sent, not with the caller's. Otherwise 150
    // ns, stored as 100 ns, would look like a dropped value.
    FileTime expected = FromFiletime(created);
    if (now.creation != expected) return Errc(std::errc::operation_not_supported);
    return {};
  }

  std::error_code createSymlink(const std::string& target, const std::string& link) override {
    std::wstring l = WinPath(link);
    // Windows resolves only '\' in a link's text.
    std::wstring t = PathFromUtf8(target).wstring();
    std::replace(t.begin(), t.end(), L'/', L'\\');
    if (t.empty()) return Errc(std::errc::no_such_file_or_directory);
    // A link to a folder must say so when it is made.
    std::filesystem::path resolved(t);
    // A relative target counts from the link's folder, not from the current directory: for the
    // link "C:\d\l" the target "sub" is looked up as "C:\d\sub". Only this lookup uses the joined
    // path; the link stores the target's own text.
    if (resolved.is_relative()) resolved = std::filesystem::path(l).parent_path() / resolved;
    // A target that does not exist yet gives no folder flag, so the link is made as a link to a
    // file.
    DWORD flags = IsFolderAttr(Attributes(resolved.wstring())) ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0;
    bool made = ::CreateSymbolicLinkW(l.c_str(), t.c_str(), flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
    // Systems before Windows 10 1703 refuse the unprivileged flag.
    if (!made && ::GetLastError() == ERROR_INVALID_PARAMETER) made = ::CreateSymbolicLinkW(l.c_str(), t.c_str(), flags);
    if (!made) return LastError(l);
    // Some systems (Wine 8) answer success and make nothing.
    EntryStatus s;
    if (Stat(l, false, s) || s.kind != EntryKind::Link) return Errc(std::errc::operation_not_supported);
    return {};
  }

  std::error_code readSymlink(const std::string& link, std::string& target) override {
    std::wstring w = WinPath(link);
    Handle h = OpenForMetadata(w, false);
    if (!h) return LastError(w);
    std::vector<std::uint64_t> buffer(MAXIMUM_REPARSE_DATA_BUFFER_SIZE / sizeof(std::uint64_t) + 1);
    DWORD got = 0;
    if (!::DeviceIoControl(h.get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.data(),
                           static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t)), &got, nullptr))
      return FromWin32(::GetLastError());
    // The header takes 16 bytes, so the names start at byte 16 for a mount point and at byte 20
    // for a symbolic link.
    auto* head = reinterpret_cast<const ReparseHeader*>(buffer.data());
    if (!IsLinkTag(head->tag) || got < sizeof(ReparseHeader)) return Errc(std::errc::invalid_argument);
    // Symbolic links carry a flags word before the names; mount points do not.
    const char* names = reinterpret_cast<const char*>(head + 1) +
                        (head->tag == IO_REPARSE_TAG_SYMLINK ? sizeof(ULONG) : 0);
    // A name that would reach past the bytes received gives an empty string, so stray offsets are
    // not read.
    auto text = [&](USHORT offset, USHORT length) {
      if (names + offset + length > reinterpret_cast<const char*>(buffer.data()) + got) return std::wstring();
      return std::wstring(reinterpret_cast<const wchar_t*>(names + offset), length / sizeof(wchar_t));
    };
    std::wstring out = text(head->printOffset, head->printLength);
    if (out.empty()) {
      out = text(head->substituteOffset, head->substituteLength);
      if (out.rfind(L"\\??\\", 0) == 0) out = out.substr(4);
    }
    target = win::Narrow(out);
    return {};
  }

  std::error_code createHardLink(const std::string& existing, const std::string& link) override {
    std::wstring e = WinPath(existing), l = WinPath(link);
    // Only files can have hard links; a folder gets the code that POSIX link() uses for it.
    if (IsFolderAttr(Attributes(e))) return Errc(std::errc::operation_not_permitted);
    if (::CreateHardLinkW(l.c_str(), e.c_str(), nullptr)) return {};
    DWORD code = ::GetLastError();
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND)
      return Attributes(e) == INVALID_FILE_ATTRIBUTES ? NotFound(e) : NotFound(l);
    return FromWin32(code);
  }

  std::error_code currentDirectory(std::string& out) override {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      DWORD n = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
      if (n == 0) return FromWin32(::GetLastError());
      // On success n is the length without the closing null and so below the buffer size; if the
      // buffer is too small, n is the size needed, null included. The loop asks again because
      // another thread may change the folder between two calls.
      if (n < buffer.size()) {
        out = win::Narrow(std::wstring_view(buffer.data(), n));
        return {};
      }
      buffer.resize(n);
    }
  }

  std::error_code setCurrentDirectory(const std::string& path) override {
    // The extended prefix is not added here, so the path reaches the system in the form the caller
    // gave.
    std::wstring w = PathFromUtf8(path).wstring();
    if (::SetCurrentDirectoryW(w.c_str())) return {};
    DWORD code = ::GetLastError();
    DWORD a = Attributes(w);
    if (a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY)) return Errc(std::errc::not_a_directory);
    if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND) return NotFound(w);
    return FromWin32(code);
  }

  std::error_code createTemporaryFile(const std::string& folder, std::string& created) override {
    // The generator is shared by all calls in the process and is not thread-safe, so each name is
    // drawn under the lock.
    static std::mutex mutex;
    static std::mt19937_64 random{std::random_device{}()};
    std::string base = folder;
    if (base.empty() || (base.back() != '\\' && base.back() != '/')) base += '\\';
    static const char* digits = "0123456789abcdefghijklmnopqrstuvwxyz";
    // Only a name that is already taken leads to another try; other errors end the call at once.
    // Eight of 36 characters give about 2.8 million million names, so 100 collisions in a row are
    // hardly chance.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::string name = base + "tmp";
      {
        std::lock_guard<std::mutex> lock(mutex);
        for (int i = 0; i < 8; ++i) name += digits[random() % 36];
      }
      std::wstring w = WinPath(name);
      // CREATE_NEW: the name is ours only if no one made it first.
      Handle h(::CreateFileW(w.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
      if (h) {
        // The caller gets a name whose file already exists, empty, and has to delete it; nothing
        // here does.
        created = name;
        return {};
      }
      DWORD code = ::GetLastError();
      if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) return LastError(w);
    }
    return Errc(std::errc::file_exists);
  }

  std::unique_ptr<FileHandle> open(const std::string& path, const OpenOptions& o, std::error_code& ec) override {
    std::wstring w = WinPath(path);
    // Creating asks for both reading and writing whatever o.access says, and CREATE_ALWAYS empties
    // a file that exists. Without create the file must be there already.
    DWORD access = o.create || o.access == FileAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE
                   : o.access == FileAccess::Read                ? GENERIC_READ
                                                                 : GENERIC_WRITE;
    // The lock is the share mode: a Shared opener lets every other Shared
    // opener read and write (as flock's shared lock), an Exclusive one lets
    // no one in. Renaming over a shared file stays possible.
    DWORD share = o.lock == FileLock::Exclusive ? 0 : kShareAll;
    Handle h(::CreateFileW(w.c_str(), access, share, nullptr, o.create ? CREATE_ALWAYS : OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!h) {
      DWORD code = ::GetLastError();
      // Without the backup flag CreateFileW refuses a folder with "access denied", so the
      // attributes decide whether the path was a folder.
      if (code == ERROR_ACCESS_DENIED && IsFolderAttr(Attributes(w)))
        ec = Errc(std::errc::is_a_directory);
      else if (code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND)
        ec = NotFound(w);
      else
        ec = FromWin32(code);
      return nullptr;
    }
    return std::make_unique<Win32File>(std::move(h));
  }
};

}  // namespace

std::unique_ptr<FileSystem> CreateNativeFileSystem() { return std::make_unique<Win32FileSystem>(); }

}  // namespace mirels::platform
