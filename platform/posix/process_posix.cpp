// The process table from /proc; programs started with posix_spawn.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "platform/detail.h"
#include "platform/process.h"

// Lists, matches, ends and starts processes. Queries walk /proc through ForEachPid, use a cheap
// read to discard most candidates where they can, and let ReadProcess build the full entry.
// InScope then narrows results to the descendants of one process when the table was created with
// such a scope. Processes may end at any moment during a walk, so a failed read means the entry is
// skipped, not an error. start() spawns a child and leaves a detached thread to collect its exit
// status.
extern char** environ;

namespace mirels::platform {

namespace {

// False only when the file cannot be opened. A read error later ends the loop, and what was read
// so far is returned with true.
bool ReadSmallFile(const std::string& path, std::string& out) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.clear();
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
    // Stops once more than 1 MiB is held; the result can exceed that by less than one buffer.
    if (out.size() > (1u << 20)) break;
  }
  ::close(fd);
  return true;
}

// Reads one /proc entry; false when it is gone or a zombie.
bool ReadProcess(ProcessId pid, uid_t myUid, ProcessInfo& info) {
  std::string base = "/proc/" + std::to_string(pid);
  std::string stat;
  if (!ReadSmallFile(base + "/stat", stat)) return false;
  std::size_t open = stat.find('(');
  // The name in parentheses may itself hold spaces and ')', so the last ')' ends it. In "42 (a) b)
  // S 7 ..." the name is "a) b", the state is two characters after that ')' and the parent pid
  // starts four after it.
  std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) return false;
  char state = stat[close + 2];
  // Zombie or dead: the entry is still listed but the program no longer runs. `info` has not been
  // touched yet at this point.
  if (state == 'Z' || state == 'X' || state == 'x') return false;
  info.pid = pid;
  info.shortName = stat.substr(open + 1, close - open - 1);
  info.parentPid = std::strtoll(stat.c_str() + close + 4, nullptr, 10);
  std::string cmdline;
  info.exeName.clear();
  // The first argument, up to the first zero byte. Kernel threads have an empty command line and
  // so an empty exeName.
  if (ReadSmallFile(base + "/cmdline", cmdline)) info.exeName = cmdline.substr(0, cmdline.find('\0'));
  std::string status;
  info.ownedByUser = false;
  if (ReadSmallFile(base + "/status", status)) {
    std::size_t at = status.find("\nUid:");
    if (at != std::string::npos) {
      // Skips the five characters of "\nUid:". Of the ids on that line the first is the real one,
      // which is compared with the caller's.
      std::istringstream fields(status.substr(at + 5, 64));
      long long realUid = -1;
      fields >> realUid;
      info.ownedByUser = realUid == static_cast<long long>(myUid);
    }
  }
  return true;
}

