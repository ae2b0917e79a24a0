// The persistent object base: objects that live as JSON documents beside the
// executable, with a run-time identity and a process-wide registry of live
// instances; and the owning object list over such objects.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/object.h"
#include "core/reflectlist.h"
#include "core/stringlist.h"
#include "foundation/persist/tableclient.h"

namespace mirels {

class TAO : public TPersistent {
  MIRELS_CLASS(TAO)
 public:
  TAO();
  ~TAO() override;
  TAO(const TAO&) = delete;
  TAO& operator=(const TAO&) = delete;

  // The after-construction step: registers the most derived class by name and
  // runs AfterCreate. Runs once; New() and the class factories set up with
  // AOClass() call it, since a C++ base cannot run code after the most
  // derived constructor.
  void AfterConstruction();
  virtual void AfterCreate() {}

  virtual std::string GetInfo() const;
  virtual std::string GetAOName() const;

  std::string fAOName;  // AOName: empty means "(" + class name + ")"
  std::string FAOIcon;  // AOIcon
  std::string Ffn;      // fn: the document file when set
  std::string Finfo;    // info

  const std::string& AOG() const { return FAOG; }
  const std::string& AOGS() const { return FAOG; }
  void SetAOGS(std::string v) { FAOG = std::move(v); }

  // The document file: fn, else CFG/<AOName>.json beside the executable
  // (the CFG folder is created when missing).
  std::string getfn() const;
  bool Save();
  bool Load();

  static std::uint32_t RDTSC();

  template <class T, class... A>
  static std::unique_ptr<T> New(A&&... args) {
    auto o = std::make_unique<T>(std::forward<A>(args)...);
    o->AfterConstruction();
    return o;
  }

 private:
  std::string FAOG;
  std::string FAOGS;
  std::string LastJson;
  bool constructed_ = false;
};

// A descendant with nothing of its own.
class TAOW : public TAO {
  MIRELS_CLASS(TAOW)
};

// Makes a descendant's class factory run the after-construction step; call
// it in the class's member table.
template <class C>
void AOClass(ClassBuilder<C>& c) {
  c.info().factory = []() -> TObject* {
    auto* o = new C();
    o->AfterConstruction();
    return o;
  };
}

// The registry of live instances (not owning).
extern std::atomic<bool> DisableList;
std::vector<TAO*> ao();
bool aoContains(const TAO* o);

// The default table name of a list class: the generic type argument without
// its module path ("taObjectList<x.fs.types.TbsFile>" gives "TbsFile"); empty
// without angle brackets.
std::string GetGenericListType(std::string_view className);

// An owning list of T, described as TObjectList<unit.T> so that the
// persistence engine reads and writes it as a generic object list.
template <class T>
class taObjectList : public TObject {
 public:
  static const ClassInfo* staticClassInfo();
  const ClassInfo* classInfo() const override { return staticClassInfo(); }

  int Count() const { return static_cast<int>(items_.size()); }
  T* Items(int i) const { return items_.at(static_cast<std::size_t>(i)).get(); }
  T* operator[](int i) const { return Items(i); }
  int Add(T* item) {
    items_.emplace_back(item);
    return Count() - 1;
  }
  void Delete(int i) { items_.erase(items_.begin() + i); }
  void Clear() { items_.clear(); }

  // Fill the list from the table service through xddb() (see tableclient.h);
  // the text answered is always empty. An empty name is the default table.
  std::string LoadFromServer(const std::string& aName = {}) {
    ListLoadFromServer(this, aName, false);
    return {};
  }
  std::string LoadFromServerAJO(const std::string& aName = {}) {
    ListLoadFromServer(this, aName, true);
    return {};
  }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

template <class T>
const ClassInfo* taObjectList<T>::staticClassInfo() {
  static const ClassInfo* info = [] {
    const ClassInfo* item = T::staticClassInfo();
    std::string arg = (item->unitName.empty() ? std::string() : item->unitName + ".") + item->name;
    auto* base = new ClassInfo();
    base->name = "TObjectList<" + arg + ">";
    base->unitName = "System.Generics.Collections";
    base->parent = TObject::staticClassInfo();
    base->list = reflect::ObjectItems<taObjectList, T>(
        [](const taObjectList& l) -> std::int64_t { return l.Count(); },
        [](const taObjectList& l, std::int64_t i) { return l.Items(static_cast<int>(i)); },
        [](taObjectList& l) { l.Clear(); }, [](taObjectList& l, std::unique_ptr<T> typed) { l.Add(typed.release()); });
    ClassRegistry::instance().add(base);
    auto* c = new ClassInfo();
    c->name = "taObjectList<" + arg + ">";
    c->unitName = "x.ao";
    c->parent = base;
    c->factory = []() -> TObject* { return new taObjectList<T>(); };
    ClassRegistry::instance().add(c);
    return c;
  }();
  return info;
}

}  // namespace mirels
