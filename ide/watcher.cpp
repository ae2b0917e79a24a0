#include "ide/watcher.h"

#include <exception>
#include <filesystem>

#include "platform/pathmap.h"
#include "platform/settings.h"

namespace mirels {

MIRELS_DEFINE_CLASS(TDW, "DelphiWatchU", TObject) {
  c.property("Running", &TDW::GetRunning, nullptr, Visibility::Public);
  c.property("RunCount", &TDW::GetRunCount, nullptr, Visibility::Public);
  c.property("DelphiEXE", &TDW::GetDelphiEXE, &TDW::SetDelphiEXE, Visibility::Public);
  c.property("DelphiFullEXE", &TDW::GetDelphiFullEXE, &TDW::SetDelphiFullEXE, Visibility::Public);
}

TDW::TDW(bool CreateSuspended, IMainThreadDispatcher* dispatcher, platform::ProcessTable* processes)
    : dispatcher_(dispatcher), processes_(processes) {
  if (!CreateSuspended) Start();
}

TDW::~TDW() {
  Terminate();
  WaitFor();
}

void TDW::Start() {
  bool expected = false;
  if (!started_.compare_exchange_strong(expected, true)) return;
  thread_ = std::thread([this] { Execute(); });
}

void TDW::Terminate() {
  terminated_.store(true);
  { std::lock_guard<std::mutex> lk(sleepMutex_); }
  sleepCv_.notify_all();
}

void TDW::WaitFor() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

std::string TDW::GetDelphiEXE() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return FDelphiEXE;
}

void TDW::SetDelphiEXE(std::string v) {
  std::lock_guard<std::mutex> lk(mutex_);
  FDelphiEXE = std::move(v);
}

std::string TDW::GetDelphiFullEXE() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return FDelphiFullEXE;
}

void TDW::SetDelphiFullEXE(std::string v) {
  std::lock_guard<std::mutex> lk(mutex_);
  FDelphiFullEXE = std::move(v);
}

std::vector<std::string> TDW::GetPIDs() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return {FPIDs.begin(), FPIDs.end()};
}

void TDW::SetonChange(TChangeEvent handler) {
  std::lock_guard<std::mutex> lk(mutex_);
  FonChange = std::move(handler);
}

platform::ProcessTable& TDW::processes() const { return processes_ ? *processes_ : platform::CurrentProcessTable(); }

int TDW::ProcessCount(std::string_view name) {
  // A snapshot that cannot be taken reports no process, which reads as
  // "not running".
  // The table matches the file name without folder, the whole name as
  // reported, or the name Wine gives the program (ProcessMatches), ASCII
  // letters folded, and reads no more of each process than that needs.
  std::vector<platform::ProcessInfo> procs;
  try {
    procs = processes().matching(name);
  } catch (...) {
  }
  int count = 0;
  std::lock_guard<std::mutex> lk(mutex_);
  for (const platform::ProcessInfo& p : procs) {
    ++count;
    FPIDs.insert(std::to_string(p.pid));
  }
  return count;
}

void TDW::KillDelphi() {
  // Always the fixed name, whatever DelphiEXE says. Processes that cannot be
  // ended keep running; the next count shows it.
  try {
    processes().terminateByName("bds.exe");
  } catch (...) {
  }
}

void TDW::RunDelphi() {
  try {
    StartIde();
  } catch (...) {
    // Nothing is reported: the change event reflects whatever the next
    // count finds.
  }
}

void TDW::StartIde() {
  // DelphiFullEXE is Windows path text; only the start maps it to the local
  // file. The platform says how this system starts it (on Linux through the
  // launcher setting, "wine"); no shell is involved, so nothing in the path
  // is ever interpreted.
  std::filesystem::path local = platform::MapToLocal(GetDelphiFullEXE());
  platform::StartRequest request = platform::WindowsProgramStart(local);
  request.detach = true;
  processes().start(request);
}

void TDW::RestartDelphi() {
  KillDelphi();
  RunDelphi();
}

bool TDW::SleepInterval() {
  std::unique_lock<std::mutex> lk(sleepMutex_);
  sleepCv_.wait_for(lk, interval_.load(), [&] { return terminated_.load(); });
  return !terminated_.load();
}

void TDW::HandOffChange() {
  TChangeEvent handler;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    handler = FonChange;
  }
  if (!handler) return;
  IMainThreadDispatcher& d = dispatcher_ ? *dispatcher_ : MainThreadDispatcher();
  // Waits until the handler has run on the user-interface thread; a request
  // to stop ends the wait for a call that has not started yet.
  d.RunSync([this, &handler] { handler(this); }, terminated_);
}

void TDW::Execute() {
  FRunning.store(false);
  FRunCount.store(-1);
  while (!terminated_.load()) {
    int count = ProcessCount(GetDelphiEXE());
    FRunCount.store(count);
    FRunning.store(count != 0);
    if (count != OldRunCount) HandOffChange();
    oldRunning = FRunning.load();
    OldRunCount = count;
    if (!SleepInterval()) break;
  }
}

}  // namespace mirels
