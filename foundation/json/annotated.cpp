#include "foundation/json/annotated.h"

#include <algorithm>
#include <cstdio>
#include <stdexcept>

#include "foundation/json/json_text.h"

namespace mirels {

MIRELS_DEFINE_CLASS(TAJStringOptions, "x.ajo", TObject) {
  c.fieldProperty("RemoveEsc", &TAJStringOptions::RemoveEsc);
  c.fieldProperty("RemoveQuotes", &TAJStringOptions::RemoveQuotes);
  c.fieldProperty("RemoveCommas", &TAJStringOptions::RemoveCommas);
  c.fieldProperty("indent", &TAJStringOptions::indent);
}

MIRELS_DEFINE_CLASS(TAJInfo, "x.ajo", TObject) {
  c.fieldProperty("prepared", &TAJInfo::prepared);
}

MIRELS_DEFINE_CLASS(tAJC, "x.ajo", TObject) {
  c.property("name", &tAJC::name, &tAJC::SetName);
}

MIRELS_DEFINE_CLASS(tAJO, "x.ajo", TObject) {
  c.fieldProperty("AutoDates", &tAJO::AutoDates);
  c.fieldProperty("fmtDates", &tAJO::fmtDates, Visibility::Published, "tAJODateFormat");
  c.fieldProperty("timeAgoDates", &tAJO::timeAgoDates);
}

// ---------------------------------------------------------------------------
// The JSON value: a strict parser (bounded depth) and two writers.

namespace {

constexpr int kMaxDepth = 512;

class Parser {
 public:
  explicit Parser(std::string_view s) : s_(s) {}

  std::unique_ptr<TJSONValue> Document() {
    auto v = Value(0);
    Blanks();
    if (pos_ != s_.size()) Fail();
    return v;
  }

 private:
  struct Bad {};
  [[noreturn]] static void Fail() { throw Bad{}; }

  void Blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\r' || s_[pos_] == '\n')) ++pos_;
  }
  char Peek() const { return pos_ < s_.size() ? s_[pos_] : '\0'; }
  void Expect(char c) {
    if (Peek() != c) Fail();
    ++pos_;
  }
  bool Word(std::string_view w) {
    if (s_.substr(pos_, w.size()) != w) return false;
    pos_ += w.size();
    return true;
  }

  std::unique_ptr<TJSONValue> Value(int depth) {
    if (depth > kMaxDepth) Fail();
    Blanks();
    char c = Peek();
    if (c == '{') {
      ++pos_;
      auto v = TJSONValue::Object();
      Blanks();
      if (Peek() == '}') {
        ++pos_;
        return v;
      }
      while (true) {
        Blanks();
        std::string name = Text();
        Blanks();
        Expect(':');
        v->Add(std::move(name), Value(depth + 1));
        Blanks();
        if (Peek() == ',') {
          ++pos_;
          continue;
        }
        Expect('}');
        return v;
      }
    }
    if (c == '[') {
      ++pos_;
      auto v = std::make_unique<TJSONValue>(TJSONValue::jvArray);
      Blanks();
      if (Peek() == ']') {
        ++pos_;
        return v;
      }
      while (true) {
        v->items.push_back(Value(depth + 1));
        Blanks();
        if (Peek() == ',') {
          ++pos_;
          continue;
        }
        Expect(']');
        return v;
      }
    }
    if (c == '"') return TJSONValue::String(Text());
    if (Word("true")) return std::make_unique<TJSONValue>(TJSONValue::jvTrue);
    if (Word("false")) return std::make_unique<TJSONValue>(TJSONValue::jvFalse);
    if (Word("null")) return std::make_unique<TJSONValue>(TJSONValue::jvNull);
    return Number();
  }

  std::unique_ptr<TJSONValue> Number() {
    std::size_t start = pos_;
    auto digits = [&] {
      std::size_t from = pos_;
      while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') ++pos_;
      if (pos_ == from) Fail();
    };
    if (Peek() == '-') ++pos_;
    if (Peek() == '0') {
      ++pos_;
    } else {
      digits();
    }
    if (Peek() == '.') {
      ++pos_;
      digits();
    }
    if (Peek() == 'e' || Peek() == 'E') {
      ++pos_;
      if (Peek() == '+' || Peek() == '-') ++pos_;
      digits();
    }
    return std::make_unique<TJSONValue>(TJSONValue::jvNumber, std::string(s_.substr(start, pos_ - start)));
  }

