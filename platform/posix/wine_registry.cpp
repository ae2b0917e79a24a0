#include "platform/posix/wine_registry.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "core/text.h"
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

// The whole file; raises ERegistryException naming `what` on failure.
std::string ReadWholeFile(const std::filesystem::path& file, const std::string& what) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ERegistryException(SystemError(what, file, errno));
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) text.reserve(static_cast<std::size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      throw ERegistryException(SystemError(what, file, err));
    }
    if (n == 0) break;
    text.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return text;
}

// The hive's text in memory of its own: an anonymous mapping, so that the
// whole of it goes back to the system when the last document that points
// into it goes, whatever the heap looks like by then. `stamp` is the file as
// it was opened. Raises ERegistryException naming `what` on failure.
RegistryText ReadHiveText(const std::filesystem::path& file, const std::string& what, Signature& stamp) {
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw ERegistryException(SystemError(what, file, errno));
  struct Mapped {
    void* base = nullptr;
    std::size_t capacity = 0;
    std::string_view view;
    ~Mapped() {
      if (base) ::munmap(base, capacity);
    }
  };
  auto fail = [&](int err) {
    ::close(fd);
    throw ERegistryException(SystemError(what, file, err));
  };
  struct stat st {};
  if (::fstat(fd, &st) != 0) fail(errno);
  stamp = SignatureOf(st);
  auto held = std::make_shared<Mapped>();
  // Fresh memory costs a page fault per page touched, which for a large
  // hive is most of the time its reading takes; in 2 MiB pages (where the
  // system gives them) it is a handful. One unit more than the file, so a
  // file that grew meanwhile is seen to.
  const std::size_t unit = static_cast<std::size_t>(st.st_size) >= (std::size_t{4} << 20)
                               ? (std::size_t{2} << 20)
                               : static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  held->capacity = (static_cast<std::size_t>(st.st_size) / unit + 1) * unit;
  void* base = ::mmap(nullptr, held->capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) fail(errno);
  held->base = base;
#ifdef MADV_HUGEPAGE
  if (unit > static_cast<std::size_t>(::sysconf(_SC_PAGESIZE))) (void)::madvise(base, held->capacity, MADV_HUGEPAGE);
#endif
  std::size_t size = 0;
  for (;;) {
    if (size == held->capacity) {
      void* grown = ::mremap(held->base, held->capacity, held->capacity * 2, MREMAP_MAYMOVE);
      if (grown == MAP_FAILED) fail(errno);
      held->base = grown;
      held->capacity *= 2;
    }
    ssize_t n = ::read(fd, static_cast<char*>(held->base) + size, held->capacity - size);
    if (n < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (n == 0) break;
    size += static_cast<std::size_t>(n);
  }
  ::close(fd);
  held->view = std::string_view(static_cast<const char*>(held->base), size);
  return RegistryText(held, &held->view);
}

// Hands the heap's free pages back to the system (glibc keeps them
// otherwise), after a large copy has gone.
void GiveMemoryBack() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

// --- temporary files --------------------------------------------------------------
//
// A writer's temporary file is ".<name>.XXXXXX" beside the hive. The writer
// holds an flock on it from its creation to the rename; one that nobody
// holds was left by a writer that died, and is removed.

std::string TemporaryPrefix(const std::filesystem::path& file) { return "." + file.filename().string() + "."; }

bool IsTemporaryName(const std::string& name, const std::string& prefix) {
  return name.size() == prefix.size() + 6 && name.compare(0, prefix.size(), prefix) == 0;
}

void RemoveStaleTemporaries(const std::filesystem::path& file) {
  std::filesystem::path folder = file.parent_path().empty() ? std::filesystem::path(".") : file.parent_path();
  std::string prefix = TemporaryPrefix(file);
  std::error_code ec;
  for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (!IsTemporaryName(name, prefix)) continue;
    int fd = ::open(it->path().c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) continue;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      // Still the same file under that name: then nobody writes it.
      struct stat now {};
      if (::lstat(it->path().c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
        ::unlink(it->path().c_str());
    }
    ::close(fd);
  }
}

// --- Wine -------------------------------------------------------------------------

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

// Runs `wine <args>` for the prefix in `folder`; its exit status (-1 when it
// could not be started or was ended) and what it printed.
struct WineRun {
  int status = -1;
  std::string output;
};

WineRun RunWine(const std::filesystem::path& prefix, const std::vector<std::string>& args,
                const std::filesystem::path& folder) {
  WineRun run;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    std::string_view v = *e;
    if (v.rfind("WINEPREFIX=", 0) == 0 || v.rfind("WINEDEBUG=", 0) == 0) continue;
    env.emplace_back(v);
  }
  env.push_back("WINEPREFIX=" + std::filesystem::absolute(prefix).string());
  env.push_back("WINEDEBUG=-all");
  std::vector<char*> envp;
  for (auto& v : env) envp.push_back(v.data());
  envp.push_back(nullptr);
  std::vector<std::string> argv{"wine"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::vector<char*> argvp;
  for (auto& a : argv) argvp.push_back(a.data());
  argvp.push_back(nullptr);

  std::filesystem::path log = folder / "wine.log";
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
  pid_t pid = 0;
  int rc = ::posix_spawnp(&pid, "wine", &actions, &attr, argvp.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) {
    run.output = std::string("cannot start wine: ") + std::strerror(rc);
    return run;
  }
  // A reg tool that hangs is ended; the hive is never worth a frozen program.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  int status = 0;
  for (;;) {
    pid_t done = ::waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) {
      status = -1;
      break;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      run.output = "wine did not finish within 120 s; ";
      status = -1;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (status >= 0 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  try {
    run.output += ReadWholeFile(log, "Cannot read");
  } catch (const ERegistryException&) {
  }
  while (!run.output.empty() && (run.output.back() == '\n' || run.output.back() == '\r')) run.output.pop_back();
  return run;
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
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

std::string Utf16FileToUtf8(const std::string& bytes) {
  std::size_t start = (bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0xFF &&
                       static_cast<unsigned char>(bytes[1]) == 0xFE)
                          ? 2
                          : 0;
  std::u16string units((bytes.size() - start) / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[start + 2 * i]) |
                                     (static_cast<unsigned char>(bytes[start + 2 * i + 1]) << 8));
  return mirels::Utf16ToUtf8(units);
}

}  // namespace

// The reg tool's export ("Windows Registry Editor Version 5.00") of
// HKEY_CURRENT_USER in Wine's own file form. Its value lines already are in
// that form (the same escapes, hex lines and continuations); key lines get
// the file's escaping and lose the hive's name.
std::string RegExportToWineText(std::string_view exported) {
  std::string out = "WINE REGISTRY Version 2\n";
  constexpr std::string_view kRoot = "[HKEY_CURRENT_USER";
  bool inKey = false;
  std::size_t pos = 0;
  while (pos < exported.size()) {
    std::size_t nl = exported.find('\n', pos);
    std::string_view line = exported.substr(pos, (nl == std::string_view::npos ? exported.size() : nl) - pos);
    pos = nl == std::string_view::npos ? exported.size() : nl + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.rfind(kRoot, 0) == 0) {
      std::string_view rest = line.substr(kRoot.size());
      std::size_t close = rest.rfind(']');
      rest = close == std::string_view::npos ? rest : rest.substr(0, close);
      auto names = SplitKeyPath(rest);
      inKey = !names.empty();  // Wine's file has no values at the root
      if (!inKey) continue;
      out += "\n[";
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (k) out += "\\\\";
        out += RegistryDocument::Escape(mirels::Utf8ToUtf16(names[k]), "[]");
      }
      out += "] 0\n";
      continue;
    }
    if (!inKey || line.empty()) continue;
    out += line;
    out += '\n';
  }
  return out;
}

