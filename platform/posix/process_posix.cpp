// The process table from /proc; programs started with posix_spawn.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/detail.h"
#include "platform/process.h"

extern char** environ;

namespace mirels::platform {

namespace {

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
  std::size_t close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > stat.size()) return false;
  char state = stat[close + 2];
  if (state == 'Z' || state == 'X' || state == 'x') return false;
  info.pid = pid;
  info.shortName = stat.substr(open + 1, close - open - 1);
  info.parentPid = std::strtoll(stat.c_str() + close + 4, nullptr, 10);
  std::string cmdline;
  info.exeName.clear();
  if (ReadSmallFile(base + "/cmdline", cmdline)) info.exeName = cmdline.substr(0, cmdline.find('\0'));
  std::string status;
  info.ownedByUser = false;
  if (ReadSmallFile(base + "/status", status)) {
    std::size_t at = status.find("\nUid:");
    if (at != std::string::npos) {
      std::istringstream fields(status.substr(at + 5, 64));
      long long realUid = -1;
      fields >> realUid;
      info.ownedByUser = realUid == static_cast<long long>(myUid);
    }
  }
  return true;
}

class PosixProcessTable : public ProcessTable {
 public:
  explicit PosixProcessTable(ProcessScope scope) : scope_(scope) {}

  std::vector<ProcessInfo> list() override {
    std::vector<ProcessInfo> all;
    DIR* dir = ::opendir("/proc");
    if (!dir) return all;
    uid_t uid = ::getuid();
    while (dirent* e = ::readdir(dir)) {
      char* end = nullptr;
      long long pid = std::strtoll(e->d_name, &end, 10);
      if (pid <= 0 || *end != '\0') continue;
      ProcessInfo info;
      if (ReadProcess(pid, uid, info)) all.push_back(std::move(info));
    }
    ::closedir(dir);
    if (!scope_.descendantsOf) return all;
    return detail::DescendantsOf(all, *scope_.descendantsOf);
  }

  int terminateByName(std::string_view name) override {
    return detail::EndMatching(*this, name, ::getpid(),
                               [](ProcessId pid) { return ::kill(static_cast<pid_t>(pid), SIGKILL) == 0; });
  }

  ProcessId start(const StartRequest& request) override {
    detail::CheckStartRequest(request);
    std::string what = "Cannot start " + request.program;

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!request.workingFolder.empty())
      posix_spawn_file_actions_addchdir_np(&actions, request.workingFolder.c_str());
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (request.detach) flags |= POSIX_SPAWN_SETSID;
    posix_spawnattr_setflags(&attr, flags);

    std::vector<std::string> args;
    args.reserve(request.args.size() + 1);
    args.push_back(request.program);
    for (const auto& a : request.args) args.push_back(a);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = 0;
    int rc = ::posix_spawnp(&pid, request.program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw EProcessStartError(what + ": " + std::strerror(rc));

    // Reap it when it ends, so that nothing we started stays a zombie.
    std::thread([pid] {
      int status = 0;
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
    return pid;
  }

 private:
  ProcessScope scope_;
};

}  // namespace

std::unique_ptr<ProcessTable> CreateNativeProcessTable(ProcessScope scope) {
  return std::make_unique<PosixProcessTable>(scope);
}

ProcessId CurrentProcessId() { return ::getpid(); }

std::uint64_t CurrentWorkingSetBytes() {
  std::string statm;
  if (!ReadSmallFile("/proc/self/statm", statm)) return 0;
  std::istringstream in(statm);
  unsigned long long size = 0, resident = 0;
  if (!(in >> size >> resident)) return 0;
  return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace mirels::platform
