// The viewer's "quit" ends every process of this executable that belongs to
// the user, and nothing else.
#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "foundation/core/utf8path.h"
#include "foundation/log/zcompress.h"
#include "logfixture.h"
#include "platform/process.h"

using namespace mirels;
using namespace mirels::testing;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A started copy: its id, and a handle held from the start so that its end
// and exit code can be read however soon it comes.
struct Child {
  std::uint32_t pid = 0;
  HANDLE process = nullptr;
};

Child Start(const fs::path& exe, int port) {
  Child c;
  c.pid = static_cast<std::uint32_t>(
      platform::CreateNativeProcessTable()->start({Utf8FromPath(exe), {std::to_string(port)}, {}}));
  c.process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_TERMINATE, FALSE, c.pid);
  return c;
}

// The exit code once it has ended; -1 while it runs.
int WaitEnd(const Child& c, int timeoutMs) {
  if (::WaitForSingleObject(c.process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(c.process, &code);
  return static_cast<int>(code);
}

// Ended by the process table (TerminateProcess with 1) or by leaving with code
// 0; the helper's own give-up comes only after a minute.
bool EndedByQuit(int code) { return code == 0 || code == 1; }

void Kill(const Child& c) { ::TerminateProcess(c.process, 9); }
std::uint32_t PidOf(const Child& c) { return c.pid; }
int ThisProcess() { return static_cast<int>(::GetCurrentProcessId()); }
#else
using Child = pid_t;

Child Start(const fs::path& exe, int port) {
  pid_t pid = fork();
  if (pid == 0) {
    std::string p = std::to_string(port);
    execl(exe.c_str(), exe.c_str(), p.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  return pid;
}

// Waits for a child to end; returns its wait status, or -1 while it runs.
int WaitEnd(pid_t pid, int timeoutMs) {
  for (int i = 0; i < timeoutMs / 10; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return -1;
}

// Ended by the process table (a signal) or by leaving with code 0; never the
// helper's own give-up code.
bool EndedByQuit(int s) { return WIFSIGNALED(s) || (WIFEXITED(s) && WEXITSTATUS(s) == 0); }

void Kill(pid_t pid) { kill(pid, SIGKILL); }
std::uint32_t PidOf(pid_t pid) { return static_cast<std::uint32_t>(pid); }
int ThisProcess() { return getpid(); }
#endif

}  // namespace

TEST(QuitCommand, EndsOnlyThisExecutablesProcesses) {
  std::mt19937_64 rng(std::random_device{}());
  fs::path dir = fs::temp_directory_path() / ("mirels-quit-" + std::to_string(ThisProcess()) + "-" + std::to_string(rng()));
  fs::create_directories(dir);
  std::string unique = "mq" + std::to_string(rng() % 1000000000);
  fs::path target = dir / (unique + "a");
  fs::path bystander = dir / (unique + "b");
  fs::copy_file(MIRELS_LOG_CLIENT, target);
  fs::copy_file(MIRELS_LOG_CLIENT, bystander);

  Viewer viewer;
  Child first = Start(target, viewer.port());
  Child second = Start(target, viewer.port());
  Child other = Start(bystander, viewer.port());

  // Each client announces itself; note the routing id of the first copy.
  std::string firstId;
  for (int seen = 0; seen < 3;) {
    auto m = viewer.WaitForText("connected", 10000);
    ASSERT_TRUE(m) << "a client did not connect";
    ++seen;
    if (m->rec.ProcessId == PidOf(first)) firstId = m->id;
  }
  ASSERT_FALSE(firstId.empty());

  // Its records about the command may not leave before it ends.
  viewer.Command(firstId, -4, ZCompress("QUIT"));

  int s1 = WaitEnd(first, 10000);
  int s2 = WaitEnd(second, 10000);
  ASSERT_NE(s1, -1) << "the process that got quit still runs";
  ASSERT_NE(s2, -1) << "the other copy of the executable still runs";
  for (int s : {s1, s2}) EXPECT_TRUE(EndedByQuit(s)) << s;

  // A process of another executable and this test program live on.
  EXPECT_EQ(WaitEnd(other, 300), -1);
  Kill(other);
  WaitEnd(other, 5000);
  fs::remove_all(dir);
}