namespace {

std::string RegFileName(std::string_view name) {
  if (name.empty()) return "@";
  std::string out = "\"";
  for (char c : name) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

std::string RegFileKey(const std::vector<std::string>& path, bool remove) {
  std::string out = remove ? "[-HKEY_CURRENT_USER" : "[HKEY_CURRENT_USER";
  for (const auto& n : path) out += "\\" + n;
  return out + "]\r\n";
}

}  // namespace

// The changes as a file for the reg tool's import. Every value goes in hex
// form with its own type, so its bytes arrive as they are.
std::string ChangesToRegFile(const std::vector<RegistryChange>& changes) {
  std::string text = "Windows Registry Editor Version 5.00\r\n\r\n";
  for (const RegistryChange& c : changes) {
    switch (c.kind) {
      case RegistryChange::CreateKey:
        text += RegFileKey(c.path, false);
        break;
      case RegistryChange::DeleteKey:
        text += RegFileKey(c.path, true);
        break;
      case RegistryChange::DeleteValue:
        text += RegFileKey(c.path, false) + RegFileName(c.name) + "=-\r\n";
        break;
      case RegistryChange::SetValue: {
        text += RegFileKey(c.path, false) + RegFileName(c.name) + "=";
        text += c.value.type == RegBinary ? std::string("hex:") : "hex(" + HexNumber(c.value.type) + "):";
        for (std::size_t i = 0; i < c.value.data.size(); ++i) {
          char buf[4];
          std::snprintf(buf, sizeof buf, "%02x", c.value.data[i]);
          text += buf;
          if (i + 1 < c.value.data.size()) text += (i % 24 == 23) ? ",\\\r\n  " : ",";
        }
        text += "\r\n";
        break;
      }
    }
    text += "\r\n";
  }
  std::u16string units = mirels::Utf8ToUtf16(text);
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + units.size() * 2);
  for (char16_t u : units) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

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

namespace {

// How long reads reuse one export of the hive while Wine's server runs.
constexpr auto kSnapshotAge = std::chrono::seconds(2);
// How long reads reuse one look at whether Wine's server runs. A burst of
// reads (the load step reads some hundreds of values) looks once; a server
// that starts within it is seen by the next burst. Writes always look anew.
constexpr auto kServerLookAge = std::chrono::milliseconds(50);

class WineFileStore : public DocumentStore {
 public:
  explicit WineFileStore(std::filesystem::path file)
      : file_(std::move(file)), prefix_(file_.parent_path().empty() ? "." : file_.parent_path()) {
    RemoveStaleTemporaries(file_);
  }

