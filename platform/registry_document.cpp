#include "platform/registry_document.h"

#include <chrono>
#include <cstdio>

#include "foundation/core/text.h"
#include "platform/detail.h"

namespace mirels::platform {

namespace {

constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

bool IsHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

// Reads an escaped text up to the unescaped `terminator`; `pos` ends after it.
// nullopt when the terminator is missing.
std::optional<std::u16string> ParseEscaped(std::string_view s, std::size_t& pos, char terminator) {
  std::u16string units;
  while (pos < s.size()) {
    char c = s[pos];
    if (c == terminator) {
      ++pos;
      return units;
    }
    if (c != '\\') {
      mirels::AppendUtf16(units, mirels::NextCodePoint(s, pos));
      continue;
    }
    ++pos;
    if (pos >= s.size()) return std::nullopt;
    char e = s[pos];
    switch (e) {
      case 'a': units += u'\a'; ++pos; break;
      case 'b': units += u'\b'; ++pos; break;
      case 'e': units += static_cast<char16_t>(27); ++pos; break;
      case 'f': units += u'\f'; ++pos; break;
      case 'n': units += u'\n'; ++pos; break;
      case 'r': units += u'\r'; ++pos; break;
      case 't': units += u'\t'; ++pos; break;
      case 'v': units += u'\v'; ++pos; break;
      case 'x': {
        ++pos;
        unsigned v = 0;
        int n = 0;
        while (n < 4 && pos < s.size() && IsHexDigit(s[pos])) v = v * 16 + HexValue(s[pos++]), ++n;
        units += n ? static_cast<char16_t>(v) : u'x';
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          unsigned v = 0;
          int n = 0;
          while (n < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7') v = v * 8 + (s[pos++] - '0'), ++n;
          units += static_cast<char16_t>(v);
        } else {
          mirels::AppendUtf16(units, mirels::NextCodePoint(s, pos));
        }
    }
  }
  return std::nullopt;
}

std::vector<std::uint8_t> UnitsToData(const std::u16string& units) {
  std::vector<std::uint8_t> data;
  data.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    data.push_back(static_cast<std::uint8_t>(u & 0xFF));
    data.push_back(static_cast<std::uint8_t>(u >> 8));
  }
  data.push_back(0);
  data.push_back(0);
  return data;
}

// Splits into lines that keep their line ends.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

std::string_view Content(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

std::string Hex(std::uint64_t v, int width = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llx", width, static_cast<unsigned long long>(v));
  return buf;
}

bool IsBlank(std::string_view line) { return detail::Trim(line).empty(); }

bool Stringable(const RegistryValue& v) {
  return v.data.size() >= 2 && v.data.size() % 2 == 0 && v.data[v.data.size() - 1] == 0 &&
         v.data[v.data.size() - 2] == 0;
}

}  // namespace

// --- text form --------------------------------------------------------------

std::string RegistryDocument::Escape(std::u16string_view units, std::string_view specials) {
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    char16_t next = i + 1 < units.size() ? units[i + 1] : 0;
    if (u > 127) {
      char buf[16];
      bool hexNext = next < 128 && IsHexDigit(static_cast<char>(next));
      std::snprintf(buf, sizeof buf, hexNext ? "\\x%04x" : "\\x%x", static_cast<unsigned>(u));
      out += buf;
    } else if (u < 32) {
      const char* named = nullptr;
      switch (u) {
        case 7: named = "\\a"; break;
        case 8: named = "\\b"; break;
        case 9: named = "\\t"; break;
        case 10: named = "\\n"; break;
        case 11: named = "\\v"; break;
        case 12: named = "\\f"; break;
        case 13: named = "\\r"; break;
        case 27: named = "\\e"; break;
      }
      if (named) {
        out += named;
      } else {
        char buf[16];
        std::snprintf(buf, sizeof buf, (next >= '0' && next <= '7') ? "\\%03o" : "\\%o", static_cast<unsigned>(u));
        out += buf;
      }
    } else {
      char c = static_cast<char>(u);
      if (c == '\\' || specials.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

std::string RegistryDocument::FormatValue(std::string_view name, const RegistryValue& value,
                                          std::string_view eol) {
  std::string out = name.empty() ? std::string("@=")
                                 : "\"" + Escape(mirels::Utf8ToUtf16(name), "\"") + "\"=";
  if ((value.type == RegSz || value.type == RegExpandSz) && Stringable(value)) {
    std::u16string units;
    for (std::size_t i = 0; i + 2 < value.data.size(); i += 2)
      units += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (value.type == RegExpandSz) out += "str(2):";
    out += "\"" + Escape(units, "\"") + "\"";
    return out;
  }
  if (value.type == RegDword && value.data.size() == 4) {
    std::uint32_t v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                      (static_cast<std::uint32_t>(value.data[3]) << 24);
    return out + "dword:" + Hex(v, 8);
  }
  out += value.type == RegBinary ? std::string("hex:") : "hex(" + Hex(value.type) + "):";
  std::size_t count = out.size();
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    out += Hex(value.data[i], 2);
    count += 2;
    if (i + 1 < value.data.size()) {
      out += ',';
      if (++count > 76) {
        out += "\\";
        out += eol;
        out += "  ";
        count = 2;
      }
    }
  }
  return out;
}

RegistryDocument::RegistryDocument() { preamble_ = std::string(kHeader) + "\n"; }

RegistryDocument RegistryDocument::Parse(std::string_view text, const std::string& sourceName) {
  RegistryDocument doc;
  doc.preamble_.clear();
  auto lines = SplitLines(text);
  auto fail = [&](std::size_t index, const std::string& what) -> ERegistryFileError {
    return ERegistryFileError(sourceName, static_cast<int>(index + 1), what);
  };
  if (lines.empty() || Content(lines[0]) != kHeader)
    throw fail(0, "not a Wine registry file (the first line must be \"" + std::string(kHeader) + "\")");
  if (lines[0].size() >= 2 && lines[0].substr(lines[0].size() - 2) == "\r\n") doc.eol_ = "\r\n";

  Block* current = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::string_view line = lines[i];
    std::string_view content = Content(line);
    if (i == 0 || content.empty() || content[0] == ';' || content[0] == '#' || IsBlank(content)) {
      if (current)
        current->entries.push_back(Entry{false, std::string(line), {}, {}, {}});
      else
        doc.preamble_ += line;
      continue;
    }
    if (content[0] == '[') {
      std::size_t pos = 1;
      auto units = ParseEscaped(content, pos, ']');
      if (!units) throw fail(i, "key name without closing ']'");
      auto names = SplitKeyPath(mirels::Utf16ToUtf8(*units));
      if (names.empty()) throw fail(i, "empty key name");
      std::string folded = FoldPath(names);
      if (doc.index_.count(folded)) throw fail(i, "key given twice: " + mirels::Utf16ToUtf8(*units));
      doc.blocks_.push_back(Block{std::move(names), std::string(line), {}});
      doc.index_[folded] = std::prev(doc.blocks_.end());
      current = &doc.blocks_.back();
      continue;
    }
    if (content[0] != '"' && content[0] != '@') throw fail(i, "unexpected text");
    if (!current) throw fail(i, "value outside a key");

    Entry entry;
    entry.isValue = true;
    std::size_t pos = 1;
    if (content[0] == '"') {
      auto units = ParseEscaped(content, pos, '"');
      if (!units) throw fail(i, "value name without closing '\"'");
      entry.name = mirels::Utf16ToUtf8(*units);
    }
    while (pos < content.size() && (content[pos] == ' ' || content[pos] == '\t')) ++pos;
    if (pos >= content.size() || content[pos] != '=') throw fail(i, "'=' expected after the value name");
    ++pos;
    while (pos < content.size() && (content[pos] == ' ' || content[pos] == '\t')) ++pos;
    std::string_view data = content.substr(pos);
    std::size_t first = i;
    std::string raw(line);

    auto parseQuoted = [&](std::string_view rest, std::uint32_t type) {
      std::size_t p = 1;
      auto units = ParseEscaped(rest, p, '"');
      if (!units) throw fail(first, "text value without closing '\"'");
      if (!detail::Trim(rest.substr(p)).empty()) throw fail(first, "unexpected text after the value");
      entry.value.type = type;
      entry.value.data = UnitsToData(*units);
    };

    if (!data.empty() && data[0] == '"') {
      parseQuoted(data, RegSz);
    } else if (data.rfind("str(", 0) == 0) {
      std::size_t close = data.find("):");
      std::string_view num = close == std::string_view::npos ? std::string_view() : data.substr(4, close - 4);
      if (num.empty() || num.size() > 8) throw fail(i, "bad str(n): value");
      std::uint32_t type = 0;
      for (char c : num) {
        if (!IsHexDigit(c)) throw fail(i, "bad str(n): value");
        type = type * 16 + HexValue(c);
      }
      std::string_view rest = data.substr(close + 2);
      if (rest.empty() || rest[0] != '"') throw fail(i, "'\"' expected after str(n):");
      parseQuoted(rest, type);
    } else if (data.rfind("dword:", 0) == 0) {
      std::string_view digits = detail::Trim(data.substr(6));
      if (digits.empty() || digits.size() > 8) throw fail(i, "bad dword: value");
      std::uint32_t v = 0;
      for (char c : digits) {
        if (!IsHexDigit(c)) throw fail(i, "bad dword: value");
        v = v * 16 + HexValue(c);
      }
      entry.value = RegistryValue::Dword(v);
    } else if (data.rfind("hex:", 0) == 0 || data.rfind("hex(", 0) == 0) {
      std::uint32_t type = RegBinary;
      std::size_t p = 4;
      if (data[3] == '(') {
        std::size_t close = data.find("):");
        if (close == std::string_view::npos || close == 4 || close - 4 > 8) throw fail(i, "bad hex(n): value");
        type = 0;
        for (char c : data.substr(4, close - 4)) {
          if (!IsHexDigit(c)) throw fail(i, "bad hex(n): value");
          type = type * 16 + HexValue(c);
        }
        p = close + 2;
      }
      std::string bytes(detail::Trim(data.substr(p)));
      while (!bytes.empty() && bytes.back() == '\\') {
        bytes.pop_back();
        if (i + 1 >= lines.size()) throw fail(i, "line continuation at the end of the file");
        ++i;
        raw += lines[i];
        bytes += detail::Trim(Content(lines[i]));
      }
      entry.value.type = type;
      std::size_t b = 0;
      while (b < bytes.size()) {
        std::size_t comma = bytes.find(',', b);
        std::string_view tok = detail::Trim(std::string_view(bytes).substr(
            b, comma == std::string::npos ? std::string::npos : comma - b));
        bool last = comma == std::string::npos;
        if (tok.empty()) {
          if (!last) throw fail(i, "empty byte in hex value");
          break;
        }
        if (tok.size() > 2 || !IsHexDigit(tok[0]) || (tok.size() == 2 && !IsHexDigit(tok[1])))
          throw fail(i, "bad byte in hex value");
        entry.value.data.push_back(
            static_cast<std::uint8_t>(tok.size() == 2 ? HexValue(tok[0]) * 16 + HexValue(tok[1]) : HexValue(tok[0])));
        if (last) break;
        b = comma + 1;
      }
    } else {
      throw fail(i, "unknown value form");
    }
    entry.raw = std::move(raw);
    entry.folded = FoldName(entry.name);
    current->entries.push_back(std::move(entry));
  }
  return doc;
}

std::string RegistryDocument::serialize() const {
  std::string out = preamble_;
  for (const Block& b : blocks_) {
    out += b.raw;
    for (const Entry& e : b.entries) {
      if (!e.raw.empty())
        out += e.raw;
      else
        out += FormatValue(e.name, e.value, eol_) + eol_;
    }
  }
  return out;
}

// --- keys and values ----------------------------------------------------------

std::string RegistryDocument::FoldPath(const std::vector<std::string>& path) {
  std::string out;
  for (const auto& n : path) {
    if (!out.empty()) out += '\\';
    out += FoldName(n);
  }
  return out;
}

RegistryDocument::Block* RegistryDocument::findBlock(const std::vector<std::string>& path) {
  auto it = index_.find(FoldPath(path));
  return it == index_.end() ? nullptr : &*it->second;
}

const RegistryDocument::Block* RegistryDocument::findBlock(const std::vector<std::string>& path) const {
  auto it = index_.find(FoldPath(path));
  return it == index_.end() ? nullptr : &*it->second;
}

bool RegistryDocument::keyExists(const std::vector<std::string>& path) const {
  if (path.empty()) return true;
  std::string folded = FoldPath(path);
  if (index_.count(folded)) return true;
  std::string prefix = folded + "\\";
  auto it = index_.lower_bound(prefix);
  return it != index_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
}

std::optional<std::string> RegistryDocument::displayPath(const std::vector<std::string>& path) const {
  if (path.empty()) return std::string();
  std::string folded = FoldPath(path);
  auto it = index_.lower_bound(folded);
  std::string prefix = folded + "\\";
  if (it == index_.end()) return std::nullopt;
  if (it->first != folded) {
    it = index_.lower_bound(prefix);
    if (it == index_.end() || it->first.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += '\\';
    out += it->second->names[i];
  }
  return out;
}

RegistryDocument::Block& RegistryDocument::ensureBlock(const std::vector<std::string>& path) {
  if (Block* b = findBlock(path)) return *b;
  // Keep the case the document already has for existing parents.
  std::vector<std::string> names;
  for (std::size_t k = 0; k < path.size(); ++k) {
    std::vector<std::string> prefix(path.begin(), path.begin() + k + 1);
    auto shown = displayPath(prefix);
    names.push_back(shown ? SplitKeyPath(*shown).back() : path[k]);
  }
  // Keep a blank line between keys, as Wine writes them.
  std::string header;
  std::string_view tail = preamble_;
  bool valueLast = false;
  if (!blocks_.empty()) {
    const Block& lastBlock = blocks_.back();
    if (lastBlock.entries.empty())
      tail = lastBlock.raw;
    else if (lastBlock.entries.back().raw.empty())
      valueLast = true;
    else
      tail = lastBlock.entries.back().raw;
  }
  if (valueLast) {
    header += eol_;
  } else {
    if (!tail.empty() && tail.back() != '\n') header += eol_;
    std::string_view body = tail;
    if (!body.empty() && body.back() == '\n') body.remove_suffix(1);
    if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
    std::size_t nl = body.rfind('\n');
    std::string_view lastLine = nl == std::string_view::npos ? body : body.substr(nl + 1);
    if (!tail.empty() && !IsBlank(lastLine)) header += eol_;
  }
  std::string keyText;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (k) keyText += "\\\\";
    keyText += Escape(mirels::Utf8ToUtf16(names[k]), "[]");
  }
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  auto ticks = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() * 10 +
               116444736000000000LL;
  header += "[" + keyText + "] " + std::to_string(secs) + eol_;
  Block block{names, header, {}};
  block.entries.push_back(Entry{false, "#time=" + Hex(static_cast<std::uint64_t>(ticks)) + eol_, {}, {}, {}});
  blocks_.push_back(std::move(block));
  index_[FoldPath(path)] = std::prev(blocks_.end());
  return blocks_.back();
}

void RegistryDocument::createKey(const std::vector<std::string>& path) {
  if (path.empty() || keyExists(path)) return;
  ensureBlock(path);
}

bool RegistryDocument::deleteTree(const std::vector<std::string>& path) {
  if (path.empty() || !keyExists(path)) return false;
  std::string folded = FoldPath(path);
  std::string prefix = folded + "\\";
  for (auto it = index_.begin(); it != index_.end();) {
    if (it->first == folded || it->first.compare(0, prefix.size(), prefix) == 0) {
      blocks_.erase(it->second);
      it = index_.erase(it);
    } else {
      ++it;
    }
  }
  // The parent stays, as it would on Windows, even when it only existed
  // through this key.
  std::vector<std::string> parent(path.begin(), path.end() - 1);
  if (!keyExists(parent)) ensureBlock(parent);
  return true;
}

std::vector<std::string> RegistryDocument::subkeyNames(const std::vector<std::string>& path) const {
  std::string folded = FoldPath(path);
  std::string prefix = path.empty() ? std::string() : folded + "\\";
  std::map<std::string, std::string> found;  // folded name -> name
  for (auto it = index_.lower_bound(prefix); it != index_.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    const auto& names = it->second->names;
    if (names.size() <= path.size()) continue;
    found.emplace(FoldName(names[path.size()]), names[path.size()]);
  }
  std::vector<std::string> out;
  out.reserve(found.size());
  for (auto& [k, v] : found) out.push_back(v);
  return out;
}

std::vector<std::string> RegistryDocument::valueNames(const std::vector<std::string>& path) const {
  std::vector<std::string> out;
  if (const Block* b = findBlock(path))
    for (const Entry& e : b->entries)
      if (e.isValue) out.push_back(e.name);
  return out;
}

std::optional<RegistryValue> RegistryDocument::value(const std::vector<std::string>& path,
                                                     std::string_view name) const {
  const Block* b = findBlock(path);
  if (!b) return std::nullopt;
  std::string folded = FoldName(name);
  for (const Entry& e : b->entries)
    if (e.isValue && e.folded == folded) return e.value;
  return std::nullopt;
}

bool RegistryDocument::setValue(const std::vector<std::string>& path, std::string_view name,
                                const RegistryValue& value) {
  if (!keyExists(path)) return false;
  Block& b = ensureBlock(path);
  std::string folded = FoldName(name);
  for (Entry& e : b.entries) {
    if (e.isValue && e.folded == folded) {
      if (e.value == value) return false;  // unchanged: its line stays as it was
      e.value = value;
      e.raw.clear();
      return true;
    }
  }
  // New values go after the last line that is not blank.
  std::size_t at = b.entries.size();
  while (at > 0 && !b.entries[at - 1].isValue && IsBlank(b.entries[at - 1].raw)) --at;
  Entry e;
  e.isValue = true;
  e.name = std::string(name);
  e.folded = folded;
  e.value = value;
  b.entries.insert(b.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
  return true;
}

bool RegistryDocument::deleteValue(const std::vector<std::string>& path, std::string_view name) {
  Block* b = findBlock(path);
  if (!b) return false;
  std::string folded = FoldName(name);
  for (auto it = b->entries.begin(); it != b->entries.end(); ++it) {
    if (it->isValue && it->folded == folded) {
      b->entries.erase(it);
      return true;
    }
  }
  return false;
}

// --- a Registry over a document -----------------------------------------------

namespace {

class DocumentKey : public RegistryKeyBackend {
 public:
  DocumentKey(std::shared_ptr<DocumentStore> store, std::vector<std::string> names, std::string shown,
              bool writable)
      : store_(std::move(store)), names_(std::move(names)), shown_(std::move(shown)), writable_(writable) {}

  std::string path() const override { return shown_; }
  bool writable() const override { return writable_; }

  std::vector<std::string> subkeyNames() override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->refresh();
    return store_->document.subkeyNames(names_);
  }
  std::vector<std::string> valueNames() override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->refresh();
    return store_->document.valueNames(names_);
  }
  std::optional<RegistryValue> readValue(std::string_view name) override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->refresh();
    return store_->document.value(names_, name);
  }
  void writeValue(std::string_view name, const RegistryValue& value) override {
    std::string what = "Failed to set data for '" + std::string(name) + "'";
    if (!writable_) throw ERegistryException(what + ": key opened for reading only");
    // Wine's file has no place for values at the hive's root.
    if (names_.empty()) throw ERegistryException(what + ": no values at the root of the hive");
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->refresh();
    if (!store_->document.keyExists(names_)) throw ERegistryException(what + ": the key has been deleted");
    if (store_->document.setValue(names_, name, value)) store_->commit();
  }
  bool deleteValue(std::string_view name) override {
    if (!writable_) return false;
    std::lock_guard<std::mutex> lock(store_->mutex);
    store_->refresh();
    if (!store_->document.deleteValue(names_, name)) return false;
    store_->commit();
    return true;
  }

 private:
  std::shared_ptr<DocumentStore> store_;
  std::vector<std::string> names_;
  std::string shown_;
  bool writable_;
};

}  // namespace

std::unique_ptr<RegistryKeyBackend> DocumentRegistry::openKeyBackend(std::string_view path,
                                                                     RegistryAccess access, bool create) {
  auto names = SplitKeyPath(path);
  std::lock_guard<std::mutex> lock(store_->mutex);
  store_->refresh();
  auto& doc = store_->document;
  if (!doc.keyExists(names)) {
    if (!create) return nullptr;
    doc.createKey(names);
    store_->commit();
  }
  return std::make_unique<DocumentKey>(store_, names, doc.displayPath(names).value_or(std::string(path)),
                                       access == RegistryAccess::ReadWrite);
}

bool DocumentRegistry::keyExists(std::string_view path) {
  std::lock_guard<std::mutex> lock(store_->mutex);
  store_->refresh();
  return store_->document.keyExists(SplitKeyPath(path));
}

bool DocumentRegistry::deleteKey(std::string_view path) {
  std::lock_guard<std::mutex> lock(store_->mutex);
  store_->refresh();
  if (!store_->document.deleteTree(SplitKeyPath(path))) return false;
  store_->commit();
  return true;
}

}  // namespace mirels::platform
