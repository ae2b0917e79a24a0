#include "platform/posix/wine_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/text.h"
#include "platform/registry_regfile.h"
#include "platform/settings.h"

extern char** environ;

namespace mirels::platform {

std::unique_ptr<Registry> CreateNativeRegistry() {
  return std::make_unique<posix::WineFileRegistry>(RegistryFilePath());
}

namespace posix {

namespace {

std::mutex gHookMutex;
WineFileRegistry::BeforeRenameHook gHook;
WineFileRegistry::PrefetchHook gPrefetchHook;

constexpr long long kReuseMs = 2000;
constexpr std::size_t kExportBytes = 128 * 1024;
std::atomic<long long> gReuseMs{kReuseMs};
std::atomic<std::size_t> gExportBytes{kExportBytes};
std::atomic<int> gRegToolRuns{0};

std::string SystemError(const std::string& what, const std::filesystem::path& file, int err) {
  return what + " " + file.string() + ": " + std::strerror(err);
}

struct Signature {
  bool exists = false;
  dev_t dev = 0;
  ino_t ino = 0;
  off_t size = 0;
  long long mtimeNs = 0;
  long long ctimeNs = 0;
  bool operator==(const Signature&) const = default;
};

Signature SignatureOf(const struct stat& st) {
  Signature s;
  s.exists = true;
  s.dev = st.st_dev;
  s.ino = st.st_ino;
  s.size = st.st_size;
  s.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  s.ctimeNs = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return s;
}

bool WriteAll(int fd, std::string_view data) {
  std::size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// The whole file, read into one buffer of the size the file has when it is
// opened (one byte more, so that its end is seen by the same read; a file
// that grew meanwhile is read on to its end), as a hive's text. The buffer
// is not cleared first: the read fills it (clearing 20 MB costs as much as
// reading it). `stamp` is the file as it was opened. Raises
// ERegistryException naming `what` on failure.
RegistryText ReadFileText(const std::filesystem::path& file, const std::string& what, Signature* stamp = nullptr) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ERegistryException(SystemError(what, file, errno));
  auto fail = [&](int err) {
    ::close(fd);
    throw ERegistryException(SystemError(what, file, err));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  if (stamp) *stamp = SignatureOf(st);
  std::size_t capacity = static_cast<std::size_t>(std::max<off_t>(st.st_size, 0)) + 1;
  auto bytes = std::make_unique_for_overwrite<char[]>(capacity);
  std::size_t size = 0;
  for (;;) {
    if (size == capacity) {
      auto bigger = std::make_unique_for_overwrite<char[]>(capacity * 2);
      std::memcpy(bigger.get(), bytes.get(), size);
      bytes = std::move(bigger);
      capacity *= 2;
    }
    ssize_t n = ::read(fd, bytes.get() + size, capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The buffer and the view of it in one holder, as MakeRegistryText holds a string.
  struct Held {
    std::unique_ptr<char[]> bytes;
    std::string_view view;
  };
  auto held = std::make_shared<Held>();
  held->bytes = std::move(bytes);
  held->view = std::string_view(held->bytes.get(), size);
  return RegistryText(held, &held->view);
}

std::string ReadWholeFile(const std::filesystem::path& file, const std::string& what) {
  return std::string(*ReadFileText(file, what));
}

// Hands the heap's free pages back to the system (glibc keeps them
// otherwise), after a large copy has gone.
void GiveMemoryBack() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

// --- files beside the hive --------------------------------------------------------
//
// A writer's temporary file is ".<name>.mirels-XXXXXX" beside the hive
// (mkstemp's six letters and digits): a name no person would pick. The
// writer holds an flock on it from its creation to the rename; one that
// nobody holds was left by a writer that died, and is removed. Writers take
// turns through an flock on ".<name>.mirels-lock", which the writer removes
// (still holding it) when done; one who then holds a removed file tries again.

// The file that `file` is: the end of its chain of symbolic links.
std::filesystem::path Resolved(const std::filesystem::path& file) {
  std::filesystem::path p = file;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::error_code ec;
    std::filesystem::path target = std::filesystem::read_symlink(p, ec);
    if (ec) return p;
    p = target.is_absolute() ? target : p.parent_path() / target;
  }
  return p;
}

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
}

std::string TemporaryPrefix(const std::filesystem::path& file) { return "." + file.filename().string() + ".mirels-"; }

std::filesystem::path LockFileOf(const std::filesystem::path& file) {
  return FolderOf(file) / ("." + file.filename().string() + ".mirels-lock");
}

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); });
}

