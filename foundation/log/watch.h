// Message statistics and the watch thread: a thread that, once started,
// reads the watched properties of every registered object at an interval and
// keeps them as name=value lines for the viewer's live-watch request.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/object.h"
#include "foundation/log/counter.h"
#include "foundation/log/host.h"

namespace mirels {

// Statistics of the counted log calls.
class TMsgWatch : public TObject {
  MIRELS_CLASS(TMsgWatch)
 public:
  TMsgWatch() = default;
  ~TMsgWatch() override;
  // Records `calls` counted calls made now; safe from any thread, without a
  // lock. `slot` is the calling thread's counter slot. The stamp is the
  // system's coarse clock (a few milliseconds), which a caller reads without
  // entering the kernel.
  void msg(int calls = 1, unsigned slot = SpreadCounter::Slot()) {
    std::int64_t now = logging::host::CoarseUnixMsNow();
    if (!donefirst_.load(std::memory_order_acquire)) [[unlikely]]
      First(now);
    RaiseLast(now);
    fcount.addAt(slot, calls);
  }
  double connected() const { return Fconnected.load(); }
  void setConnected(double v) { Fconnected.store(v); }
  double FirstMsg() const;
  double LastMsg() const;
  std::int64_t count() const { return fcount.value(); }
  bool donefirst() const { return donefirst_.load(); }

 private:
  void First(std::int64_t now);
  // The latest stamp only moves forward (calls on several threads stamp
  // readings a millisecond apart in any order), unless the wall clock was
  // set back by more than a second.
  void RaiseLast(std::int64_t now) {
    std::int64_t last = lastMs_.load(std::memory_order_relaxed);
    while ((now > last || now < last - 1000) && !lastMs_.compare_exchange_weak(last, now, std::memory_order_relaxed)) {
    }
  }

  std::atomic<double> Fconnected{0};
  // Milliseconds since 1970 UTC, turned into local date-times on reading.
  std::atomic<std::int64_t> firstMs_{0}, lastMs_{0};
  SpreadCounter fcount;
  std::atomic<bool> donefirst_{false};
};

// A small watchable name/value object; registers itself with the module's
// watch thread and leaves it when destroyed.
class tWatchVal : public TObject {
  MIRELS_CLASS(tWatchVal)
 public:
  tWatchVal();
  ~tWatchVal() override;
  std::string val() const;
  void setVal(std::string v);
  std::string name() const;
  void setName(std::string v);

 private:
  mutable std::mutex m_;
  std::string fval, fname;
};

class TWatch : public TObject {
  MIRELS_CLASS(TWatch)
 public:
  struct Line {
    std::string name, value;
    const TObject* object = nullptr;
  };

  TWatch();            // created suspended
  ~TWatch() override;  // stops and joins the thread
  void Stop();         // ends the thread for good and waits for it

  bool Enabled() const { return FEnabled.load(); }
  void setenabled(bool value);
  std::int32_t interval() const { return finterval.load(); }
  void setinverval(std::int32_t value) { finterval.store(value); }

  // Registration. An object must leave (RemoveObject) before it is destroyed;
  // a pass that is reading it holds the registry, so leaving waits for it.
  void AddObject(const TObject* aobject);
  void AddClass(const TObject* aobject);
  bool RemoveObject(const TObject* key);
  bool IsRegistered(const TObject* key) const;
  std::size_t ObjectCount() const;
  void clear(bool adisable);

  std::string GetObjName(const TObject* aobject);
  // The text of a property value; `typeNameLower` is the lower-case type name.
  static std::string Valstr(const MemberInfo& m, const TObject* obj, const std::string& typeNameLower);
  bool SetVal(TObject* aobject, const std::string& aprop, const Variant& aval);
  bool ResetVal(TObject* aobject, const std::string& aprop);

  // Snapshots for readers on other threads.
  std::vector<Line> allvalues() const;
  std::vector<std::pair<std::string, std::string>> objectValues(const TObject* obj) const;
  std::vector<std::string> classWatches(const std::string& className) const;
  std::vector<const TObject*> objects() const;  // registration order; nullptr for an empty one
  std::vector<std::pair<std::string, std::vector<std::string>>> classes() const;
  std::vector<std::pair<std::string, std::int32_t>> counts() const;
  std::vector<std::string> ex() const;
  std::int32_t nilcount() const { return fnilcount.load(); }
  bool working() const { return fworking.load(); }
  double LastUpdate() const { return flastupdate.load(); }
  bool Started() const { return started_.load(); }
  std::uint64_t Passes() const { return passes_.load(); }

  // Kept for the inspector; read by no operation.
  bool EnableTV() const { return fEnableTV.load(); }
  void setEnableTV(bool v) { fEnableTV.store(v); }
  bool CatTV() const { return fCatTV.load(); }
  void setCatTV(bool v) { fCatTV.store(v); }

  TMsgWatch* msgwatch() const { return fmsgwatch; }
  void setMsgwatch(TMsgWatch* m) { fmsgwatch = m; }
  std::function<void(TWatch*)> onUpdate;  // runs on the user-interface thread

  // One pass over every registered object (the thread's body runs it).
  void RunPass();

 private:
  void Execute();

  mutable std::mutex regM_;  // guards registrations, values and counts
  std::vector<std::pair<const TObject*, std::vector<std::pair<std::string, std::string>>>> Fobjects;
  std::map<std::string, std::vector<std::string>> Fclasses;
  std::vector<Line> fallvalues;
  std::map<std::string, std::int32_t> fcounts;
  std::vector<std::string> Fex{"tIPCHecker"};

  std::atomic<bool> FEnabled{false};
  std::atomic<std::int32_t> finterval{4000};
  std::atomic<double> flastupdate{0};
  std::atomic<std::int32_t> fnilcount{0};
  std::atomic<bool> fworking{false};
  std::atomic<bool> fEnableTV{false}, fCatTV{false};
  std::atomic<bool> Fkill{false};
  std::atomic<bool> started_{false};
  std::atomic<std::uint64_t> passes_{0};
  TMsgWatch* fmsgwatch = nullptr;

  std::mutex sleepM_;
  std::condition_variable sleepCv_;
  std::thread thread_;
};

// The module's watch thread (created by the logger module's start).
TWatch* WatchThread();

}  // namespace mirels
