#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "ide/watcher.h"

using namespace mirels;
using namespace std::chrono_literals;

namespace {

// Plays the user-interface thread: calls posted by the watcher wait here
// until the test pumps them.
class UiQueue {
 public:
  void post(std::function<void()> fn) {
    {
      std::lock_guard<std::mutex> lk(m_);
      q_.push_back(std::move(fn));
    }
    cv_.notify_all();
  }
  // Runs one queued call; false when none came within the time.
  bool pumpOne(std::chrono::milliseconds timeout = 5000ms) {
    std::function<void()> fn;
    {
      std::unique_lock<std::mutex> lk(m_);
      if (!cv_.wait_for(lk, timeout, [&] { return !q_.empty(); })) return false;
      fn = std::move(q_.front());
      q_.pop_front();
    }
    fn();
    return true;
  }
  TDW::TPost poster() {
    return [this](std::function<void()> fn) { post(std::move(fn)); };
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> q_;
};

// A process table whose content the test sets.
class FakeTable {
 public:
  void set(std::vector<TWatchedProcess> p) {
    std::lock_guard<std::mutex> lk(m_);
    procs_ = std::move(p);
  }
  TDW::TSnapshot snapshot() {
    return [this] {
      std::lock_guard<std::mutex> lk(m_);
      return procs_;
    };
  }

 private:
  std::mutex m_;
  std::vector<TWatchedProcess> procs_;
};

struct Seen {
  int runCount;
  bool running;
};

}  // namespace

TEST(Watcher, MatchesExecutableNames) {
  struct Case {
    const char* reported;
    bool counted;
  } cases[] = {
      {"bds.exe", true},
      {"BDS.EXE", true},
      {"Bds.Exe", true},
      {"C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe", true},
      {"/tmp/x/bds.exe", true},
      {"bds.exe.old", false},
      {"xbds.exe", false},
      {"bds", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(TDW::MatchesExe(c.reported, "bds.exe"), c.counted) << c.reported;
}

TEST(Watcher, DefaultsAfterCreate) {
  TDW w(true, {}, [] { return std::vector<TWatchedProcess>{}; }, [](std::string_view) {});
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
  FakeTable table;
  TDW w(true, ui.poster(), table.snapshot(), [](std::string_view) {});
  w.SetInterval(10ms);
  std::vector<Seen> seen;
  w.SetonChange([&](TDW* sender) {
    EXPECT_EQ(sender, &w);
    seen.push_back({sender->GetRunCount(), sender->GetRunning()});
  });
  w.Start();
  EXPECT_FALSE(ui.pumpOne(200ms));  // nothing runs: no event

  table.set({{101, "bds.exe"}, {7, "other.exe"}});
  ASSERT_TRUE(ui.pumpOne());
  table.set({{101, "bds.exe"}, {102, "C:\\x\\BDS.EXE"}});
  ASSERT_TRUE(ui.pumpOne());
  table.set({});
  ASSERT_TRUE(ui.pumpOne());
  EXPECT_FALSE(ui.pumpOne(100ms));  // equal counts raise nothing

  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].runCount, 1);
  EXPECT_TRUE(seen[0].running);
  EXPECT_EQ(seen[1].runCount, 2);
  EXPECT_EQ(seen[2].runCount, 0);
  EXPECT_FALSE(seen[2].running);
  // Ended processes stay in PIDs, each once.
  EXPECT_EQ(w.GetPIDs(), (std::vector<std::string>{"101", "102"}));
}

TEST(Watcher, OneRunningAtStartRaisesTheFirstEvent) {
  UiQueue ui;
  FakeTable table;
  table.set({{55, "bds.exe"}});
  TDW w(true, ui.poster(), table.snapshot(), [](std::string_view) {});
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
  FakeTable table;
  table.set({{1, "bds.exe"}});
  int calls = 0;
  {
    TDW w(true, ui.poster(), table.snapshot(), [](std::string_view) {});
    w.SetonChange([&](TDW*) { ++calls; });
    w.Start();
    auto t0 = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - t0 < 5s && w.GetRunCount() != 1)
      std::this_thread::sleep_for(1ms);
    ASSERT_EQ(w.GetRunCount(), 1);
  }  // default interval: the stop must not wait for the sleep either
  EXPECT_TRUE(ui.pumpOne(1000ms));  // the late call runs and does nothing
  EXPECT_EQ(calls, 0);
}

TEST(Watcher, StopsPromptlyDuringTheSleep) {
  FakeTable table;
  auto t0 = std::chrono::steady_clock::now();
  {
    TDW w(false, {}, table.snapshot(), [](std::string_view) {});
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 1500ms);
}

TEST(Watcher, AFailingSnapshotReadsAsNotRunning) {
  TDW w(true, {}, []() -> std::vector<TWatchedProcess> { throw std::runtime_error("no table"); },
        [](std::string_view) {});
  EXPECT_EQ(w.ProcessCount("bds.exe"), 0);
}

TEST(Watcher, KillDelphiUsesTheFixedName) {
  std::vector<std::string> killed;
  TDW w(true, {}, [] { return std::vector<TWatchedProcess>{}; },
        [&](std::string_view n) { killed.emplace_back(n); });
  w.SetDelphiEXE("other.exe");
  w.KillDelphi();
  EXPECT_EQ(killed, (std::vector<std::string>{"bds.exe"}));
}