bool SameFile(int fd, const std::filesystem::path& name) {
  struct stat mine {
  }, named{};
  return ::fstat(fd, &mine) == 0 && ::lstat(name.c_str(), &named) == 0 && mine.st_ino == named.st_ino &&
         mine.st_dev == named.st_dev;
}

// Removes `path` when it is a regular file that nobody holds an flock on.
void RemoveIfNotHeld(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  struct stat st {};
  // Still the same file under that name once locked: then nobody writes it.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && SameFile(fd, path))
    ::unlink(path.c_str());
  ::close(fd);
}

// Temporary files and a lock file that killed writers left beside `file`.
void RemoveStaleFiles(const std::filesystem::path& file) {
  const std::string prefix = TemporaryPrefix(file);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(FolderOf(file), ec), end; !ec && it != end; it.increment(ec))
    if (IsTemporaryName(it->path().filename().string(), prefix)) RemoveIfNotHeld(it->path());
  RemoveIfNotHeld(LockFileOf(file));
}

// The writers' lock of the hive file `file`, held while it lives.
class HiveLock {
 public:
  explicit HiveLock(const std::filesystem::path& file) : path_(LockFileOf(file)) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    auto pause = std::chrono::milliseconds(1);
    for (;;) {
      fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd_ < 0) throw ERegistryException(SystemError("Cannot lock the registry file with", path_, errno));
      while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        const int err = errno;
        if (err != EWOULDBLOCK && err != EINTR) {
          ::close(fd_);
          throw ERegistryException(SystemError("Cannot lock the registry file with", path_, err));
        }
        if (std::chrono::steady_clock::now() > deadline) {
          ::close(fd_);
          throw ERegistryException("Cannot write the registry file " + file.string() + ": another writer has held " +
                                   path_.string() + " for over 30 s");
        }
        std::this_thread::sleep_for(pause);
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
      }
      // The writer before may have removed the file while this one waited.
      if (SameFile(fd_, path_)) return;
      ::close(fd_);
    }
  }
  ~HiveLock() {
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  HiveLock(const HiveLock&) = delete;
  HiveLock& operator=(const HiveLock&) = delete;

 private:
  std::filesystem::path path_;
  int fd_ = -1;
};

// --- Wine -------------------------------------------------------------------------

// The reg tool by its Windows path: `wine reg` would start it through
// start.exe, a second Windows process (three times the time).
constexpr const char* kRegTool = "C:\\windows\\system32\\reg.exe";
constexpr auto kWineDeadline = std::chrono::seconds(120);

std::string HexNumber(unsigned long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%llx", v);
  return buf;
}

std::vector<std::filesystem::path> ServerFolders(const std::filesystem::path& prefix) {
  std::vector<std::filesystem::path> out;
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0) return out;
  std::string leaf = "server-" + HexNumber(st.st_dev) + "-" + HexNumber(st.st_ino);
  // Debian's Wine keeps its server folders in a folder of random name in
  // /tmp, and writes that name into the prefix.
  int fd = ::open((prefix / "wineserver").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd >= 0) {
    char buf[256];
    ssize_t n = ::read(fd, buf, sizeof buf - 1);
    ::close(fd);
    if (n > 0) {
      std::string name(buf, static_cast<std::size_t>(n));
      while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
      if (!name.empty() && name.find('/') == std::string::npos && name != "." && name != "..")
        out.push_back(std::filesystem::path("/tmp") / name / leaf);
    }
  }
  out.push_back(std::filesystem::path("/tmp") / (".wine-" + std::to_string(::getuid())) / leaf);
  return out;
}

