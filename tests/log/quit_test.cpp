// The viewer's "quit" ends every process of this user that runs this
// program's executable file, and nothing else: not a program that calls
// itself by that name, not another user's copy. The process that got it
// ends last, with status 0, after its two records have reached the viewer.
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

#include "core/utf8path.h"
#include "foundation/log/zcompress.h"
#include "logfixture.h"

using namespace mirels;
using namespace mirels::testing;
namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
// A started process: its id, and a handle held from the start so that its
// end and exit code can be read however soon it comes.
struct Child {
  DWORD pid = 0;
  HANDLE process = nullptr;
};
constexpr Child kNone{};
bool Started(const Child& c) { return c.process != nullptr; }
std::uint32_t PidOf(const Child& c) { return c.pid; }
int ThisProcess() { return static_cast<int>(::GetCurrentProcessId()); }

// Starts `program` with the given argument list (argv[0] included, which
// need not name the program). The test's paths hold no quotes.
Child Spawn(const fs::path& program, const std::vector<std::string>& args) {
  std::wstring line;
  for (const auto& a : args) line += (line.empty() ? L"\"" : L" \"") + PathFromUtf8(a).wstring() + L"\"";
  std::wstring app = program.wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!::CreateProcessW(app.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return kNone;
  ::CloseHandle(info.hThread);
  return {info.dwProcessId, info.hProcess};
}

// The exit code once it has ended; -1 while it runs.
int WaitEnd(const Child& c, int timeoutMs) {
  if (::WaitForSingleObject(c.process, static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) return -1;
  DWORD code = 0;
  ::GetExitCodeProcess(c.process, &code);
  return static_cast<int>(code);
}

bool ExitedWithZero(int code) { return code == 0; }
// The process table ends a process with TerminateProcess and code 1; the
// helper's own give-up comes only after a minute.
bool EndedByOthers(int code) { return code == 1; }
void Kill(const Child& c) { ::TerminateProcess(c.process, 9); }

void Copy(const fs::path& from, const fs::path& to) { fs::copy_file(from, to); }
#else
using Child = pid_t;
constexpr Child kNone = -1;
bool Started(Child c) { return c > 0; }
std::uint32_t PidOf(Child c) { return static_cast<std::uint32_t>(c); }
int ThisProcess() { return getpid(); }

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

bool ExitedWithZero(int s) { return WIFEXITED(s) && WEXITSTATUS(s) == 0; }
bool EndedByOthers(int s) { return WIFSIGNALED(s); }
void Kill(pid_t pid) { kill(pid, SIGKILL); }

void Copy(const fs::path& from, const fs::path& to) {
  fs::copy_file(from, to);
  fs::permissions(to, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                          fs::perms::others_exec);
}
#endif

}  // namespace

TEST(QuitCommand, EndsThisUsersCopiesOfTheExecutableFileAndNothingNamedLikeIt) {
  std::mt19937_64 rng(std::random_device{}());
  fs::path dir = fs::temp_directory_path() /
                 ("mirels-quit-" + std::to_string(ThisProcess()) + "-" + std::to_string(rng()));
  fs::create_directories(dir / "other");
#ifndef _WIN32
  fs::permissions(dir, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
#endif
  std::string unique = "mq" + std::to_string(rng() % 1000000000);
#ifdef _WIN32
  const std::string name = unique + "a.exe";
#else
  const std::string name = unique + "a";  // short enough to be a whole short name
#endif
  fs::path target = dir / name;
  fs::path twin = dir / "other" / name;  // a real copy of the same file name
  fs::path renamed = dir / (unique + "b" + target.extension().string());
  Copy(MIRELS_LOG_CLIENT, target);
  Copy(MIRELS_LOG_CLIENT, twin);
  Copy(MIRELS_LOG_CLIENT, renamed);

  Viewer viewer;
  const std::string port = std::to_string(viewer.port());
  Child first = Spawn(target, {Utf8FromPath(target), port});
  Child second = Spawn(twin, {Utf8FromPath(twin), port});
  // Another program that calls itself by the target's name, both ways.
  Child impostor = Spawn(renamed, {Utf8FromPath(target), port, "--rename", name});
#ifdef _WIN32
  // No short name to borrow, and one user's processes only.
  Child sleeping = kNone;
  Child foreign = kNone;
#else
  fs::path sleeper = dir / (unique + "s");
  Copy("/bin/sleep", sleeper);
  Child sleeping = Spawn(sleeper, {name, "60"});
  // Another user's copy of the very file (only a privileged test can make one).
  Child foreign = geteuid() == 0 ? Spawn(target, {target.string(), "0"}, 65534) : kNone;
#endif
  ASSERT_TRUE(Started(first) && Started(second) && Started(impostor));

  std::string firstId;
  for (int seen = 0; seen < 3;) {
    auto m = viewer.WaitForText("connected", 10000);
    ASSERT_TRUE(m) << "a client did not connect";
    ++seen;
    if (m->rec.ProcessId == PidOf(first)) firstId = m->id;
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
  EXPECT_TRUE(ExitedWithZero(s1)) << "status " << s1;
  EXPECT_TRUE(EndedByOthers(s2)) << "status " << s2;

  // The others were judged before the quitting process ended: they live on,
  // and so does this test program.
  for (Child spared : {impostor, sleeping, foreign}) {
    if (!Started(spared)) continue;
    EXPECT_EQ(WaitEnd(spared, 300), -1) << "process " << PidOf(spared) << " was ended";
    Kill(spared);
    WaitEnd(spared, 5000);
  }
  fs::remove_all(dir);
}