  unsigned Hex4() {
    if (pos_ + 4 > s_.size()) Fail();
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else Fail();
    }
    return v;
  }

  std::string Text() {
    Expect('"');
    std::string out;
    while (true) {
      if (pos_ >= s_.size()) Fail();
      char c = s_[pos_++];
      if (c == '"') return out;
      if (static_cast<unsigned char>(c) < 0x20) Fail();
      if (c != '\\') {
        out.push_back(c);
        continue;
      }
      if (pos_ >= s_.size()) Fail();
      char e = s_[pos_++];
      switch (e) {
        case '"': out.push_back('"'); break;
        case '\\': out.push_back('\\'); break;
        case '/': out.push_back('/'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          char32_t cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF && s_.substr(pos_, 2) == "\\u") {
            std::size_t back = pos_;
            pos_ += 2;
            unsigned low = Hex4();
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            } else {
              pos_ = back;
            }
          }
          if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
          jsontext::AppendUtf8(out, cp);
          break;
        }
        default: Fail();
      }
    }
  }

  std::string_view s_;
  std::size_t pos_ = 0;

 public:
  static std::unique_ptr<TJSONValue> Run(std::string_view text) {
    try {
      return Parser(text).Document();
    } catch (const Bad&) {
      return nullptr;
    }
  }
};

void Quote(std::string& out, std::string_view s) {
  out.push_back('"');
  for (char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '/': out += "\\/"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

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

std::unique_ptr<TJSONValue> TJSONValue::Parse(std::string_view text) { return Parser::Run(text); }

std::string TJSONValue::Value() const {
  switch (kind) {
    case jvNull: return "null";
    case jvFalse: return "false";
    case jvTrue: return "true";
    case jvNumber:
    case jvString: return text;
    default: return {};
  }
}

TJSONValue* TJSONValue::Find(std::string_view name) const {
  for (const auto& m : members) {
    if (m.first == name) return m.second.get();
  }
  return nullptr;
}

bool TJSONValue::Remove(std::string_view name) {
  for (auto it = members.begin(); it != members.end(); ++it) {
    if (it->first == name) {
      members.erase(it);
      return true;
    }
  }
  return false;
}

void TJSONValue::Write(std::string& out, int indent, int level) const {
  bool pretty = indent >= 0;
  auto brk = [&](int lvl) {
    if (!pretty) return;
    out += "\r\n";
    out.append(static_cast<std::size_t>(indent) * static_cast<std::size_t>(lvl), ' ');
  };
  switch (kind) {
    case jvString: Quote(out, text); return;
    case jvObject: {
      out.push_back('{');
      for (std::size_t i = 0; i < members.size(); ++i) {
        if (i) out.push_back(',');
        brk(level + 1);
        Quote(out, members[i].first);
        out += pretty ? ": " : ":";
        members[i].second->Write(out, indent, level + 1);
      }
      if (!members.empty()) brk(level);
      out.push_back('}');
      return;
    }
    case jvArray: {
      out.push_back('[');
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out.push_back(',');
        brk(level + 1);
        items[i]->Write(out, indent, level + 1);
      }
      if (!items.empty()) brk(level);
      out.push_back(']');
      return;
    }
    default: out += Value(); return;
  }
}

std::string TJSONValue::ToJSON() const {
  std::string out;
  Write(out, -1, 0);
  return out;
}

std::string TJSONValue::Format(int indent) const {
  std::string out;
  Write(out, indent < 0 ? 0 : indent, 0);
  return out;
}

// ---------------------------------------------------------------------------

TAJInfo::TAJInfo() : StringOptions(std::make_unique<TAJStringOptions>()) {}
TAJInfo::TAJInfo(std::shared_ptr<TJSONValue> value) : TAJInfo() { jv = std::move(value); }

TAJInfo::~TAJInfo() { quern().Send(Variant("AJINFO DESTROY!"), xNormal); }

static std::string AnnotationKey(std::string_view afield, std::string_view aprop) {
  return "$" + std::string(afield) + "-" + std::string(aprop);
}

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
  if (jv && jv->isArray()) {
    DoArray(*jv);
  } else if (jv && jv->isObject()) {
    DoObject(*jv);
  }
  prepared = true;
}

void TAJInfo::DoObject(TJSONValue& object) {
  try {
    for (const auto& [key, value] : Props) {
      object.Remove(key);
      object.Add(key, TJSONValue::String(value));
    }
    for (auto& m : object.members) {
      if (m.second->isArray()) DoArray(*m.second);
    }
  } catch (const std::exception& e) {
    quern().error("DoObject", Variant(std::string(e.what())), xError);
  }
}

