/*
 * Samples the marked properties of registered objects on a background thread and keeps them as
 * name and value text lines. Class registrations flag properties as watched, AddObject records an
 * object and its class's flagged names, and Execute runs RunPass again and again, which reads each
 * value through reflection. One mutex, regM_, guards objects, classes, counts and lines, so a
 * destructor that unregisters its object waits for a pass that is reading. Readers get copies
 * taken under that mutex. The onUpdate handler runs through the main thread's dispatcher after
 * each pass, with the mutex released.
 */
#include "foundation/log/watch.h"

#include <chrono>
#include <cstdio>

#include "core/datetime.h"
#include "core/reflectlist.h"
#include "foundation/log/dispatch.h"
#include "foundation/log/host.h"
#include "foundation/log/logger.h"

namespace mirels {

// The watched mark is what AddClass looks for; a property without it is still reflected but gets
// no line in a pass. The type name "TDateTime" also matters, since Valstr finds it in lower case
// and then prints the number as a time.
MIRELS_DEFINE_CLASS(TMsgWatch, "liblogtest", TObject) {
  c.property("connected", &TMsgWatch::connected, &TMsgWatch::setConnected, Visibility::Published, "TDateTime")
      .attrs.watched = true;
  c.property("FirstMsg", &TMsgWatch::FirstMsg, nullptr, Visibility::Published, "TDateTime").attrs.watched = true;
  c.property("LastMsg", &TMsgWatch::LastMsg, nullptr, Visibility::Published, "TDateTime").attrs.watched = true;
  c.property("count", &TMsgWatch::count).attrs.watched = true;
}

MIRELS_DEFINE_CLASS(tWatchVal, "liblogtest", TObject) {
  c.property("val", &tWatchVal::val, &tWatchVal::setVal).attrs.watched = true;
  c.property("name", &tWatchVal::name, &tWatchVal::setName).attrs.watched = true;
}

namespace {
// A list or dictionary of the thread, read through a copy taken under the
// registrations' lock (the thread changes them while it runs): each item as
// "name=value" text.
MemberInfo& LinesProperty(ClassBuilder<TWatch>& c, std::string name, std::string typeName,
                          std::function<std::vector<std::string>(const TWatch&)> lines) {
  // Count and item calls each build the whole list anew, so the list may shrink between them. An
  // index that has gone out of range therefore yields an empty Variant instead of reading past the
  // end.
  auto items = reflect::ValueItems<TWatch>(
      [lines](const TWatch& w) { return static_cast<std::int64_t>(lines(w).size()); },
      [lines](const TWatch& w, std::int64_t i) {
        std::vector<std::string> v = lines(w);
        return i >= 0 && static_cast<std::size_t>(i) < v.size() ? Variant(v[static_cast<std::size_t>(i)]) : Variant();
      },
      TypeKind::UString, "string");
  return c.custom(
      reflect::ListMember(std::move(name), MemberKind::Property, Visibility::Published, std::move(typeName), items));
}
}  // namespace

MIRELS_DEFINE_CLASS(TWatch, "liblogtest", TObject) {
  // The registered objects (their lines are the values of the dictionary).
  c.custom(reflect::ListMember("objects", MemberKind::Property, Visibility::Published,
                               "TDictionary<TObject,TStringList>",
                               reflect::ObjectItems<TWatch, TObject>(
                                   [](const TWatch& w) { return static_cast<std::int64_t>(w.objects().size()); },
                                   [](const TWatch& w, std::int64_t i) -> TObject* {
                                     // The same guard as for the text lists: the copy may be
                                     // shorter than the count reported just before, and a stale
                                     // index gives null. A null result can also be a registered
                                     // null entry.
                                     std::vector<const TObject*> v = w.objects();
                                     return i >= 0 && static_cast<std::size_t>(i) < v.size()
                                                ? const_cast<TObject*>(v[static_cast<std::size_t>(i)])
                                                : nullptr;
                                   },
                                   {}, {}, /*owning=*/false)));
  LinesProperty(c, "classes", "TDictionary<string,TStringList>", [](const TWatch& w) {
    std::vector<std::string> out;
    for (const auto& [cls, names] : w.classes()) {
      std::string line = cls + "=";
      // The comma goes before every name but the first: class T with names a and b gives "T=a,b",
      // and a class with no watched property gives "T=".
      for (std::size_t i = 0; i < names.size(); ++i) line += (i ? "," : "") + names[i];
      out.push_back(std::move(line));
    }
    return out;
  });
  c.property("Enabled", &TWatch::Enabled, &TWatch::setenabled);
  c.property("interval", &TWatch::interval, &TWatch::setinverval);
  LinesProperty(c, "allvalues", "TStringList", [](const TWatch& w) {
    std::vector<std::string> out;
    for (const TWatch::Line& l : w.allvalues()) out.push_back(l.name + "=" + l.value);
    return out;
  });
  c.property("LastUpdate", &TWatch::LastUpdate, nullptr, Visibility::Published, "TDateTime");
  LinesProperty(c, "counts", "TDictionary<string,Integer>", [](const TWatch& w) {
    std::vector<std::string> out;
    for (const auto& [cls, n] : w.counts()) out.push_back(cls + "=" + std::to_string(n));
    return out;
  });
  c.property("nilcount", &TWatch::nilcount);
  LinesProperty(c, "ex", "TStringList", [](const TWatch& w) { return w.ex(); });
  c.property("working", &TWatch::working);
  c.property("EnableTV", &TWatch::EnableTV, &TWatch::setEnableTV);
  c.property("CatTV", &TWatch::CatTV, &TWatch::setCatTV);
  {
    // The handler has no name to show or store.
    c.custom(HandlerMember("onUpdate", "TNotifyEvent"));
  }
  c.property("msgwatch", &TWatch::msgwatch);
}

namespace {
// Folds ASCII letters only, 'A' (65) becoming 'a' (97); other bytes, such as those of UTF-8
// sequences, stay as they are.
std::string Lower(std::string s) {
  for (char& ch : s)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch + 32);
  return s;
}

bool SameText(const std::string& a, const std::string& b) { return Lower(a) == Lower(b); }

// Replaces the value in place when the name is known in any letter case, so an object's lines keep
// their order from pass to pass; otherwise appends.
void SetLine(std::vector<std::pair<std::string, std::string>>& lines, const std::string& name,
             const std::string& value) {
  for (auto& l : lines)
    if (SameText(l.first, name)) {
      l.second = value;
      return;
    }
  lines.emplace_back(name, value);
}
}  // namespace

