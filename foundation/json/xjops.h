// Object-to-JSON operations: the front door to the persistence engine.
//
// xj(object) gives the compact JSON of an object's published properties;
// xjtoObject(text, object) applies JSON text to an existing object. Behind
// them, tXJOps holds a filter mode and a list of property paths for one
// object and keeps a record (tXJItem) of every object it has written.
// Everything here is meant for one caller at a time (the user-interface
// thread), as the engine's settings are process-wide.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/object.h"
#include "core/stringlist.h"
#include "foundation/json/persistence.h"

namespace mirels {

enum tXJMode : std::uint8_t { xjDef = 0, xjEx = 1, xjInc = 2 };
const char* XJModeName(tXJMode m);

// Process-wide switches.
extern bool xJsonLog;              // True until start-up switches it off
extern bool xJsonLogOnlyExcluded;  // False
extern bool xJsonLogEvents;        // False
extern bool xJsonExComps;          // True
extern char dot;                   // '.'

class tXJOps;
class tXJGlobalSettings;

// One object as written or read.
class tXJItem : public TObject {
  MIRELS_CLASS(tXJItem)
 public:
  tXJItem();
  ~tXJItem() override;

  std::string json;
  std::string name;
  TObject* aObject = nullptr;
  bool IsComp = false;
  std::string classname;
  std::string ownerName;
  std::string ParentName;
  std::unique_ptr<TStringList> proplist;
  std::string UIName;
  std::unique_ptr<TStringList> ParseLog;
  tXJOps* XJO = nullptr;

  TStringList* GetParseLog() const { return ParseLog.get(); }
  // The item's published properties except json and ParseLog.
  std::string MetaJson();
  void SetMetaJson(const std::string& text);
  // json pretty-printed.
  std::string niceJson() const;
};

using tXJItemList = std::vector<std::unique_ptr<tXJItem>>;

// Saver of item records; every operation is a no-op here.
class txjSaver : public TObject {
  MIRELS_CLASS(txjSaver)
 public:
  txjSaver();
  ~txjSaver() override;
  // The list worked on: the operations object's own, or a private one.
  tXJItemList* items;

  virtual int SaveItemToFile(tXJItem* item, const std::string& fileName, const std::string& name);
  virtual int LoadMeta(const std::string& fileName);
  virtual int SaveAllToFiles();
  virtual int SaveAllToSingleFile(const std::string& fileName);
  virtual int SavetoDB(tXJItem* item, const std::string& table);
  virtual std::string LoadItemFromFile(const std::string& fileName, const std::string& name);

 private:
  tXJItemList own_;
};

class tXJOps : public TObject {
  MIRELS_CLASS(tXJOps)
 public:
  explicit tXJOps(TObject* object = nullptr);
  explicit tXJOps(const ClassInfo* cls);
  ~tXJOps() override;

  tXJMode mode = xjEx;
  XExcludePropertyListArray props;
  TObject* aObject = nullptr;
  // The records; the operations object keeps them alive.
  tXJItemList Items;
  TStringList log;
  bool KeepList = true;
  bool UseMeta = true;
  const ClassInfo* aClass = nullptr;
  std::string UIName;
  TStringList PropList;
  bool NoClassType = false;
  TStringList slp;
  TStringList slpFinal;
  std::string fJson;
  std::string modeS() const { return {}; }

  virtual void AfterAdd(tXJItem* item);

  int ap(const std::string& path);
  int apo(const std::string& path);
  int apd();
  std::unique_ptr<TStringList> ApFrom(const std::string& path, TObject* object);
  void clear();
  void reset();

  tXJItem* json(TObject* object, const std::string& name);
  std::string LoadFromJson(TObject* object, const std::string& text);

  txjSaver* GetSaver();
  tXJItem* SaveObject(TObject* object, const std::string& fileName, const std::string& name);
  int SaveAll(const std::string& fileName);
  std::string LoadObject(TObject* object, const std::string& fileName, const std::string& name);
  int LoadMeta(const std::string& fileName);

  static std::string checkProp(const std::string& path);
  void MakeArray();

 private:
  void Init();
  tXJItem* AddItem(TObject* object);
  void LogBefore(const std::string& op);
  void LogAfter(const std::string& op);
  std::unique_ptr<txjSaver> Saver;
};

// The registry of operations objects.
class TXjSON : public TObject {
  MIRELS_CLASS(TXjSON)
 public:
  tXJOps* GetOps(const ClassInfo* cls);
  tXJOps* GetOps(const TObject* object);
  std::unique_ptr<tXJOps> GetOps();
  // Drops the entry of an object that is going away.
  void Forget(const TObject* object);

  std::map<const ClassInfo*, std::unique_ptr<tXJOps>> OpsClasses;
  std::map<const TObject*, std::unique_ptr<tXJOps>> OpsObjects;
};

// String utilities for property paths.
class txStr {
 public:
  static std::unique_ptr<TStringList> sep(const std::string& text, char delimiter);
  static std::string chop(TStringList& list, int index);
  static std::string chop(const std::string& text, char delimiter, int index);
  static std::unique_ptr<TStringList> Spider(const TStringList& list);
};

TXjSON& xJson();
tXJGlobalSettings& xjGlobals();
// The module start: the settings first (switching the engine's logging off),
// then the operations registry.
void XJsonStart();

std::string xj(TObject* object, bool NoClassType);
// Drops the cached operations object of an object that is going away.
void xjForget(const TObject* object);
bool xjtoObject(const std::string& text, TObject* object, bool NoClassType);

}  // namespace mirels