void TAJInfo::DoArray(TJSONValue& array) {
  for (auto& item : array.items) {
    if (item->isObject()) DoObject(*item);
  }
}

std::string TAJInfo::jvString() {
  std::string text;
  try {
    if (!jv) throw std::runtime_error("No JSON value");
    text = jv->Format(StringOptions->indent);
    if (StringOptions->RemoveEsc) text = JSONUnescape(text, "\r\n");
    return text;
  } catch (const std::exception& e) {
    quern().error("JVString", Variant(std::string(e.what())), xError);
    quern().Send("String", Variant(text), xNormal);
    return {};
  }
}

std::string TAJInfo::JSONUnescape(std::string_view Source, std::string_view CRLF) {
  if (Source.empty()) return {};
  bool quoted = Source.size() >= 2 && Source.front() == '"' && Source.back() == '"';
  std::size_t L = Source.size() - (quoted ? 1 : 0);  // last usable position, counted from 1
  auto invalid = [](std::size_t i) {
    return std::runtime_error("Invalid escape at position " + std::to_string(i));
  };
  std::string out;
  out.reserve(Source.size());
  std::size_t copied = 0;  // index of the first character not yet copied
  std::size_t at = Source.find('\\');
  while (at != std::string_view::npos) {
    std::size_t i = at + 1;  // its position
    out.append(Source.substr(copied, at - copied));
    if (i >= L) throw invalid(i);
    char e = Source[at + 1];
    std::size_t next = at + 2;
    switch (e) {
      case '"': out.push_back('"'); break;
      case '/': out.push_back('/'); break;
      case '\\': out.push_back('\\'); break;
      case 'n': out.append(CRLF); break;
      case 'r': break;
      case 't': out.push_back('\t'); break;
      case 'u': {
        if (i + 5 > L) throw invalid(i);
        std::string_view hex = Source.substr(at + 2, 4);
        char32_t cp = 0;
        for (char h : hex) {
          cp <<= 4;
          if (h >= '0' && h <= '9') cp |= char32_t(h - '0');
          else if (h >= 'a' && h <= 'f') cp |= char32_t(h - 'a' + 10);
          else if (h >= 'A' && h <= 'F') cp |= char32_t(h - 'A' + 10);
          else throw std::runtime_error("'$" + std::string(hex) + "' is not a valid integer value");
        }
        next = at + 6;
        // A UTF-16 pair written as two escapes gives one character.
        if (cp >= 0xD800 && cp <= 0xDBFF && next + 6 <= L && Source.substr(next, 2) == "\\u") {
          unsigned low = 0;
          bool ok = true;
          for (char h : Source.substr(next + 2, 4)) {
            low <<= 4;
            if (h >= '0' && h <= '9') low |= unsigned(h - '0');
            else if (h >= 'a' && h <= 'f') low |= unsigned(h - 'a' + 10);
            else if (h >= 'A' && h <= 'F') low |= unsigned(h - 'A' + 10);
            else ok = false;
          }
          if (ok && low >= 0xDC00 && low <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            next += 6;
          }
        }
        if (cp >= 0xD800 && cp <= 0xDFFF) cp = 0xFFFD;
        jsontext::AppendUtf8(out, cp);
        break;
      }
      default: throw invalid(i);
    }
    copied = next;
    at = Source.find('\\', next);
  }
  out.append(Source.substr(copied));
  return out;
}

// ---------------------------------------------------------------------------

std::map<std::string, tAJC*, std::less<>>& ajcList() {
  static auto* list = new std::map<std::string, tAJC*, std::less<>>();
  return *list;
}

tAJC::tAJC() { init(); }

tAJC::~tAJC() {
  // A converter that goes must not stay reachable by its name.
  auto it = ajcList().find(fname);
  if (it != ajcList().end() && it->second == this) ajcList().erase(it);
}

void tAJC::SetName(const std::string& value) {
  auto old = ajcList().find(fname);
  if (old != ajcList().end() && old->second == this) ajcList().erase(old);
  fname = value;
  ajcList()[fname] = this;
}

std::unique_ptr<TJSONValue> tAJC::Convert(const TJSONValue& jv) {
  auto copy = TJSONValue::Parse(jv.ToJSON());
  return copy ? std::move(copy) : std::make_unique<TJSONValue>();
}

// ---------------------------------------------------------------------------

tAJO::tAJO() = default;
tAJO::~tAJO() = default;