// ---------------------------------------------------------------------------

TMsgWatch::~TMsgWatch() {
  // WatchThread() may give null, and then there is nothing to leave. Otherwise the call blocks
  // while a pass holds regM_, so the members are not destroyed while that pass reads them.
  if (TWatch* w = WatchThread()) w->RemoveObject(this);
}

void TMsgWatch::First(std::int64_t now) {
  // The first call's stamp, published with the latest one before donefirst.
  std::int64_t none = 0;
  // The exchange succeeds while firstMs_ is 0: after First(1000), a call First(1005) returns here
  // and the stamp stays 1000.
  if (!firstMs_.compare_exchange_strong(none, now)) return;
  RaiseLast(now);
  // The release store comes last and pairs with the acquire loads in FirstMsg and LastMsg: a
  // reader that sees the flag set also sees both stamps. Until then both report 0.
  donefirst_.store(true, std::memory_order_release);
}

double TMsgWatch::FirstMsg() const {
  return donefirst_.load(std::memory_order_acquire) ? logging::host::DateTimeFromUnixMs(firstMs_.load()) : 0;
}

double TMsgWatch::LastMsg() const {
  return donefirst_.load(std::memory_order_acquire) ? logging::host::DateTimeFromUnixMs(lastMs_.load()) : 0;
}

tWatchVal::tWatchVal() {
  // The mutex and both strings are constructed before this body runs, so a pass may read them as
  // soon as the object is registered.
  if (TWatch* w = WatchThread()) w->AddObject(this);
}

tWatchVal::~tWatchVal() {
  if (TWatch* w = WatchThread()) w->RemoveObject(this);
}

// The pass calls this getter with regM_ held, so the lock order is regM_, then m_. Code that holds
// m_ must not call into the registrations, or the two threads could deadlock.
std::string tWatchVal::val() const {
  std::lock_guard<std::mutex> lock(m_);
  return fval;
}
void tWatchVal::setVal(std::string v) {
  std::lock_guard<std::mutex> lock(m_);
  fval = std::move(v);
}
std::string tWatchVal::name() const {
  std::lock_guard<std::mutex> lock(m_);
  return fname;
}
void tWatchVal::setName(std::string v) {
  std::lock_guard<std::mutex> lock(m_);
  fname = std::move(v);
}

