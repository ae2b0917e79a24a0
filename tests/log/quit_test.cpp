// The viewer's "quit" ends every process of this user that runs this
// program's executable file, and nothing else: not a program that calls
// itself by that name, not another user's copy. The process that got it
// ends last, with status 0, after its two records have reached the viewer.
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

// Starts `program` with the given argument list (argv[0] included); with a
// user id, as that user.
pid_t Spawn(const fs::path& program, std::vector<std::string> args, uid_t asUser = static_cast<uid_t>(-1)) {
  pid_t pid = fork();
  if (pid == 0) {
    if (asUser != static_cast<uid_t>(-1) && (setgid(asUser) != 0 || setuid(asUser) != 0)) _exit(126);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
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

void Copy(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                          fs::perms::others_read | fs::perms::others_exec);
}

}  // namespace

TEST(QuitCommand, EndsThisUsersCopiesOfTheExecutableFileAndNothingNamedLikeIt) {
  std::mt19937_64 rng(std::random_device{}());
  fs::path dir = fs::temp_directory_path() / ("mirels-quit-" + std::to_string(getpid()) + "-" + std::to_string(rng()));
  fs::create_directories(dir / "other");
  fs::permissions(dir, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
  std::string unique = "mq" + std::to_string(rng() % 1000000000);
  const std::string name = unique + "a";  // short enough to be a whole short name
  fs::path target = dir / name;
  fs::path twin = dir / "other" / name;  // a real copy of the same file name
  fs::path renamed = dir / (unique + "b");
  fs::path sleeper = dir / (unique + "s");
  Copy(MIRELS_LOG_CLIENT, target);
  Copy(MIRELS_LOG_CLIENT, twin);
  Copy(MIRELS_LOG_CLIENT, renamed);
  Copy("/bin/sleep", sleeper);

  Viewer viewer;
  const std::string port = std::to_string(viewer.port());
  pid_t first = Spawn(target, {target.string(), port});
  pid_t second = Spawn(twin, {twin.string(), port});
  // Another program that calls itself by the target's name, both ways.
  pid_t impostor = Spawn(renamed, {target.string(), port, "--rename", name});
  pid_t sleeping = Spawn(sleeper, {name, "60"});
  // Another user's copy of the very file (only a privileged test can make one).
  pid_t foreign = geteuid() == 0 ? Spawn(target, {target.string(), "0"}, 65534) : -1;

  std::string firstId;
  for (int seen = 0; seen < 3;) {
    auto m = viewer.WaitForText("connected", 10000);
    ASSERT_TRUE(m) << "a client did not connect";
    ++seen;
    if (m->rec.ProcessId == static_cast<std::uint32_t>(first)) firstId = m->id;
  }
  ASSERT_FALSE(firstId.empty());

  viewer.Command(firstId, -4, ZCompress("QUIT"));
  // Its two records about the command, after what it sent before (its
  // information text).
  std::vector<std::string> texts;
  auto in = viewer.WaitFor(
      [&](const ViewerMsg& v) { return v.id == firstId && v.rec.MessageText.rfind("CommandIn", 0) == 0; }, 10000);
  if (in) {
    texts.push_back(in->rec.MessageText);
    if (auto next = viewer.WaitFor([&](const ViewerMsg& v) { return v.id == firstId; }, 10000))
      texts.push_back(next->rec.MessageText);
  }
  EXPECT_EQ(texts, (std::vector<std::string>{"CommandIn QUIT", "Killing " + name}));

  int s1 = WaitEnd(first, 10000);
  int s2 = WaitEnd(second, 10000);
  ASSERT_NE(s1, -1) << "the process that got quit still runs";
  ASSERT_NE(s2, -1) << "the other copy of the executable still runs";
  EXPECT_TRUE(WIFEXITED(s1) && WEXITSTATUS(s1) == 0) << "status " << s1;
  EXPECT_TRUE(WIFSIGNALED(s2)) << "status " << s2;

  // The others were judged before the quitting process ended: they live on,
  // and so does this test program.
  for (pid_t spared : {impostor, sleeping, foreign}) {
    if (spared < 0) continue;
    EXPECT_EQ(WaitEnd(spared, 300), -1) << "process " << spared << " was ended";
    kill(spared, SIGKILL);
    WaitEnd(spared, 5000);
  }
  fs::remove_all(dir);
}
