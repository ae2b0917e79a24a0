// The process table, on the test's own children only. The Linux table's
// tests start /bin programs; the Win32 table has its own in win/.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <chrono>
#include <thread>

#include "core/text.h"
#include "platform/memory/memory_platform.h"
#include "platform/process.h"
#include "platform/shell.h"
#include "test_support.h"
#include "tests/portable.h"

using namespace mirels::platform;
using mirels::platform::testing::Eventually;
using mirels::platform::testing::TempDir;

#ifndef _WIN32
namespace {

bool Exists(ProcessId pid) { return std::filesystem::exists("/proc/" + std::to_string(pid)); }

// A copy of a small program under another name.
std::filesystem::path CopyProgram(const TempDir& dir, const char* from, const std::string& name) {
  auto target = dir / name;
  std::filesystem::copy_file(from, target);
  std::filesystem::permissions(target, std::filesystem::perms::owner_all);
  return target;
}

}  // namespace
#endif

TEST(Processes, MatchingRule) {
  struct Case {
    const char* exeName;
    const char* shortName;
    bool matches;
  };
  const Case cases[] = {
      {"C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe", "bds.exe", true},
      {"C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\BDS.EXE", "", true},
      {"/home/u/.wine/drive_c/bds.exe", "", true},
      {"Bds.Exe", "", true},
      {"/usr/bin/wine64-preloader", "bds.exe", true},  // Wine's name for the program
      {"bds.exe.old", "bds.exe.old", false},
      {"C:\\x\\xbds.exe", "xbds.exe", false},
      {"", "", false},
      // On Linux the short name decides: a program started with another
      // argv[0] is not the IDE.
      {"bds.exe", "sleep", false},
      {"/opt/bin/bds.exe", "bash", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exeName);
    ProcessInfo p;
    p.exeName = c.exeName;
    p.shortName = c.shortName;
    EXPECT_EQ(ProcessMatches(p, "bds.exe"), c.matches);
  }
  // A name longer than the kernel keeps: argv[0] confirms the cut short name.
  const std::string longName = "averyveryverylongname.exe";
  ProcessInfo cut;
  cut.shortName = longName.substr(0, kShortNameMax);
  cut.exeName = "C:\\Studio\\" + longName;
  EXPECT_TRUE(ProcessMatches(cut, longName));
  cut.exeName = "C:\\Studio\\averyveryverylongname.dll";
  EXPECT_FALSE(ProcessMatches(cut, longName));
  ProcessInfo whole;
  whole.exeName = "C:\\a\\b.exe";
  EXPECT_TRUE(ProcessMatches(whole, "c:\\A\\B.EXE"));  // the whole reported name
  EXPECT_EQ(ExecutableFileName("C:\\a/b\\c.exe"), "c.exe");
}

#ifndef _WIN32
TEST(Processes, StartCountAndEndByName) {
  TempDir dir;
  auto bds = CopyProgram(dir, "/bin/sleep", "bds.exe");
  auto decoy1 = CopyProgram(dir, "/bin/sleep", "xbds.exe");
  auto decoy2 = CopyProgram(dir, "/bin/sleep", "bds.exe.old");
  auto table = CreateNativeProcessTable({.descendantsOf = CurrentProcessId()});
  ASSERT_EQ(table->count("bds.exe"), 0);

  ProcessId first = table->start({bds.string(), {"60"}, dir.path()});
  ProcessId second = table->start({bds.string(), {"60"}, {}});
  ProcessId other1 = table->start({decoy1.string(), {"60"}, {}});
  ProcessId other2 = table->start({decoy2.string(), {"60"}, {}});
  EXPECT_TRUE(Eventually([&] { return table->count("BDS.EXE") == 2; }));
  auto found = table->matching("bds.exe");
  ASSERT_EQ(found.size(), 2u);
  for (const auto& p : found) {
    EXPECT_TRUE(p.pid == first || p.pid == second);
    EXPECT_TRUE(p.ownedByUser);
    EXPECT_EQ(p.parentPid, CurrentProcessId());
  }

  EXPECT_EQ(table->terminateByName("bds.exe"), 2);
  EXPECT_TRUE(Eventually([&] { return table->count("bds.exe") == 0; }));
  // What was started is reaped: no zombie stays behind.
  EXPECT_TRUE(Eventually([&] { return !Exists(first) && !Exists(second); }));
  // The others were not touched.
  EXPECT_TRUE(Exists(other1));
  EXPECT_TRUE(Exists(other2));
  EXPECT_EQ(table->count("xbds.exe"), 1);
  EXPECT_EQ(table->terminateByName("xbds.exe"), 1);
  EXPECT_EQ(table->terminateByName("bds.exe.old"), 1);
  EXPECT_TRUE(Eventually([&] { return table->list().empty(); }));
}

