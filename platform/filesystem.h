// The file system as the path, file and directory layer (foundation/fileutil)
// needs it: entry metadata, folder listings, links, locks, times and the
// owner's write permission, on paths given as UTF-8 text in the system's own
// form ("/home/x/a.txt"; on Windows "C:\x\a.txt").
//
// Errors are std::error_code values of the generic category (std::errc, the
// POSIX error numbers), whatever the system: a backend maps its own codes to
// them, so the layer above words every failure the same way.
//
// Backends:
//  - posix (platform/posix/filesystem_posix.cpp): lstat/statx, opendir,
//    flock, link, symlink, utimensat, chmod, mkstemp.
//  - memory (platform/memory): a tree held in memory, for tests; installed
//    only on request (MemoryPlatform leaves the disk in place, since the
//    tests above work on real temporary folders).
//  - win (platform/win/filesystem_win.cpp): the wide-character Win32 calls.
//    Paths convert to UTF-16 only through PathFromUtf8, long ones with the
//    extended prefix; `node` and `device` come from the file index and volume
//    serial number; `writable` is the absence of FILE_ATTRIBUTE_READONLY;
//    locks are share modes (a Shared opener shares reading and writing with
//    other Shared openers, an Exclusive one shares nothing); links are
//    symbolic links (CreateSymbolicLink with the unprivileged flag; a link's
//    text is written with '\') and hard links (CreateHardLink).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace mirels::platform {

// A moment as seconds and nanoseconds since 1970-01-01 00:00 UTC.
struct FileTime {
  std::int64_t seconds = 0;
  std::int64_t nanos = 0;
  bool operator==(const FileTime&) const = default;
};

enum class EntryKind { File, Directory, Link, Other };

struct EntryStatus {
  EntryKind kind = EntryKind::Other;
  std::int64_t size = 0;  // bytes of a file (of a link: its own, of a folder: the system's figure)
  bool writable = true;   // the owner may write it
  // The entry's identity: two paths with the same pair name the same entry.
  std::uint64_t device = 0, node = 0;
  FileTime lastAccess, lastWrite;
  // The birth time where the system keeps one; else the last change of the
  // entry's status (hasBirthTime false).
  FileTime creation;
  bool hasBirthTime = false;
  // The system's own attribute bits where it keeps them (Windows:
  // FILE_ATTRIBUTE_*); 0 elsewhere.
  std::uint32_t attributes = 0;
};

// One entry of a folder listing. "." and ".." are listed, as the system lists
// them.
struct DirectoryEntry {
  std::string name;
  bool isLink = false;
  // The entry itself when it is no link; else what the link leads to, or the
  // link itself when it leads nowhere.
  EntryStatus status;
};

enum class FileAccess { Read, Write, ReadWrite };
// Held for as long as the handle is open, and refused at once (no waiting)
// when another handle holds a lock that conflicts: Exclusive conflicts with
// any other lock, Shared only with Exclusive.
enum class FileLock { Shared, Exclusive };
enum class SeekFrom { Begin, Current, End };

struct OpenOptions {
  FileAccess access = FileAccess::Read;
  // Create the file when missing and empty it (then always read and write).
  bool create = false;
  FileLock lock = FileLock::Shared;
};

// An open file. Closing is the destructor's, which also releases the lock.
class FileHandle {
 public:
  virtual ~FileHandle() = default;
  // As many bytes as asked unless the end comes first (0 at the end).
  virtual std::int64_t read(void* buffer, std::int64_t count, std::error_code& ec) = 0;
  // All bytes, or an error.
  virtual std::int64_t write(const void* buffer, std::int64_t count, std::error_code& ec) = 0;
  // The new position from the start; -1 with ec set on failure.
  virtual std::int64_t seek(std::int64_t offset, SeekFrom from, std::error_code& ec) = 0;
  virtual std::int64_t size(std::error_code& ec) = 0;
  // Cuts or extends (with zero bytes) to `size`; the position stays.
  virtual void truncate(std::int64_t size, std::error_code& ec) = 0;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // The entry's metadata; with followLink a link answers for its target.
  virtual std::error_code status(const std::string& path, bool followLink, EntryStatus& out) = 0;
  // Every entry of a folder, read in full; `self` (when given) gets the
  // folder's own status.
  virtual std::error_code readDirectory(const std::string& path, std::vector<DirectoryEntry>& out,
                                        EntryStatus* self = nullptr) = 0;
  // One folder; its parent must exist. errc::file_exists when the name is taken.
  virtual std::error_code createDirectory(const std::string& path) = 0;
  // An empty folder (never through a link).
  virtual std::error_code removeDirectory(const std::string& path) = 0;
  // A file or a link; a link goes, never what it leads to.
  virtual std::error_code removeFile(const std::string& path) = 0;
  // Moves an entry within one volume, replacing a file at `to`;
  // errc::cross_device_link between volumes.
  virtual std::error_code rename(const std::string& from, const std::string& to) = 0;
  // The bytes of `from` (links followed) into `to`; errc::file_exists when
  // `to` exists and overwrite is false.
  virtual std::error_code copyFile(const std::string& from, const std::string& to, bool overwrite) = 0;
  // Grants or takes the owner's write permission (links followed). Taking it
  // takes every write permission.
  virtual std::error_code setWritable(const std::string& path, bool writable) = 0;
  // Sets the last access and/or last write time (a null one stays); links
  // followed.
  virtual std::error_code setTimes(const std::string& path, const FileTime* lastAccess, const FileTime* lastWrite) = 0;
  // Sets the creation time (links followed); errc::operation_not_supported
  // where the system keeps none that can be set (Linux), also when it takes
  // the value and drops it.
  virtual std::error_code setCreationTime(const std::string& path, const FileTime& creation);
  // A symbolic link at `link` holding `target` as given (relative targets
  // stay relative to the link's folder).
  virtual std::error_code createSymlink(const std::string& target, const std::string& link) = 0;
  virtual std::error_code readSymlink(const std::string& link, std::string& target) = 0;
  // A second name for an existing file.
  virtual std::error_code createHardLink(const std::string& existing, const std::string& link) = 0;
  virtual std::error_code currentDirectory(std::string& out) = 0;
  virtual std::error_code setCurrentDirectory(const std::string& path) = 0;
  // A new empty file with a unique name in `folder`, created so that no one
  // else can have made it; its full path in `created`.
  virtual std::error_code createTemporaryFile(const std::string& folder, std::string& created) = 0;
  // Opens (or creates, see OpenOptions) a file; a folder is refused with
  // errc::is_a_directory; a conflicting lock with errc::resource_unavailable_try_again.
  virtual std::unique_ptr<FileHandle> open(const std::string& path, const OpenOptions& options,
                                           std::error_code& ec) = 0;

  // Built on the above.
  bool exists(const std::string& path, bool followLink = true);
  bool isDirectory(const std::string& path, bool followLink = true);
  // Every missing folder of `path`, outermost first.
  std::error_code createDirectories(const std::string& path);
};

std::unique_ptr<FileSystem> CreateNativeFileSystem();

// The process-wide file system; the native one until another is installed.
FileSystem& CurrentFileSystem();
std::shared_ptr<FileSystem> SetCurrentFileSystem(std::shared_ptr<FileSystem> fileSystem);

}  // namespace mirels::platform
