/*
 * Turns objects into JSON and back by walking the class field tables instead of code written for
 * each class. WriteRecord and WriteValue call each other for nested objects and lists, and
 * ReadRecord and ReadValue do the same, so nested data costs stack depth. Both directions take
 * their fields from FieldsOf, which keeps order and member names in step. Objects derived from TAO
 * also carry a fixed set of members handled by name outside those tables. Reading fills objects
 * that already exist; new ones are created only as list items.
 */
#include "app/fileservice/xdata_records.h"

#include <unordered_map>
#include <vector>

#include "app/fileservice/xdata_connect.h"
#include "core/datetime.h"
#include "foundation/persist/ao.h"

namespace mirels {

std::string RecordMemberName(std::string_view fieldName) {
  // A field called just "F" keeps its name, as stripping it would leave an empty member name.
  if (fieldName.size() > 1 && fieldName[0] == 'F') fieldName.remove_prefix(1);
  return std::string(fieldName);
}

namespace {

bool IsDateTime(const MemberInfo& m) { return m.typeName == "TDateTime"; }

// The fields that travel, base class first, without the persistent object
// base's own members (written by hand: its identity is kept in accessors).
std::vector<const MemberInfo*> RecordFields(const ClassInfo* ci) {
  // The pointers lead into the class tables themselves, and FieldsOf keeps them for the life of
  // the thread, so those tables must stay where they are.
  std::vector<const MemberInfo*> out;
  auto chain = ci->ancestry();  // this class first
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if ((*it)->inheritsFrom(TAO::staticClassInfo()) && *it != TAO::staticClassInfo()) {
      for (const auto& f : (*it)->fields)
        if (!f.attrs.notInRecords) out.push_back(&f);
    } else if (!(*it)->inheritsFrom(TAO::staticClassInfo())) {
      if (*it == TObject::staticClassInfo()) continue;
      for (const auto& f : (*it)->fields)
        if (!f.attrs.notInRecords) out.push_back(&f);
    }
  }
  return out;
}

// The fields of a class with their member names, worked out once per class
// and thread (the member tables do not change once the program runs).
struct RecordField {
  const MemberInfo* member;
  std::string name;
};

// The cache is per thread, so it needs no lock. Callers hold the returned reference while nested
// records add further classes; that works because an unordered_map does not move its elements when
// it grows.
const std::vector<RecordField>& FieldsOf(const ClassInfo* ci) {
  thread_local std::unordered_map<const ClassInfo*, std::vector<RecordField>> cache;
  auto it = cache.find(ci);
  if (it == cache.end()) {
    std::vector<RecordField> fields;
    for (const MemberInfo* m : RecordFields(ci)) fields.push_back({m, RecordMemberName(m->name)});
    it = cache.emplace(ci, std::move(fields)).first;
  }
  return it->second;
}

// The nearest class with an adapter wins, so a class derived from a list is treated as a list too.
const ListAdapter* ListOf(const TObject* o) {
  for (const ClassInfo* c = o->classInfo(); c; c = c->parent)
    if (c->list) return c->list.get();
  return nullptr;
}

void WriteValue(XJSONWriter& w, const MemberInfo& m, const void* inst) {
  if (m.isObject()) {
    TObject* o = m.getObject ? m.getObject(inst) : nullptr;
    if (!o) {
      w.WriteNull();
    } else if (const ListAdapter* l = ListOf(o); l && l->isObjectList()) {
      // A list travels as a bare array, so fields of the list object itself are not written.
      w.WriteBeginArray();
      for (std::int64_t i = 0, n = l->count(o); i < n; ++i) WriteRecord(w, l->itemObject(o, i));
      w.WriteEndArray();
    } else {
      WriteRecord(w, o);
    }
    return;
  }
  Variant v = m.get(inst);
  // Tested by type name before the kind is looked at, so a date travels as ISO 8601 text whatever
  // its kind. ReadValue passes the same flag when parsing; change both together.
  if (IsDateTime(m)) {
    w.WriteString(DateToISO8601(v.toDouble(), false));
    return;
  }
  switch (m.typeKind) {
    case TypeKind::Enumeration:
      // Boolean is an enumeration kind here and is told apart by name; other enumerations travel
      // as numbers, so renumbering their values changes the JSON.
      if (m.typeName == "Boolean")
        w.WriteBoolean(v.toBool());
      else
        w.WriteInteger(v.toInt64());
      break;
    case TypeKind::Integer:
    case TypeKind::Int64:
      w.WriteInteger(v.toInt64());
      break;
    case TypeKind::Float:
      w.WriteDouble(v.toDouble());
      break;
    default:
      w.WriteString(v.toString());
      break;
  }
}

void ReadValue(XJSONReader& r, const MemberInfo& m, void* inst, bool ignoreUnknown) {
  if (m.isObject()) {
    TObject* o = m.getObject ? m.getObject(inst) : nullptr;
    // Null leaves the object the field holds as it is; it is neither cleared nor released.
    if (r.IsNull()) {
      r.ReadNull();
      return;
    }
    const ListAdapter* l = o ? ListOf(o) : nullptr;
    if (l && l->isObjectList() && r.Peek() == jstoBeginArray) {
      // The array replaces the old items. If a later item fails to read, the list keeps only those
      // added before it.
      l->clear(o);
      r.ReadBeginArray();
      while (r.Peek() != jstoEndArray) {
        TObject* item = l->itemClass->create();
        try {
          // A null item leaves the new object as created, so it still adds an entry. Until
          // addObject only this pointer holds the item, hence the delete on failure.
          ReadRecord(r, item, ignoreUnknown);
        } catch (...) {
          delete item;
          throw;
        }
        l->addObject(o, item);
      }
      r.ReadEndArray();
    } else if (o && r.Peek() == jstoBeginObject) {
      ReadRecord(r, o, ignoreUnknown);
    } else {
      r.SkipValue();  // an object the client does not hold (UIObject)
    }
    return;
  }
  // The value must be consumed even when it cannot be stored, or the reader would not stand at the
  // next member name.
  if (!m.set) {
    r.SkipValue();
    return;
  }
  // The token in the text picks the branch, not the field's type; only numbers and dates consult
  // the field as well.
  switch (r.Peek()) {
    case jstoBoolean:
      m.set(inst, Variant(r.ReadBoolean()));
      break;
    case jstoNumber:
      if (m.typeKind == TypeKind::Float)
        m.set(inst, Variant(r.ReadDouble()));
      else
        m.set(inst, Variant(static_cast<long long>(r.ReadInt64())));
      break;
    case jstoText: {
      std::string s = r.ReadString();
      if (IsDateTime(m))
        m.set(inst, Variant(ISO8601ToDate(s, false)));
      else
        m.set(inst, Variant(s));
      break;
    }
    case jstoNull:
      r.ReadNull();
      break;
    default:
      r.SkipValue();
      break;
  }
}

}  // namespace