namespace {
// Starts `program` with its own argv[0]; the pid.
pid_t SpawnAs(const std::filesystem::path& program, const std::string& argv0, const std::string& arg) {
  pid_t pid = ::fork();
  if (pid == 0) {
    ::execl(program.c_str(), argv0.c_str(), arg.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}
void EndChild(pid_t pid) {
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}
}  // namespace

TEST(Processes, NamesAProcessGivesItselfAndItsExecutableFile) {
  TempDir dir;
  // Names no other program on the machine uses: the whole table is read too.
  const std::string tag = std::to_string(CurrentProcessId());
  const std::string ide = "ide" + tag + ".exe";
  const std::string sleeperName = "sleeper" + tag;
  const std::string longName = "averyveryverylongname" + tag + ".exe";
  auto sleep = CopyProgram(dir, "/bin/sleep", sleeperName);
  auto longNamed = CopyProgram(dir, "/bin/sleep", longName);
  auto real = CopyProgram(dir, "/bin/sleep", ide);
  pid_t impostor = SpawnAs(sleep, ide, "60");                // argv[0] only
  pid_t cut = SpawnAs(longNamed, longNamed.string(), "60");  // short name cut to 15 characters
  pid_t genuine = SpawnAs(real, "C:\\Studio\\bin\\" + ide, "60");
  for (bool scoped : {false, true}) {
    SCOPED_TRACE(scoped ? "scoped" : "whole table");
    // The whole table reads less (see matching()); both must agree.
    auto table = scoped ? CreateNativeProcessTable({.descendantsOf = CurrentProcessId()}) : CreateNativeProcessTable();
    // Started once their arguments show (a moment after their names do).
    EXPECT_TRUE(Eventually([&] { return table->count(longName) == 1; }));
    EXPECT_TRUE(Eventually([&] {
      auto f = table->matching(ide);
      return f.size() == 1 && !f[0].exeName.empty();
    }));
    auto found = table->matching(mirels::UpperCase(ide));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].pid, genuine);
    EXPECT_EQ(found[0].exeName, "C:\\Studio\\bin\\" + ide);
    EXPECT_TRUE(found[0].ownedByUser);

    // By the executable file: the impostor is a sleeper, the genuine one the IDE.
    auto byFile = table->listByExecutable(mirels::UpperCase(ide));
    ASSERT_EQ(byFile.size(), 1u);
    EXPECT_EQ(byFile[0].pid, genuine);
    EXPECT_EQ(byFile[0].exePath, real.string());
    auto sleepers = table->listByExecutable(sleeperName);
    ASSERT_EQ(sleepers.size(), 1u);
    EXPECT_EQ(sleepers[0].pid, impostor);
  }
  auto table = CreateNativeProcessTable({.descendantsOf = CurrentProcessId()});
  EXPECT_EQ(table->terminateOthersByExecutable(sleeperName), 1);
  int status = 0;
  EXPECT_EQ(::waitpid(impostor, &status, 0), impostor);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_EQ(table->terminateOthersByExecutable("nothing-runs-this-" + tag), 0);
  EndChild(cut);
  EndChild(genuine);
}

