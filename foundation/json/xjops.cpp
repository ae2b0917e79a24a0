/*
 * Writes objects to JSON text and reads them back through XPersistence, steered by a list of
 * property paths. A tXJOps gathers paths in slp; json and LoadFromJson let MakeArray turn them
 * into props, pass these to the engine with the mode, and keep one tXJItem per object in Items,
 * which the saver shares. TXjSON holds one tXJOps for each class or object asked for, and xjForget
 * must be told when such an object goes away. xj works through that registry, while xjtoObject
 * uses a tXJOps of its own.
 */
#include "foundation/json/xjops.h"

#include <cstddef>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "core/reflectlist.h"
#include "core/text.h"
#include "foundation/json/filesaver.h"

namespace mirels {

bool xJsonLog = true;
bool xJsonLogOnlyExcluded = false;
bool xJsonLogEvents = false;
bool xJsonExComps = true;
char dot = '.';

const char* XJModeName(tXJMode m) {
  switch (m) {
    case xjDef:
      return "xjDef";
    case xjEx:
      return "xjEx";
    case xjInc:
      return "xjInc";
  }
  return "";
}

namespace {

// Puts the engine's class-name member back when a scope ends, also on failure.
struct ClassTypeGuard {
  std::string saved = XPersistence::ClassTypeVariable;
  explicit ClassTypeGuard(bool suspend) {
    if (suspend) XPersistence::ClassTypeVariable.clear();
  }
  ~ClassTypeGuard() { XPersistence::ClassTypeVariable = saved; }
};

void MakePathList(TStringList& l) {
  l.SetSorted(true);
  l.SetDuplicates(dupIgnore);
  l.SetCaseSensitive(false);
}

}  // namespace

// ---------------------------------------------------------------------------
// tXJItem

MIRELS_DEFINE_CLASS(tXJItem, "x.json.types", TObject) {
  c.fieldProperty("json", &tXJItem::json);
  c.fieldProperty("name", &tXJItem::name);
  c.fieldProperty("IsComp", &tXJItem::IsComp);
  c.fieldProperty("classname", &tXJItem::classname);
  c.fieldProperty("ownerName", &tXJItem::ownerName);
  c.fieldProperty("ParentName", &tXJItem::ParentName);
  c.property("ParseLog", &tXJItem::GetParseLog);
  c.property(
      "MetaJson", [](const tXJItem& i) { return const_cast<tXJItem&>(i).MetaJson(); }, &tXJItem::SetMetaJson,
      Visibility::Public);
  c.property("niceJson", &tXJItem::niceJson, nullptr, Visibility::Public);
}

tXJItem::tXJItem() = default;
tXJItem::~tXJItem() = default;

std::string tXJItem::MetaJson() {
  std::ostringstream s;
  XPersistence p;
  p.KorvSaveSettingsToStream(this, xjEx, {"root.json", "root.parselog"}, false, false, false, true, s);
  return AnsiToUtf8(s.str());
}

void tXJItem::SetMetaJson(const std::string& text) {
  std::stringstream s(persist_detail::ReaderBytes(text));
  XPersistence p;
  p.LoadSettingsFromStream(this, s);
}

// Parses the text afresh, so empty or malformed JSON throws. nlohmann::json sorts its keys, so
// members can come out in another order than in json.
std::string tXJItem::niceJson() const { return nlohmann::json::parse(json).dump(4); }

// ---------------------------------------------------------------------------
// txjSaver

MIRELS_DEFINE_CLASS(txjSaver, "x.json.types", TObject) {
  // The list it works on, shared with the operations object that made it.
  c.custom(reflect::ListMember(
      "items", MemberKind::Field, Visibility::Published, "TList<tXJItem>",
      reflect::ObjectItems<txjSaver, tXJItem>(
          [](const txjSaver& s) -> std::int64_t { return s.items ? static_cast<std::int64_t>(s.items->size()) : 0; },
          [](const txjSaver& s, std::int64_t i) { return (*s.items)[static_cast<std::size_t>(i)].get(); }, {}, {},
          /*owning=*/false)));
}

txjSaver::txjSaver() : items(&own_) {}
txjSaver::~txjSaver() = default;
int txjSaver::SaveItemToFile(tXJItem*, const std::string&, const std::string&) { return 0; }
int txjSaver::LoadMeta(const std::string&) { return 0; }
int txjSaver::SaveAllToFiles() { return 0; }
int txjSaver::SaveAllToSingleFile(const std::string&) { return 0; }
int txjSaver::SavetoDB(tXJItem*, const std::string&) { return 0; }
std::string txjSaver::LoadItemFromFile(const std::string&, const std::string&) { return {}; }

// ---------------------------------------------------------------------------
// tXJOps

MIRELS_DEFINE_CLASS(tXJOps, "x.json", TObject) {
  c.fieldProperty("KeepList", &tXJOps::KeepList);
  c.fieldProperty("UseMeta", &tXJOps::UseMeta);
  c.property("PropList", [](const tXJOps& o) { return const_cast<TStringList*>(&o.PropList); });
}

tXJOps::tXJOps(TObject* object) : aObject(object) { Init(); }
tXJOps::tXJOps(const ClassInfo* cls) : aClass(cls) { Init(); }
tXJOps::~tXJOps() = default;

void tXJOps::Init() {
  MakePathList(slp);
  MakePathList(slpFinal);
}

void tXJOps::AfterAdd(tXJItem*) {}

// Gives paths one form, testing the prefix without regard to case: Caption becomes root.Caption,
// while Root.Caption is returned as written.
std::string tXJOps::checkProp(const std::string& path) {
  if (LowerCase(path).rfind("root.", 0) == 0) return path;
  return "root." + path;
}

int tXJOps::ap(const std::string& path) { return slp.Add(checkProp(path)); }
int tXJOps::apo(const std::string& path) { return slp.Add(checkProp(path + "*")); }

// Adds the members that are at least Public and are no methods. The result also counts members
// whose path slp already held, so a second call returns the same number.
int tXJOps::apd() {
  if (!aObject) return 0;
  int n = 0;
  for (const MemberInfo* m : aObject->classInfo()->allProperties(true)) {
    if (m->visibility < Visibility::Public || m->typeKind == TypeKind::Method) continue;
    slp.Add(checkProp(m->name));
    ++n;
  }
  return n;
}

// Fills two lists in one walk: for path Font and member Size, slp gets root.Font.Size and the
// returned list gets Font.Size. A null object gives an empty list and leaves slp alone.
std::unique_ptr<TStringList> tXJOps::ApFrom(const std::string& path, TObject* object) {
  auto out = std::make_unique<TStringList>();
  if (!object) return out;
  for (const MemberInfo* m : object->classInfo()->allProperties(true)) {
    if (m->visibility < Visibility::Public || m->typeKind == TypeKind::Method) continue;
    slp.Add(checkProp(path + "." + m->name));
    out->Add(path + "." + m->name);
  }
  return out;
}

// Destroys the items, so pointers returned by json or AddItem are no longer valid; the paths stay
// for the next run.
void tXJOps::clear() { Items.clear(); }

void tXJOps::reset() {
  Items.clear();
  slp.Clear();
  props.clear();
}

// Works on a copy, so the ancestors added for xjInc never get into slp, and a later run in another
// mode starts from the paths as they were entered.
void tXJOps::MakeArray() {
  slpFinal = slp;
  MakePathList(slpFinal);
  slpFinal.SetDelimiter(dot);
  // A path brings its parents along: root.Font.Size adds root.Font and root. Parents already
  // listed are dropped as duplicates.
  if (mode == xjInc) {
    std::unique_ptr<TStringList> ancestors = txStr::Spider(slpFinal);
    if (ancestors->Count() > 0) slpFinal.AddStrings(*ancestors);
  }
  // The bare root comes from Spider, since checkProp puts that prefix on the paths; it is taken
  // out so that props names only what lies below it.
  if (int i = slpFinal.IndexOf("root"); i >= 0) slpFinal.Delete(i);
  props = slpFinal.ToVector();
}

// Items are matched by object address, so saving or loading an object again reuses its item. They
// are held by pointer, so the returned one stays valid while the vector grows.
tXJItem* tXJOps::AddItem(TObject* object) {
  for (auto& it : Items)
    if (it->aObject == object) return it.get();
  Items.push_back(std::make_unique<tXJItem>());
  Items.back()->aObject = object;
  return Items.back().get();
}

void tXJOps::LogBefore(const std::string& op) {
  quern().Send(Variant("START OPERATION " + op), xNormal);
  quern().Send("mode", Variant(XJModeName(mode)), xNormal);
  Variant arr = Variant::Array({VarBound{0, static_cast<std::int64_t>(props.size()) - 1}});
  for (std::size_t i = 0; i < props.size(); ++i) arr.at({static_cast<std::int64_t>(i)}) = Variant(props[i]);
  quern().Send("Props", arr, xNormal);
}

void tXJOps::LogAfter(const std::string& op) { quern().Send(Variant("END OPERATION " + op), xNormal); }

// Falls back to aObject, and returns nullptr when that is missing too. Items is touched only after
// the engine has finished, so if the engine throws, the list stays as it was and the exception
// reaches the caller.
tXJItem* tXJOps::json(TObject* object, const std::string& name) {
  if (!object) object = aObject;
  if (!object) return nullptr;
  ClassTypeGuard ctv(NoClassType);
  // This list is a static of the engine, so names left from an earlier run would otherwise carry
  // over into this one.
  XPersistence::FExcludeProperties.clear();
  MakeArray();
  LogBefore("json");
  std::ostringstream s;
  XPersistence p;
  std::unique_ptr<TStringList> lines = p.KorvSaveSettingsToStream(object, mode, props, xJsonLog, xJsonLogOnlyExcluded,
                                                                  xJsonLogEvents, xJsonExComps, s);
  std::string text = AnsiToUtf8(s.str());
  if (xJsonLog) quern().Send("XJWRITERlog", lines.get());
  PropList = *p.proplist();
  fJson = text;
  // The count is read before AddItem: the first unnamed object is called 0, the second 1. An
  // object saved again without a name takes the current count, so with two items it becomes 2.
  std::string itemName = name.empty() ? std::to_string(Items.size()) : name;
  tXJItem* item = AddItem(object);
  item->json = text;
  item->name = itemName;
  item->aObject = object;
  item->XJO = this;
  item->classname = object->ClassName();
  item->IsComp = XPersistence::IsControl(object->classInfo());
  AfterAdd(item);
  item->proplist = std::make_unique<TStringList>(PropList);
  item->ParseLog = std::move(lines);
  LogAfter("json");
  return item;
}

// Returns the text after a completed load and an empty string otherwise; a std::exception is
// reported to quern and does not reach the caller.
std::string tXJOps::LoadFromJson(TObject* object, const std::string& text) {
  if (text.empty()) {
    quern().error(Variant(" tXJOps.LoadObject - no json"), xError);
    return {};
  }
  // The engine's settings come back after the load, also after a failure.
  struct Saved {
    std::string ctv = XPersistence::ClassTypeVariable;
    TObject* io = XPersistence::FIOReference;
    TObject* root = XPersistence::FRootObject;
    bool exComps = gExcludeComponents;
    ~Saved() {
      XPersistence::FRootObject = root;
      XPersistence::ClassTypeVariable = ctv;
      XPersistence::FIOReference = io;
      gExcludeComponents = exComps;
    }
  };
  try {
    // Declared inside the try block, so that its destructor has put the engine's settings back
    // before the handler below runs.
    Saved saved;
    XPersistence::FRootObject = object;
    if (NoClassType) XPersistence::ClassTypeVariable.clear();
    XPersistence::FIOReference = object;
    if (!object) throw std::invalid_argument("No object to load into");
    AddItem(object)->json = text;
    XPersistence::FExcludeProperties.clear();
    MakeArray();
    gExcludeComponents = false;
    LogBefore("LoadFromJson");
    std::stringstream s(persist_detail::ReaderBytes(text));
    XPersistence p;
    std::unique_ptr<TStringList> lines = p.KorvLoadSettingsFromStream(
        object, mode, props, xJsonLog, xJsonLogOnlyExcluded, xJsonLogEvents, xJsonExComps, s);
    if (xJsonLog) quern().Send("xjREADERlog", lines.get());
  } catch (const std::exception& e) {
    quern().error(" tXJOps.LoadObject", Variant(e.what()), xError);
    return {};
  }
  LogAfter("LoadFromJson");
  return text;
}

// Made on first use and owned by this object. It gets a pointer to Items, so the saver also sees
// items added or cleared later.
txjSaver* tXJOps::GetSaver() {
  if (!Saver) {
    Saver = std::make_unique<tXJSaverVCL>();
    Saver->items = &Items;
    quern().Send(Variant("Created VCL saver"), Saver.get(), xNormal);
  }
  return Saver.get();
}

tXJItem* tXJOps::SaveObject(TObject* object, const std::string& fileName, const std::string& name) {
  tXJItem* item = json(object, name);
  if (item) GetSaver()->SaveItemToFile(item, fileName, name);
  return item;
}

// Writes each object afresh, so the objects in Items must still be alive. Passing the item's own
// name keeps it from being renumbered, and AddItem finds the existing item, so the list does not
// grow during the loop.
int tXJOps::SaveAll(const std::string& fileName) {
  for (std::size_t i = 0; i < Items.size(); ++i) {
    tXJItem* it = Items[i].get();
    json(it->aObject, it->name);
  }
  return fileName.empty() ? GetSaver()->SaveAllToFiles() : GetSaver()->SaveAllToSingleFile(fileName);
}

// Unlike LoadFromJson, this gives the engine neither the mode nor the paths, so the choice made in
// slp does not limit what is read.
std::string tXJOps::LoadObject(TObject* object, const std::string& fileName, const std::string& name) {
  try {
    std::string text = GetSaver()->LoadItemFromFile(fileName, name);
    if (text.empty()) {
      quern().error(Variant(" tXJOps.LoadObject - no json"), xError);
      return {};
    }
    if (!object) throw std::invalid_argument("No object to load into");
    AddItem(object)->json = text;
    ClassTypeGuard ctv(NoClassType);
    std::stringstream s(persist_detail::ReaderBytes(text));
    XPersistence p;
    p.LoadSettingsFromStream(object, s);
    return text;
  } catch (const std::exception& e) {
    quern().error(" tXJOps.LoadObject", Variant(e.what()), xError);
    return {};
  }
}

int tXJOps::LoadMeta(const std::string& fileName) { return GetSaver()->LoadMeta(fileName); }

// ---------------------------------------------------------------------------
// TXjSON

namespace {
// The operations objects of one of the registry's maps, in the map's order;
// the registry keeps them for the whole run.
template <typename Key>
std::shared_ptr<ListAdapter> OpsItems(std::map<Key, std::unique_ptr<tXJOps>> TXjSON::*map) {
  return reflect::ObjectItems<TXjSON, tXJOps>(
      [map](const TXjSON& r) { return static_cast<std::int64_t>((r.*map).size()); },
      [map](const TXjSON& r, std::int64_t i) {
        return std::next((r.*map).begin(), static_cast<std::ptrdiff_t>(i))->second.get();
      },
      {}, {}, /*owning=*/false);
}
}  // namespace

MIRELS_DEFINE_CLASS(TXjSON, "x.json", TObject) {
  c.custom(reflect::ListMember("OpsClasses", MemberKind::Field, Visibility::Published, "TDictionary<TClass,tXJOps>",
                               OpsItems(&TXjSON::OpsClasses)));
  c.custom(reflect::ListMember("OpsObjects", MemberKind::Field, Visibility::Published, "TDictionary<TObject,tXJOps>",
                               OpsItems(&TXjSON::OpsObjects)));
}

// The subscript makes an empty slot for a new key, which is then filled; later calls get the same
// operations object back, with its paths and items.
tXJOps* TXjSON::GetOps(const ClassInfo* cls) {
  auto& slot = OpsClasses[cls];
  if (!slot) slot = std::make_unique<tXJOps>(cls);
  return slot.get();
}

// The key is the bare address, so the entry has to be dropped with Forget when the object dies;
// otherwise a new object at the same address would get the old paths and items.
tXJOps* TXjSON::GetOps(const TObject* object) {
  auto& slot = OpsObjects[object];
  if (!slot) slot = std::make_unique<tXJOps>(const_cast<TObject*>(object));
  return slot.get();
}

std::unique_ptr<tXJOps> TXjSON::GetOps() { return std::make_unique<tXJOps>(); }

void TXjSON::Forget(const TObject* object) { OpsObjects.erase(object); }

// ---------------------------------------------------------------------------
// txStr

std::unique_ptr<TStringList> txStr::sep(const std::string& text, char delimiter) {
  auto l = std::make_unique<TStringList>();
  l->SetDelimiter(delimiter);
  l->SetDelimitedText(text);
  return l;
}

// An index of -1 means the last part. The passed list itself is shortened.
std::string txStr::chop(TStringList& list, int index) {
  if (index == -1) index = list.Count() - 1;
  list.Delete(index);
  return list.DelimitedText();
}

std::string txStr::chop(const std::string& text, char delimiter, int index) {
  std::unique_ptr<TStringList> l = sep(text, delimiter);
  return chop(*l, index);
}

// Collects the ancestors of each entry by cutting off the last part until no delimiter is left:
// root.a.b gives root.a and root, but not the full path.
std::unique_ptr<TStringList> txStr::Spider(const TStringList& list) {
  auto out = std::make_unique<TStringList>();
  const char d = list.Delimiter();
  for (int i = 0; i < list.Count(); ++i) {
    std::string s = list[i];
    while (s.find(d) != std::string::npos) {
      s = chop(s, d, -1);
      out->Add(s);
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Module state and the two front-door functions.

namespace {
// Never destroyed: objects that go away at process exit may still tell the
// registry to forget them.
TXjSON*& XJsonRegistry() {
  static TXjSON* r = nullptr;
  return r;
}
}  // namespace

// A second call does nothing. The registry is set before the globals, so an xJson call made from
// then on finds it and does not start again.
void XJsonStart() {
  if (XJsonRegistry()) return;
  XJsonSettingsStart();
  XJsonRegistry() = new TXjSON();
  SetXjGlobals(std::make_unique<tXJGlobalSettings>());
}

TXjSON& xJson() {
  if (!XJsonRegistry()) XJsonStart();
  return *XJsonRegistry();
}

// Does not start the registry just to forget something. The engine's two static pointers are
// cleared as well, since they would otherwise still point at the departed object.
void xjForget(const TObject* object) {
  if (XJsonRegistry()) XJsonRegistry()->Forget(object);
  if (XPersistence::FRootObject == object) XPersistence::FRootObject = nullptr;
  if (XPersistence::FIOReference == object) XPersistence::FIOReference = nullptr;
}

// Uses the object's registered operations, so paths and mode set earlier through GetOps apply here
// too, and the NoClassType given here stays set on them.
std::string xj(TObject* object, bool NoClassType) {
  if (!object) return {};
  tXJOps* ops = xJson().GetOps(object);
  ops->NoClassType = NoClassType;
  tXJItem* item = ops->json(object, "");
  return item ? item->json : std::string();
}

// The operations object is a temporary with no paths entered, so what the registry holds for this
// object plays no part.
bool xjtoObject(const std::string& text, TObject* object, bool NoClassType) {
  try {
    tXJOps ops(object);
    ops.NoClassType = NoClassType;
    ops.aObject = object;
    ops.LoadFromJson(object, text);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace mirels
