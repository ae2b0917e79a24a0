// A small class family with a member of every kind the persistence engine
// handles, and a logger that records what it is sent.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/object.h"
#include "core/stringlist.h"

namespace mirels::ptest {

enum class TTheme { thLight, thDark, thBlue };

class TPFont : public TPersistent {
  MIRELS_CLASS(TPFont)
 public:
  std::string Name = "Arial";
  int Size = 10;
};

class TPItem : public TPersistent {
  MIRELS_CLASS(TPItem)
 public:
  std::string Name;
  int Count = 0;
};

class TPSample : public TPersistent {
  MIRELS_CLASS(TPSample)
 public:
  TPSample();
  std::string Theme = "light";
  std::int32_t Count = 0;
  std::int64_t Big = 0;
  double Ratio = 0;
  bool Visible = false;
  TTheme Mode = TTheme::thLight;
  unsigned Styles = 0;  // a set: bit n = element n
  double Stamp = 0, Day = 0, Clock = 0;
  std::int32_t Color = 0;
  std::unique_ptr<TPFont> Font;
  TPItem* Link = nullptr;  // an object member holding nothing
  std::vector<std::unique_ptr<TPItem>> Items;
  std::unique_ptr<TStringList> Lines;
  std::string Fixed = "fixed";  // read-only
  // Called by the getter of Probe, to look at the world during a save.
  std::function<void()> onProbe;
  bool failProbe = false;
};

// Named like the platform's font class, whose size travels with "IsFMX".
class TFont : public TPersistent {
  MIRELS_CLASS(TFont)
 public:
  int Size = 0;
};

// Named like the runtime's component class: referred to by name.
class TComponent : public TPersistent {
  MIRELS_CLASS(TComponent)
 public:
  std::string Name;
};

class TPHolder : public TPersistent {
  MIRELS_CLASS(TPHolder)
 public:
  TObject* Ref = nullptr;
};

// Property names in an order to be sorted.
class TPOrder : public TPersistent {
  MIRELS_CLASS(TPOrder)
 public:
  int v = 0;
};

// An object list member whose item class is registered nowhere.
class TPBadList : public TPersistent {
  MIRELS_CLASS(TPBadList)
 public:
  std::vector<std::unique_ptr<TPItem>> Things;
  std::string After;
};

// Named like the runtime's picture class: its content is the bytes it saves
// to a stream.
class TPicture : public TPersistent {
  MIRELS_CLASS(TPicture)
 public:
  std::string Data;
};

// A dictionary from text to items that enumerates its entries in the order
// they were added; a key is added once.
class TPItemDictionary : public TPersistent {
  MIRELS_CLASS(TPItemDictionary)
 public:
  std::vector<std::pair<std::string, std::unique_ptr<TPItem>>> entries;
  bool Add(std::string key, TPItem* item);
};

// Named like the runtime's collection class.
class TCollection : public TPersistent {
  MIRELS_CLASS(TCollection)
};

class TPItemCollection : public TCollection {
  MIRELS_CLASS(TPItemCollection)
 public:
  std::vector<std::unique_ptr<TPItem>> items;
};

// One member of every kind that both the engine and the serializer store.
class TPAll : public TPersistent {
  MIRELS_CLASS(TPAll)
 public:
  TPAll();
  std::string Text;
  std::int32_t Int32 = 0;
  std::uint32_t UInt32 = 0;
  std::int64_t Int64 = 0;
  double Real = 0;
  bool Flag = false;
  TTheme Mode = TTheme::thLight;
  std::uint32_t Bits = 0;  // a set of 32 elements
  double Stamp = 0, Day = 0, Clock = 0;
  std::unique_ptr<TPFont> Font;
  std::vector<std::unique_ptr<TPItem>> Items;
  std::vector<std::uint32_t> Codes;  // a list of unsigned 32-bit numbers
  std::unique_ptr<TPItemDictionary> Dict;
  std::unique_ptr<TPItemCollection> Coll;
  std::unique_ptr<TPicture> Picture;
};

// Collects what the objects send to their loggers.
class RecordingLogger : public ILogger, public ILoggerProvider {
 public:
  struct Record {
    std::string cls, name, value;
    TLevel level;
  };
  ILogger& loggerFor(std::string_view className) override {
    current = std::string(className);
    return *this;
  }
  void Send(const Variant& v, TLevel l) override { add("", v.toString(), l); }
  void Send(const Variant& v, const TObject*, TLevel l) override { add("", v.toString(), l); }
  void Send(std::string_view n, const Variant& v, TLevel l) override {
    add(n, v.isArray() ? "[array]" : v.toString(), l);
  }
  void Send(std::string_view n, const TStringList* list) override { add(n, list ? list->Text() : "", xNormal); }
  void SendBig(const Variant& v, const TObject*) override { add("", v.toString(), xNormal); }
  void error(const Variant& v, TLevel l) override { add("", v.toString(), l); }
  void error(const Variant& v, const TObject*, TLevel l) override { add("", v.toString(), l); }
  void error(std::string_view n, const Variant& v, TLevel l) override { add(n, v.toString(), l); }
  void warn(const Variant& v, TLevel l) override { add("", v.toString(), l); }
  void warn(const Variant& v, const TObject*, TLevel l) override { add("", v.toString(), l); }
  void warn(std::string_view n, const Variant& v, TLevel l) override { add(n, v.toString(), l); }
  void info(const Variant& v) override { add("", v.toString(), xinfo); }
  void vs(const Variant& v) override { add("", v.toString(), xNormal); }
  void vo(const TObject*) override {}

  bool has(std::string_view name, TLevel level) const {
    for (const Record& r : records)
      if (r.name == name && r.level == level) return true;
    return false;
  }
  bool hasValue(std::string_view value, TLevel level) const {
    for (const Record& r : records)
      if (r.value == value && r.level == level) return true;
    return false;
  }
  std::vector<Record> records;
  std::string current;

 private:
  void add(std::string_view n, std::string v, TLevel l) {
    records.push_back({current, std::string(n), std::move(v), l});
  }
};

// Installs a recording logger for the life of the scope.
struct LogCapture {
  RecordingLogger log;
  LogCapture() { InstallLoggerProvider(&log); }
  ~LogCapture() { InstallLoggerProvider(nullptr); }
};

}  // namespace mirels::ptest
