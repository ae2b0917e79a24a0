// The viewer's "quit" ends every process of this executable that belongs to
// the user, and nothing else.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <thread>

#include "foundation/log/zcompress.h"
#include "logfixture.h"

using namespace mirels;
using namespace mirels::testing;
namespace fs = std::filesystem;

namespace {

pid_t Start(const fs::path& exe, int port) {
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

}  // namespace

TEST(QuitCommand, EndsOnlyThisExecutablesProcesses) {
  std::mt19937_64 rng(std::random_device{}());
  fs::path dir = fs::temp_directory_path() / ("mirels-quit-" + std::to_string(getpid()) + "-" + std::to_string(rng()));
  fs::create_directories(dir);
  std::string unique = "mq" + std::to_string(rng() % 1000000000);
  fs::path target = dir / (unique + "a");
  fs::path bystander = dir / (unique + "b");
  fs::copy_file(MIRELS_LOG_CLIENT, target);
  fs::copy_file(MIRELS_LOG_CLIENT, bystander);

  Viewer viewer;
  pid_t first = Start(target, viewer.port());
  pid_t second = Start(target, viewer.port());
  pid_t other = Start(bystander, viewer.port());

  // Each client announces itself; note the routing id of the first copy.
  std::string firstId;
  for (int seen = 0; seen < 3;) {
    auto m = viewer.WaitForText("connected", 10000);
    ASSERT_TRUE(m) << "a client did not connect";
    ++seen;
    if (m->rec.ProcessId == static_cast<std::uint32_t>(first)) firstId = m->id;
  }
  ASSERT_FALSE(firstId.empty());

  // Its records about the command may not leave before it ends.
  viewer.Command(firstId, -4, ZCompress("QUIT"));

  int s1 = WaitEnd(first, 10000);
  int s2 = WaitEnd(second, 10000);
  ASSERT_NE(s1, -1) << "the process that got quit still runs";
  ASSERT_NE(s2, -1) << "the other copy of the executable still runs";
  // Ended by the process table (a signal) or by leaving with code 0; never the
  // helper's own give-up code.
  for (int s : {s1, s2}) EXPECT_TRUE(WIFSIGNALED(s) || (WIFEXITED(s) && WEXITSTATUS(s) == 0)) << s;

  // A process of another executable and this test program live on.
  EXPECT_EQ(WaitEnd(other, 300), -1);
  kill(other, SIGKILL);
  WaitEnd(other, 5000);
  fs::remove_all(dir);
}