// Reads at most `size` bytes of /proc/<pid>/<what> into `buf` without
// allocating; the count read, or -1 when the entry cannot be read.
ssize_t ReadProcEntry(int procFd, const char* pid, const char* what, char* buf, std::size_t size) {
  char path[64];
  int n = std::snprintf(path, sizeof path, "%s/%s", pid, what);
  // A length of `sizeof path` or more means snprintf cut the path, which could then name another
  // entry.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return -1;
  int fd = ::openat(procFd, path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got;
  do {
    got = ::read(fd, buf, size);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  return got;
}

// Folds only A to Z; other bytes, UTF-8 included, must be equal. It does not depend on the locale.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

// Calls `visit(pidText, pid)` for every numeric entry of /proc.
template <class F>
void ForEachPid(F visit) {
  DIR* dir = ::opendir("/proc");
  if (!dir) return;
  // Belongs to `dir` and is valid only until closedir, so `visit` must not keep it.
  int procFd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    char* end = nullptr;
    long long pid = std::strtoll(e->d_name, &end, 10);
    // Names such as "self" give 0, and trailing characters leave `end` before the terminator; both
    // are skipped.
    if (pid <= 0 || *end != '\0') continue;
    visit(procFd, e->d_name, static_cast<ProcessId>(pid));
  }
  ::closedir(dir);
}

class PosixProcessTable : public ProcessTable {
 public:
  explicit PosixProcessTable(ProcessScope scope) : scope_(scope) {}

  // Without a scope, one pass reads each process in full. With one, a first pass collects only pid
  // and parent pid, and the full read is done just for the processes InScope keeps.
  std::vector<ProcessInfo> list() override {
    std::vector<ProcessInfo> all;
    uid_t uid = ::getuid();
    if (!scope_.descendantsOf) {
      ForEachPid([&](int, const char*, ProcessId pid) {
        ProcessInfo info;
        if (ReadProcess(pid, uid, info)) all.push_back(std::move(info));
      });
      return all;
    }
    // The tree from each process's parent alone; the whole entry only for
    // the processes inside the scope.
    std::vector<ProcessInfo> tree;
    char buf[1024];
    ForEachPid([&](int procFd, const char* pidText, ProcessId pid) {
      // One byte is kept back for the terminator that strrchr and strtoll need.
      ssize_t n = ReadProcEntry(procFd, pidText, "stat", buf, sizeof buf - 1);
      if (n <= 0) return;
      buf[n] = '\0';
      const char* close = std::strrchr(buf, ')');
      // The same layout as in ReadProcess; the bound keeps the parent pid's start within what was
      // read.
      if (!close || close + 4 > buf + n) return;
      ProcessInfo p;
      p.pid = pid;
      p.parentPid = std::strtoll(close + 4, nullptr, 10);
      tree.push_back(std::move(p));
    });
    for (ProcessInfo& p : InScope(std::move(tree))) {
      ProcessInfo info;
      // A process that ended since the first pass fails here and drops out.
      if (ReadProcess(p.pid, uid, info)) all.push_back(std::move(info));
    }
    return all;
  }

  // Counting the IDE runs every few seconds while the program idles: it
  // reads each process's short name (the cheapest entry the kernel gives)
  // into a buffer on the stack, and the whole entry only for a process whose
  // short name is the name or the kernel's cut of it.
  std::vector<ProcessInfo> matching(std::string_view name) override {
    // The shortcut below sees single processes and no tree, so a scoped table takes the base
    // class's way.
    if (scope_.descendantsOf || name.empty()) return ProcessTable::matching(name);
    std::vector<ProcessInfo> out;
    uid_t uid = ::getuid();
    const bool longName = name.size() > kShortNameMax;
    char buf[256];
    ForEachPid([&](int procFd, const char* pidText, ProcessId pid) {
      ssize_t n = ReadProcEntry(procFd, pidText, "comm", buf, sizeof buf);
      if (n <= 0) return;
      std::string_view comm(buf, static_cast<std::size_t>(n));
      // The kernel ends the entry with a newline that is not part of the name.
      if (comm.back() == '\n') comm.remove_suffix(1);
      // A name over the limit can only be compared by its first kShortNameMax bytes, and only with
      // short names that fill the limit. A shorter name must match in full.
      bool candidate = longName ? comm.size() == kShortNameMax && SameAscii(comm, name.substr(0, kShortNameMax))
                                : SameAscii(comm, name);
      if (!candidate) return;
      ProcessInfo info;
      // Different long names can share the same cut, so the full entry decides.
      if (ReadProcess(pid, uid, info) && ProcessMatches(info, name)) out.push_back(std::move(info));
    });
    return out;
  }

  // Matches on the target of /proc/<pid>/exe, so it finds the file that really runs, whatever the
  // process calls itself.
  std::vector<ProcessInfo> listByExecutable(std::string_view fileName) override {
    std::vector<ProcessInfo> out;
    if (fileName.empty()) return out;
    uid_t uid = ::getuid();
    char target[PATH_MAX + 1];
    ForEachPid([&](int procFd, const char* pidText, ProcessId pid) {
      char path[64];
      int len = std::snprintf(path, sizeof path, "%s/exe", pidText);
      if (len <= 0 || static_cast<std::size_t>(len) >= sizeof path) return;
      // Unreadable for kernel threads and, unless we are privileged, for
      // other users' processes.
      ssize_t n = ::readlinkat(procFd, path, target, PATH_MAX);
      if (n <= 0) return;
      // readlinkat writes no terminator; the length comes from its result.
      std::string exe(target, static_cast<std::size_t>(n));
      // A program whose file was replaced or removed while it runs.
      static constexpr std::string_view kDeleted = " (deleted)";
      // The kernel appends this mark to the link: "/opt/app (deleted)" is matched as "/opt/app".
      if (exe.size() > kDeleted.size() && exe.compare(exe.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0)
        exe.resize(exe.size() - kDeleted.size());
      ProcessInfo info;
      info.exePath = std::move(exe);
      // Tested on the path alone, before the costlier reads. ReadProcess leaves exePath as set
      // here.
      if (!ExecutableMatches(info, fileName)) return;
      if (ReadProcess(pid, uid, info)) out.push_back(std::move(info));
    });
    // The matches lack the processes that link them to the scope's root, hence `partial`.
    return InScope(std::move(out), true);
  }

  // SIGKILL cannot be caught, so the program gets no chance to save. True means the signal was
  // sent, not that the process is gone already.
  bool terminate(ProcessId pid) override { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; }

 private:
  // Narrows a list to the scope; `partial` when the list is not the whole
  // table (the tree is then read from a full list).
  std::vector<ProcessInfo> InScope(std::vector<ProcessInfo> all, bool partial = false) {
    if (!scope_.descendantsOf) return all;
    if (partial) {
      std::set<ProcessId> inside;
      // list() calls InScope with `partial` false, so this does not recurse.
      for (const ProcessInfo& p : list()) inside.insert(p.pid);
      std::erase_if(all, [&](const ProcessInfo& p) { return !inside.count(p.pid); });
      return all;
    }
    return detail::DescendantsOf(all, *scope_.descendantsOf);
  }

 public:
  int terminateByName(std::string_view name) override {
    return detail::EndMatching(*this, name, ::getpid(),
                               [](ProcessId pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; });
  }

  // Returns as soon as the child is spawned, without waiting for it to end. Raises
  // EProcessStartError when the spawn fails.
  ProcessId start(const StartRequest& request) override {
    detail::CheckStartRequest(request);
    std::string what = "Cannot start " + request.program;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    // The child reads end-of-file instead of sharing this program's standard input; its output and
    // error streams are inherited.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!request.workingFolder.empty()) posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    // Blocked and ignored signals are inherited across a spawn. An empty mask and default actions
    // give the child a normal start, whatever this program has set.
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    // A new session cuts the child off from this program's terminal and its signals.
    if (request.detach) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    std::vector<std::string> args;
    args.reserve(request.args.size() + 1);
    args.push_back(request.program);
    for (const auto& a : request.args) args.push_back(a);
    std::vector<char*> argv;
    // Pointers are taken only once `args` is complete: growing the vector would move its strings
    // and leave them dangling.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    // Searches PATH when the name has no slash. The error comes back as the result, not through
    // errno.
    int rc = ::posix_spawnp(&pid, request.program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw EProcessStartError(what + ": " + std::strerror(rc));

    // Reap it when it ends, so that nothing we started stays a zombie.
    std::thread([pid] {
      int status = 0;
      // A signal may interrupt the wait; only EINTR starts it again.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return pid;
  }

 private:
  // With descendantsOf unset, the table covers every process.
  ProcessScope scope_;
};

}  // namespace

std::unique_ptr<ProcessTable> CreateNativeProcessTable(ProcessScope scope) {
  return std::make_unique<PosixProcessTable>(scope);
}

ProcessId CurrentProcessId() { return ::getpid(); }

// Returns 0 when the figures cannot be read. The second number is the resident size in pages: 500
// pages of 4096 bytes give 2,048,000.
std::uint64_t CurrentWorkingSetBytes() {
  std::string statm;
  if (!ReadSmallFile("/proc/self/statm", statm)) return 0;
  std::istringstream in(statm);
  unsigned long long size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace mirels::platform