// The exit status of one run of Wine (-1 when it could not be started or
// was ended), and what it printed.
struct WineRun {
  int status = -1;
  std::string output;
};

// Runs `wine <job>` for the prefix, every job at once, in `folder`, and
// waits for all of them.
std::vector<WineRun> RunWine(const std::filesystem::path& prefix, const std::vector<std::vector<std::string>>& jobs,
                             const std::filesystem::path& folder) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v = *e;
    if (v.rfind("WINEPREFIX=", 0) == 0 || v.rfind("WINEDEBUG=", 0) == 0 || v.rfind("LC_ALL=", 0) == 0 ||
        v.rfind("LC_CTYPE=", 0) == 0)
      continue;
    env.emplace_back(v);
  }
  env.push_back("WINEPREFIX=" + std::filesystem::absolute(prefix).string());
  env.push_back("WINEDEBUG=-all");
  // Wine reads the command line in the locale's character set: key names
  // are UTF-8.
  env.push_back("LC_CTYPE=C.UTF-8");
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);

  std::vector<WineRun> runs(jobs.size());
  std::vector<pid_t> pids(jobs.size(), 0);
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    std::vector<std::string> argv{"wine"};
    argv.insert(argv.end(), jobs[k].begin(), jobs[k].end());
    std::vector<char*> argvp;
    for (auto& a : argv) argvp.push_back(a.data());
    argvp.push_back(nullptr);
    const std::filesystem::path log = folder / ("wine-" + std::to_string(k) + ".log");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    const int rc = ::posix_spawnp(&pids[k], "wine", &actions, &attr, argvp.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
      pids[k] = 0;
      runs[k].output = std::string("cannot start wine: ") + std::strerror(rc);
    } else if (jobs[k].size() > 0 && jobs[k][0] == kRegTool) {
      ++gRegToolRuns;
    }
  }
  // A reg tool that hangs is ended; the hive is never worth a frozen program.
  const auto deadline = std::chrono::steady_clock::now() + kWineDeadline;
  for (std::size_t k = 0; k < jobs.size(); ++k) {
    if (pids[k] == 0) continue;
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pids[k], &status, WNOHANG);
      if (done == pids[k]) break;
      if (done < 0 && errno != EINTR) {
        status = -1;
        break;
      }
      if (std::chrono::steady_clock::now() > deadline) {
        ::kill(-pids[k], SIGKILL);
        ::waitpid(pids[k], &status, 0);
        runs[k].output = "wine did not finish within 120 s; ";
        status = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (status >= 0 && WIFEXITED(status)) runs[k].status = WEXITSTATUS(status);
    try {
      runs[k].output += ReadWholeFile(folder / ("wine-" + std::to_string(k) + ".log"), "Cannot read");
    } catch (const ERegistryException&) {
    }
    while (!runs[k].output.empty() && (runs[k].output.back() == '\n' || runs[k].output.back() == '\r'))
      runs[k].output.pop_back();
  }
  return runs;
}

// A private folder for the reg tool's files, removed with its contents.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/mirels-wine-reg-XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr)
      throw ERegistryException(SystemError("Cannot make a temporary folder", pattern, errno));
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string KeyArgument(const std::vector<std::string>& path) {
  std::string out = "HKEY_CURRENT_USER";
  for (const auto& n : path) out += "\\" + n;
  return out;
}

// Wine could not be run, or did not say what it holds.
class WineUnavailable : public ERegistryException {
 public:
  using ERegistryException::ERegistryException;
};

// Wine's export of a key does not read (a key name that the reg tool shows
// so that it cannot be told apart from the lines around it).
class ExportUnreadable : public ERegistryException {
 public:
  using ERegistryException::ERegistryException;
};

// Whether `path` is `root` or below it.
bool Covers(const std::vector<std::string>& root, const std::vector<std::string>& path) {
  if (path.size() < root.size()) return false;
  for (std::size_t k = 0; k < root.size(); ++k)
    if (!NamesEqual(root[k], path[k])) return false;
  return true;
}

