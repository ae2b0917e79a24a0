/*
 * Handles JSON documents that carry notes about their own fields as extra members named
 * "$field-prop". Parsing walks a document depth first, copies these notes into a side record for
 * the whole document, applies the "dtype" and "order" ones, and then strips them from the objects.
 * The side record can later write its notes back into the document with prepare and give the text
 * with jvString. Records live in infoList, keyed by the address of the document's root value.
 * Converters are found through one shared name table, so a converter must be named before a
 * document that refers to it is parsed.
 */
#include "foundation/json/annotated.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <stdexcept>

#include "core/reflectlist.h"
#include "foundation/json/json_text.h"

namespace mirels {

MIRELS_DEFINE_CLASS(TAJStringOptions, "x.ajo", TObject) {
  c.fieldProperty("RemoveEsc", &TAJStringOptions::RemoveEsc);
  c.fieldProperty("RemoveQuotes", &TAJStringOptions::RemoveQuotes);
  c.fieldProperty("RemoveCommas", &TAJStringOptions::RemoveCommas);
  c.fieldProperty("indent", &TAJStringOptions::indent);
}

MIRELS_DEFINE_CLASS(TAJInfo, "x.ajo", TObject) {
  {
    // The document is no object of the system: it shows as its compact text.
    MemberInfo m;
    m.name = "jv";
    m.kind = MemberKind::Field;
    m.visibility = Visibility::Published;
    m.typeKind = TypeKind::Class;
    m.typeName = "TJSONValue";
    m.get = [](const void* o) {
      const auto& jv = static_cast<const TAJInfo*>(o)->jv;
      return jv ? Variant(JsonText(*jv, jsontext::kReadableEscapes)) : Variant();
    };
    c.custom(std::move(m));
  }
  // Annotation key to value, each entry as "key=value".
  c.custom(reflect::ListMember(
      "Props", MemberKind::Field, Visibility::Published, "TDictionary<string,string>",
      reflect::ValueItems<TAJInfo>([](const TAJInfo& r) { return static_cast<std::int64_t>(r.Props.size()); },
                                   [](const TAJInfo& r, std::int64_t i) {
                                     auto it = std::next(r.Props.begin(), static_cast<std::ptrdiff_t>(i));
                                     return Variant(it->first + "=" + it->second);
                                   },
                                   TypeKind::UString, "string")));
  reflect::OwnedObject(c, "StringOptions", &TAJInfo::StringOptions, MemberKind::Field, Visibility::Published);
  c.fieldProperty("prepared", &TAJInfo::prepared);
}

// Assignment goes through SetName, so a name set by reflection also registers the converter.
MIRELS_DEFINE_CLASS(tAJC, "x.ajo", TObject) { c.property("name", &tAJC::name, &tAJC::SetName); }

MIRELS_DEFINE_CLASS(tAJO, "x.ajo", TObject) {
  c.fieldProperty("AutoDates", &tAJO::AutoDates);
  c.fieldProperty("fmtDates", &tAJO::fmtDates, Visibility::Published, "tAJODateFormat");
  c.fieldProperty("timeAgoDates", &tAJO::timeAgoDates);
  // The side records, one per parsed value, in the map's order.
  c.custom(reflect::ListMember("infoList", MemberKind::Field, Visibility::Published, "TDictionary<TJSONValue,TAJInfo>",
                               reflect::ObjectItems<tAJO, TAJInfo>(
                                   [](const tAJO& a) { return static_cast<std::int64_t>(a.infoList.size()); },
                                   [](const tAJO& a, std::int64_t i) {
                                     return std::next(a.infoList.begin(), static_cast<std::ptrdiff_t>(i))->second.get();
                                   },
                                   {}, {}, /*owning=*/false)));
}

// ---------------------------------------------------------------------------
// Members of a document object, in order (a name may repeat).

namespace {

using Members = JsonValue::object_t::Container;

// Exposes the object's underlying list for access by index, reserve and swap. The value must be an
// object, or get_ref throws.
Members& MembersOf(JsonValue& object) { return static_cast<Members&>(object.get_ref<JsonValue::object_t&>()); }

// Keeps the members for which keep(member) holds, in their order. (The
// pairs' names are const: the list is rebuilt rather than shifted.)
template <typename Keep>
void KeepMembers(JsonValue& object, Keep keep) {
  // keep is called once per member, in order, and before the value is moved; DoObject's predicate
  // relies on this to drop just the first match. References into the old list are invalid after
  // the call.
  Members& ms = MembersOf(object);
  Members kept;
  kept.reserve(ms.size());
  for (auto& m : ms)
    if (keep(m)) kept.emplace_back(m.first, std::move(m.second));
  ms.swap(kept);
}

bool IsContainer(const JsonValue& v) { return v.is_object() || v.is_array(); }

// Annotated texts are written readable: short escapes and "\/", other
// controls as \u with lower-case digits, every other byte as it is.
constexpr jsontext::JsonEscapeRules kAnnotatedEscapes{true,
                                                      true,
                                                      true,
                                                      jsontext::JsonEscapeRules::Controls::All,
                                                      jsontext::JsonEscapeRules::NonAscii::Raw,
                                                      jsontext::JsonEscapeRules::Invalid::Keep,
                                                      false};

std::string WithoutQuotes(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c != '"') out.push_back(c);
  }
  return out;
}

