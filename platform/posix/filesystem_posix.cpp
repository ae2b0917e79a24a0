// Linux: the file system through POSIX and Linux calls.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <filesystem>

#include "platform/filesystem.h"

namespace mirels::platform {

namespace {

// The generic category lets callers compare the result with std::errc values.
std::error_code Errno(int err) { return std::error_code(err, std::generic_category()); }
std::error_code LastError() { return Errno(errno); }

FileTime FromTimespec(const struct statx_timestamp& ts) { return {ts.tv_sec, ts.tv_nsec}; }

EntryKind KindOf(unsigned mode) {
  if (S_ISREG(mode)) return EntryKind::File;
  if (S_ISDIR(mode)) return EntryKind::Directory;
  if (S_ISLNK(mode)) return EntryKind::Link;
  return EntryKind::Other;
}

// statx relative to `dirFd` (AT_FDCWD for a plain path).
std::error_code StatAt(int dirFd, const char* path, int flags, EntryStatus& out) {
  struct statx sx;
  if (::statx(dirFd, path, flags, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0) return LastError();
  out.kind = KindOf(sx.stx_mode);
  out.size = static_cast<std::int64_t>(sx.stx_size);
  // Looks at the owner's write bit only, which does not tell whether this process may write.
  out.writable = (sx.stx_mode & S_IWUSR) != 0;
  out.device = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  out.node = sx.stx_ino;
  out.lastAccess = FromTimespec(sx.stx_atime);
  out.lastWrite = FromTimespec(sx.stx_mtime);
  // Not every file system records a birth time; the returned mask tells whether the field was
  // filled. Without it, creation falls back to the time of the last status change.
  out.hasBirthTime = (sx.stx_mask & STATX_BTIME) != 0;
  out.creation = FromTimespec(out.hasBirthTime ? sx.stx_btime : sx.stx_ctime);
  return {};
}

// Owns the descriptor from construction on. Closing it also drops the flock taken in
// PosixFileSystem::open. The methods set ec on failure but do not clear it on success.
class PosixFile : public FileHandle {
 public:
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override { ::close(fd_); }

  // Repeats short reads until count bytes or the end of the file. With 60 bytes left and count
  // 100, one read gives 60, the next 0, and the result is 60. After an error the bytes already
  // read are still counted.
  std::int64_t read(void* buffer, std::int64_t count, std::error_code& ec) override {
    std::int64_t done = 0;
    auto* p = static_cast<char*>(buffer);
    while (done < count) {
      ssize_t n = ::read(fd_, p + done, static_cast<std::size_t>(count - done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ec = LastError();
        break;
      }
      if (n == 0) break;
      done += n;
    }
    return done;
  }
  std::int64_t write(const void* buffer, std::int64_t count, std::error_code& ec) override {
    std::int64_t done = 0;
    auto* p = static_cast<const char*>(buffer);
    while (done < count) {
      ssize_t n = ::write(fd_, p + done, static_cast<std::size_t>(count - done));
      // A signal arrived before anything was written; the same range is simply tried again.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        ec = LastError();
        break;
      }
      done += n;
    }
    return done;
  }
  // Returns the new position from the start of the file, or -1 with ec set.
  std::int64_t seek(std::int64_t offset, SeekFrom from, std::error_code& ec) override {
    int whence = from == SeekFrom::Begin ? SEEK_SET : from == SeekFrom::Current ? SEEK_CUR : SEEK_END;
    off_t r = ::lseek(fd_, offset, whence);
    if (r < 0) ec = LastError();
    return r;
  }
  std::int64_t size(std::error_code& ec) override {
    struct stat st;
    if (::fstat(fd_, &st) != 0) {
      ec = LastError();
      return -1;
    }
    return st.st_size;
  }
  // Growing fills with zero bytes; the file position does not move in either direction.
  void truncate(std::int64_t size, std::error_code& ec) override {
    if (::ftruncate(fd_, size) != 0) ec = LastError();
  }

 private:
  int fd_;
};

class PosixFileSystem : public FileSystem {
 public:
  std::error_code status(const std::string& path, bool followLink, EntryStatus& out) override {
    return StatAt(AT_FDCWD, path.c_str(), followLink ? 0 : AT_SYMLINK_NOFOLLOW, out);
  }

  // Appends to out without clearing it, and passes on "." and ".." as readdir delivers them.
  std::error_code readDirectory(const std::string& path, std::vector<DirectoryEntry>& out, EntryStatus* self) override {
    DIR* d = ::opendir(path.c_str());
    if (!d) return LastError();
    // The descriptor still belongs to d and is closed by closedir. Lookups relative to it stay in
    // this directory even if its path is renamed meanwhile.
    int fd = ::dirfd(d);
    // An empty path with AT_EMPTY_PATH describes the open directory itself. A failure here only
    // resets self to defaults; the listing goes on.
    if (self && StatAt(fd, "", AT_EMPTY_PATH, *self)) *self = EntryStatus{};
    while (dirent* e = ::readdir(d)) {
      DirectoryEntry entry;
      entry.name = e->d_name;
      if (StatAt(fd, e->d_name, AT_SYMLINK_NOFOLLOW, entry.status)) continue;  // gone meanwhile
      entry.isLink = entry.status.kind == EntryKind::Link;
      // A link takes the status of its target, so a link to a folder has kind Directory with
      // isLink true. If the target cannot be reached, the link's own status stays.
      if (entry.isLink) {
        EntryStatus target;
        if (!StatAt(fd, e->d_name, 0, target)) entry.status = target;
      }
      out.push_back(std::move(entry));
    }
    ::closedir(d);
    return {};
  }

  std::error_code createDirectory(const std::string& path) override {
    return ::mkdir(path.c_str(), 0777) == 0 ? std::error_code() : LastError();
  }
  std::error_code removeDirectory(const std::string& path) override {
    return ::rmdir(path.c_str()) == 0 ? std::error_code() : LastError();
  }
  std::error_code removeFile(const std::string& path) override {
    return ::unlink(path.c_str()) == 0 ? std::error_code() : LastError();
  }
  // An existing target file is replaced in one step. Moving to another file system fails with
  // EXDEV; there is no fallback to copying.
  std::error_code rename(const std::string& from, const std::string& to) override {
    return ::rename(from.c_str(), to.c_str()) == 0 ? std::error_code() : LastError();
  }
  std::error_code copyFile(const std::string& from, const std::string& to, bool overwrite) override {
    std::error_code ec;
    auto opt = overwrite ? std::filesystem::copy_options::overwrite_existing : std::filesystem::copy_options::none;
    bool copied = std::filesystem::copy_file(from, to, opt, ec);
    if (ec) return ec;
    // False without an error means that nothing was copied, which must not pass for success.
    return copied ? std::error_code() : Errno(EEXIST);
  }
  std::error_code setWritable(const std::string& path, bool writable) override {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return LastError();
    // Drops the file type bits and keeps the permissions with the setuid, setgid and sticky bits.
    mode_t mode = st.st_mode & 07777;
    // The two directions are not symmetric: removal clears all three write bits, granting sets
    // only the owner's. Mode 0664 becomes 0444 and then 0644.
    if (writable)
      mode |= S_IWUSR;
    else
      mode &= ~static_cast<mode_t>(S_IWUSR | S_IWGRP | S_IWOTH);
    return ::chmod(path.c_str(), mode) == 0 ? std::error_code() : LastError();
  }
  // A null pointer leaves that time as it is: with UTIME_OMIT the kernel ignores the seconds
  // beside it.
  std::error_code setTimes(const std::string& path, const FileTime* lastAccess, const FileTime* lastWrite) override {
    struct timespec ts[2];
    ts[0].tv_sec = lastAccess ? lastAccess->seconds : 0;
    ts[0].tv_nsec = lastAccess ? lastAccess->nanos : UTIME_OMIT;
    ts[1].tv_sec = lastWrite ? lastWrite->seconds : 0;
    ts[1].tv_nsec = lastWrite ? lastWrite->nanos : UTIME_OMIT;
    return ::utimensat(AT_FDCWD, path.c_str(), ts, 0) == 0 ? std::error_code() : LastError();
  }
  std::error_code createSymlink(const std::string& target, const std::string& link) override {
    return ::symlink(target.c_str(), link.c_str()) == 0 ? std::error_code() : LastError();
  }
  std::error_code readSymlink(const std::string& link, std::string& target) override {
    std::string buf(PATH_MAX, '\0');
    for (;;) {
      ssize_t n = ::readlink(link.c_str(), buf.data(), buf.size());
      if (n < 0) return LastError();
      // readlink cuts a long target silently and adds no terminator, so only a result shorter than
      // the buffer is known to be complete. A full buffer is doubled and read again.
      if (static_cast<std::size_t>(n) < buf.size()) {
        target.assign(buf.data(), static_cast<std::size_t>(n));
        return {};
      }
      buf.resize(buf.size() * 2);
    }
  }
  std::error_code createHardLink(const std::string& existing, const std::string& link) override {
    return ::link(existing.c_str(), link.c_str()) == 0 ? std::error_code() : LastError();
  }
  std::error_code currentDirectory(std::string& out) override {
    std::string buf(PATH_MAX, '\0');
    while (!::getcwd(buf.data(), buf.size())) {
      // ERANGE means the buffer was too small; other errors would not go away with a larger one.
      if (errno != ERANGE) return LastError();
      buf.resize(buf.size() * 2);
    }
    out.assign(buf.c_str());
    return {};
  }
  // Changes the folder for the whole process, so relative paths in other threads are affected too.
  std::error_code setCurrentDirectory(const std::string& path) override {
    return ::chdir(path.c_str()) == 0 ? std::error_code() : LastError();
  }
  std::error_code createTemporaryFile(const std::string& folder, std::string& created) override {
    std::string name = folder;
    if (name.empty() || name.back() != '/') name += '/';
    name += "tmpXXXXXX";
    // mkstemp writes the chosen name over the X characters in place and creates the file, so the
    // name is taken once this returns. The empty file remains for the caller to remove.
    int fd = ::mkstemp(name.data());
    if (fd < 0) return LastError();
    ::close(fd);
    created = name;
    return {};
  }
  // Opens, refuses directories, locks, and only then empties the file. With create set, the access
  // option is ignored and the file is opened for reading and writing.
  std::unique_ptr<FileHandle> open(const std::string& path, const OpenOptions& o, std::error_code& ec) override {
    // Keeps programs started by exec from inheriting the descriptor, which would hold the lock
    // after this process closes its own.
    int flags = O_CLOEXEC;
    if (o.create)
      flags |= O_RDWR | O_CREAT;
    else
      flags |= o.access == FileAccess::Read ? O_RDONLY : o.access == FileAccess::Write ? O_WRONLY : O_RDWR;
    int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
      ec = LastError();
      return nullptr;
    }
    auto file = std::make_unique<PosixFile>(fd);  // closes on every way out
    struct stat st;
    // Linux lets a directory be opened read-only, so it has to be turned away here.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      ec = Errno(EISDIR);
      return nullptr;
    }
    // LOCK_NB reports a conflicting lock at once instead of waiting. The lock is advisory and
    // belongs to this opening, so a second open in the same process can conflict as well.
    if (::flock(fd, (o.lock == FileLock::Exclusive ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0) {
      ec = LastError();
      return nullptr;
    }
    // O_TRUNC at open would empty a file that another holder has locked; here the lock is already
    // won.
    if (o.create && ::ftruncate(fd, 0) != 0) {
      ec = LastError();
      return nullptr;
    }
    return file;
  }
};

}  // namespace

std::unique_ptr<FileSystem> CreateNativeFileSystem() { return std::make_unique<PosixFileSystem>(); }

}  // namespace mirels::platform
