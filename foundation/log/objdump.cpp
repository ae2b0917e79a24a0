// Object dumps for log records: the object's class name and member values,
// nested objects included, as compact JSON compressed with zlib.
#include <cinttypes>
#include <cstdio>
#include <set>
#include <unordered_set>

#include "foundation/json/json_text.h"
#include "foundation/log/remotelog.h"
#include "foundation/log/zcompress.h"

namespace mirels {

namespace {

void AppendJsonString(std::string& out, std::string_view s) {
  jsontext::AppendJsonQuoted(out, s, jsontext::kReadableEscapes);
}

// One writer serves one dump. visited_ is never cleared, so an object reached a second time,
// through a cycle or because two members share it, appears in full once and afterwards as a short
// reference. Levels count from 1 for the outermost object.
class DumpWriter {
 public:
  DumpWriter(Visibility minVis, std::int32_t maxNesting) : minVis_(minVis), maxNesting_(maxNesting) {}

  // Writes the object as a value at the given level; false when nothing was written.
  bool WriteObject(std::string& out, int level, const TObject* obj) {
    // Nothing has been appended to out at this point, so the caller can drop the member without
    // undoing anything.
    if (!obj || level > maxNesting_) return false;
    if (visited_.count(obj)) {
      char buf[32];
      // The address is padded to 16 hexadecimal digits, giving a reference such as (tLogInfo @
      // 000000000012A4C0).
      std::snprintf(buf, sizeof buf, "%016" PRIX64, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(obj)));
      std::string ref(1, '(');
      ref += obj->ClassName();
      ref += " @ ";
      ref += buf;
      ref += ')';
      AppendJsonString(out, ref);
      return true;
    }
    const ClassInfo* ci = obj->classInfo();
    out += "{ ";
    AppendJsonString(out, "@Class");
    out += " : ";
    AppendJsonString(out, ci ? ci->name : std::string("TObject"));
    // Must come before the members are read: a member that points back to this object then finds
    // it here and the recursion ends.
    visited_.insert(obj);
    if (ci) {
      // Shared by both loops, so a property with the same name as a field already handled is left
      // out. minVis_ filters the fields only; properties must be published and readable whatever
      // its value.
      std::set<std::string, std::less<>> names;
      for (const MemberInfo* m : ci->allFields(true))
        if (m->visibility >= minVis_) WriteMember(out, level, obj, *m, names);
      for (const MemberInfo* m : ci->allProperties(true))
        if (m->isPublished() && m->readable()) WriteMember(out, level, obj, *m, names);
    }
    out += " }";
    return true;
  }

 private:
  // Any failure while reading or writing a member leaves the member out.
  void WriteMember(std::string& out, int level, const TObject* obj, const MemberInfo& m,
                   std::set<std::string, std::less<>>& names) {
    if (names.count(m.name)) return;
    // The name is taken before the value is read, so a member that fails still blocks a later one
    // of the same name.
    names.insert(m.name);
    // Built apart from out, so an exception or early return cannot leave half a name and value
    // pair in the JSON.
    std::string value;
    try {
      if (m.typeKind == TypeKind::Class && m.getObject) {
        const TObject* child = m.getObject(obj);
        if (!child) {
          AppendJsonString(value, "(empty)");
        } else {
          // At the deepest level a child object is omitted altogether, while a null one still
          // shows as (empty). With maxNesting 1 only the outer object's own members appear.
          if (level >= maxNesting_) return;
          if (!WriteObject(value, level + 1, child)) return;
        }
      } else if (m.typeKind == TypeKind::Set) {
        std::string text;
        if (m.enumInfo && m.get) {
          std::uint64_t mask = m.get(obj).uintValue();
          text.assign(1, '[');
          bool first = true;
          for (std::size_t i = 0; i < m.enumInfo->names.size() && i < 64; ++i) {
            if (!(mask & (std::uint64_t{1} << i))) continue;
            if (!first) text += ',';
            first = false;
            text += m.enumInfo->names[i];
          }
          text += ']';
        }
        AppendJsonString(value, text.empty() ? "[???]" : text);
      } else if (m.get) {
        Variant v = m.get(obj);
        std::string text;
        if (m.typeKind == TypeKind::Enumeration && m.enumInfo)
          text = m.enumInfo->nameOf(v.toInt64());
        else
          text = v.toString();
        // Numbers and booleans are quoted as well, so every simple value is a JSON string.
        AppendJsonString(value, text);
      } else if (m.recordPtr) {
        AppendJsonString(value, "(record)");
      } else if (m.items) {
        AppendJsonString(value, "(dynamic array)");
      } else {
        return;
      }
    } catch (...) {
      return;
    }
    // The leading comma is always right, as @Class has been written before any member.
    out += ", ";
    AppendJsonString(out, m.name);
    out += " : ";
    out += value;
  }

  Visibility minVis_;
  std::int32_t maxNesting_;
  std::unordered_set<const TObject*> visited_;
};

}  // namespace

// Returns an empty text for a null object or a maxNesting below 1.
std::string RemoteLog::ObjectToJson(const TObject* object, Visibility minVisibility, std::int32_t maxNesting) {
  std::string out;
  DumpWriter w(minVisibility, maxNesting);
  w.WriteObject(out, 1, object);
  return out;
}

void RemoteLog::Send(std::string_view msg, const TObject* object, Visibility minVisibility, std::int32_t maxNesting,
                     std::int32_t level, std::string_view service, std::string_view className,
                     std::string_view messageData) {
  // Tested first, so a record that the level filter drops costs no dump and no compression.
  if (!Passes(level) || !object) return;
  std::string text = ObjectToJson(object, minVisibility, maxNesting);
  // An empty dump is not compressed; the record still goes out, with empty data.
  std::string data = text.empty() ? std::string() : ZCompress(text);
  Send(msg, level, service, DataFormat::ObjectDump, data, className, messageData);
}

}  // namespace mirels