// ---------------------------------------------------------------------------

TWatch::TWatch() { quern().Send(Variant("Watches created"), xNormal); }

TWatch::~TWatch() { Stop(); }

void TWatch::Stop() {
  // Both flags are set before the notification, because the sleeping thread tests them when it
  // wakes. Fkill also goes to the dispatcher call in Execute.
  Fkill.store(true);
  FEnabled.store(false);
  sleepCv_.notify_all();
  // A thread cannot join itself, so a stop that comes from the watch thread only sets the flags
  // and leaves the loop to end.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TWatch::setenabled(bool value) {
  quern().Send("Watches", Variant(value), xNormal);
  if (value == FEnabled.load()) return;
  // The flag must be set before the thread starts, since Execute tests it first and would return
  // at once.
  FEnabled.store(value);
  sleepCv_.notify_all();
  bool expected = false;
  // The exchange lets one caller start the thread even if two enable at the same moment; assigning
  // to a running std::thread would end the process.
  if (value && started_.compare_exchange_strong(expected, true)) thread_ = std::thread([this] { Execute(); });
}

// Needs regM_ held by the caller. The names are collected once per class and reused for later
// objects of it; a class without watched properties is stored with an empty list, which RunPass
// skips.
void TWatch::AddClass(const TObject* aobject) {
  const ClassInfo* ci = aobject->classInfo();
  if (Fclasses.count(ci->name)) return;
  std::vector<std::string> names;
  for (const MemberInfo* m : ci->allProperties(true))
    if (m->attrs.watched) names.push_back(m->name);
  Fclasses.emplace(ci->name, std::move(names));
}

void TWatch::AddObject(const TObject* aobject) {
  if (!aobject) {
    std::lock_guard<std::mutex> lock(regM_);
    // Null is accepted and kept as an entry of its own, without a duplicate test, so that passes
    // can count it in fnilcount.
    Fobjects.emplace_back(nullptr, std::vector<std::pair<std::string, std::string>>{});
    return;
  }
  try {
    std::string cls = aobject->ClassName();
    std::lock_guard<std::mutex> lock(regM_);
    // A class named in Fex, in any letter case, is refused before its properties are looked up.
    for (const std::string& e : Fex)
      if (SameText(e, cls)) return;
    AddClass(aobject);
    // Registering the same object twice keeps the first entry along with the values it already
    // holds.
    for (auto& o : Fobjects)
      if (o.first == aobject) return;
    Fobjects.emplace_back(aobject, std::vector<std::pair<std::string, std::string>>{});
  } catch (const std::exception& e) {
    // The lock has been released by the time this handler runs, as unwinding destroys it first.
    quern().error("twatch.addobject exception", Variant(e.what()), xError);
  }
}

bool TWatch::RemoveObject(const TObject* key) {
  std::lock_guard<std::mutex> lock(regM_);
  for (auto it = Fobjects.begin(); it != Fobjects.end(); ++it) {
    if (it->first != key) continue;
    // Erasing invalidates the iterator, which is why the loop ends with a return. One call removes
    // one entry, so null entries go one at a time.
    Fobjects.erase(it);
    // Its lines must not outlive it.
    std::erase_if(fallvalues, [key](const Line& l) { return l.object == key; });
    return true;
  }
  return false;
}

bool TWatch::IsRegistered(const TObject* key) const {
  std::lock_guard<std::mutex> lock(regM_);
  for (auto& o : Fobjects)
    if (o.first == key) return true;
  return false;
}

std::size_t TWatch::ObjectCount() const {
  std::lock_guard<std::mutex> lock(regM_);
  return Fobjects.size();
}

void TWatch::clear(bool adisable) {
  // The lock is taken by polling so that a long wait can be logged after three seconds. Nothing is
  // cleared before it is held.
  std::unique_lock<std::mutex> lock(regM_, std::defer_lock);
  auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!lock.try_lock() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (!lock.owns_lock()) {
    quern().error(Variant("twatch.clear had to stop waiting"), xError);
    // Clearing under a running pass would pull objects from under it: wait on.
    lock.lock();
  }
  if (adisable) {
    FEnabled.store(false);
    sleepCv_.notify_all();
  }
  // Lines and objects go together, since each line points to its object. The class lists and
  // counts stay.
  fallvalues.clear();
  Fobjects.clear();
}

