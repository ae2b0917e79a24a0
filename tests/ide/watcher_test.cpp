#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <vector>

#include "ide/watcher.h"
#include "platform/memory/memory_platform.h"
#include "tests/portable.h"

using namespace mirels;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// Plays the user-interface thread: calls handed off by the watcher wait
// until the test pumps them.
class UiQueue {
 public:
  // Runs the calls queued within the time; false when none came.
  bool pumpOne(std::chrono::milliseconds timeout = 5000ms) {
    auto end = std::chrono::steady_clock::now() + timeout;
    do {
      if (d_.Pump() > 0) return true;
      std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < end);
    return false;
  }
  IMainThreadDispatcher* dispatcher() { return &d_; }

 private:
  ManualDispatcher d_;
};

using platform::memory::MemoryProcessTable;

// A process table that cannot take a snapshot.
class BrokenTable : public platform::ProcessTable {
 public:
  std::vector<platform::ProcessInfo> list() override { throw std::runtime_error("no table"); }
  int terminateByName(std::string_view) override { return 0; }
  platform::ProcessId start(const platform::StartRequest&) override { return 0; }
};

struct Seen {
  int runCount;
  bool running;
};

}  // namespace

TEST(Watcher, CountsMatchingExecutableNames) {
  struct Case {
    const char* reported;
    const char* shortName;
    bool counted;
  } cases[] = {
      {"bds.exe", "", true},        {"BDS.EXE", "", true},
      {"Bds.Exe", "", true},        {"C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe", "", true},
      {"/tmp/x/bds.exe", "", true}, {"/usr/bin/wine", "bds.exe", true},
      {"bds.exe.old", "", false},   {"xbds.exe", "", false},
      {"bds", "", false},
  };
  for (const Case& c : cases) {
    MemoryProcessTable table;
    table.add("other.exe");
    table.add(c.reported, true, c.shortName);
    TDW w(true, {}, &table);
    EXPECT_EQ(w.ProcessCount("bds.exe"), c.counted ? 1 : 0) << c.reported;
  }
}

TEST(Watcher, DefaultsAfterCreate) {
  MemoryProcessTable table;
  TDW w(true, {}, &table);
  EXPECT_EQ(w.GetInterval(), 2000ms);
  EXPECT_EQ(w.GetRunCount(), 0);
  EXPECT_FALSE(w.GetRunning());
  EXPECT_EQ(w.GetDelphiEXE(), "bds.exe");
  EXPECT_EQ(w.GetDelphiFullEXE(), "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe");
  EXPECT_TRUE(w.GetPIDs().empty());
  EXPECT_EQ(w.GetDelphi(), nullptr);
}

// Counts 0 -> 1 -> 2 -> 0 raise one event each, handed to the user-interface
// thread; none is raised while nothing runs.
TEST(Watcher, EventsOnEveryChangeOfTheCount) {
  UiQueue ui;
  MemoryProcessTable table;
  TDW w(true, ui.dispatcher(), &table);
  w.SetInterval(10ms);
  std::vector<Seen> seen;
  w.SetonChange([&](TDW* sender) {
    EXPECT_EQ(sender, &w);
    seen.push_back({sender->GetRunCount(), sender->GetRunning()});
  });
  w.Start();
  EXPECT_FALSE(ui.pumpOne(200ms));  // nothing runs: no event

  platform::ProcessId a = table.add("bds.exe");
  table.add("other.exe");
  ASSERT_TRUE(ui.pumpOne());
  platform::ProcessId b = table.add("C:\\x\\BDS.EXE");
  ASSERT_TRUE(ui.pumpOne());
  table.clear();
  ASSERT_TRUE(ui.pumpOne());
  EXPECT_FALSE(ui.pumpOne(100ms));  // equal counts raise nothing

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].runCount, 1);
  EXPECT_TRUE(seen[0].running);
  EXPECT_EQ(seen[1].runCount, 2);
  EXPECT_EQ(seen[2].runCount, 0);
  EXPECT_FALSE(seen[2].running);
  // Ended processes stay in PIDs, each once.
  EXPECT_EQ(w.GetPIDs(), (std::vector<std::string>{std::to_string(a), std::to_string(b)}));
}

TEST(Watcher, OneRunningAtStartRaisesTheFirstEvent) {
  UiQueue ui;
  MemoryProcessTable table;
  table.add("bds.exe");
  TDW w(true, ui.dispatcher(), &table);
  w.SetInterval(10ms);
  int count = -5;
  w.SetonChange([&](TDW* s) { count = s->GetRunCount(); });
  w.Start();
  ASSERT_TRUE(ui.pumpOne());
  EXPECT_EQ(count, 1);
}

// The watcher waits for its hand-off; the owner going away while a call is
// still queued must neither hang nor let the late call touch the watcher.
TEST(Watcher, StopsAndJoinsWithAHandOffPending) {
  UiQueue ui;
  MemoryProcessTable table;
  table.add("bds.exe");
  int calls = 0;
  {
    TDW w(true, ui.dispatcher(), &table);
    w.SetonChange([&](TDW*) { ++calls; });
    w.Start();
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < 5s && w.GetRunCount() != 1) std::this_thread::sleep_for(1ms);
    ASSERT_EQ(w.GetRunCount(), 1);
  }                                 // default interval: the stop must not wait for the sleep either
  EXPECT_FALSE(ui.pumpOne(100ms));  // the call was withdrawn
  EXPECT_EQ(calls, 0);
}