void EraseFirst(std::string& s, std::string_view what) {
  if (what.empty()) return;
  auto at = s.find(what);
  if (at != std::string::npos) s.erase(at, what.size());
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------

TAJInfo::TAJInfo() : StringOptions(std::make_unique<TAJStringOptions>()) {}
TAJInfo::TAJInfo(std::shared_ptr<JsonValue> value) : TAJInfo() { jv = std::move(value); }

TAJInfo::~TAJInfo() { quern().Send(Variant("AJINFO DESTROY!"), xNormal); }

// Builds the same form that isAnnotation recognises: "price" and "dtype" give "$price-dtype". That
// is why DoObject can use the keys of Props directly as member names.
static std::string AnnotationKey(std::string_view afield, std::string_view aprop) {
  return "$" + std::string(afield) + "-" + std::string(aprop);
}

// A second value for the same field and property replaces the first. During parsing one record
// serves the whole document, so equally named fields in different nested objects share one entry.
void TAJInfo::AddProp(std::string_view afield, std::string_view aprop, std::string_view avalue) {
  Props[AnnotationKey(afield, aprop)] = std::string(avalue);
}

std::string TAJInfo::Prop(std::string_view afield, std::string_view aprop) const {
  auto it = Props.find(AnnotationKey(afield, aprop));
  return it == Props.end() ? std::string() : it->second;
}

std::int32_t TAJInfo::getHL(std::string_view afield) const {
  if (afield.empty()) return -1;
  std::int32_t v = 0;
  return jsontext::TryTextToInt32(Prop(afield, "hl"), v) ? v : -1;
}

void TAJInfo::prepare() {
  if (jv && jv->is_array()) {
    DoArray(*jv);
  } else if (jv && jv->is_object()) {
    DoObject(*jv);
  }
  prepared = true;
}

void TAJInfo::DoObject(JsonValue& object) {
  try {
    for (const auto& [key, value] : Props) {
      // Just the first member of this name is removed before the note is added, so running prepare
      // again replaces a note instead of adding a second copy.
      bool removed = false;
      const std::string& name = key;  // clang before 16 cannot capture a structured binding
      KeepMembers(object, [&](const Members::value_type& m) {
        if (removed || m.first != name) return true;
        removed = true;
        return false;
      });
      JsonAddMember(object, key, value);
    }
    // The descent goes through arrays: objects inside an array member get the same notes, while an
    // object that is itself a member value is left as it is. DoArray changes nested values but not
    // this list, so the loop stays valid.
    for (auto& m : MembersOf(object)) {
      if (m.second.is_array()) DoArray(m.second);
    }
  } catch (const std::exception& e) {
    // Each level catches its own errors, so a failing array item is logged and its siblings are
    // still handled.
    quern().error("DoObject", Variant(std::string(e.what())), xError);
  }
}

void TAJInfo::DoArray(JsonValue& array) {
  for (auto& item : array) {
    if (item.is_object()) DoObject(item);
  }
}

std::string TAJInfo::jvString() {
  std::string text;
  try {
    if (!jv) throw std::runtime_error("No JSON value");
    text = JsonText(*jv, kAnnotatedEscapes, StringOptions->indent < 0 ? 0 : StringOptions->indent);
    // This unescapes the finished text as a whole, so the result may no longer parse as JSON. If
    // it throws, text still holds the escaped form, which is what the handler logs before it
    // returns an empty string.
    if (StringOptions->RemoveEsc) text = JSONUnescape(text, "\r\n");
    return text;
  } catch (const std::exception& e) {
    quern().error("JVString", Variant(std::string(e.what())), xError);
    quern().Send("String", Variant(text), xNormal);
    return {};
  }
}

// Enclosing quotes are kept in the output; they only move the limit L so that an escape cannot use
// the closing quote. Escapes without a case below, such as \b and \f, raise an error.
std::string TAJInfo::JSONUnescape(std::string_view Source, std::string_view CRLF) {
  if (Source.empty()) return {};
  bool quoted = Source.size() >= 2 && Source.front() == '"' && Source.back() == '"';
  std::size_t L = Source.size() - (quoted ? 1 : 0);  // last usable position, counted from 1
  auto invalid = [](std::size_t i) { return std::runtime_error("Invalid escape at position " + std::to_string(i)); };
  std::string out;
  out.reserve(Source.size());
  std::size_t copied = 0;  // index of the first character not yet copied
  std::size_t at = Source.find('\\');
  while (at != std::string_view::npos) {
    std::size_t i = at + 1;  // its position
    out.append(Source.substr(copied, at - copied));
    // For the four characters "a\" the closing quote makes L 3, and the backslash is at position
    // 3, so it has nothing to escape and is rejected. The test also keeps the read of Source[at +
    // 1] inside the text.
    if (i >= L) throw invalid(i);
    char e = Source[at + 1];
    std::size_t next = at + 2;
    switch (e) {
      case '"':
        out.push_back('"');
        break;
      case '/':
        out.push_back('/');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case 'n':
        out.append(CRLF);
        break;
      // Dropped because \n already writes the full CRLF text; an escaped \r\n therefore gives one
      // line break.
      case 'r':
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        if (i + 5 > L) throw invalid(i);
        std::string_view hex = Source.substr(at + 2, 4);
        char32_t cp = 0;
        for (char h : hex) {
          cp <<= 4;
          if (h >= '0' && h <= '9')
            cp |= char32_t(h - '0');
          else if (h >= 'a' && h <= 'f')
            cp |= char32_t(h - 'a' + 10);
          else if (h >= 'A' && h <= 'F')
            cp |= char32_t(h - 'A' + 10);
          else
            throw std::runtime_error("'$" + std::string(hex) + "' is not a valid integer value");
        }
        next = at + 6;
        // A UTF-16 pair written as two escapes gives one character.
        if (cp >= 0xD800 && cp <= 0xDBFF && next + 6 <= L && Source.substr(next, 2) == "\\u") {
          unsigned low = 0;
          bool ok = true;
          for (char h : Source.substr(next + 2, 4)) {
            low <<= 4;
            if (h >= '0' && h <= '9')
              low |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f')
              low |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F')
              low |= unsigned(h - 'A' + 10);
            else
              ok = false;
          }
          // When the second escape is not a low half, next stays put and that escape is decoded by
          // itself in the next round; the lone first half then becomes U+FFFD below.
          if (ok && low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            next += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        jsontext::AppendUtf8(out, cp);
        break;
      }
      default:
        throw invalid(i);
    }
    // Searching on from behind the escape keeps its second character from starting another: two
    // backslashes followed by n give one backslash and an n, not a line break.
    copied = next;
    at = Source.find('\\', next);
  }
  out.append(Source.substr(copied));
  return out;
}

// ---------------------------------------------------------------------------

std::map<std::string, tAJC*, std::less<>>& ajcList() {
  // The table is never destroyed, so converters with static lifetime can still unregister
  // themselves while the program ends.
  static auto* list = new std::map<std::string, tAJC*, std::less<>>();
  return *list;
}

tAJC::tAJC() { init(); }

tAJC::~tAJC() {
  // A converter that goes must not stay reachable by its name.
  auto it = ajcList().find(fname);
  // Another converter may have taken over the name, so the entry goes only if it still points to
  // this object.
  if (it != ajcList().end() && it->second == this) ajcList().erase(it);
}

void tAJC::SetName(const std::string& value) {
  auto old = ajcList().find(fname);
  if (old != ajcList().end() && old->second == this) ajcList().erase(old);
  fname = value;
  // The latest converter to take a name replaces the earlier one in the table. The table holds
  // plain pointers and owns nothing.
  ajcList()[fname] = this;
}

JsonValue tAJC::Convert(const JsonValue& jv) { return jv; }

// ---------------------------------------------------------------------------

tAJO::tAJO() = default;
tAJO::~tAJO() = default;

tAJO& aJ() {
  static auto* processor = new tAJO();
  return *processor;
}

// Gives the part after the first dash: "$price-dtype" gives "dtype" and "$a-b-c" gives "b-c". The
// result is also empty for "$price-", which isAnnotation still accepts, so an empty result does
// not prove a plain name.
std::string tAJO::isProp(std::string_view s) {
  std::string name = WithoutQuotes(s);
  if (name.empty() || name[0] != '$') return {};
  auto dash = name.find('-');
  if (dash == std::string::npos) return {};
  return name.substr(dash + 1);
}

bool tAJO::isAnnotation(std::string_view s) {
  std::string name = WithoutQuotes(s);
  return !name.empty() && name[0] == '$' && name.find('-') != std::string::npos;
}

// "$price-dtype" shrinks in turn to "$price-", "price-" and "price".
std::string tAJO::propField(std::string_view s) {
  std::string name = WithoutQuotes(s);
  std::string prop = isProp(name);
  EraseFirst(name, prop);
  EraseFirst(name, "$");
  EraseFirst(name, "-");
  return name;
}

tAJC* tAJO::GetAJC(std::string_view s) {
  auto it = ajcList().find(s);
  return it == ajcList().end() ? nullptr : it->second;
}

TAJInfo* tAJO::joInfo(std::string_view aJson) {
  try {
    // Each call parses into a new value and so gets a new record, even for the same text. Errors
    // are logged and come back as a null pointer, which callers must check.
    auto v = std::make_shared<JsonValue>(JsonParse(aJson));
    if (v->is_discarded()) throw std::runtime_error("Invalid JSON");
    return joInfo(v);
  } catch (const std::exception& e) {
    quern().error("joinfo", Variant(std::string(e.what())), xError);
    return nullptr;
  }
}

// The address works as a key because the record is built with a share of the document, which keeps
// that address from being reused while the record holds it. infoList owns the record; callers get
// a borrowed pointer.
TAJInfo* tAJO::joInfo(const std::shared_ptr<JsonValue>& jv) {
  auto& slot = infoList[jv.get()];
  if (!slot) slot = std::make_unique<TAJInfo>(jv);
  return slot.get();
}

// Null and scalar values are ignored. noinfo affects just the notes of a top-level object; nested
// objects and array items are still recorded.
void tAJO::parse(const std::shared_ptr<JsonValue>& jv, bool noinfo) {
  if (!jv) return;
  if (jv->is_array()) {
    parseArray(jv, *jv);
  } else if (jv->is_object()) {
    parseObject(jv, *jv, noinfo);
  }
}

void tAJO::parseArray(const std::shared_ptr<JsonValue>& root, JsonValue& array) {
  for (auto& item : array) {
    if (item.is_object()) parseObject(root, item, false);
  }
}

// The order of the passes matters. Children come first, then notes are recorded and converters
// run, then members are moved, and the notes are stripped last, because ProcessOrder still looks
// up its note in the object. Positions therefore count the notes as members too.
void tAJO::parseObject(const std::shared_ptr<JsonValue>& root, JsonValue& object, bool noinfo) {
  Members& ms = MembersOf(object);
  std::size_t n = ms.size();
  for (std::size_t i = 0; i < n && i < ms.size(); ++i) {
    JsonValue& v = ms[i].second;
    if (v.is_array()) {
      parseArray(root, v);
    } else if (v.is_object()) {
      parseObject(root, v, false);
    }
  }
  n = ms.size();
  for (std::size_t i = 0; i < n && i < MembersOf(object).size(); ++i) {
    const auto& pair = MembersOf(object)[i];
    if (IsContainer(pair.second) || !isAnnotation(pair.first)) continue;
    std::string prop = isProp(pair.first);
    if (!noinfo) joInfo(root)->AddProp(propField(pair.first), prop, JsonScalarText(pair.second));
    if (prop == "dtype") {
      // Name and value are copied because ProcessAJC overwrites a member of the same list.
      const std::string name = pair.first;
      const JsonValue value = pair.second;
      ProcessAJC(object, name, value);
    }
  }
  n = MembersOf(object).size();
  for (std::size_t i = 0; i < n && i < MembersOf(object).size(); ++i) {
    const auto& pair = MembersOf(object)[i];
    if (IsContainer(pair.second) || isProp(pair.first) != "order") continue;
    // ProcessOrder replaces the member list, which would leave a reference to the old name
    // dangling, so the name is copied first.
    std::string name = pair.first;
    ProcessOrder(object, name);
  }
  KeepMembers(object, [](const Members::value_type& m) { return !isAnnotation(m.first); });
}

void tAJO::ProcessAJC(JsonValue& object, const std::string& pairName, const JsonValue& pairValue) {
  tAJC* converter = GetAJC(JsonScalarText(pairValue));
  if (!converter) return;
  std::string field = propField(pairName);
  for (auto& m : MembersOf(object)) {
    // Only the member's name is lowered, so the note must spell the field in lower case:
    // "$price-dtype" finds a member "Price". The first match is converted; an unknown converter
    // name leaves the field unchanged.
    if (Lower(WithoutQuotes(m.first)) == field) {
      m.second = converter->Convert(m.second);
      return;
    }
  }
}

void tAJO::ProcessOrder(JsonValue& object, const std::string& pairName) {
  std::string field = propField(pairName);
  Members& ms = MembersOf(object);
  auto named = [&](const std::string& name) {
    return std::find_if(ms.begin(), ms.end(), [&](const Members::value_type& m) { return m.first == name; });
  };
  auto annotation = named(pairName);
  auto target = named(field);
  if (target == ms.end() || annotation == ms.end()) return;
  std::string posText = JsonScalarText(annotation->second);
  std::int32_t p = 0;
  // Bad text or a position outside the list throws, and nothing in parse catches it, so the
  // document can be left partly processed with notes still in it.
  if (!jsontext::TryTextToInt32(posText, p)) {
    throw std::runtime_error("'" + posText + "' is not a valid integer value");
  }
  if (p < 0 || static_cast<std::size_t>(p) > ms.size() - 1) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(p) + ")");
  }
  // The other members in their order, with the target inserted at p.
  const std::size_t from = static_cast<std::size_t>(target - ms.begin());
  Members moved;
  moved.reserve(ms.size());
  // With a, b, c and "$a-order" = 2, b and c are copied first; moved then has size 2, so a goes in
  // before the note, giving b, c, a, note. If p is the last index, the loop ends before that size
  // is met again, and the line after it appends the target.
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (moved.size() == static_cast<std::size_t>(p)) moved.emplace_back(ms[from].first, std::move(ms[from].second));
    if (i != from) moved.emplace_back(ms[i].first, std::move(ms[i].second));
  }
  if (moved.size() < ms.size()) moved.emplace_back(ms[from].first, std::move(ms[from].second));
  ms.swap(moved);
}

// Turns an array of objects into one object keyed by a field: [{"id":"x","v":1}] with "id" becomes
// {"x":{"v":1}}. Items that are not objects or lack the field are skipped. Unlike joInfo on text,
// input that is not an array raises an error to the caller.
TAJInfo* tAJO::ArraytoList(std::string_view j, std::string_view namefield) {
  JsonValue array = JsonParse(j);
  if (!array.is_array()) throw std::runtime_error("JSON array expected");
  auto object = std::make_shared<JsonValue>(JsonValue::object());
  TAJInfo* info = joInfo(object);
  for (auto& item : array) {
    if (!item.is_object()) continue;
    auto keyValue = item.find(namefield);
    if (keyValue == item.end()) continue;
    // The key is taken as text first, because the erase invalidates keyValue.
    std::string key = JsonScalarText(*keyValue);
    item.erase(keyValue);
    JsonAddMember(*object, key, std::move(item));
    info->hltop(key, 0);
  }
  return info;
}

}  // namespace mirels