// Needs regM_ held, as it changes fcounts. A non-empty text property "name" wins; if it is
// missing, empty or throws, the class name is used with a running number.
std::string TWatch::GetObjName(const TObject* aobject) {
  if (!aobject) return {};
  const ClassInfo* ci = aobject->classInfo();
  if (const MemberInfo* n = ci->findProperty("name"); n && n->get) {
    try {
      Variant v = n->get(aobject);
      if (v.isText() && !v.text().empty()) return v.text();
    } catch (const std::exception& e) {
      quern().error("Watches get name", Variant(e.what()), xError);
    }
  }
  // With three unnamed objects of class TFoo the names are TFoo, TFoo1 and TFoo2. RunPass clears
  // the counts first, so the numbers follow registration order and start over in each pass.
  std::int32_t& count = fcounts[Lower(ci->name)];
  std::string name = count == 0 ? ci->name : ci->name + std::to_string(count);
  ++count;
  return name;
}

// Turns one property into display text. The argument a is the type name in lower case; when it is
// empty, both the time format and the "(blank)" placeholder are left out.
std::string TWatch::Valstr(const MemberInfo& m, const TObject* obj, const std::string& a) {
  std::string text;
  if (m.typeKind == TypeKind::Class) {
    const TObject* o = m.getObject ? m.getObject(obj) : nullptr;
    if (!o) {
      text.clear();
    } else if (const ClassInfo* ci = o->classInfo();
               ci->isOrDescendsFrom("TStringList") && ci->list && ci->list->itemValue) {
      // Every item is followed by a line break, the last one too: items x and y give "x\r\ny\r\n".
      for (std::int64_t i = 0, n = ci->list->count(o); i < n; ++i)
        text += ci->list->itemValue(o, i).toString() + "\r\n";
    } else {
      text = "<" + o->ClassName() + ">";
    }
  } else if (m.get) {
    Variant v = m.get(obj);
    if (v.isEmpty() || v.isNull())
      text.clear();
    else if (m.typeKind == TypeKind::Enumeration && m.enumInfo)
      text = m.enumInfo->nameOf(v.toInt64());
    else
      text = v.toString();
    // The search is case-sensitive, hence the lower-cased type name. Empty and null values are
    // kept out because they have no number to convert.
    if (!a.empty() && a.find("tdatetime") != std::string::npos && !v.isEmpty() && !v.isNull())
      text = TimeToStr(v.toDouble());
  }
  if (!a.empty() && text.empty()) text = "(blank)";
  return text;
}

bool TWatch::SetVal(TObject* aobject, const std::string& aprop, const Variant& aval) {
  try {
    const MemberInfo* m = aobject->classInfo()->findProperty(aprop);
    // Unknown and read-only properties take the same path as a setter that throws: the error is
    // logged and the caller gets false.
    if (!m || !m->set) throw std::runtime_error("no writable property " + aprop);
    m->set(aobject, aval);
    return true;
  } catch (const std::exception&) {
    quern().error(Variant("Cannot set val for " + aprop), xError);
    return false;
  }
}

bool TWatch::ResetVal(TObject* aobject, const std::string& aprop) {
  try {
    const MemberInfo* m = aobject->classInfo()->findProperty(aprop);
    if (!m) throw std::runtime_error("no property " + aprop);
    // Numbers go to 0 and String properties to empty text, both through SetVal, which logs its own
    // failures. Other kinds return false without a log entry.
    switch (m->typeKind) {
      case TypeKind::Integer:
      case TypeKind::Int64:
      case TypeKind::Float:
        return SetVal(aobject, aprop, Variant(0));
      case TypeKind::String:
        return SetVal(aobject, aprop, Variant(""));
      default:
        return false;
    }
  } catch (const std::exception&) {
    quern().error(Variant("Cannot reset val for " + aprop), xError);
    return false;
  }
}

std::vector<TWatch::Line> TWatch::allvalues() const {
  std::lock_guard<std::mutex> lock(regM_);
  return fallvalues;
}

std::vector<std::pair<std::string, std::string>> TWatch::objectValues(const TObject* obj) const {
  std::lock_guard<std::mutex> lock(regM_);
  for (auto& o : Fobjects)
    if (o.first == obj) return o.second;
  return {};
}