std::string Folded(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& n : path) out += "\\" + FoldName(n);
  return out;
}

std::string Shown(const RegistryValue* v) {
  if (!v) return "missing";
  if (!v->isString()) return "of type " + std::to_string(v->type) + ", " + std::to_string(v->data.size()) + " bytes";
  // A path list runs to thousands of characters: its start tells enough.
  std::string text = v->text();
  if (text.size() > 60) {
    std::size_t cut = 60;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut) + "...";
  }
  return "\"" + text + "\"";
}

class WineFileStore : public DocumentStore {
 public:
  explicit WineFileStore(std::filesystem::path file) : file_(std::move(file)), prefix_(FolderOf(file_)) {
    RemoveStaleFiles(Resolved(file_));
  }

  ~WineFileStore() override {
    if (reader_.joinable()) reader_.join();
  }

  // Reads and indexes the file on a thread of its own; use() takes the
  // result when the file is still as it was read, and waits for the thread
  // if it has not finished.
  bool prefetch(const std::function<void()>& whenRead) override {
    if (source_ != Source::None || reader_.joinable() || ahead_) return false;
    reader_ = std::thread([this, whenRead] {
      try {
        Signature stamp;
        RegistryText text = ReadFileText(file_, "Cannot read the registry file", &stamp);
        PrefetchHookCall();
        aheadStamp_ = stamp;
        ahead_ = RegistryDocument::Parse(std::move(text), file_.string());
      } catch (...) {
        // use() reads the file itself and reports what is wrong with it.
        ahead_.reset();
      }
      if (whenRead) {
        try {
          whenRead();
        } catch (...) {
          // Nothing on this thread could report it; it is told only of the end.
        }
      }
    });
    return true;
  }

  // While Wine's server holds the hive, reads go through the server: there is
  // no file copy to read ahead.
  void readAhead() override {
    if (!ServerRunning()) refreshFromFile(true);
  }

