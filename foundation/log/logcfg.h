// Per-class logging switches. Each class name has one setting; the loggers
// of that class read its `enable` flag at every call. The settings file that
// fills the table comes with the serializer; until then every class reads
// as switched on.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/core/object.h"

namespace mirels {

class tLogClassCFG : public TObject {
  MIRELS_CLASS(tLogClassCFG)
 public:
  tLogClassCFG() = default;
  bool enable() const { return Fenable.load(std::memory_order_relaxed); }
  void setEnable(bool v) { Fenable.store(v, std::memory_order_relaxed); }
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
  tLogCFG() = default;
  // Reads the settings file; false while there is none.
  bool Load();
  // The setting for a class name, made (switched on) on first request.
  tLogClassCFG* GetClass(const std::string& aClass);
  tLogClassCFG* AddClass(const std::string& aClass) { return GetClass(aClass); }
  bool loaded() const { return Floaded.load(); }
  std::size_t Count() const;

 private:
  mutable std::mutex m_;
  // Settings live until the process ends; loggers keep plain pointers to them.
  std::map<std::string, std::unique_ptr<tLogClassCFG>, std::less<>> dic;
  std::atomic<bool> Floaded{false};
};

}  // namespace mirels