// The pointers are copied but the objects are not kept alive, so a caller must know that an object
// still exists before using it.
std::vector<const TObject*> TWatch::objects() const {
  std::lock_guard<std::mutex> lock(regM_);
  std::vector<const TObject*> out;
  out.reserve(Fobjects.size());
  for (auto& o : Fobjects) out.push_back(o.first);
  return out;
}

std::vector<std::pair<std::string, std::vector<std::string>>> TWatch::classes() const {
  std::lock_guard<std::mutex> lock(regM_);
  return {Fclasses.begin(), Fclasses.end()};
}

std::vector<std::pair<std::string, std::int32_t>> TWatch::counts() const {
  std::lock_guard<std::mutex> lock(regM_);
  return {fcounts.begin(), fcounts.end()};
}

std::vector<std::string> TWatch::ex() const {
  std::lock_guard<std::mutex> lock(regM_);
  return Fex;
}

std::vector<std::string> TWatch::classWatches(const std::string& className) const {
  std::lock_guard<std::mutex> lock(regM_);
  auto it = Fclasses.find(className);
  return it == Fclasses.end() ? std::vector<std::string>{} : it->second;
}

void TWatch::RunPass() {
  std::vector<const TObject*> removals;
  {
    std::lock_guard<std::mutex> lock(regM_);
    // With nothing registered the pass ends here, leaving the last update time and the pass count
    // unchanged.
    if (Fobjects.empty()) return;
    fworking.store(true);
    fcounts.clear();
    for (auto& [obj, lines] : Fobjects) {
      if (!obj) {
        // This total is not reset with fcounts: two null entries over three passes add 6.
        fnilcount.fetch_add(1);
        continue;
      }
      try {
        std::string name = GetObjName(obj);
        auto cls = Fclasses.find(obj->ClassName());
        if (name.empty() || cls == Fclasses.end() || cls->second.empty()) continue;
        for (const std::string& p : cls->second) {
          const MemberInfo* m = obj->classInfo()->findProperty(p);
          // A throw here, or from a getter, gives up the whole object: the handler below marks it
          // for removal, and its earlier lines go with it.
          if (!m) throw std::runtime_error("property " + p + " is gone");
          std::string text = Valstr(*m, obj, Lower(m->typeName));
          SetLine(lines, p, text);
          std::string full = name + "." + p;
          bool found = false;
          for (Line& l : fallvalues)
            if (SameText(l.name, full)) {
              l.value = text;
              // Lines are matched by full name, so two objects with the same name share one line.
              // It belongs to the object read last, and RemoveObject drops it with that object.
              l.object = obj;
              found = true;
              break;
            }
          if (!found) fallvalues.push_back(Line{full, text, obj});
        }
      } catch (const std::exception& e) {
        quern().error("twatche.execute", Variant(e.what()), xError);
        // Removal waits until after the loop: RemoveObject locks regM_, which this thread already
        // holds and cannot lock twice, and erasing would upset the iteration.
        removals.push_back(obj);
      }
    }
  }
  if (!removals.empty()) {
    quern().Send("Removals", Variant(static_cast<int>(removals.size())), xNormal);
    // The object may have been destroyed since the lock was released. RemoveObject only compares
    // the pointer, and returns false if the entry is already gone.
    for (const TObject* o : removals) RemoveObject(o);
    quern().Send(Variant("Done Removals"), xNormal);
  }
  flastupdate.store(logging::host::Now());
  fworking.store(false);
  passes_.fetch_add(1);
}

void TWatch::Execute() {
  while (FEnabled.load() && !Fkill.load()) {
    RunPass();
    if (onUpdate) {
      // Called without regM_ held, so the handler may read values or register and remove objects
      // without blocking on this thread.
      MainThreadDispatcher().RunSync([this] { onUpdate(this); }, Fkill);
    }
    std::int32_t ms = finterval.load();
    // An interval of 0 starts the next pass at once.
    if (ms != 0) {
      std::unique_lock<std::mutex> lock(sleepM_);
      // The predicate ignores spurious wake-ups and ends the wait early when watching is disabled
      // or stopped; the loop condition then ends the thread.
      sleepCv_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return !FEnabled.load() || Fkill.load(); });
    }
  }
}

}  // namespace mirels
