/*
 * Implements the lookups over class descriptions, the registry that finds them by name, and the
 * default logging objects. Descriptions are linked through parent, and most lookups walk that
 * chain from the class towards the root, so the nearest declaration is met first. A description
 * enters the registry when its class's staticClassInfo first runs, and one mutex guards the
 * registry's map. Logger requests go to the installed provider or, without one, to a logger that
 * is switched off.
 */
#include "core/object.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace mirels {

namespace {

// Folds only A to Z and leaves other bytes alone, so comparisons do not depend on the locale and
// UTF-8 sequences stay intact.
char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

bool lessIgnoreCase(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    char x = lowerAscii(a[i]), y = lowerAscii(b[i]);
    // Compared as unsigned so that bytes from 0x80 up sort after ASCII even where char is signed.
    if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  }
  return a.size() < b.size();
}

std::mutex& registryMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

// An ordinal outside the list comes back as its number: with three names, 5 gives "5". ordinalOf
// does not read such text back and returns -1 for it.
std::string EnumInfo::nameOf(std::int64_t ordinal) const {
  if (ordinal < 0 || ordinal >= static_cast<std::int64_t>(names.size())) return std::to_string(ordinal);
  return names[static_cast<size_t>(ordinal)];
}

std::int64_t EnumInfo::ordinalOf(std::string_view name) const {
  for (size_t i = 0; i < names.size(); ++i)
    if (equalsIgnoreCase(names[i], name)) return static_cast<std::int64_t>(i);
  return -1;
}

bool ClassInfo::inheritsFrom(const ClassInfo* other) const {
  for (const ClassInfo* c = this; c; c = c->parent)
    if (c == other) return true;
  return false;
}

bool ClassInfo::isOrDescendsFrom(std::string_view className) const {
  for (const ClassInfo* c = this; c; c = c->parent)
    if (c->name == className) return true;
  return false;
}

std::vector<const ClassInfo*> ClassInfo::ancestry() const {
  std::vector<const ClassInfo*> out;
  for (const ClassInfo* c = this; c; c = c->parent) out.push_back(c);
  return out;
}

// Joins the members of the whole ancestry, nearest class first or root first; within a class the
// declaration order stays the same either way. The pointers refer into the class tables, so adding
// members later may invalidate them.
static std::vector<const MemberInfo*> collect(const ClassInfo* info, bool ownFirst,
                                              std::vector<MemberInfo> ClassInfo::*which) {
  std::vector<const ClassInfo*> chain = info->ancestry();
  if (!ownFirst) std::reverse(chain.begin(), chain.end());
  std::vector<const MemberInfo*> out;
  for (const ClassInfo* c : chain)
    for (const MemberInfo& m : c->*which) out.push_back(&m);
  return out;
}

std::vector<const MemberInfo*> ClassInfo::allFields(bool ownFirst) const {
  return collect(this, ownFirst, &ClassInfo::fields);
}

std::vector<const MemberInfo*> ClassInfo::allProperties(bool ownFirst) const {
  return collect(this, ownFirst, &ClassInfo::properties);
}

std::vector<const MemberInfo*> ClassInfo::publishedPropertiesSorted() const {
  std::vector<const MemberInfo*> out;
  // Nearest declaration wins when a descendant redeclares a property.
  for (const MemberInfo* m : allProperties(true)) {
    // Tested ahead of the name check, so a redeclaration that is not published hides nothing.
    if (!m->isPublished()) continue;
    bool hidden = std::any_of(out.begin(), out.end(),
                              [&](const MemberInfo* o) { return equalsIgnoreCase(o->name, m->name); });
    if (!hidden) out.push_back(m);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const MemberInfo* a, const MemberInfo* b) { return lessIgnoreCase(a->name, b->name); });
  return out;
}

const MemberInfo* ClassInfo::findProperty(std::string_view name) const {
  for (const MemberInfo* m : allProperties(true))
    if (equalsIgnoreCase(m->name, name)) return m;
  return nullptr;
}

const MemberInfo* ClassInfo::findField(std::string_view name) const {
  for (const MemberInfo* m : allFields(true))
    if (equalsIgnoreCase(m->name, name)) return m;
  return nullptr;
}

const ListAdapter* ClassInfo::findList() const {
  for (const ClassInfo* c = this; c; c = c->parent)
    if (c->list) return c->list.get();
  return nullptr;
}

const BlobAdapter* ClassInfo::findBlob() const {
  for (const ClassInfo* c = this; c; c = c->parent)
    if (c->blob) return c->blob.get();
  return nullptr;
}