TEST(Processes, ZombiesAreLeftOut) {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ASSERT_GT(child, 0);
  auto table = CreateNativeProcessTable({.descendantsOf = CurrentProcessId()});
  // Until it is waited for, the child is a zombie.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto& p : table->list()) EXPECT_NE(p.pid, child);
  int status = 0;
  ::waitpid(child, &status, 0);
}

TEST(Processes, StartPassesArgumentsAsTheyAreInTheWorkingFolder) {
  TempDir dir;
  auto table = CreateNativeProcessTable({.descendantsOf = CurrentProcessId()});
  // No shell: the argument is one file name, separators and all.
  const std::string odd = "a b; touch injected $(id)";
  ProcessId pid = table->start({"touch", {odd, "plain"}, dir.path()});
  EXPECT_GT(pid, 0);
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(dir / odd) && std::filesystem::exists(dir / "plain"); }));
  EXPECT_FALSE(std::filesystem::exists(dir / "injected"));
  EXPECT_TRUE(Eventually([&] { return !Exists(pid); }));
}

#endif  // the Windows program has their counterparts in win/process_win_test.cpp (and no zombies)

TEST(Processes, StartFailuresAreReported) {
  TempDir dir;
  auto table = CreateNativeProcessTable({.descendantsOf = CurrentProcessId()});
  EXPECT_THROW(table->start({(dir / "missing.exe").string(), {}, {}}), EProcessStartError);
  EXPECT_THROW(table->start({"/bin/true", {}, dir / "no-such-folder"}), EProcessStartError);
  EXPECT_THROW(table->start({"", {}, {}}), EProcessStartError);
}

TEST(Processes, CurrentProcessFacts) {
#ifndef _WIN32
  EXPECT_EQ(CurrentProcessId(), ::getpid());
#endif
  EXPECT_GT(CurrentProcessId(), 0);
  EXPECT_GT(CurrentWorkingSetBytes(), 0u);
}

TEST(MemoryProcesses, CountsEndsAndRecordsStarts) {
  memory::MemoryPlatform fake;
  fake.processes->add("C:\\Studio\\bin\\bds.exe");
  fake.processes->add("BDS.EXE", /*ownedByUser=*/false);
  fake.processes->add("notepad.exe");
  EXPECT_EQ(CurrentProcessTable().count("bds.exe"), 2);
  EXPECT_EQ(CurrentProcessTable().terminateByName("bds.exe"), 1);  // only the user's own
  EXPECT_EQ(CurrentProcessTable().count("bds.exe"), 1);
  ProcessId pid = CurrentProcessTable().start({"wine", {"C:\\Studio\\bin\\bds.exe"}, "/tmp"});
  EXPECT_GT(pid, 0);
  ASSERT_EQ(fake.processes->started().size(), 1u);
  EXPECT_EQ(fake.processes->started()[0].args, std::vector<std::string>{"C:\\Studio\\bin\\bds.exe"});
  fake.processes->failStarts("no such program");
  EXPECT_THROW(CurrentProcessTable().start({"x", {}, {}}), EProcessStartError);
}

TEST(Shell, OpensAnExistingFolderWithTheFileManager) {
  memory::MemoryPlatform fake;  // the native shell starts through the installed table
  TempDir dir;
  auto shell = CreateNativeShell();
  EXPECT_FALSE(shell->openFolder(dir / "missing"));
  EXPECT_TRUE(fake.processes->started().empty());
  EXPECT_TRUE(shell->openFolder(dir.path()));
  ASSERT_EQ(fake.processes->started().size(), 1u);
  const StartRequest request = fake.processes->started()[0];
  EXPECT_EQ(request.program, mirels::testing::kWindows ? "explorer.exe" : "xdg-open");
  EXPECT_EQ(request.args, std::vector<std::string>{dir.path().string()});
  EXPECT_TRUE(request.detach);
  fake.processes->failStarts("xdg-open: not found");
  EXPECT_FALSE(shell->openFolder(dir.path()));
}