  ~WineFileStore() override {
    if (reader_.joinable()) reader_.join();
  }

  // Reads and indexes the file on a thread of its own; refresh() takes the
  // result when the file is still as it was read, and waits for the thread
  // if it has not finished.
  bool prefetch(const std::function<void()>& whenRead) override {
    if (source_ != Source::None || reader_.joinable() || ahead_) return false;
    reader_ = std::thread([this, whenRead] {
      try {
        Signature stamp;
        RegistryText text = ReadHiveText(file_, "Cannot read the registry file", stamp);
        PrefetchHookCall();
        aheadStamp_ = stamp;
        ahead_ = RegistryDocument::Parse(std::move(text), file_.string());
      } catch (...) {
        // refresh() reads the file itself and reports what is wrong with it.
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
    if (source_ == Source::None) return;
    document = RegistryDocument();
    source_ = Source::None;
    signature_ = {};
    GiveMemoryBack();
  }

  void refresh() override {
    if (ServerRunningForReads()) {
      if (reader_.joinable()) reader_.join();
      ahead_.reset();
      auto now = std::chrono::steady_clock::now();
      if (source_ == Source::Server && now - exportedAt_ < kSnapshotAge) return;
      if (auto text = ExportHive()) {
        document = RegistryDocument::Parse(std::move(*text), "Wine's export of " + prefix_.string());
        for (const auto& c : pending) document.apply(c);
        source_ = Source::Server;
        exportedAt_ = now;
        return;
      }
      // Wine cannot be run: the file is what its server saved last.
    }
    refreshFromFile();
  }

  void commit() override {
    try {
      if (ServerRunning()) {
        Import();
        return;
      }
      refreshFromFile();  // the file may have changed since the document was read
      RemoveStaleTemporaries(file_);
      Write(document.serialize());
      // A server that started meanwhile may have read the file before the
      // rename and would save that over it: it gets the changes too.
      if (ServerRunning()) Import();
    } catch (...) {
      source_ = Source::None;  // the next use reads what the store holds
      throw;
    }
  }

 private:
  enum class Source { None, File, Server };

  bool ServerRunning() {
    serverRunning_ = WineServerRunning(prefix_);
    serverLookedAt_ = std::chrono::steady_clock::now();
    return serverRunning_;
  }

  bool ServerRunningForReads() {
    if (serverLookedAt_ && std::chrono::steady_clock::now() - *serverLookedAt_ < kServerLookAge) return serverRunning_;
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
      RegistryText text = ReadHiveText(file_, "Cannot read the registry file", stamp);
      if (readingAhead) PrefetchHookCall();
      document = RegistryDocument::Parse(std::move(text), file_.string());
    }
    for (const auto& c : pending) document.apply(c);
    signature_ = now;
    source_ = Source::File;
  }

  std::optional<std::string> ExportHive() {
    try {
      ScratchFolder scratch;
      WineRun run = RunWine(prefix_, {"reg", "export", "HKEY_CURRENT_USER", "hive.reg", "/y"}, scratch.path());
      if (run.status != 0) return std::nullopt;
      return RegExportToWineText(Utf16FileToUtf8(ReadWholeFile(scratch.path() / "hive.reg", "Cannot read")));
    } catch (const ERegistryException&) {
      return std::nullopt;
    }
  }

  void Import() {
    const std::string what = "Cannot write the registry of " + prefix_.string() +
                             " while its Wine server runs (the change would be lost): ";
    ScratchFolder scratch;
    int fd = ::open((scratch.path() / "changes.reg").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || !WriteAll(fd, ChangesToRegFile(pending))) {
      int err = errno;
      if (fd >= 0) ::close(fd);
      throw ERegistryException(what + std::strerror(err));
    }
    ::close(fd);
    WineRun run = RunWine(prefix_, {"reg", "import", "changes.reg"}, scratch.path());
    if (run.status != 0)
      throw ERegistryException(what + "wine reg import failed" +
                               (run.output.empty() ? std::string() : ": " + run.output));
  }

  // Creates the temporary file and locks it; again when a cleaner removed it
  // between the two.
  int CreateTemporary(std::filesystem::path& temp) {
    std::filesystem::path folder = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    for (int attempt = 0;; ++attempt) {
      std::string pattern = (folder / (TemporaryPrefix(file_) + "XXXXXX")).string();
      int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
      if (fd < 0) throw ERegistryException(SystemError("Cannot write the registry file", file_, errno));
      struct stat mine {
      }, named{};
      if (::flock(fd, LOCK_EX) == 0 && ::fstat(fd, &mine) == 0 && ::lstat(pattern.c_str(), &named) == 0 &&
          mine.st_ino == named.st_ino && mine.st_dev == named.st_dev) {
        temp = pattern;
        return fd;
      }
      ::close(fd);
      if (attempt == 3)
        throw ERegistryException("Cannot write the registry file " + file_.string() +
                                 ": its temporary file keeps disappearing");
    }
  }

  void Write(const std::string& text) {
    std::filesystem::path folder = file_.parent_path().empty() ? std::filesystem::path(".") : file_.parent_path();
    std::filesystem::path temp;
    int fd = CreateTemporary(temp);
    auto fail = [&](const std::string& what, int err) {
      ::unlink(temp.c_str());
      ::close(fd);
      throw ERegistryException(SystemError(what, file_, err));
    };
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(file_.c_str(), &st) == 0) {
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
    if (::rename(temp.c_str(), file_.c_str()) != 0) fail("Cannot replace the registry file", errno);
    ::close(fd);
    int dfd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  Signature signature_;
  Source source_ = Source::None;
  std::chrono::steady_clock::time_point exportedAt_{};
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

}  // namespace posix
}  // namespace mirels::platform