// Returns a newly made object that nothing here keeps track of, so the caller has to take charge
// of it.
TObject* ClassInfo::create() const {
  if (!factory) throw std::logic_error("Class \"" + name + "\" cannot be created");
  return factory();
}

ClassRegistry& ClassRegistry::instance() {
  // Allocated once and never deleted, so the registry stays usable while static objects are being
  // destroyed.
  static ClassRegistry* r = new ClassRegistry();
  return *r;
}

void ClassRegistry::add(const ClassInfo* info) {
  std::lock_guard<std::mutex> lock(registryMutex());
  // A second description with the same name replaces the first.
  classes_[info->name] = info;
}

// Finds only classes whose description has been built; one whose staticClassInfo has not run yet
// gives null.
const ClassInfo* ClassRegistry::find(std::string_view name) const {
  std::lock_guard<std::mutex> lock(registryMutex());
  auto it = classes_.find(name);
  return it == classes_.end() ? nullptr : it->second;
}

TObject* ClassRegistry::create(std::string_view name) const {
  // The lock is released when find returns. The constructor run by the factory may itself register
  // classes, which would deadlock if this non-recursive mutex were still held.
  const ClassInfo* info = find(name);
  if (!info) throw EClassNotFound(std::string(name));
  return info->create();
}

// The result is a snapshot in name order, because the map is sorted; classes added afterwards do
// not appear in it.
std::vector<const ClassInfo*> ClassRegistry::all() const {
  std::lock_guard<std::mutex> lock(registryMutex());
  std::vector<const ClassInfo*> out;
  for (auto& [_, info] : classes_) out.push_back(info);
  return out;
}

namespace {

// The gate of a logger that binds none of its own: on, every level passes.
const std::atomic<bool> gLoggerOn{true};
const std::atomic<bool> gLoggerOff{false};
// The lowest wire level is 0, so a threshold of 0 holds nothing back.
const std::atomic<std::int32_t> gPassEveryLevel{0};

class NullLogger final : public ILogger {
 public:
  // Bound to the off flag, so the template forms return before they build a Variant; the empty
  // overrides below serve direct calls of the virtual forms.
  NullLogger() { BindSwitch(&gLoggerOff); }
  void Send(const Variant&, TLevel) override {}
  void Send(const Variant&, const TObject*, TLevel) override {}
  void Send(std::string_view, const Variant&, TLevel) override {}
  void Send(std::string_view, const TStringList*) override {}
  void SendBig(const Variant&, const TObject*) override {}
  void error(const Variant&, TLevel) override {}
  void error(const Variant&, const TObject*, TLevel) override {}
  void error(std::string_view, const Variant&, TLevel) override {}
  void warn(const Variant&, TLevel) override {}
  void warn(const Variant&, const TObject*, TLevel) override {}
  void warn(std::string_view, const Variant&, TLevel) override {}
  void info(const Variant&) override {}
  void vs(const Variant&) override {}
  void vo(const TObject*) override {}
};

NullLogger gNullLogger;
std::atomic<ILoggerProvider*> gProvider{nullptr};

}  // namespace

// Both pointers get a target from the start, so IsOn and PassesThreshold work in a logger that
// never binds its own.
ILogger::ILogger() : switch_(&gLoggerOn), threshold_(&gPassEveryLevel) {}

void ILogger::Counted(int) {}

// Stores the pointer without taking ownership; the provider must outlive its use, and a replaced
// one is not deleted.
void InstallLoggerProvider(ILoggerProvider* provider) { gProvider.store(provider); }

ILogger& LoggerFor(std::string_view className) {
  // Loaded once, so the null test and the call see the same provider even if another thread
  // installs a different one in between.
  ILoggerProvider* p = gProvider.load();
  return p ? p->loggerFor(className) : gNullLogger;
}

ILogger& MainLogger() { return LoggerFor(""); }

// Built by hand, with no parent and no factory: walks up the ancestry end here, and creating
// "TObject" by name raises std::logic_error.
const ClassInfo* TObject::staticClassInfo() {
  static const ClassInfo* info = [] {
    auto* c = new ClassInfo();
    c->name = "TObject";
    c->unitName = "System";
    ClassRegistry::instance().add(c);
    return c;
  }();
  return info;
}

// A derived class that does not declare its own description inherits this and reports itself as
// TObject.
const ClassInfo* TObject::classInfo() const { return staticClassInfo(); }

}  // namespace mirels
