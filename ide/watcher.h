// The IDE process watcher: a background thread that counts the running IDE
// processes (bds.exe) at once and then at every interval, keeps the count for
// the main window, and hands a change event to the user-interface thread when
// the count differs from the one before. It also ends, starts and restarts the
// IDE for the window's buttons.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/object.h"
#include "foundation/log/dispatch.h"
#include "platform/process.h"

namespace mirels {

class TInstallationList;

class TDW : public TObject {
  MIRELS_CLASS(TDW)
 public:
  using TChangeEvent = std::function<void(TDW* sender)>;

  static constexpr std::chrono::milliseconds kDefaultInterval{2000};

  // The change event goes through the dispatcher to the user-interface
  // thread; without one, through the installed one (MainThreadDispatcher()).
  // The hand-off gives up when the watcher is told to stop, so the owner can
  // always stop and join it, even while a hand-off is pending. Without a
  // process table the platform's current one is used; tests give one that
  // sees only their own children.
  explicit TDW(bool CreateSuspended = true, IMainThreadDispatcher* dispatcher = nullptr,
               platform::ProcessTable* processes = nullptr);
  TDW(const TDW&) = delete;
  TDW& operator=(const TDW&) = delete;
  // Stops the thread and joins it.
  ~TDW() override;

  // Lets a suspended watcher run; a second call does nothing.
  void Start();
  // Asks the loop to end; it ends at the next test between polls, which a
  // request also brings forward by waking the sleep.
  void Terminate();
  void WaitFor();  // joins the thread (after Terminate)
  bool Terminated() const { return terminated_.load(); }

  // Counts the running processes of the executable name and adds their ids
  // to PIDs.
  int ProcessCount(std::string_view name);
  void KillDelphi();
  void RunDelphi();
  void RestartDelphi();

  // Properties.
  TInstallationList* GetDelphi() const { return FDelphi; }
  void SetDelphi(TInstallationList* v) { FDelphi = v; }
  bool GetRunning() const { return FRunning.load(); }
  int GetRunCount() const { return FRunCount.load(); }
  std::string GetDelphiEXE() const;
  void SetDelphiEXE(std::string v);
  std::string GetDelphiFullEXE() const;
  void SetDelphiFullEXE(std::string v);
  std::vector<std::string> GetPIDs() const;  // sorted as text, no duplicates
  void SetonChange(TChangeEvent handler);
  // The time between two counts; 2000 ms unless changed (tests poll faster).
  void SetInterval(std::chrono::milliseconds v) { interval_.store(v); }
  std::chrono::milliseconds GetInterval() const { return interval_.load(); }

 private:
  void Execute();
  void HandOffChange();
  bool SleepInterval();  // false when asked to terminate
  platform::ProcessTable& processes() const;
  void StartIde();

  TInstallationList* FDelphi = nullptr;
  std::atomic<bool> FRunning{false};
  TChangeEvent FonChange;
  bool oldRunning = false;
  int OldRunCount = 0;
  std::atomic<int> FRunCount{0};
  std::string FDelphiEXE = "bds.exe";
  std::set<std::string> FPIDs;
  std::string FDelphiFullEXE = "C:\\Program Files (x86)\\Embarcadero\\Studio\\23.0\\bin\\bds.exe";

  IMainThreadDispatcher* dispatcher_ = nullptr;
  platform::ProcessTable* processes_ = nullptr;
  std::atomic<std::chrono::milliseconds> interval_{kDefaultInterval};

  mutable std::mutex mutex_;  // guards the texts, PIDs and the handler
  std::mutex sleepMutex_;
  std::condition_variable sleepCv_;
  std::atomic<bool> terminated_{false};
  std::atomic<bool> started_{false};
  std::thread thread_;
};

}  // namespace mirels