  std::uint64_t storeBytes() const override {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file_, ec);
    return ec ? 0 : static_cast<std::uint64_t>(size);
  }

  void release() override {
    const bool held = source_ != Source::None || !views_.empty();
    views_.clear();
    if (!held) return;
    document = RegistryDocument();
    source_ = Source::None;
    signature_ = {};
    GiveMemoryBack();
  }

  RegistryDocument& use(const std::vector<std::string>& path) override {
    if (!ServerRunningForReads()) {
      if (server_) {
        // Changes made while the server ran went into its copies: the file's
        // copy takes them all again.
        server_ = false;
        views_.clear();
        source_ = Source::None;
      }
      refreshFromFile();
      return document;
    }
    server_ = true;
    const auto now = std::chrono::steady_clock::now();
    const auto reuse = std::chrono::milliseconds(gReuseMs.load());
    for (auto& v : views_)
      if (Covers(v.root, path) && now - v.at < reuse) return v.doc;
    const auto group = GroupFor(path);
    try {
      return addView(group, now, std::move(ExportAll({group}).front()));
    } catch (const ExportUnreadable&) {
      // Odd names elsewhere in the part: the key alone may read.
      if (group.size() != path.size()) {
        try {
          return addView(path, now, std::move(ExportAll({path}).front()));
        } catch (const ERegistryException&) {
        }
      }
    } catch (const WineUnavailable&) {
    }
    // Wine cannot be asked: the file is what its server saved last.
    refreshFromFile();
    return document;
  }

  bool copyMayBeBehind() const override { return server_; }

  // While Wine's server holds the hive, what its import cannot carry is
  // refused at once, before it touches a copy.
  void check(const RegistryChange& change) override {
    if (server_) CheckImportable(change);
  }

  void commit() override {
    try {
      if (ServerRunning()) {
        ImportThroughWine();
        return;
      }
      WriteFile();
      // A server that started meanwhile may have read the file before the
      // rename and would save that over it: it gets the changes too.
      if (ServerRunning()) ImportThroughWine();
    } catch (...) {
      // The next use reads what the store holds.
      source_ = Source::None;
      views_.clear();
      throw;
    }
  }

 private:
  enum class Source { None, File };

  // A part of the hive as Wine's server held it: an export of the key
  // `root` (empty when it did not exist), with the changes not yet stored
  // applied, and when it was asked for.
  struct View {
    std::vector<std::string> root;
    RegistryDocument doc;
    std::chrono::steady_clock::time_point at;
  };

  bool ServerRunning() {
    serverRunning_ = WineServerRunning(prefix_);
    serverLookedAt_ = std::chrono::steady_clock::now();
    return serverRunning_;
  }

  // How long reads use one look at whether Wine's server runs. A burst of
  // reads (the load step reads some hundreds of values) looks once; a server
  // that starts within it is seen by the next burst. Writes always look anew.
  bool ServerRunningForReads() {
    if (serverLookedAt_ && std::chrono::steady_clock::now() - *serverLookedAt_ < std::chrono::milliseconds(50))
      return serverRunning_;
    return ServerRunning();
  }

  // `readingAhead`: for readAhead(), which tells the test hook once it has
  // read the file's bytes.
  void refreshFromFile(bool readingAhead = false) {
    if (reader_.joinable()) reader_.join();
    struct stat st {};
    Signature now;
    if (::stat(file_.c_str(), &st) == 0) {
      now = SignatureOf(st);
    } else if (errno != ENOENT) {
      throw ERegistryException(SystemError("Cannot read the registry file", file_, errno));
    }
    std::optional<RegistryDocument> ahead = std::move(ahead_);
    ahead_.reset();
    if (source_ == Source::File && now == signature_) return;
    source_ = Source::None;
    // The old copy goes before the new one is read: one copy at a time.
    document = RegistryDocument();
    if (ahead && now.exists && aheadStamp_ == now) {
      document = std::move(*ahead);
    } else if (now.exists) {
      ahead.reset();
      Signature stamp;
      RegistryText text = ReadFileText(file_, "Cannot read the registry file", &stamp);
      if (readingAhead) PrefetchHookCall();
      document = RegistryDocument::Parse(std::move(text), file_.string());
    }
    for (const auto& c : pending) document.apply(c);
    signature_ = now;
    source_ = Source::File;
  }

  // The key to export to serve a read of `path`: the widest of its
  // ancestors below the root whose part of the hive Wine's last save shows
  // within the export budget, so that the reads of one operation (the
  // lists of one IDE version) share one export; the key itself when no
  // ancestor is that small, or the save cannot tell. A key that the save
  // does not know yet is new since: the new part (from the first name that
  // the save does not know) is exported whole.
  std::vector<std::string> GroupFor(const std::vector<std::string>& path) {
    const std::size_t budget = gExportBytes.load();
    if (path.empty() || budget == 0) return path;
    try {
      refreshFromFile();
    } catch (const ERegistryException&) {
      return path;
    }
    std::vector<std::string> group = path;
    while (!group.empty() && !document.keyExists(group)) group.pop_back();
    if (group.size() < path.size() && (group.empty() || document.subtreeBytes(group) > budget)) {
      group.push_back(path[group.size()]);
      return group;
    }
    if (document.subtreeBytes(group) > budget) return path;
    while (group.size() > 1) {
      std::vector<std::string> parent(group.begin(), group.end() - 1);
      if (document.subtreeBytes(parent) > budget) break;
      group = std::move(parent);
    }
    return group;
  }

  // Wine's export of each key, asked for at once: nullopt for a key that
  // does not exist.
  std::vector<std::optional<RegistryDocument>> ExportAll(const std::vector<std::vector<std::string>>& roots) {
    ScratchFolder scratch;
    std::vector<std::vector<std::string>> jobs;
    for (std::size_t k = 0; k < roots.size(); ++k)
      jobs.push_back({kRegTool, "export", KeyArgument(roots[k]), "export-" + std::to_string(k) + ".reg", "/y"});
    const auto runs = RunWine(prefix_, jobs, scratch.path());
    std::vector<std::optional<RegistryDocument>> out;
    for (std::size_t k = 0; k < roots.size(); ++k) {
      const auto file = scratch.path() / ("export-" + std::to_string(k) + ".reg");
      std::error_code ec;
      const bool made = std::filesystem::exists(file, ec);
      // The reg tool ends with 1 and writes nothing for a missing key.
      if (runs[k].status == 1 && !made) {
        out.emplace_back();
        continue;
      }
      if (runs[k].status != 0 || !made)
        throw WineUnavailable("wine reg export " + KeyArgument(roots[k]) + " failed" +
                              (runs[k].output.empty() ? std::string() : ": " + runs[k].output));
      const std::string source = "Wine's export of " + KeyArgument(roots[k]);
      try {
        out.emplace_back(RegExportToDocument(ReadWholeFile(file, "Cannot read"), source, roots[k]));
      } catch (const ERegistryException& e) {
        throw ExportUnreadable(e.what());
      }
    }
    return out;
  }

  RegistryDocument& addView(const std::vector<std::string>& root, std::chrono::steady_clock::time_point at,
                            std::optional<RegistryDocument> exported) {
    // The new export is fresher than any part it covers or that covers it.
    std::erase_if(views_, [&root](const View& v) { return Covers(root, v.root) || Covers(v.root, root); });
    View view{root, exported ? std::move(*exported) : RegistryDocument(), at};
    for (const auto& c : pending) {
      if (Covers(view.root, c.path))
        view.doc.apply(c);
      else if (c.kind == RegistryChange::DeleteKey && Covers(c.path, view.root))
        view.doc = RegistryDocument();
    }
    views_.push_back(std::move(view));
    return views_.back().doc;
  }

  // The keys whose exports show whether Wine took the changes: each touched
  // key (for a deleted key its parent), widened as for reads, none inside
  // another.
  std::vector<std::vector<std::string>> VerificationRoots() {
    std::vector<std::vector<std::string>> roots;
    for (const auto& c : pending) {
      std::vector<std::string> key = c.path;
      if (c.kind == RegistryChange::DeleteKey && !key.empty()) key.pop_back();
      roots.push_back(GroupFor(key));
    }
    std::sort(roots.begin(), roots.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
    std::vector<std::vector<std::string>> out;
    for (auto& r : roots)
      if (std::none_of(out.begin(), out.end(), [&r](const auto& o) { return Covers(o, r); })) out.push_back(r);
    return out;
  }

  const RegistryDocument& ViewOf(const std::vector<std::string>& path) const {
    for (const auto& v : views_)
      if (Covers(v.root, path)) return v.doc;
    throw ERegistryException("No export covers " + KeyArgument(path));
  }

  // Raises when what Wine holds now differs from what `pending` wrote: each
  // key made is there, each key deleted is gone, each value written holds
  // its type and bytes, each value deleted is gone.
  void CheckWineHolds() const {
    struct KeyFact {
      std::vector<std::string> path;
      bool exists;
    };
    struct ValueFact {
      std::vector<std::string> path;
      std::string name;
      std::optional<RegistryValue> value;
    };
    std::map<std::string, KeyFact> keys;
    std::map<std::pair<std::string, std::string>, ValueFact> values;
    for (const auto& c : pending) {
      const std::string folded = Folded(c.path);
      if (c.kind == RegistryChange::DeleteKey) {
        auto inside = [&folded](const std::string& k) {
          return k == folded || k.compare(0, folded.size() + 1, folded + "\\") == 0;
        };
        std::erase_if(keys, [&](const auto& e) { return inside(e.first); });
        std::erase_if(values, [&](const auto& e) { return inside(e.first.first); });
        keys.insert_or_assign(folded, KeyFact{c.path, false});
        continue;
      }
      keys.insert_or_assign(folded, KeyFact{c.path, true});
      // A key made again below a deleted one brings its parents back.
      for (std::size_t n = 1; n < c.path.size(); ++n) {
        auto parent = keys.find(Folded(std::vector<std::string>(c.path.begin(), c.path.begin() + n)));
        if (parent != keys.end()) parent->second.exists = true;
      }
      if (c.kind == RegistryChange::SetValue)
        values.insert_or_assign({folded, FoldName(c.name)}, ValueFact{c.path, c.name, c.value});
      else if (c.kind == RegistryChange::DeleteValue)
        values.insert_or_assign({folded, FoldName(c.name)}, ValueFact{c.path, c.name, std::nullopt});
    }
    const std::string fault = "Wine does not hold what was written to the registry of " + prefix_.string() + ": ";
    for (const auto& [folded, fact] : keys) {
      if (ViewOf(fact.path).keyExists(fact.path) != fact.exists)
        throw ERegistryException(fault + "the key " + KeyArgument(fact.path) +
                                 (fact.exists ? " is missing" : " is still there"));
    }
    for (const auto& [folded, fact] : values) {
      const auto held = ViewOf(fact.path).value(fact.path, fact.name);
      if (held == fact.value) continue;
      throw ERegistryException(fault + "the value \"" + fact.name + "\" of " + KeyArgument(fact.path) + " is " +
                               Shown(held ? &*held : nullptr) + " instead of " +
                               Shown(fact.value ? &*fact.value : nullptr));
    }
  }

  // The changes through Wine's reg tool while its server holds the hive,
  // then an export of the touched keys: done only when Wine holds them.
  void ImportThroughWine() {
    const std::string what = "Cannot write the registry of " + prefix_.string() +
                             " while its Wine server runs (the change would be lost): ";
    // Names the import text cannot carry are refused before anything is written.
    const std::string text = RegImportText(pending);
    views_.clear();
    const auto roots = VerificationRoots();
    ScratchFolder scratch;
    int fd = ::open((scratch.path() / "changes.reg").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !WriteAll(fd, text)) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      throw ERegistryException(what + std::strerror(err));
    }
    ::close(fd);
    const auto started = std::chrono::steady_clock::now();
    const WineRun run = RunWine(prefix_, {{kRegTool, "import", "changes.reg"}}, scratch.path()).front();
    if (run.status != 0)
      throw ERegistryException(what + "wine reg import failed" +
                               (run.output.empty() ? std::string() : ": " + run.output));
    std::vector<std::optional<RegistryDocument>> after;
    try {
      after = ExportAll(roots);
    } catch (const ERegistryException& e) {
      throw ERegistryException(what + "what Wine holds afterwards cannot be read back: " + e.what());
    }
    for (std::size_t k = 0; k < roots.size(); ++k)
      views_.push_back(View{roots[k], after[k] ? std::move(*after[k]) : RegistryDocument(), started});
    CheckWineHolds();
  }

  // The changes into the file under the writers' lock: applied to the file
  // as it is once the lock is held, then the file replaced.
  void WriteFile() {
    const std::filesystem::path target = Resolved(file_);
    HiveLock lock(target);
    RemoveStaleFiles(target);
    if (server_) source_ = Source::None;  // the changes went into the server's copies
    refreshFromFile();
    Write(target, document.serialize());
  }

  // Creates the temporary file and locks it; again when a cleaner removed it
  // between the two.
  int CreateTemporary(const std::filesystem::path& target, std::filesystem::path& temp) {
    for (int attempt = 0;; ++attempt) {
      std::string pattern = (FolderOf(target) / (TemporaryPrefix(target) + "XXXXXX")).string();
      int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd < 0) throw ERegistryException(SystemError("Cannot write the registry file", target, errno));
      if (::flock(fd, LOCK_EX) == 0 && SameFile(fd, pattern)) {
        temp = pattern;
        return fd;
      }
      ::close(fd);
      if (attempt == 3)
        throw ERegistryException("Cannot write the registry file " + target.string() +
                                 ": its temporary file keeps disappearing");
    }
  }

  void Write(const std::filesystem::path& target, const std::string& text) {
    std::filesystem::path temp;
    int fd = CreateTemporary(target, temp);
    auto fail = [&](const std::string& what, int err) {
      ::unlink(temp.c_str());
      ::close(fd);
      throw ERegistryException(SystemError(what, target, err));
    };
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(target.c_str(), &st) == 0) {
      mode = st.st_mode & 07777;
      // Owner and group stay where this process may keep them; a user who
      // may not keep the owner still keeps the group where allowed.
      if (::fchown(fd, st.st_uid, st.st_gid) != 0) (void)::fchown(fd, static_cast<uid_t>(-1), st.st_gid);
    }
    if (::fchmod(fd, mode) != 0) fail("Cannot write the registry file", errno);
    if (!WriteAll(fd, text)) fail("Cannot write the registry file", errno);
    if (::fsync(fd) != 0) fail("Cannot write the registry file", errno);
    try {
      BeforeRenameHookCall(temp);
    } catch (...) {
      ::unlink(temp.c_str());
      ::close(fd);
      throw;
    }
    // The lock is held until the rename, so no cleaner takes the file.
    if (::rename(temp.c_str(), target.c_str()) != 0) fail("Cannot replace the registry file", errno);
    ::close(fd);
    int dfd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
    struct stat now {};
    if (::stat(file_.c_str(), &now) == 0) {
      signature_ = SignatureOf(now);
      source_ = Source::File;
    } else {
      source_ = Source::None;
    }
  }

  static void PrefetchHookCall() {
    WineFileRegistry::PrefetchHook hook;
    {
      std::lock_guard<std::mutex> lock(gHookMutex);
      hook = gPrefetchHook;
    }
    if (hook) hook();
  }

  static void BeforeRenameHookCall(const std::filesystem::path& temp) {
    WineFileRegistry::BeforeRenameHook hook;
    {
      std::lock_guard<std::mutex> lock(gHookMutex);
      hook = gHook;
    }
    if (hook) hook(temp);
  }

  std::filesystem::path file_;
  std::filesystem::path prefix_;
  // The file's copy (`document`): what it was read from.
  Signature signature_;
  Source source_ = Source::None;
  // Whether the last use went through Wine's server, and the parts of the
  // hive exported from it (none inside another).
  bool server_ = false;
  std::vector<View> views_;
  // The last look at whether Wine's server runs, and what it saw.
  std::optional<std::chrono::steady_clock::time_point> serverLookedAt_;
  bool serverRunning_ = false;
  // The read ahead: its thread, and what it read (the file as it was opened,
  // and the document), touched by others only once the thread is joined.
  std::thread reader_;
  Signature aheadStamp_;
  std::optional<RegistryDocument> ahead_;
};

}  // namespace

