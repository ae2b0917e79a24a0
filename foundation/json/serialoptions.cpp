/*
 * Describes the serializer's options in the member tables, gives the exclusion lists their
 * defaults and edits the property list. The constructor fills four sorted lists that ignore case,
 * so a name matches however it is written. ExAll and ExAllR add the names of aObject to ExProps,
 * so aObject has to be set first. IncP takes a single name out again, and isAlllowed answers from
 * that same list.
 */
#include "foundation/json/serialoptions.h"

#include "foundation/json/xlists.h"

namespace mirels {

namespace {
// The settings come before the entries, so that each Add already sorts, ignores case and drops a
// repeat.
std::unique_ptr<TStringList> ExclusionList(std::initializer_list<const char*> entries) {
  auto l = std::make_unique<TStringList>();
  l->SetCaseSensitive(false);
  l->SetDuplicates(dupIgnore);
  l->SetSorted(true);
  for (const char* e : entries) l->Add(e);
  return l;
}

// The getter is a template argument, so the lambda captures nothing, and the table hands out the
// options' own list, not a copy.
template <TStringList* (tSerializeroptions::*List)() const>
MemberInfo& ListProperty(ClassBuilder<tSerializeroptions>& c, const char* name) {
  return c.property(name, [](const tSerializeroptions& o) { return (o.*List)(); });
}
}  // namespace

MIRELS_DEFINE_CLASS(tSerializeroptions, "x.serializer", TPersistent) {
  {
    MemberInfo m;
    m.name = "aObject";
    m.kind = MemberKind::Property;
    m.visibility = Visibility::Published;
    m.typeKind = TypeKind::Class;
    m.objectClass = TObject::staticClassInfo();
    m.typeName = "TObject";
    m.getObject = [](const void* o) { return static_cast<const tSerializeroptions*>(o)->aObject; };
    m.setObject = [](void* o, TObject* v) { static_cast<tSerializeroptions*>(o)->aObject = v; };
    c.custom(std::move(m));
  }
  c.fieldProperty("JS", &tSerializeroptions::JS);
  ListProperty<&tSerializeroptions::Log>(c, "Log");
  ListProperty<&tSerializeroptions::ExClasses>(c, "ExClasses");
  ListProperty<&tSerializeroptions::ExRecs>(c, "ExRecs");
  ListProperty<&tSerializeroptions::ExProps>(c, "ExProps");
  ListProperty<&tSerializeroptions::ExFields>(c, "ExFields");
  c.fieldProperty("Unique", &tSerializeroptions::Unique);
  c.fieldProperty("IncErrors", &tSerializeroptions::IncErrors);
  c.fieldProperty("IncEx", &tSerializeroptions::IncEx);
  c.fieldProperty("LogErrors", &tSerializeroptions::LogErrors);
  c.fieldProperty("LogInfo", &tSerializeroptions::LogInfo);
  c.fieldProperty("LevelPublic", &tSerializeroptions::LevelPublic);
}

tSerializeroptions::tSerializeroptions()
    : log_(std::make_unique<TStringList>()),
      exClasses_(ExclusionList({"tapplication", "tobservers", "tcanvas", "tcanvasd2d"})),
      exRecs_(ExclusionList({})),
      exProps_(ExclusionList({"beginscenescount", "canvas"})),
      exFields_(ExclusionList({"m", "v"})) {}

// Does nothing without an object or when GetProps gives no list.
void tSerializeroptions::ExAll() {
  if (!aObject) return;
  if (auto names = aRTTI().GetProps(aObject))
    for (const std::string& n : *names) exProps_->Add(n);
}

void tSerializeroptions::ExAllR() {
  if (!aObject) return;
  auto paths = aRTTI().GetPropsR(aObject);
  for (const std::string& n : *paths) exProps_->Add(n);
}

void tSerializeroptions::IncP(const std::string& name) {
  int i = exProps_->IndexOf(name);
  if (i >= 0) exProps_->Delete(i);
}

// Looks at ExProps alone; a name is reported to quern only when it passes.
bool tSerializeroptions::isAlllowed(const std::string& name) {
  if (exProps_->IndexOf(name) >= 0) return false;
  quern().Send(" allowed", Variant(name), xNormal);
  return true;
}

}  // namespace mirels
