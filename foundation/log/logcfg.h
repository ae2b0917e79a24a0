// Per-class logging switches. Each class name has one setting; the loggers
// of that class read its `enable` flag at every call. The settings are read
// once from quern.json in the folder "quern" beside the executable; a class
// the file does not name gets a setting made on the spot, switched on.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/object.h"

namespace mirels {

class tLogClassCFG : public TObject {
  MIRELS_CLASS(tLogClassCFG)
 public:
  tLogClassCFG() = default;
  bool enable() const { return Fenable.load(std::memory_order_relaxed); }
  void setEnable(bool v) { Fenable.store(v, std::memory_order_relaxed); }
  // The flag itself: the loggers bound to this setting test it at every call.
  const std::atomic<bool>& EnableFlag() const { return Fenable; }
  std::string OwnerClass() const;
  void setOwnerClass(std::string v);
  std::string GetOwnerClassLC() const;
  bool AutoCreated() const { return FAutoCreated.load(); }
  void setAutoCreated(bool v) { FAutoCreated.store(v); }

 private:
  std::atomic<bool> Fenable{true};
  mutable std::mutex m_;
  std::string fOwnerClass;
  std::atomic<bool> FAutoCreated{true};
};

class tLogCFG : public TObject {
  MIRELS_CLASS(tLogCFG)
 public:
  // Makes the folder "quern" beside the executable (and missing parents).
  tLogCFG();
  // Reads the settings file; false when there is none or it cannot be read
  // into this object.
  bool Load();
  // Writes the settings of the table to the file.
  bool Save();
  // The setting for a class name, made (switched on) on first request.
  tLogClassCFG* GetClass(const std::string& aClass);
  tLogClassCFG* AddClass(const std::string& aClass) { return GetClass(aClass); }
  bool loaded() const { return Floaded.load(); }
  std::size_t Count() const;
  const std::string& folder() const { return Ffolder; }
  const std::string& fileName() const { return Ffn; }
  // The entries of the file, in file order.
  std::vector<tLogClassCFG*> classes() const;

  std::string server() const;
  void setServer(std::string v);
  std::string profile() const;
  void setProfile(std::string v);
  bool Enabled() const { return FEnabled.load(); }
  void setEnabled(bool v) { FEnabled.store(v); }
  bool WatchesEnabled() const { return FWatchesEnabled.load(); }
  void setWatchesEnabled(bool v) { FWatchesEnabled.store(v); }
  std::int32_t port() const { return Fport.load(); }
  void setPort(std::int32_t v) { Fport.store(v); }

 private:
  friend struct LogCfgAccess;
  mutable std::mutex m_;
  std::string Fserver, Fprofile;
  std::vector<tLogClassCFG*> Fclasses;  // not owning
  std::atomic<bool> FEnabled{false};
  std::atomic<std::int32_t> Fport{0};
  std::string Ffolder, Ffn;
  std::atomic<bool> FWatchesEnabled{false};
  std::atomic<bool> Floaded{false};
  // Loggers keep plain pointers to settings, so every setting ever made
  // lives as long as this object (for the process-wide one: until the end).
  std::vector<std::unique_ptr<tLogClassCFG>> store_;
  std::map<std::string, tLogClassCFG*, std::less<>> dic;
};

}  // namespace mirels