bool WineServerRunning(const std::filesystem::path& prefix) {
  for (const auto& folder : ServerFolders(prefix)) {
    int fd = ::open((folder / "lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return true;  // there, but not ours to look at: assume the worst
    }
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    int rc = ::fcntl(fd, F_GETLK, &fl);
    ::close(fd);
    if (rc != 0 || fl.l_type != F_UNLCK) return true;
  }
  return false;
}

WineFileRegistry::WineFileRegistry(std::filesystem::path file)
    : DocumentRegistry(std::make_shared<WineFileStore>(file)), file_(std::move(file)) {}

void WineFileRegistry::SetBeforeRenameHook(BeforeRenameHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gHook = std::move(hook);
}

void WineFileRegistry::SetPrefetchHook(PrefetchHook hook) {
  std::lock_guard<std::mutex> lock(gHookMutex);
  gPrefetchHook = std::move(hook);
}

void WineFileRegistry::SetServerReads(std::chrono::milliseconds reuse, std::size_t exportBytes) {
  gReuseMs = reuse.count();
  gExportBytes = exportBytes;
}

void WineFileRegistry::ResetServerReads() { SetServerReads(std::chrono::milliseconds(kReuseMs), kExportBytes); }

int WineFileRegistry::RegToolRuns() { return gRegToolRuns.load(); }

}  // namespace posix
}  // namespace mirels::platform
