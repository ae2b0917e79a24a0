#include "ide/watcher.h"

#include <exception>

#include "ide/watcher_platform.h"

namespace mirels {

MIRELS_DEFINE_CLASS(TDW, "DelphiWatchU", TObject) {
  c.property("Running", &TDW::GetRunning, nullptr, Visibility::Public);
  c.property("RunCount", &TDW::GetRunCount, nullptr, Visibility::Public);
  c.property("DelphiEXE", &TDW::GetDelphiEXE, &TDW::SetDelphiEXE, Visibility::Public);
  c.property("DelphiFullEXE", &TDW::GetDelphiFullEXE, &TDW::SetDelphiFullEXE, Visibility::Public);
}

namespace {

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool equalsUpper(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upperAscii(a[i]) != upperAscii(b[i])) return false;
  return true;
}

}  // namespace

TDW::TDW(bool CreateSuspended, TPost post, TSnapshot snapshot, TKillByName kill)
    : post_(std::move(post)), snapshot_(std::move(snapshot)), kill_(std::move(kill)) {
  if (!snapshot_) snapshot_ = &watcher_platform::Snapshot;
  if (!kill_) kill_ = &watcher_platform::KillByName;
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

bool TDW::MatchesExe(std::string_view reported, std::string_view name) {
  size_t cut = reported.find_last_of("\\/");
  std::string_view bare = cut == std::string_view::npos ? reported : reported.substr(cut + 1);
  return equalsUpper(bare, name) || equalsUpper(reported, name);
}

std::vector<TWatchedProcess> TDW::Snapshot() {
  // A snapshot that cannot be taken reports no process, which reads as
  // "not running".
  try {
    return snapshot_();
  } catch (...) {
    return {};
  }
}

int TDW::ProcessCount(std::string_view name) {
  std::vector<TWatchedProcess> procs = Snapshot();
  int count = 0;
  std::lock_guard<std::mutex> lk(mutex_);
  for (const TWatchedProcess& p : procs) {
    if (!MatchesExe(p.exeName, name)) continue;
    ++count;
    FPIDs.insert(std::to_string(p.pid));
  }
  return count;
}

void TDW::KillDelphi() {
  // Always the fixed name, whatever DelphiEXE says. Processes that cannot be
  // ended keep running; the next count shows it.
  try {
    kill_("bds.exe");
  } catch (...) {
  }
}

void TDW::RunDelphi() {
  try {
    watcher_platform::StartIde(GetDelphiFullEXE());
  } catch (...) {
    // Nothing is reported: the change event reflects whatever the next
    // count finds.
  }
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