tAJO& aJ() {
  static auto* processor = new tAJO();
  return *processor;
}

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
    std::shared_ptr<TJSONValue> v = TJSONValue::Parse(aJson);
    if (!v) throw std::runtime_error("Invalid JSON");
    return joInfo(v);
  } catch (const std::exception& e) {
    quern().error("joinfo", Variant(std::string(e.what())), xError);
    return nullptr;
  }
}

TAJInfo* tAJO::joInfo(const std::shared_ptr<TJSONValue>& jv) {
  auto& slot = infoList[jv.get()];
  if (!slot) slot = std::make_unique<TAJInfo>(jv);
  return slot.get();
}

void tAJO::parse(const std::shared_ptr<TJSONValue>& jv, bool noinfo) {
  if (!jv) return;
  if (jv->isArray()) {
    parseArray(jv, *jv);
  } else if (jv->isObject()) {
    parseObject(jv, *jv, noinfo);
  }
}

void tAJO::parseArray(const std::shared_ptr<TJSONValue>& root, TJSONValue& array) {
  for (auto& item : array.items) {
    if (item->isObject()) parseObject(root, *item, false);
  }
}

void tAJO::parseObject(const std::shared_ptr<TJSONValue>& root, TJSONValue& object, bool noinfo) {
  std::size_t n = object.members.size();
  for (std::size_t i = 0; i < n && i < object.members.size(); ++i) {
    TJSONValue& v = *object.members[i].second;
    if (v.isArray()) {
      parseArray(root, v);
    } else if (v.isObject()) {
      parseObject(root, v, false);
    }
  }
  n = object.members.size();
  for (std::size_t i = 0; i < n && i < object.members.size(); ++i) {
    const auto& pair = object.members[i];
    if (pair.second->isContainer() || !isAnnotation(pair.first)) continue;
    std::string prop = isProp(pair.first);
    if (!noinfo) joInfo(root)->AddProp(propField(pair.first), prop, pair.second->Value());
    if (prop == "dtype") ProcessAJC(object, pair);
  }
  n = object.members.size();
  for (std::size_t i = 0; i < n && i < object.members.size(); ++i) {
    const auto& pair = object.members[i];
    if (pair.second->isContainer() || isProp(pair.first) != "order") continue;
    std::string name = pair.first;
    ProcessOrder(object, name);
  }
  auto& ms = object.members;
  ms.erase(std::remove_if(ms.begin(), ms.end(), [](const TJSONValue::Member& m) { return isAnnotation(m.first); }),
           ms.end());
}

void tAJO::ProcessAJC(TJSONValue& object, const TJSONValue::Member& pair) {
  tAJC* converter = GetAJC(pair.second->Value());
  if (!converter) return;
  std::string field = propField(pair.first);
  for (auto& m : object.members) {
    if (Lower(WithoutQuotes(m.first)) == field) {
      m.second = converter->Convert(*m.second);
      return;
    }
  }
}

void tAJO::ProcessOrder(TJSONValue& object, const std::string& pairName) {
  std::string field = propField(pairName);
  const TJSONValue* annotation = object.Find(pairName);
  auto& ms = object.members;
  auto target = std::find_if(ms.begin(), ms.end(), [&](const TJSONValue::Member& m) { return m.first == field; });
  if (target == ms.end() || !annotation) return;
  std::string posText = annotation->Value();
  std::int32_t p = 0;
  if (!jsontext::TryTextToInt32(posText, p)) {
    throw std::runtime_error("'" + posText + "' is not a valid integer value");
  }
  if (p < 0 || static_cast<std::size_t>(p) > ms.size() - 1) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(p) + ")");
  }
  TJSONValue::Member moved = std::move(*target);
  ms.erase(target);
  ms.insert(ms.begin() + p, std::move(moved));
}

TAJInfo* tAJO::ArraytoList(std::string_view j, std::string_view namefield) {
  std::unique_ptr<TJSONValue> array = TJSONValue::Parse(j);
  if (!array || !array->isArray()) throw std::runtime_error("JSON array expected");
  std::shared_ptr<TJSONValue> object = TJSONValue::Object();
  TAJInfo* info = joInfo(object);
  for (auto& item : array->items) {
    if (!item->isObject()) continue;
    TJSONValue* keyValue = item->Find(namefield);
    if (!keyValue) continue;
    std::string key = keyValue->Value();
    item->Remove(namefield);
    object->Add(key, std::move(item));
    info->hltop(key, 0);
  }
  return info;
}

}  // namespace mirels