TEST(Watcher, StopsPromptlyDuringTheSleep) {
  MemoryProcessTable table;
  auto t0 = std::chrono::steady_clock::now();
  {
    TDW w(false, {}, &table);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
}

TEST(Watcher, AFailingSnapshotReadsAsNotRunning) {
  BrokenTable table;
  TDW w(true, {}, &table);
  EXPECT_EQ(w.ProcessCount("bds.exe"), 0);
}

TEST(Watcher, KillDelphiEndsTheFixedNameOnly) {
  MemoryProcessTable table;
  platform::ProcessId ide = table.add("C:\\IDE\\bds.exe");
  table.add("other.exe");
  TDW w(true, {}, &table);
  w.SetDelphiEXE("other.exe");
  w.KillDelphi();
  EXPECT_EQ(table.terminated(), (std::vector<platform::ProcessId>{ide}));
}

// The IDE starts from the mapped path of its executable, in its own folder:
// on Linux through the launcher, the path its one argument; on Windows the
// program itself, with no arguments.
TEST(Watcher, RunDelphiStartsTheIdeAsTheSystemDoes) {
  platform::memory::MemoryPlatform fake;
  fake.paths->mapDrive('C', "/prefix/drive_c");
  MemoryProcessTable table;
  TDW w(true, {}, &table);
  w.RestartDelphi();  // nothing runs: it simply starts one
  auto started = table.started();
  ASSERT_EQ(started.size(), 1u);
  std::filesystem::path local("/prefix/drive_c/Program Files (x86)/Embarcadero/Studio/23.0/bin/bds.exe");
  if (mirels::testing::kWindows) {
    EXPECT_EQ(std::filesystem::path(started[0].program), local);
    EXPECT_TRUE(started[0].args.empty());
  } else {
    EXPECT_EQ(started[0].program, "wine");  // the default launcher
    EXPECT_EQ(started[0].args, (std::vector<std::string>{local.string()}));
  }
  EXPECT_EQ(started[0].workingFolder, local.parent_path());
  EXPECT_TRUE(started[0].detach);
}

// The real process table, narrowed to this test's own children, with a small
// program copied under the name bds.exe and started as the system starts the
// IDE: on Linux a copy of sleep through a launcher that plays wine, on Windows
// the stand-in IDE itself.
TEST(WatcherProcess, CountsTheIdeFromStartToKillDelphi) {
  std::random_device rd;
  fs::path dir = fs::temp_directory_path() / ("mirels-watcher-" + std::to_string(rd()) + std::to_string(rd()));
  fs::create_directories(dir);
  fs::path exe = dir / "bds.exe";
  platform::Settings settings;
#ifdef _WIN32
  fs::copy_file(MIRELS_BDS_STANDIN, exe);
#else
  // The IDE: a copy of sleep named bds.exe. The launcher runs the program
  // whose path it is given.
  fs::copy_file("/bin/sleep", exe);
  fs::path launcher = dir / "launch";
  {
    std::ofstream out(launcher);
    out << "#!/bin/sh\nexec \"$1\" 60\n";
  }
  fs::permissions(launcher, fs::perms::owner_all, fs::perm_options::replace);
  settings.ideLauncher = launcher.string();
#endif
  platform::SetCurrentSettings(settings);
  std::unique_ptr<platform::ProcessTable> table = platform::CreateNativeProcessTable({platform::CurrentProcessId()});

  UiQueue ui;
  std::vector<Seen> seen;
  {
    TDW w(true, ui.dispatcher(), table.get());
    w.SetInterval(50ms);
    w.SetDelphiFullEXE(exe.string());
    w.SetonChange([&](TDW* s) { seen.push_back({s->GetRunCount(), s->GetRunning()}); });
    w.Start();
    EXPECT_FALSE(ui.pumpOne(300ms));  // none running: no event
    EXPECT_EQ(w.GetRunCount(), 0);

    w.RunDelphi();
    ASSERT_TRUE(ui.pumpOne());
    ASSERT_EQ(seen.back().runCount, 1);
    EXPECT_TRUE(seen.back().running);
    w.RunDelphi();
    ASSERT_TRUE(ui.pumpOne());
    ASSERT_EQ(seen.back().runCount, 2);

    w.KillDelphi();
    // Both end at once; should they end in different polls, 1 comes first.
    while (seen.back().runCount != 0 && ui.pumpOne()) {
    }
    EXPECT_EQ(seen.back().runCount, 0);
    EXPECT_FALSE(seen.back().running);
    EXPECT_EQ(w.GetPIDs().size(), 2u);
  }  // the owner goes: the thread is stopped and joined
  EXPECT_EQ(table->count("bds.exe"), 0);
  platform::ResetCurrentSettings();
  std::error_code ec;
  fs::remove_all(dir, ec);
}
