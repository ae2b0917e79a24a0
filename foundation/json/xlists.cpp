/*
 * Implements a text list of name=value items and a reflection helper that reports an object's
 * property names, dotted paths and values. ParseText, SetStringList and the list access registered
 * for the class all load through Add, so the Duplicates and Sorted settings in force at that
 * moment decide what is kept and where. The setters by name or index rewrite an item in place
 * instead. The reflection helper builds paths from class descriptions alone and touches the live
 * object only to read a value.
 */
#include "foundation/json/xlists.h"

#include <algorithm>
#include <cstdio>

#include "core/reflectlist.h"
#include "core/text.h"

namespace mirels {

MIRELS_DEFINE_CLASS(TXCollectionItem, "x.lists", TObject) { c.fieldProperty("Value", &TXCollectionItem::Value); }

MIRELS_DEFINE_CLASS(TXCollection, "x.lists", TObject) {}

static const EnumInfo kDuplicatesInfo{"TDuplicates", {"dupIgnore", "dupAccept", "dupError"}};

MIRELS_DEFINE_CLASS(TXListString, "x.lists", TObject) {
  // The const_cast is needed because reading xItems or StringList refills a mirror object owned by
  // the list, which a const list could not do.
  c.property("xItems", [](const TXListString& l) { return const_cast<TXListString&>(l).xItems(); });
  c.property("StringList", [](const TXListString& l) { return const_cast<TXListString&>(l).StringList(); });
  c.fieldProperty("casesensitive", &TXListString::casesensitive);
  c.property("Text", &TXListString::Text, &TXListString::SetText);
  c.fieldProperty("Delimiter", &TXListString::Delimiter);
  {
    // The registration starts from the Delimiter member, then get and set are replaced so that
    // both reach the single char DelimNameValue. Writing an empty text leaves the separator as it
    // was; a longer text counts by its first byte only.
    MemberInfo& m = c.fieldProperty("DelimNameValue", &TXListString::Delimiter, Visibility::Published, "Char");
    m.typeKind = TypeKind::WChar;
    m.get = [](const void* o) { return Variant(std::string(1, static_cast<const TXListString*>(o)->DelimNameValue)); };
    m.set = [](void* o, const Variant& v) {
      std::string s = v.toString();
      if (!s.empty()) static_cast<TXListString*>(o)->DelimNameValue = s[0];
    };
  }
  c.fieldProperty("Sorted", &TXListString::Sorted);
  Enum(c.fieldProperty("Duplicates", &TXListString::Duplicates), kDuplicatesInfo);
  // List access for the reflection layer: count, read by index, clear and append. Appending uses
  // Add, so a text that Duplicates turns down is skipped without an error.
  c.info().list = reflect::ValueItems<TXListString>(
      [](const TXListString& l) -> std::int64_t { return l.Count(); },
      [](const TXListString& l, std::int64_t i) { return Variant(l.Items(static_cast<int>(i))); }, TypeKind::UString,
      "string", [](TXListString& l) { l.Clear(); }, [](TXListString& l, const Variant& v) { l.Add(v.toString()); });
}

MIRELS_DEFINE_CLASS(TaRTTI, "x.rtti", TPersistent) {}

std::string TXListString::cs(const std::string& s) const { return casesensitive ? LowerCase(s) : s; }

// Cuts at the first separator, so with '=' the item "a=b=c" has the name "a" and, in gv, the value
// "b=c". An item without a separator gives an empty text in both.
std::string TXListString::GN(const std::string& item) const {
  auto p = item.find(DelimNameValue);
  return p == std::string::npos ? std::string() : item.substr(0, p);
}

std::string TXListString::gv(const std::string& item) const {
  auto p = item.find(DelimNameValue);
  return p == std::string::npos ? std::string() : item.substr(p + 1);
}

int TXListString::Indexof(const std::string& s) const {
  const std::string k = cs(s);
  for (int i = 0; i < Count(); ++i)
    if (cs(items_[static_cast<std::size_t>(i)]) == k) return i;
  return -1;
}

int TXListString::Indexofname(const std::string& name) const {
  const std::string k = cs(name);
  for (int i = 0; i < Count(); ++i)
    if (cs(GN(items_[static_cast<std::size_t>(i)])) == k) return i;
  return -1;
}

std::string TXListString::getvaluefromname(const std::string& name) const {
  int i = Indexofname(name);
  return i < 0 ? std::string() : gv(items_[static_cast<std::size_t>(i)]);
}

// Changes an existing pair only: an unknown name is ignored, and Addvalue is the way to create
// one. If several items share the name, the first is changed.
void TXListString::setvaluefromname(const std::string& name, const std::string& value) {
  int i = Indexofname(name);
  if (i < 0) return;
  auto& item = items_[static_cast<std::size_t>(i)];
  item = GN(item) + DelimNameValue + value;
}

std::string TXListString::GetNameFromIndex(int index) const { return GN(Items(index)); }

void TXListString::SetNameFromIndex(int index, const std::string& name) {
  check(index);
  auto& item = items_[static_cast<std::size_t>(index)];
  item = name + DelimNameValue + gv(item);
}

// Any setting but dupAccept refuses a text already present and returns -1. Otherwise the result is
// looked up again after the insert, because sorting may have moved the text; it is the position of
// the first equal item.
int TXListString::Add(const std::string& s) {
  if (Duplicates != dupAccept && Indexof(s) >= 0) return -1;
  items_.push_back(s);
  // Orders by UTF-16 code units, not by UTF-8 bytes. The two differ above U+FFFF: U+1F600 starts
  // with the unit D83D and so sorts before U+FF21, although its UTF-8 bytes are greater.
  if (Sorted)
    std::stable_sort(items_.begin(), items_.end(),
                     [](const std::string& a, const std::string& b) { return Utf8ToUtf16(a) < Utf8ToUtf16(b); });
  return Indexof(s);
}

int TXListString::AddIf(const std::string& s) { return Indexof(s) >= 0 ? -1 : Add(s); }

int TXListString::Addvalue(const std::string& name, const std::string& value) {
  return Add(name + DelimNameValue + value);
}

void TXListString::ParseText(const std::string& text, const std::string& delimiter) {
  Clear();
  // Searching for an empty delimiter would match at every position without moving forward, so the
  // whole text becomes one item instead.
  if (delimiter.empty()) {
    if (!text.empty()) Add(text);
    return;
  }
  std::size_t from = 0;
  for (;;) {
    std::size_t p = text.find(delimiter, from);
    if (p == std::string::npos) break;
    Add(text.substr(from, p - from));
    from = p + delimiter.size();
  }
  // Text after the last delimiter is added only if there is some. With "," the text "a,,b," gives
  // "a", "" and "b": inner empty items stay, the trailing delimiter adds none.
  if (from < text.size()) Add(text.substr(from));
}

std::string TXListString::Text() const {
  std::string out;
  for (int i = 0; i < Count(); ++i) {
    if (i) out += Delimiter;
    out += items_[static_cast<std::size_t>(i)];
  }
  return out;
}

// The list keeps ownership, and the same object is returned and refilled on each call, so changes
// a caller makes to it do not reach the items.
TStringList* TXListString::StringList() {
  if (!sl_) sl_ = std::make_unique<TStringList>();
  sl_->SetText(Text());
  return sl_.get();
}

void TXListString::SetStringList(const TStringList* list) {
  Clear();
  if (!list) return;
  ParseText(list->DelimitedText(), std::string(1, list->Delimiter()));
}

int TXListString::CompareStr(const std::string& a, const std::string& b) {
  if (a == b) return 0;
  return Utf8ToUtf16(a) > Utf8ToUtf16(b) ? 1 : -1;
}

// ---------------------------------------------------------------------------
// TaRTTI

TaRTTI& aRTTI() {
  // Created on first use and never deleted, so it stays usable while other static objects are
  // being destroyed.
  static TaRTTI* instance = new TaRTTI();
  return *instance;
}

std::unique_ptr<TStringList> TaRTTI::GetProps(const TObject* o) const {
  if (!o || o == &aRTTI()) return nullptr;
  auto out = std::make_unique<TStringList>();
  for (const MemberInfo* m : o->classInfo()->allProperties(true))
    if (m->visibility >= Visibility::Public) out->Add(m->name);
  return out;
}

static bool IsCallableKind(TypeKind k) { return k == TypeKind::Method || k == TypeKind::Procedure; }

// Unlike GetProps, gives an empty list rather than nullptr when there is nothing to inspect.
// Nested paths follow the declared class of a property, not the object it holds, so they appear
// even while that property is null. A published Font whose class publishes Size gives "Font" and
// "Font.Size".
std::unique_ptr<TStringList> TaRTTI::GetPropsR(const TObject* o) const {
  auto out = std::make_unique<TStringList>();
  if (!o || o == &aRTTI()) return out;
  std::vector<const ClassInfo*> path{o->classInfo()};
  for (const MemberInfo* m : o->classInfo()->allProperties(true)) {
    if (!m->isPublished() || !m->readable()) continue;
    if (!IsCallableKind(m->typeKind)) out->Add(m->name);
    if (m->typeKind == TypeKind::Class && m->objectClass) DoType(m->objectClass, m->name, *out, path);
  }
  return out;
}

// A class type that holds itself, directly or through others, is not
// descended into again, so the paths stay finite.
void TaRTTI::DoType(const ClassInfo* type, const std::string& prefix, TStringList& out,
                    std::vector<const ClassInfo*>& path) const {
  if (std::find(path.begin(), path.end(), type) != path.end()) return;
  quern().Send("DoType " + prefix, Variant(type->unitName + "." + type->name), xNormal);
  // The path holds only the types now being descended into. Removing the type again at the end
  // lets two sibling properties of the same class both be expanded, while a type nested in itself
  // is still stopped.
  path.push_back(type);
  for (const MemberInfo& m : type->properties) {
    if (!m.isPublished() || !m.readable()) continue;
    std::string p = prefix + "." + m.name;
    if (!IsCallableKind(m.typeKind)) out.Add(p);
    if (m.typeKind == TypeKind::Class && m.objectClass) DoType(m.objectClass, p, out, path);
  }
  path.pop_back();
}

std::string TaRTTI::GetPropVal(const TObject* o, const std::string& name) const {
  if (!o || o == &aRTTI()) return {};
  const MemberInfo* m = o->classInfo()->findProperty(name);
  if (!m) return {};
  // Object properties are answered first, as class name and address: 16 upper-case hex digits,
  // padded with zeros. A null object reads "(empty)", which differs from the empty text given for
  // an unknown property.
  if (m->getObject) {
    TObject* v = m->getObject(o);
    if (!v) return "(empty)";
    char buf[40];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(v)));
    return "(" + v->ClassName() + " @ " + buf + ")";
  }
  if (m->get) {
    Variant v = m->get(o);
    // Enumerations are shown by name instead of by their ordinal.
    if (m->enumInfo && m->typeKind == TypeKind::Enumeration) return m->enumInfo->nameOf(v.toInt64());
    return v.toString();
  }
  return {};
}

}  // namespace mirels
