/*
 * Turns objects, lists and records into JSON by walking their member tables, and fills objects
 * back from JSON text. TJsonSerializer is the entry point: writing builds a JSON value with
 * TRTTIJson and then formats it, while reading runs the text through ParseDocument and hands the
 * tree to TRTTIJson. TRTTIJson recurses between objects, lists, records and single values, with a
 * TValueRef carrying one value and its type. It remembers the objects it has written, so
 * ObjectToJson and ObjectToJsonObject call ClearDone first. A member that fails is logged and
 * passed over, and the rest goes on.
 */
#include "foundation/json/serializer.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <unordered_set>

#include "core/datetime.h"
#include "core/formatsettings.h"
#include "core/guid.h"
#include "core/text.h"

namespace mirels {

MIRELS_DEFINE_CLASS(TRTTIJson, "x.serializer", TObject) {}
MIRELS_DEFINE_CLASS(TJsonSerializer, "x.serializer", TObject) {}

namespace {

// The reading methods use this to tell apart the kinds for which a JSON null means an empty text.
bool IsStringKind(TypeKind k) {
  return k == TypeKind::Char || k == TypeKind::WChar || k == TypeKind::String || k == TypeKind::LString ||
         k == TypeKind::WString || k == TypeKind::UString;
}

// substr stops at the end of s, so a text shorter than the prefix compares unequal instead of
// reading past its end.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

const JsonValue kNone = JsonValue(JsonValue::value_t::discarded);

// The discarded state marks "no value", which differs from JSON null. Callers test for it and
// either leave the member out or write null in its place.
JsonValue None() { return JsonValue(JsonValue::value_t::discarded); }

// A list held by value in its owner (a member with items and no object).
bool IsEmbeddedList(const MemberInfo& m) { return m.typeKind == TypeKind::Class && m.items && !m.getObject; }

// Bit i stands for the element with ordinal i. A mask of 5 has bits 0 and 2, so without enum
// information it gives "[0,2]"; a mask of 0 gives "[]".
std::string SetText(std::uint64_t mask, const EnumInfo* e) {
  std::string out = "[";
  bool first = true;
  for (int i = 0; i < 64; ++i) {
    if (!(mask & (std::uint64_t{1} << i))) continue;
    if (!first) out += ',';
    first = false;
    out += e ? e->nameOf(i) : std::to_string(i);
  }
  return out + "]";
}

// The reverse of SetText: blanks around names are ignored and empty parts are skipped, so "[]"
// gives 0. A name that is not known fails the whole set.
std::uint64_t SetFromText(std::string_view text, const EnumInfo* e) {
  std::string t = Trim(text);
  if (t.size() < 2 || t.front() != '[' || t.back() != ']') throw EConvertError("Invalid set text: " + t);
  std::uint64_t mask = 0;
  std::string body = t.substr(1, t.size() - 2);
  std::size_t from = 0;
  while (from <= body.size()) {
    std::size_t p = body.find(',', from);
    std::string name = Trim(body.substr(from, p == std::string::npos ? std::string::npos : p - from));
    if (!name.empty()) {
      std::int64_t ord = e ? e->ordinalOf(name) : -1;
      // The limit of 63 keeps the shift below within the 64 bits of the mask.
      if (ord < 0 || ord > 63) throw EConvertError("Invalid set element: " + name);
      mask |= std::uint64_t{1} << ord;
    }
    if (p == std::string::npos) break;
    from = p + 1;
  }
  return mask;
}

// Marks a key for the life of a scope. The destructor removes it on a normal return and on an
// exception alike, so a failed object does not stay marked.
struct Mark {
  std::map<const void*, bool>& m;
  const void* k;
  Mark(std::map<const void*, bool>& map, const void* key) : m(map), k(key) { m[k] = true; }
  ~Mark() { m.erase(k); }
};

// Replaces the contents of a list with the values read. Objects pass to the list, and are deleted
// here if it has no way to add them; null objects and empty values are skipped.
void StoreValues(const ListAdapter* a, void* owner, std::vector<TValueRef>& vals) {
  a->clear(owner);
  for (TValueRef& v : vals) {
    if (a->isObjectList() || a->itemKind == TypeKind::Class) {
      if (!v.obj) continue;
      TObject* o = v.obj;
      // The pointer is cleared before the object is handed over, so a later FreeObjects on the
      // same vector cannot delete something the list already holds.
      v.obj = nullptr;
      if (a->addObject)
        a->addObject(owner, o);
      else
        delete o;
    } else if (!v.v.isEmpty() && a->addValue) {
      a->addValue(owner, v.v);
    }
  }
}

// Frees the objects that no list has taken. After a full StoreValues only null pointers are left
// and the call does nothing.
void FreeObjects(std::vector<TValueRef>& vals) {
  for (TValueRef& v : vals) {
    delete v.obj;
    v.obj = nullptr;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Text forms.

std::string JsonToText(const JsonValue& v, bool escaped) {
  return JsonText(v, escaped ? jsontext::kSerializerEscapes : jsontext::kSerializerPlainEscapes);
}

// Works on the characters of finished JSON text without parsing it. Blanks outside strings are
// dropped and replaced by line breaks and an indent of two spaces per level, so text that is
// already indented can be passed in as well.
std::string JsonPrettyPrint(std::string_view s) {
  std::string out;
  int depth = 0;
  auto newline = [&] {
    out += '\n';
    // Surplus closing brackets can take the depth below zero; the indent is then zero, since a
    // negative number would turn into a huge count.
    out.append(static_cast<std::size_t>(depth > 0 ? depth : 0) * 2, ' ');
  };
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      // The string is copied whole, so brackets, commas and colons inside it cause no line breaks.
      // A backslash skips two characters, which keeps an escaped quote from ending the string.
      std::size_t j = i + 1;
      while (j < s.size() && s[j] != '"') j += s[j] == '\\' ? 2 : 1;
      out.append(s.substr(i, j + 1 - i));
      i = j;
    } else if (c == '{' || c == '[') {
      char close = c == '{' ? '}' : ']';
      // An empty object or array stays together as {} or [] on one line, and the depth does not
      // change.
      if (i + 1 < s.size() && s[i + 1] == close) {
        out += c;
        out += close;
        ++i;
        continue;
      }
      out += c;
      ++depth;
      newline();
    } else if (c == '}' || c == ']') {
      --depth;
      newline();
      out += c;
    } else if (c == ',') {
      out += c;
      newline();
    } else if (c == ':') {
      out += ": ";
    } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
      out += c;
    }
  }
  return out;
}

namespace {

// Tests one token against the JSON number grammar. The token must be used up completely, so "1.5x"
// is refused.
bool IsJsonNumber(std::string_view t) {
  // -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i > from;
  };
  if (i < t.size() && t[i] == '-') ++i;
  // A leading zero stands alone: for "01" the index stops after the 0 and the test at the end
  // fails.
  if (i < t.size() && t[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < t.size() && t[i] == '.') {
    ++i;
    if (!digits()) return false;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == t.size();
}

// The UTF-16 unit of a \uXXXX escape at s[at], or -1 when there is none.
int Utf16Escape(std::string_view s, std::size_t at) {
  // An escape takes six characters, and an index near or past the end gives -1, so callers may ask
  // about the position behind an escape without checking it first.
  if (at + 6 > s.size() || s[at] != '\\' || s[at + 1] != 'u') return -1;
  int v = 0;
  for (std::size_t k = at + 2; k < at + 6; ++k) {
    const char h = s[k];
    const int d = h >= '0' && h <= '9'   ? h - '0'
                  : h >= 'A' && h <= 'F' ? h - 'A' + 10
                  : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                         : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

}  // namespace

// Rewrites what a strict parser would refuse or misread: lone surrogate escapes, raw control
// characters and bytes that are not UTF-8 inside strings, and numbers too large for a double. All
// else is copied, so broken structure still fails in the parser.
std::string ReadableJson(std::string_view s) {
  std::string out;
  out.reserve(s.size() + s.size() / 8);
  // The bytes are read as unsigned, since a plain char may be negative for values above 127, which
  // would break the comparisons and the table index below.
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = u[i];
    if (c == '"') {
      out += '"';
      ++i;
      while (i < s.size() && u[i] != '"') {
        const unsigned char d = u[i];
        if (d == '\\') {
          // A UTF-16 surrogate escape without its partner stands for no
          // character: U+FFFD, as the engine's reader takes it.
          const int unit = Utf16Escape(s, i);
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            // A high surrogate needs a low one directly behind it. At the end of the text
            // Utf16Escape gives -1 and the surrogate counts as alone.
            const int low = Utf16Escape(s, i + 6);
            if (low >= 0xDC00 && low <= 0xDFFF) {
              out.append(s.substr(i, 12));
              i += 12;
            } else {
              out += "\\uFFFD";
              i += 6;
            }
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            out += "\\uFFFD";
            i += 6;
          } else {
            out.append(s.substr(i, std::min<std::size_t>(2, s.size() - i)));
            i += 2;
          }
        } else if (d < 0x20) {
          static const char hex[] = "0123456789ABCDEF";
          out += "\\u00";
          out += hex[d >> 4];
          out += hex[d & 15];
          ++i;
        } else if (d < 0x80) {
          out += static_cast<char>(d);
          ++i;
        } else {
          char32_t cp;
          // The byte is above 127 here, so a length of 1 cannot be a UTF-8 sequence; longer
          // sequences are copied unchanged.
          const std::size_t n = jsontext::DecodeUtf8(u + i, s.size() - i, cp);
          if (n == 1)
            jsontext::AppendUtf8(out, jsontext::kCp1252[d]);  // no UTF-8: a code-page character
          else
            out.append(s.substr(i, n));
          i += n;
        }
      }
      // A string without an end gets no closing quote, which leaves it to the parser to refuse the
      // text.
      if (i < s.size()) {
        out += '"';
        ++i;
      }
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      // Takes every character that can occur in a number, so the token may be malformed, as with
      // "1-2". Such a token is copied as it is for the parser to refuse.
      std::size_t j = i;
      while (j < s.size() &&
             (std::isdigit(u[j]) || u[j] == '-' || u[j] == '+' || u[j] == '.' || u[j] == 'e' || u[j] == 'E'))
        ++j;
      const std::string_view token = s.substr(i, j - i);
      double v;
      // Only a well-formed number that does not convert is put in quotes: 1e999 becomes the string
      // "1e999" instead of failing the whole document.
      if (IsJsonNumber(token) && !jsontext::TryTextToFloat(token, '.', v)) {
        out += '"';  // beyond the range of a double: kept as its text
        out.append(token);
        out += '"';
      } else {
        out.append(token);
      }
      i = j;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

JsonValue ParseDocument(std::string_view text) {
  // Names already met, per open object by depth: a name that comes again in
  // one object is dropped with its value, so the first one counts.
  std::vector<std::unordered_set<std::string>> seen;
  JsonValue::parser_callback_t keepFirst = [&seen](int depth, JsonValue::parse_event_t event, JsonValue& parsed) {
    const auto d = static_cast<std::size_t>(depth);
    if (event == JsonValue::parse_event_t::object_start) {
      // An object that starts at depth d reports its keys at depth d + 1, hence the room for d + 2
      // entries. The set is cleared at each start, so neighbouring objects in an array do not
      // share names.
      if (seen.size() < d + 2) seen.resize(d + 2);
      seen[d + 1].clear();
    } else if (event == JsonValue::parse_event_t::key) {
      if (seen.size() <= d) seen.resize(d + 1);
      // The insert reports whether the name was new, and false makes the parser drop the key with
      // its value. {"a":1,"a":2} therefore gives a = 1.
      return seen[d].insert(parsed.get<std::string>()).second;
    }
    return true;
  };
  const std::string readable = ReadableJson(text);
  // The last argument turns exceptions off, so invalid text gives a discarded value that each
  // caller has to test for.
  return JsonValue::parse(readable.begin(), readable.end(), keepFirst, false);
}

// ---------------------------------------------------------------------------
// Values.

TValueRef TValueRef::Of(const MemberInfo& m, const void* instance) {
  // Describes a member of an instance without copying lists, objects or records: those are kept as
  // pointers into the instance, so the result must not outlive it. Simple values are read at once
  // through the getter.
  TValueRef r;
  r.kind = m.typeKind;
  r.typeName = m.typeName;
  r.enumInfo = m.enumInfo;
  // Items without an object getter belong to the member itself, so the instance that owns the
  // member is also the owner passed to the list adapter.
  if (m.items && !m.getObject) {
    r.items = m.items.get();
    r.itemsOwner = const_cast<void*>(instance);
  } else if (m.typeKind == TypeKind::Class) {
    r.obj = m.getObject ? m.getObject(instance) : nullptr;
  } else if (m.typeKind == TypeKind::Record || m.typeKind == TypeKind::MRecord) {
    r.rec = m.recordInfo;
    r.recPtr = m.recordPtr ? m.recordPtr(instance) : nullptr;
  } else if (m.get) {
    r.v = m.get(instance);
  }
  return r;
}

// A null object still gets the class kind, with "TObject" as type name, so SerializeValue writes
// it as null.
TValueRef TValueRef::Object(TObject* o) {
  TValueRef r;
  r.kind = TypeKind::Class;
  r.obj = o;
  r.typeName = o ? o->ClassName() : "TObject";
  return r;
}

// ---------------------------------------------------------------------------
// TRTTIJson

TRTTIJson::TRTTIJson(TSerializeLevel level, bool useEnumNames) : UseEnumNames(useEnumNames), SerializeLevel(level) {}
TRTTIJson::~TRTTIJson() = default;

void TRTTIJson::LogI(const std::string& msg, const std::string& detail) {
  if (fO && fO->LogInfo) fO->Log()->Add(detail.empty() ? msg : msg + ":  " + detail);
}

void TRTTIJson::LogE(const std::string& msg, const std::string& detail) {
  if (fO && fO->LogErrors) fO->Log()->Add("***ERROR*** " + msg + (detail.empty() ? "" : ":  " + detail));
}

// Tells list classes by the start of their name. The longer names come first because
// "TXListString" also begins with "TXList" and would be taken for kind 3. Kind 5 is the list of
// texts, which DeserializeList treats separately; 0 means no generic list.
int TRTTIJson::GetGenericListType(const std::string& n) {
  if (StartsWith(n, "TObjectList")) return 2;
  if (StartsWith(n, "TXListObject")) return 4;
  if (StartsWith(n, "TXListString")) return 5;
  if (StartsWith(n, "TXList")) return 3;
  if (StartsWith(n, "TList")) return 1;
  return 0;
}

namespace {
// The list kind of an object: its own class name decides, else the nearest
// ancestor's, so a class derived from a generic list (such as the owning
// object lists of the persistence layer) is still read and written as one.
int ListKindOf(const TObject* o) {
  for (const ClassInfo* ci = o->classInfo(); ci; ci = ci->parent)
    if (int k = TRTTIJson::GetGenericListType(ci->name)) return k;
  return 0;
}
}  // namespace

bool TRTTIJson::IsGenericList(const TObject* o) { return o && ListKindOf(o) != 0; }

// The kind and the adapter are looked up separately, each from the class itself upwards. The
// adapter can stay null, so SerializeList and DeserializeList test for it.
TRTTIJson::ListRef TRTTIJson::ListOf(TObject* o) {
  ListRef r;
  r.owner = o;
  r.kind = ListKindOf(o);
  for (const ClassInfo* ci = o->classInfo(); ci; ci = ci->parent)
    if (ci->list) {
      r.a = ci->list.get();
      break;
    }
  return r;
}

// A generic list hides its bookkeeping properties, since the items alone describe its contents;
// any other object hides just its reference count. The comparison ignores letter case.
bool TRTTIJson::IsAllowedProperty(const TObject* o, const std::string& name) const {
  std::string n = LowerCase(name);
  if (IsGenericList(o)) return n != "capacity" && n != "count" && n != "ownsobjects";
  return n != "refcount";
}

// Applies the user's exclusions to one member. Methods and interfaces are refused before the
// options are looked at, and without options the rest is allowed. The name is the one the caller
// passes, which on writing is the custom name if there is one.
bool TRTTIJson::xIsAllowed(const TObject* o, const std::string& name, const MemberInfo& m, const std::string& tail) {
  LogI("**** Checking: " + name);
  LogI("**** CurTail: " + tail + "." + name);
  if (m.typeKind == TypeKind::Method || m.typeKind == TypeKind::Interface) return false;
  try {
    if (!fO) return true;
    if (fO->ExProps()->IndexOf(name) >= 0) return false;
    if (m.typeKind == TypeKind::Class && m.getObject) {
      // The getter is called to learn the class of the object actually held, which may be derived
      // from the declared one. If the getter throws, the member counts as not allowed.
      TObject* v = m.getObject(o);
      if (v && fO->ExClasses()->IndexOf(v->ClassName()) >= 0) return false;
    }
  } catch (const std::exception& e) {
    LogE("xIsAllowed ERROR " + name + " " + e.what());
    return false;
  }
  return true;
}

bool TRTTIJson::xIsFieldAllowed(const MemberInfo& f) {
  if (fO && fO->ExFields()->IndexOf(f.name) >= 0) {
    LogI("ExcludedRecordField", f.name);
    return false;
  }
  return true;
}

bool TRTTIJson::XIsRecordAllowed(const ClassInfo* rec) {
  if (fO && rec && fO->ExRecs()->IndexOf(rec->name) >= 0) {
    LogI("ExcludedRecord", rec->name);
    return false;
  }
  return true;
}

// At the public level a member passes unless its class or record type is not public. At the other
// level it must be published, be called "List", or share its name with a published entry.
bool TRTTIJson::LevelAllows(const TObject* o, const MemberInfo& m) const {
  if (SerializeLevel == slPublicProperty) {
    if (m.typeKind == TypeKind::Class && m.objectClass) return m.objectClass->isPublicType;
    if (m.recordInfo) return m.recordInfo->isPublicType;
    return true;
  }
  if (m.isPublished() || m.name == "List") return true;
  // A property can appear more than once along the class chain; one published entry of that name
  // is enough for the others.
  for (const MemberInfo* p : o->classInfo()->allProperties(true))
    if (p->isPublished() && p->name == m.name) return true;
  return false;
}

JsonValue TRTTIJson::SerializeObject(TObject* o) {
  if (!o) return None();
  // The path under which an object was first met is kept, and co returns to it whenever the object
  // comes up again.
  auto ot = OT.find(o);
  if (ot != OT.end())
    co = ot->second;
  else
    OT[o] = co;
  const std::string tail = OT[o];
  // With Unique an object is written the first time it is met, and later meetings give no value.
  // The mark is set before the members are visited, so this also holds for references from inside
  // the object.
  if (fO && fO->Unique && ObjDone.count(o)) {
    LogI(std::string(125, 'A'));
    return None();
  }
  ObjDone[o] = true;
  // An object still being written gives no value even without Unique, so a
  // cycle of references cannot recurse without end.
  if (InProgress.count(o)) return None();
  Mark busy(InProgress, o);
  const std::string cls = o->ClassName();
  LogI("***** Object **** " + cls);
  try {
    // The order matters: a generic list, a picture and a container each have a form of their own,
    // and only what is left is written member by member.
    if (IsGenericList(o)) return SerializeList(ListOf(o));
    if (const BlobAdapter* blob = o->classInfo()->findBlob())
      return JsonValue(BinToHex(blob->get ? blob->get(o) : std::string()));
    if (const ListAdapter* items = ContainerOf(o)) {
      if (items->isDictionary()) return SerializeDictionary(items, o);
      // The -1 means no limit, so the whole collection is written.
      return SerializeDynArray(items, o, -1);
    }
    JsonValue result = JsonValue::object();
    for (const MemberInfo* m : o->classInfo()->allProperties(false)) {
      if (m->visibility < Visibility::Public) continue;
      std::string jsonName = m->name;
      // Each member has its own guard: a failing getter costs just that member, which is logged
      // and, with IncErrors, replaced by the text "Serial error".
      try {
        if (!m->readable()) continue;
        const bool notSer = m->attrs.notSerializable;
        const std::string comment = m->attrs.comment;
        if (!m->attrs.customName.empty()) jsonName = m->attrs.customName;
        if (!LevelAllows(o, *m)) continue;
        if (m->isPublished() && m->typeKind == TypeKind::Class) co += (co.empty() ? "" : ".") + jsonName;
        if (!IsAllowedProperty(o, jsonName) || notSer || !xIsAllowed(o, jsonName, *m, tail)) continue;
        // The comment becomes a member of its own, for example "#Comment#->Width" for a property
        // Width.
        if (!comment.empty()) result["#Comment#->" + jsonName] = comment;
        LogI("Writing: " + jsonName);
        TValueRef v = TValueRef::Of(*m, o);
        JsonValue jv;
        if (v.kind == TypeKind::Class && !v.items) {
          // Goes to SerializeObject directly because SerializeValue would turn "no value" into
          // null. This way a null, repeated or still open object leaves no member behind.
          jv = SerializeObject(v.obj);
        } else if (v.kind == TypeKind::Record && StartsWith(v.typeName, "TXArray")) {
          // Such a record is written as the array in its fArray field, without a level for the
          // record itself; DeserializeXArray reads the same form.
          const MemberInfo* f = v.rec ? v.rec->findField("fArray") : nullptr;
          jv = f && v.recPtr ? SerializeValue(TValueRef::Of(*f, v.recPtr)) : JsonValue(nullptr);
        } else {
          jv = SerializeValue(v);
        }
        if (!jv.is_discarded()) result[jsonName] = std::move(jv);
      } catch (const std::exception&) {
        LogE(cls, jsonName);
        if (fO && fO->IncErrors) result[jsonName] = "Serial error";
      }
    }
    return result;
  } catch (const std::exception& e) {
    throw EJsonSerializeError(std::string("Serialize Error -> Object (") + e.what() + ")");
  }
}

const ListAdapter* TRTTIJson::ContainerOf(const TObject* o) {
  // Dictionaries and collections; other list objects are generic lists by
  // name or objects with properties.
  const ClassInfo* c = o->classInfo();
  const ListAdapter* a = c->findList();
  // Lists of plain values give null here too, so their owner is written as an object with
  // properties.
  if (!a || !a->isObjectList()) return nullptr;
  return a->isDictionary() || c->isOrDescendsFrom("TCollection") ? a : nullptr;
}

JsonValue TRTTIJson::SerializeDictionary(const ListAdapter* items, const TObject* o) {
  // Each entry as an object whose one member is named by the key.
  JsonValue arr = JsonValue::array();
  for (std::int64_t i = 0, n = items->count(o); i < n; ++i) {
    JsonValue entry = SerializeObject(items->itemObject(o, i));
    JsonValue element = JsonValue::object();
    // An entry without a value, such as an object already written under Unique, still keeps its
    // key and gets null: [{"a":{...}},{"b":null}].
    JsonAddMember(element, items->itemKey(o, i), entry.is_discarded() ? JsonValue(nullptr) : std::move(entry));
    arr.push_back(std::move(element));
  }
  return arr;
}

JsonValue TRTTIJson::SerializeList(const ListRef& l) {
  // A list class without an adapter gives an empty array, so the member is still present in the
  // output.
  if (!l.a) return JsonValue::array();
  return SerializeDynArray(l.a, l.owner, l.a->count(l.owner));
}

JsonValue TRTTIJson::SerializeDynArray(const ListAdapter* items, const void* owner, std::int64_t maxCount) {
  JsonValue arr = JsonValue::array();
  if (!items) return arr;
  // Stays at -1 until the first element is reached, so the error text can tell a failing count
  // from a failing element.
  std::int64_t index = -1;
  try {
    // A negative maxCount means all elements; otherwise the smaller of the two numbers counts.
    std::int64_t n = maxCount < 0 ? items->count(owner) : std::min(maxCount, items->count(owner));
    for (std::int64_t i = 0; i < n; ++i) {
      index = i;
      JsonValue jv;
      if (items->isObjectList()) {
        TObject* e = items->itemObject(owner, i);
        // Null objects are skipped, so the array can be shorter than the list. An object that
        // merely gives no value keeps its place as null.
        if (!e) continue;
        jv = SerializeObject(e);
      } else if (items->itemValue) {
        TValueRef r;
        r.kind = items->itemKind;
        r.typeName = items->itemTypeName;
        r.v = items->itemValue(owner, i);
        if (r.v.isEmpty() && r.kind == TypeKind::Variant) continue;
        jv = SerializeValue(r);
      } else {
        continue;
      }
      arr.push_back(jv.is_discarded() ? JsonValue(nullptr) : std::move(jv));
    }
  } catch (const std::exception& e) {
    if (index < 0) throw EJsonSerializeError(std::string("Serialize Error -> Array (") + e.what() + ")");
    throw EJsonSerializeError("Serialize Error -> Array[" + std::to_string(index) + "] (" + e.what() + ")");
  }
  return arr;
}

JsonValue TRTTIJson::SerializeRecord(const ClassInfo* rec, const void* recPtr) {
  if (!rec || !recPtr) return None();
  LogI("Record " + rec->name);
  if (!XIsRecordAllowed(rec)) return None();
  // A GUID is written as its usual text and not as an object with its separate fields.
  if (rec->name == "TGUID") return GUIDToString(*static_cast<const TGUID*>(recPtr));
  JsonValue result = JsonValue::object();
  std::string field;
  try {
    for (const MemberInfo& f : rec->fields) {
      field = f.name;
      LogI("record field " + f.name);
      try {
        if (xIsFieldAllowed(f)) {
          JsonValue jv = SerializeValue(TValueRef::Of(f, recPtr));
          // A field without a value is written as null, where SerializeObject would leave the
          // member out, so an allowed field that can be read is present in the output.
          result[f.name] = jv.is_discarded() ? JsonValue(nullptr) : std::move(jv);
        }
      } catch (const std::exception&) {
        LogE(rec->name, f.name);
        if (fO && fO->IncErrors) result[f.name] = "Serial Error";
      }
    }
  } catch (const std::exception& e) {
    if (field.empty()) throw EJsonSerializeError(std::string("Serialize Error -> Record (") + e.what() + ")");
    throw EJsonSerializeError("Serialize Error -> Record property \"" + field + "\" (" + e.what() + ")");
  }
  return result;
}

JsonValue TRTTIJson::SerializeValue(const TValueRef& v) {
  switch (v.kind) {
    case TypeKind::Integer:
    case TypeKind::Int64:
      return v.v.toInt64();
    case TypeKind::Char:
    case TypeKind::WChar:
    case TypeKind::String:
    case TypeKind::LString:
    case TypeKind::WString:
    case TypeKind::UString:
      return v.v.toString();
    case TypeKind::Enumeration:
      // A boolean is known by its type name or by the type of the value itself, and is tested
      // before the names so that it becomes true or false and not an enumeration name.
      if (v.typeName == "Boolean" || v.v.baseType() == varBoolean) return v.v.toBool();
      if (UseEnumNames && v.enumInfo) return v.enumInfo->nameOf(v.v.toInt64());
      return v.v.toInt64();
    case TypeKind::Float: {
      double d = v.v.toDouble();
      // Zero stands for "no date" and becomes null in both date types. For a time zero is
      // midnight, a real value, so it is written like any other.
      if (v.typeName == "TDateTime") return d == 0 ? JsonValue(nullptr) : JsonValue(DateToISO8601(d, true));
      if (v.typeName == "TDate") return d == 0 ? JsonValue(nullptr) : JsonValue(DateToStr(d));
      if (v.typeName == "TTime") return TimeToStr(d);
      return d;
    }
    case TypeKind::Set:
      return SetText(static_cast<std::uint64_t>(v.v.toInt64()), v.enumInfo);
    case TypeKind::Class: {
      if (v.items) return SerializeDynArray(v.items, v.itemsOwner, -1);
      JsonValue jv = SerializeObject(v.obj);
      // Inside arrays and records a value must be there, so "no value" becomes null here.
      return jv.is_discarded() ? JsonValue(nullptr) : jv;
    }
    case TypeKind::Variant:
      switch (v.v.baseType()) {
        // An empty variant gives an empty text, and variant types not listed give null.
        case varEmpty:
        case varString:
        case varUString:
        case varOleStr:
          return v.v.toString();
        case varInteger:
        case varInt64:
          // The whole 64-bit value; cutting it to 32 bits would change it.
          return v.v.toInt64();
        case varDouble:
          return v.v.toDouble();
        default:
          return nullptr;
      }
    case TypeKind::Record: {
      JsonValue jv = SerializeRecord(v.rec, v.recPtr);
      return jv.is_discarded() ? JsonValue(nullptr) : jv;
    }
    case TypeKind::DynArray:
      return SerializeDynArray(v.items, v.itemsOwner, -1);
    case TypeKind::Array:
    case TypeKind::MRecord:
      // The exception ends up in the guard of the member or field that holds the value, so the
      // rest of that object is still written.
      throw EJsonSerializeError("Not supported data type \"" + v.typeName + "\"");
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------
// Reading

const JsonValue* TRTTIJson::GetJsonPairValueByName(const JsonValue& obj, std::string_view name) const {
  if (!obj.is_object()) return nullptr;
  // Goes through the names one by one because the comparison may ignore letter case; the first
  // match counts. The pointer returned lies inside obj and is valid only as long as obj is
  // unchanged.
  for (const auto& [k, v] : obj.items()) {
    if (UseJsonCaseSense ? k == name : SameText(k, name)) return &v;
  }
  return nullptr;
}

const std::pair<const std::string, JsonValue>* TRTTIJson::GetJsonPairByName(const JsonValue& obj,
                                                                            std::string_view name) const {
  if (!obj.is_object()) return nullptr;
  // Uses the underlying map because the caller gets the stored pair itself, which items() does not
  // hand out.
  for (const auto& pair : obj.get_ref<const JsonValue::object_t&>())
    if (UseJsonCaseSense ? pair.first == name : SameText(pair.first, name)) return &pair;
  return nullptr;
}

TValueRef TRTTIJson::GetPropertyValueFromObject(const TObject* o, std::string_view name) {
  const MemberInfo* m = o ? o->classInfo()->findProperty(name) : nullptr;
  // An unknown name or a null object gives a default TValueRef and no exception.
  return m ? TValueRef::Of(*m, o) : TValueRef();
}

TValueRef TRTTIJson::GetFieldValueFromRecord(const ClassInfo* rec, const void* recPtr, std::string_view name) {
  const MemberInfo* f = rec && recPtr ? rec->findField(name) : nullptr;
  return f ? TValueRef::Of(*f, recPtr) : TValueRef();
}

// Needs a factory in the class information; without one the result is null, and callers treat that
// as nothing to read.
TObject* TRTTIJson::CreateInstance(const ClassInfo* cls) { return cls && cls->factory ? cls->factory() : nullptr; }

// Creates and fills a new object, which the caller then owns. Null, an empty object and any JSON
// that is not an object give no instance at all.
TObject* TRTTIJson::DeserializeClass(const ClassInfo* cls, const JsonValue* json) {
  if (!json || !json->is_object() || json->empty()) return nullptr;
  TObject* o = CreateInstance(cls);
  if (!o) return nullptr;
  try {
    DeserializeObject(o, json);
  } catch (const std::exception& e) {
    // Nobody else knows the half-filled object yet, so it is freed here before the error goes on.
    delete o;
    throw EJsonDeserializeError("Deserialize error class \"" + cls->name + "\" : " + e.what());
  }
  return o;
}

void TRTTIJson::DeserializeObject(TObject* o, const JsonValue* json) {
  if (!o || !json) return;
  // Pictures come first because their JSON is a string, which the next test would turn away.
  if (const BlobAdapter* blob = o->classInfo()->findBlob()) {
    DeserializePicture(o, *blob, *json);
    return;
  }
  // Empty JSON changes nothing, so [] for a generic list or a container leaves its items in place.
  if (!(json->is_object() || json->is_array()) || json->empty()) return;
  const std::string cls = o->ClassName();
  try {
    if (IsGenericList(o)) {
      DeserializeList(ListOf(o), "List", json);
      return;
    }
    if (const ListAdapter* items = ContainerOf(o)) {
      DeserializeContainer(o, items, *json);
      return;
    }
    if (!json->is_object()) return;
    // The member table leads and not the JSON, so names in the document that the class does not
    // have are ignored, and members the document lacks are left to the code for their kind.
    for (const MemberInfo* mp : o->classInfo()->allProperties(true)) {
      const MemberInfo& m = *mp;
      if (m.visibility < Visibility::Public || !LevelAllows(o, m)) continue;
      const bool embedded = IsEmbeddedList(m) && m.items->clear;
      // Such a member needs no setter, since its items are replaced inside the owner. That is why
      // the next line lets it pass although it is not writable.
      const bool inPlace = m.items && m.items->clear && !m.getObject;  // filled where it is
      if (!m.writable() && !inPlace && m.name != "List") continue;
      if (!IsAllowedProperty(o, m.name) || !xIsAllowed(o, m.name, m, "")) continue;
      LogI(cls, m.name);
      const std::string jsonName = m.attrs.customName.empty() ? m.name : m.attrs.customName;
      // A member that cannot be applied is left out; the others still are.
      try {
        // Looks for the exact name. A missing one gives null, which DeserializeList takes as
        // nothing to do.
        auto exact = [&]() -> const JsonValue* {
          auto it = json->find(jsonName);
          return it == json->end() ? nullptr : &*it;
        };
        if (m.name == "List") {
          // The items of a "List" member are looked up in the JSON of the whole object, so json
          // itself is passed together with the name.
          if (m.items) DeserializeList(ListRef{m.items.get(), o, GetGenericListType(cls)}, jsonName, json);
          continue;
        }
        if (m.typeKind == TypeKind::Class) {
          if (embedded) {
            DeserializeList(ListRef{m.items.get(), o, GetGenericListType(m.typeName)}, "List", exact());
            continue;
          }
          TObject* cur = m.getObject ? m.getObject(o) : nullptr;
          // A member that holds null gets a new instance before the JSON is looked at, so its
          // setter runs even when the document has no such name.
          if (!cur && m.setObject) {
            cur = CreateInstance(m.objectClass);
            if (cur) m.setObject(o, cur);
          }
          // Generic lists take an array or an object with a "List" member, which
          // DeserializeProperty would not accept for them; everything else goes there.
          if (cur && IsGenericList(cur))
            DeserializeList(ListOf(cur), "List", exact());
          else
            DeserializeProperty(o, jsonName, m, *json);
        } else if (m.typeKind == TypeKind::Record && StartsWith(m.typeName, "TXArray")) {
          if (m.recordPtr) DeserializeXArray(m.recordInfo, m.recordPtr(o), jsonName, *json);
        } else {
          DeserializeProperty(o, jsonName, m, *json);
        }
      } catch (const std::exception& e) {
        Skipped("Deserialize error for object \"" + cls + "\" : " + e.what(), jsonName);
      }
    }
  } catch (const std::exception& e) {
    throw EJsonDeserializeError("Deserialize error for object \"" + cls + "\" : " + e.what());
  }
}

// Reports a value that was left out both to the serializer's own log, if errors are logged, and to
// quern. Reading then continues with the next value.
void TRTTIJson::Skipped(const std::string& message, const std::string& name) {
  LogE(message, name);
  quern().error("Skipped " + name, Variant(message), xError);
}

void TRTTIJson::DeserializePicture(TObject* o, const BlobAdapter& blob, const JsonValue& json) {
  // Its bytes in hexadecimal, the empty text for no image; anything else
  // leaves the picture as it is.
  if (!json.is_string()) return;
  std::string bytes;
  // The text is decoded in full before the picture is touched, so bad data throws and the old
  // image stays.
  if (!HexToBin(json.get_ref<const std::string&>(), bytes)) throw EJsonDeserializeError("Invalid picture data");
  if (blob.set) blob.set(o, std::move(bytes));
}

void TRTTIJson::DeserializeContainer(TObject* o, const ListAdapter* items, const JsonValue& json) {
  // A dictionary or a collection from an array: entries or items are read
  // first, then put in place of the old ones. A key that comes again keeps
  // its first entry; an element that cannot be read is left out.
  if (!json.is_array() || !items->clear) return;
  // Each entry owns its object until the container takes it, so whatever is not taken is freed
  // when the vector goes away.
  struct Entry {
    std::string key;
    std::unique_ptr<TObject> obj;
  };
  std::vector<Entry> entries;
  auto readItem = [&](const std::string& key, const JsonValue& v) {
    if (!v.is_object()) return;
    try {
      // An element {} gives no instance and is left out, as is any element that is not an object.
      if (TObject* n = DeserializeClass(items->itemClass, &v)) entries.push_back({key, std::unique_ptr<TObject>(n)});
    } catch (const std::exception& e) {
      Skipped(e.what(), key.empty() ? items->itemTypeName : key);
    }
  };
  for (const JsonValue& e : json) {
    if (!items->isDictionary())
      readItem({}, e);
    else if (e.is_object())
      for (const auto& [key, v] : e.items()) readItem(key, v);
  }
  // The old contents go only after all elements have been read. An array that is not empty but has
  // no readable element still empties the container.
  items->clear(o);
  for (Entry& e : entries) {
    if (!items->isDictionary()) {
      if (items->addObject) items->addObject(o, e.obj.release());
    } else if (items->addKeyed && items->addKeyed(o, e.key, e.obj.get())) {
      e.obj.release();
    }
  }
}

// Accepts the array itself or an object that holds the array under the given name; null changes
// nothing and any other form is an error.
void TRTTIJson::DeserializeList(const ListRef& l, const std::string& name, const JsonValue* json) {
  if (!l.a || !json || json->is_null()) return;
  const JsonValue* arr = nullptr;
  if (json->is_object()) {
    arr = GetJsonPairValueByName(*json, name);
    if (!arr || !arr->is_array()) throw EJsonDeserializeError("Not valid value for \"" + name + "\" List");
  } else if (json->is_array()) {
    arr = json;
  } else {
    throw EJsonDeserializeError("Not valid value for \"" + name + "\" List");
  }
  std::vector<TValueRef> vals = DeserializeDynArray(l.a, arr);
  // An empty array leaves the list as it is.
  if (vals.empty()) return;
  // A list of texts turns every value into text, whatever the kind of its items.
  if (l.kind == 5) {
    l.a->clear(l.owner);
    for (const TValueRef& v : vals)
      if (l.a->addValue) l.a->addValue(l.owner, Variant(v.v.toString()));
    return;
  }
  // A list of numbers or texts takes the values read; one that cannot be
  // read is left out.
  if (!l.a->isObjectList() && l.a->addValue) {
    StoreValues(l.a, l.owner, vals);
    return;
  }
  // Checked before the list is emptied, so a failing read keeps its items.
  for (const TValueRef& v : vals)
    if (v.kind != TypeKind::Class || !l.a->addObject) {
      // The vector holds plain pointers, so the objects already created must be freed before the
      // exception leaves the method.
      FreeObjects(vals);
      throw EJsonDeserializeError("Invalid class typecast");
    }
  StoreValues(l.a, l.owner, vals);
}

// Reads each element into a TValueRef. The caller owns the objects in the result and must pass
// them to StoreValues or FreeObjects.
std::vector<TValueRef> TRTTIJson::DeserializeDynArray(const ListAdapter* items, const JsonValue* arr) {
  if (!items || !arr || !arr->is_array()) return {};
  std::vector<TValueRef> out;
  try {
    for (const JsonValue& e : *arr) {
      TValueRef r;
      r.kind = items->itemKind;
      r.typeName = items->itemTypeName;
      switch (items->itemKind) {
        case TypeKind::Class:
          if (e.is_object()) r.obj = DeserializeClass(items->itemClass, &e);
          break;
        case TypeKind::Record:
        case TypeKind::Method:
        case TypeKind::Interface:
        case TypeKind::ClassRef:
        case TypeKind::Pointer:
        // Items of these kinds are not read; each of them gives an entry without a value, which
        // StoreValues skips.
        case TypeKind::Procedure:
          break;
        default: {
          // Null gives an empty text or no value; an element that cannot be
          // converted is left out, the others are kept.
          if (e.is_null()) {
            if (IsStringKind(items->itemKind)) r.v = Variant(std::string());
            break;
          }
          try {
            Variant v;
            bool isText = e.is_string();
            // A string is taken without its quotes; any other value is passed as JSON text, so 12
            // becomes "12" and true becomes "true".
            std::string text = isText ? e.get<std::string>() : e.dump();
            if (DeserializeType("", items->itemKind, items->itemTypeName, nullptr, text, !isText, v)) r.v = v;
          } catch (const std::exception& ex) {
            Skipped(ex.what(), items->itemTypeName);
          }
        }
      }
      // One entry is added per element, even for one that could not be read, so the result has as
      // many entries as the array.
      out.push_back(std::move(r));
    }
  } catch (...) {
    // Objects created so far would be lost with the vector, so they are freed before the error
    // goes on.
    FreeObjects(out);
    throw;
  }
  return out;
}

void TRTTIJson::DeserializeRecord(const ClassInfo* rec, void* recPtr, const JsonValue& json) {
  if (!rec || !recPtr) return;
  if (!json.is_object()) throw EJsonDeserializeError("Not a JSON object for record \"" + rec->name + "\"");
  for (const MemberInfo& f : rec->fields) {
    // A field the JSON does not name keeps its value.
    const JsonValue* mem = GetJsonPairValueByName(json, f.name);
    if (!mem) continue;
    // A field that cannot be read is left out; the others still are.
    try {
      if (mem->is_null()) {
        // Null empties a text field and leaves a field of any other kind as it is.
        if (IsStringKind(f.typeKind) && f.set) f.set(recPtr, Variant(std::string()));
      } else if (f.typeKind == TypeKind::Class && !f.items) {
        if (!mem->is_object()) throw EJsonDeserializeError("Not a JSON object for field \"" + f.name + "\"");
        TObject* cur = f.getObject ? f.getObject(recPtr) : nullptr;
        // An object already in the record is filled in place and keeps its identity. Otherwise a
        // new one goes to the setter, or is deleted if the field has none.
        if (cur) {
          DeserializeObject(cur, mem);
        } else if (TObject* n = DeserializeClass(f.objectClass, mem)) {
          if (f.setObject)
            f.setObject(recPtr, n);
          else
            delete n;
        }
      } else if (f.typeKind == TypeKind::Record) {
        if (f.recordPtr) DeserializeRecord(f.recordInfo, f.recordPtr(recPtr), *mem);
      } else if (f.items) {
        if (!mem->is_array()) throw EJsonDeserializeError("Not a JSON array for field \"" + f.name + "\"");
        auto vals = DeserializeDynArray(f.items.get(), mem);
        // An empty array leaves the field as it is. If nothing is stored, the call below frees the
        // objects that were read.
        if (!vals.empty() && f.items->clear) StoreValues(f.items.get(), recPtr, vals);
        FreeObjects(vals);
      } else {
        // A JSON string meant for a number or a date is dumped with its quotes, and the flag
        // !isText tells DeserializeType to remove them: the string "12" still reaches an integer
        // field as 12.
        bool isText = IsStringKind(f.typeKind) && mem->is_string();
        std::string text = isText ? mem->get<std::string>() : mem->dump();
        Variant v;
        if (DeserializeType(rec->name, f.typeKind, f.typeName, f.enumInfo, text, !isText, v) && f.set) f.set(recPtr, v);
      }
    } catch (const std::exception& e) {
      Skipped(e.what(), rec->name + "." + f.name);
    }
  }
}

void TRTTIJson::DeserializeXArray(const ClassInfo* rec, void* recPtr, const std::string& name, const JsonValue& json) {
  // The counterpart of the TXArray case in SerializeObject: the array stands directly under the
  // member's name, and its values go into the fArray field of the record.
  const MemberInfo* f = rec ? rec->findField("fArray") : nullptr;
  const JsonValue* mem = GetJsonPairValueByName(json, name);
  if (!f || !mem || !f->items || !recPtr) return;
  auto vals = DeserializeDynArray(f->items.get(), mem);
  if (!vals.empty() && f->items->clear) StoreValues(f->items.get(), recPtr, vals);
  FreeObjects(vals);
}

void TRTTIJson::DeserializeProperty(TObject* o, const std::string& name, const MemberInfo& m, const JsonValue& json) {
  const JsonValue* mem = GetJsonPairValueByName(json, name);
  // A name that is missing from the JSON leaves the member untouched.
  if (!mem) return;
  if (mem->is_null() && m.typeKind != TypeKind::Class) {
    // Null empties a text and leaves every other value as it is.
    if (IsStringKind(m.typeKind) && m.set) m.set(o, Variant(std::string()));
    return;
  }
  switch (m.typeKind) {
    case TypeKind::Class: {
      TObject* cur = m.getObject ? m.getObject(o) : nullptr;
      if (cur) {
        // An existing object is normally filled from a JSON object. Pictures and containers are
        // let through as well, since they are written as a string and an array.
        if (mem->is_object() || cur->classInfo()->findBlob() || ContainerOf(cur)) DeserializeObject(cur, mem);
      } else if (TObject* n = DeserializeClass(m.objectClass, mem)) {
        if (m.setObject)
          m.setObject(o, n);
        else
          delete n;
      }
      return;
    }
    case TypeKind::Record:
    case TypeKind::MRecord: {
      void* p = m.recordPtr ? m.recordPtr(o) : nullptr;
      if (!p) return;
      if (m.typeName == "TGUID" || (m.recordInfo && m.recordInfo->name == "TGUID")) {
        std::string text = mem->dump();
        // dump gives the text with its quotes, which have to go before the GUID is parsed.
        if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
        *static_cast<TGUID*>(p) = StringToGUID(text);
      } else {
        DeserializeRecord(m.recordInfo, p, *mem);
      }
      return;
    }
    case TypeKind::DynArray: {
      if (!m.items) return;
      if (!mem->is_array()) throw EJsonDeserializeError("Not a JSON array for \"" + name + "\"");
      auto vals = DeserializeDynArray(m.items.get(), mem);
      // An empty array does empty the list here, because StoreValues clears it before adding,
      // while DeserializeRecord and DeserializeXArray keep the old items in that case.
      if (m.items->clear) StoreValues(m.items.get(), o, vals);
      FreeObjects(vals);
      return;
    }
    default: {
      // A string value is taken as it is; only JSON text is unquoted.
      bool isText = IsStringKind(m.typeKind) && mem->is_string();
      std::string text = isText ? mem->get<std::string>() : mem->dump();
      Variant v;
      if (DeserializeType(o->ClassName(), m.typeKind, m.typeName, m.enumInfo, text, !isText, v) && m.set) m.set(o, v);
    }
  }
}

bool TRTTIJson::DeserializeType(const std::string& cls, TypeKind kind, const std::string& typeName, const EnumInfo* e,
                                std::string text, bool jsonText, Variant& out) {
  // Only JSON text has its quotes removed; a string that was already decoded may begin with a
  // quote of its own and must keep it.
  if (jsonText && !text.empty() && text[0] == '"') {
    std::size_t p = 0;
    text = ExtractQuotedStr(text, p, '"');
  }
  try {
    switch (kind) {
      case TypeKind::Integer:
        if (typeName == "Cardinal") {
          // In full, or in the two's-complement form of a signed writer.
          const std::int64_t v = StrToInt64(text);
          // Allows -2147483648 to 4294967295. The cast then maps the negative half onto the upper
          // one, so -1 and 4294967295 both store 4294967295.
          if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::uint32_t>::max())
            throw std::out_of_range("'" + text + "' is out of range for Cardinal");
          out = Variant(static_cast<unsigned>(v));
        } else {
          out = Variant(StrToInt(text));
        }
        return true;
      case TypeKind::Int64:
        out = Variant(static_cast<long long>(StrToInt64(text)));
        return true;
      case TypeKind::Char:
      case TypeKind::WChar:
      case TypeKind::String:
      case TypeKind::LString:
      case TypeKind::WString:
      case TypeKind::UString:
        out = Variant(text);
        return true;
      case TypeKind::Enumeration: {
        if (typeName == "Boolean") {
          // Besides the two words a number is accepted, where anything but 0 means true; other
          // text fails in the conversion.
          if (SameText(text, "true"))
            out = Variant(true);
          else if (SameText(text, "false"))
            out = Variant(false);
          else
            out = Variant(StrToInt64(text) != 0);
          return true;
        }
        std::int64_t ord = 0;
        // A number is tried first and a name second, so both forms written by SerializeValue can
        // be read whatever UseEnumNames is now.
        if (!TryStrToInt64(text, ord)) {
          ord = e ? e->ordinalOf(text) : -1;
          if (ord < 0) return false;  // a name the type does not know changes nothing
        }
        out = Variant(static_cast<int>(ord));
        return true;
      }
      case TypeKind::Float: {
        if (typeName == "TDateTime") {
          // The word null stands for "no date"; the false result tells the caller to leave the old
          // value alone.
          if (SameText(text, "null")) return false;
          out = Variant(ISO8601ToDate(text, true));
        } else if (typeName == "TDate") {
          if (SameText(text, "null")) return false;
          out = Variant(StrToDate(text));
        } else if (typeName == "TTime") {
          out = Variant(StrToTime(text));
        } else {
          // JSON uses a point, while StrToFloat expects the separator of the current settings:
          // with a comma set there, "1.5" becomes "1,5" before it is converted.
          out = Variant(StrToFloat(ReplaceStr(text, ".", FormatSettings().DecimalSeparator)));
        }
        return true;
      }
      case TypeKind::Set:
        out = Variant(static_cast<unsigned long long>(SetFromText(text, e)));
        return true;
      default:
        return false;
    }
  } catch (const std::exception& ex) {
    // Every conversion error leaves as one exception type that names the class and the type; the
    // callers for members, fields and elements catch it and skip the value.
    throw EJsonDeserializeError("Deserialize error type \"" + cls + "." + typeName + "\" : " + ex.what());
  }
}

// ---------------------------------------------------------------------------
// TJsonSerializer

TJsonSerializer::TJsonSerializer(TSerializeLevel level, bool useEnumNames)
    : fSerializeLevel(level),
      fUseEnumNames(useEnumNames),
      ownO_(std::make_unique<tSerializeroptions>()),
      fRTTIJson(std::make_unique<TRTTIJson>(level, useEnumNames)) {
  // TRTTIJson holds a plain pointer to the options, while ownO_ owns them.
  fRTTIJson->SetO(ownO_.get());
}

TJsonSerializer::~TJsonSerializer() = default;

std::string TJsonSerializer::ObjectToJson(TObject* o, bool indent) {
  // Without this, objects written by an earlier call would still count as done and be left out
  // under Unique.
  fRTTIJson->ClearDone();
  JsonValue jv = fRTTIJson->SerializeObject(o);
  if (jv.is_discarded()) return {};
  std::string text = JsonToText(jv, true);
  // The options keep the compact text; indenting applies to the returned text alone.
  if (O()) O()->JS = text;
  return indent ? JsonPrettyPrint(text) : text;
}

JsonValue TJsonSerializer::ObjectToJsonObject(TObject* o) {
  fRTTIJson->ClearDone();
  // The result can be a discarded value, for example for a null object, so the caller has to test
  // it before use.
  return fRTTIJson->SerializeObject(o);
}

std::string TJsonSerializer::ObjectToJsonString(TObject* o, bool indent) {
  // Works with the marks of earlier calls, since it does not clear them: under Unique an object
  // already written gives an empty text.
  JsonValue jv = fRTTIJson->SerializeObject(o);
  if (jv.is_discarded()) return {};
  std::string text = JsonToText(jv, false);
  return indent ? JsonPrettyPrint(text) : text;
}

std::string TJsonSerializer::ValueToJson(const TValueRef& v, bool indent) {
  // A null object comes out as the text null here, because SerializeValue replaces "no value",
  // while ObjectToJson gives an empty text.
  JsonValue jv = fRTTIJson->SerializeValue(v);
  if (jv.is_discarded()) throw EJsonSerializerError("Error serializing TValue");
  std::string text = JsonToText(jv, true);
  return indent ? JsonPrettyPrint(text) : text;
}

std::string TJsonSerializer::ValueToJsonString(const TValueRef& v, bool indent) {
  JsonValue jv = fRTTIJson->SerializeValue(v);
  if (jv.is_discarded()) throw EJsonSerializerError("Error serializing TValue");
  std::string text = JsonToText(jv, false);
  return indent ? JsonPrettyPrint(text) : text;
}

// Returns a new object that the caller owns. Text that cannot be parsed and an empty object give
// null, while valid JSON of another form, such as an array, throws.
TObject* TJsonSerializer::JsonToObject(const ClassInfo* cls, std::string_view text) {
  JsonValue jv = ParseDocument(text);
  if (jv.is_discarded()) return nullptr;
  if (!jv.is_object()) throw EJsonDeserializeError("Not a valid Json");
  return fRTTIJson->DeserializeClass(cls, &jv);
}

TObject* TJsonSerializer::JsonToObject(TObject* o, std::string_view text) {
  if (!o) throw EJsonDeserializeError("Object param cannot be null!");
  JsonValue jv = ParseDocument(text);
  // An array is accepted as well, because the object may be a list or a container. Unlike the
  // overload above, text that cannot be parsed throws.
  if (jv.is_discarded() || !(jv.is_object() || jv.is_array())) throw EJsonDeserializeError("Not a valid Json");
  // Fills the caller's object in place; if reading fails part way, the members set before that
  // keep their new values.
  fRTTIJson->DeserializeObject(o, &jv);
  return o;
}

// Accepts an object at the top and nothing else, so a bare number, string or array throws just
// like invalid text.
JsonValue TJsonSerializer::JsonToValue(std::string_view text) {
  JsonValue jv = ParseDocument(text);
  if (jv.is_discarded() || !jv.is_object()) throw EJsonDeserializeError("Not a valid Json");
  return jv;
}

}  // namespace mirels