void WriteRecord(XJSONWriter& w, const TObject* object) {
  if (!object) {
    w.WriteNull();
    return;
  }
  w.WriteBeginObject();
  if (auto* ao = dynamic_cast<const TAO*>(object)) {
    w.WriteName("fAOName").WriteString(ao->fAOName);
    w.WriteName("AOIcon").WriteString(ao->FAOIcon);
    w.WriteName("fn").WriteString(ao->Ffn);
    w.WriteName("AOG").WriteString(ao->AOG());
    w.WriteName("AOGS").WriteString(ao->AOGS());
    w.WriteName("LastJson").WriteString("");
    w.WriteName("info").WriteString(ao->Finfo);
  }
  for (const RecordField& f : FieldsOf(object->classInfo())) {
    w.WriteName(f.name);
    WriteValue(w, *f.member, object);
  }
  w.WriteEndObject();
}

std::string RecordToJson(const TObject* object) {
  std::string out;
  {
    // The writer fills the string by reference, so it is closed and destroyed before the string is
    // returned.
    XJSONWriter w(out);
    WriteRecord(w, object);
    w.Close();
  }
  return out;
}

// Fields are set as they are read, so an error midway leaves the object partly filled.
void ReadRecord(XJSONReader& r, TObject* object, bool ignoreUnknown) {
  if (r.IsNull()) {
    r.ReadNull();
    return;
  }
  const std::vector<RecordField>& fields = FieldsOf(object->classInfo());
  auto* ao = dynamic_cast<TAO*>(object);
  r.ReadBeginObject();
  std::size_t next = 0;  // members mostly come in field order: try the next one first
  while (r.Peek() == jstoName) {
    std::string name = r.ReadName();
    const MemberInfo* found = nullptr;
    if (next < fields.size() && fields[next].name == name) {
      found = fields[next++].member;
    } else {
      // With fields A, B, C and members A, C, B: A matches at once, C is found by search and moves
      // next to 3, then B is searched from the start. An unknown name leaves next alone, so the
      // place is kept.
      for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i].name == name) {
          found = fields[i].member;
          next = i + 1;
          break;
        }
    }
    if (found) {
      ReadValue(r, *found, object, ignoreUnknown);
      continue;
    }
    if (ao && r.Peek() == jstoText) {
      if (name == "fAOName") {
        ao->fAOName = r.ReadString();
        continue;
      }
      if (name == "AOIcon") {
        ao->FAOIcon = r.ReadString();
        continue;
      }
      if (name == "fn") {
        ao->Ffn = r.ReadString();
        continue;
      }
      if (name == "info") {
        ao->Finfo = r.ReadString();
        continue;
      }
    }
    // These names never count as unknown, even with ignoreUnknown off. AOG, AOGS and LastJson are
    // written but dropped here, as is one of the other four when its value is not text.
    bool own = ao && (name == "fAOName" || name == "AOIcon" || name == "fn" || name == "info" || name == "AOG" ||
                      name == "AOGS" || name == "LastJson");
    if (!own && !ignoreUnknown) throw ERecordMember("Member \"" + name + "\" names no field of " + object->ClassName());
    // The identity members of the local object are not taken from the server.
    r.SkipValue();
  }
  r.ReadEndObject();
}

void RecordFromJson(const std::string& text, TObject* object, bool ignoreUnknown) {
  TJsonReader r(text);
  ReadRecord(r, object, ignoreUnknown);
}

void RecordFromJson(std::string&& text, TObject* object, bool ignoreUnknown) {
  // The caller's string is moved from and should not be relied on afterwards; the other overload
  // copies it instead.
  TJsonReader r(std::move(text));
  ReadRecord(r, object, ignoreUnknown);
}

}  // namespace mirels
