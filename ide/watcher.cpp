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

TDW::TDW(bool CreateSuspended, TPost post, platform::ProcessTable* processes)
    : post_(std::move(post)), processes_(processes) {
  if (!CreateSuspended) Start();
}

TDW::~TDW() {
  Terminate();
  WaitFor();
  // A hand-off queued but not yet run must find the watcher gone; one that is
  // running on another thread is waited for, since it uses this object.
  std::unique_lock<std::mutex> lk(handOff_->m);
  handOff_->alive = false;
  handOff_->cv.wait(lk, [&] {
    return !handOff_->running || handOff_->runner == std::this_thread::get_id();
  });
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
  { std::lock_guard<std::mutex> lk(handOff_->m); }
  handOff_->cv.notify_all();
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

platform::ProcessTable& TDW::processes() const {
  return processes_ ? *processes_ : platform::CurrentProcessTable();
}

int TDW::ProcessCount(std::string_view name) {
  // A snapshot that cannot be taken reports no process, which reads as
  // "not running".
  std::vector<platform::ProcessInfo> procs;
  try {
    procs = processes().list();
  } catch (...) {
  }
  int count = 0;
  std::lock_guard<std::mutex> lk(mutex_);
  for (const platform::ProcessInfo& p : procs) {
    // The file name without folder, the whole name as reported, or the name
    // Wine gives the program; ASCII letters folded.
    if (!platform::ProcessMatches(p, name)) continue;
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
  // file. On Linux the launcher setting ("wine") runs it; no shell is
  // involved, so nothing in the path is ever interpreted.
  std::filesystem::path local = platform::MapToLocal(GetDelphiFullEXE());
  platform::StartRequest request;
#ifdef _WIN32
  request.program = local.string();
#else
  std::string launcher = platform::CurrentSettings().ideLauncher;
  if (launcher.empty()) {
    request.program = local.string();
  } else {
    request.program = launcher;
    request.args = {local.string()};
  }
#endif
  request.workingFolder = local.parent_path();
  request.detach = true;
  processes().start(request);
}

void TDW::RestartDelphi() {
  KillDelphi();
  RunDelphi();
}

bool TDW::SleepInterval() {
  std::unique_lock<std::mutex> lk(sleepMutex_);
  sleepCv_.wait_for(lk, interval_, [&] { return terminated_.load(); });
  return !terminated_.load();
}

void TDW::HandOffChange() {
  TChangeEvent handler;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    handler = FonChange;
  }
  if (!handler) return;
  if (!post_) {
    handler(this);
    return;
  }
  std::shared_ptr<HandOff> st = handOff_;
  std::uint64_t ticket;
  {
    std::lock_guard<std::mutex> lk(st->m);
    ticket = ++st->issued;
  }
  post_([st, handler, ticket, this] {
    {
      std::lock_guard<std::mutex> lk(st->m);
      if (!st->alive) return;
      st->running = true;
      st->runner = std::this_thread::get_id();
    }
    // Marks the call done however the handler leaves, so the watcher never
    // waits for a call that has ended with an exception.
    struct Done {
      HandOff* s;
      std::uint64_t t;
      ~Done() {
        {
          std::lock_guard<std::mutex> lk(s->m);
          s->running = false;
          if (t > s->done) s->done = t;
        }
        s->cv.notify_all();
      }
    } done{st.get(), ticket};
    handler(this);
  });
  std::unique_lock<std::mutex> lk(st->m);
  st->cv.wait(lk, [&] { return st->done >= ticket || terminated_.load(); });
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
