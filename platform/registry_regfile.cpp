/*
 * Translates between lists of registry changes and the UTF-16 text that Wine's reg tool imports
 * and exports. On the way out, RegImportText puts the whole list through CheckImportable and then
 * writes one key section per change. On the way in, Reader cuts the text into lines, groups them
 * into key blocks and hands each finished block to a callback: ReadRegText turns the blocks into
 * changes, while RegExportToDocument rewrites them as hive text for RegistryDocument::Parse. The
 * writing and reading halves share the same escapes, line wrapping and blank line rule, so a
 * change to one usually needs the same change in the other.
 */
#include "platform/registry_regfile.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

#include "core/text.h"

namespace mirels::platform {

namespace {

constexpr std::u16string_view kFirstLine = u"Windows Registry Editor Version 5.00";
// Paths in a RegistryChange leave this root out: it is added when a key line is written and
// stripped when one is read, where ASCII letter case does not matter.
constexpr std::u16string_view kRoot = u"HKEY_CURRENT_USER";
// A key name that holds line breaks spans that many lines at most.
constexpr std::size_t kMaxKeyLines = 64;

// Widens byte by byte and decodes nothing, so it suits ASCII only; names go through Utf8ToUtf16
// instead. The cast to unsigned char keeps a high byte from being sign-extended.
void Append(std::u16string& out, std::string_view ascii) {
  for (char c : ascii) out += static_cast<char16_t>(static_cast<unsigned char>(c));
}

// The width is a minimum, filled with zeros: 10 at width 2 gives "0a", while 2 at width 0 gives
// "2".
std::string HexText(unsigned long long v, int width) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llx", width, v);
  return buf;
}

// A name as a message shows it: control characters as escapes, so that a
// line break or a zero character cannot cut the message.
std::string Shown(std::string_view name) {
  std::string out;
  for (char c : name) {
    if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      out += "\\x" + HexText(static_cast<unsigned char>(c), 2);
    } else {
      // Bytes from 0x80 up land here because the test above compares them as unsigned, so names in
      // UTF-8 stay whole in the message.
      out += c;
    }
  }
  return out;
}

// For messages only: Shown() alters control characters, so this text must not be used to write or
// look up a key.
std::string KeyText(const std::vector<std::string>& path) {
  std::string out = "HKEY_CURRENT_USER";
  for (const auto& n : path) {
    out += '\\';
    out += Shown(n);
  }
  return out;
}

bool Holds(std::string_view s, char c) { return s.find(c) != std::string_view::npos; }

// Whether a text value's bytes are one text ended by one zero character, the
// only form in which Wine's export shows all of them.
bool WholeText(const RegistryValue& v) {
  const auto& d = v.data;
  // The shortest text that passes is the empty one, 00 00. "a" must come as 61 00 00 00; a bare 61
  // 00 fails for want of its terminator.
  if (d.size() < 2 || d.size() % 2 != 0 || d[d.size() - 1] != 0 || d[d.size() - 2] != 0) return false;
  // Steps by whole UTF-16 units and stops before the terminator. 61 00 00 01 00 00 passes although
  // two zero bytes touch, since they belong to the units 0x0061 and 0x0100.
  for (std::size_t i = 0; i + 2 < d.size(); i += 2)
    if (d[i] == 0 && d[i + 1] == 0) return false;
  return true;
}

}  // namespace

// Raises for a change that the import text cannot carry. The path checks hold for every kind of
// change; the later ones concern values alone.
void CheckImportable(const RegistryChange& c) {
  const std::string key = KeyText(c.path);
  for (const auto& name : c.path) {
    CheckKeyName(name);
    if (Holds(name, '\r') || Holds(name, '\n'))
      throw ERegistryException("The registry key " + key +
                               " has a name with a line break, which Wine's reg import cannot take: it is not "
                               "written while Wine runs");
    if (Holds(name, '\0'))
      throw ERegistryException("The registry key " + key +
                               " has a name with a zero character, which Wine's reg import cannot take");
  }
  if (c.kind == RegistryChange::DeleteKey && c.path.empty())
    throw ERegistryException("The root of the registry hive cannot be deleted");
  // Key changes are done here. Creating a key with an empty path passes and is written as the bare
  // root.
  if (c.kind != RegistryChange::SetValue && c.kind != RegistryChange::DeleteValue) return;
  if (c.path.empty()) throw ERegistryException("Wine's registry has no values at the root of the hive");
  // Line breaks are allowed in a value name, unlike in a key name, because AppendValueName has
  // escapes for them and a key line has none.
  CheckValueName(c.name);
  if (Holds(c.name, '\0'))
    throw ERegistryException("The value name of " + key +
                             " holds a zero character, which Wine's reg import cannot take");
  if (c.kind == RegistryChange::SetValue && c.value.type == RegSz && !WholeText(c.value))
    throw ERegistryException("The text value \"" + Shown(c.name) + "\" of " + key +
                             " is not one text ended by one zero character; Wine's reg tool cannot show such "
                             "a value whole, so it is not written while Wine runs");
}

namespace {

// The empty name stands for the key's default value and is written as a bare @. Others are quoted
// with the escapes that Reader::Quoted undoes: a"b becomes "a\"b".
void AppendValueName(std::u16string& out, std::string_view name) {
  if (name.empty()) {
    out += u'@';
    return;
  }
  out += u'"';
  for (char16_t u : mirels::Utf8ToUtf16(name)) {
    switch (u) {
      case u'\\':
        out += u"\\\\";
        break;
      case u'"':
        out += u"\\\"";
        break;
      case u'\r':
        out += u"\\r";
        break;
      case u'\n':
        out += u"\\n";
        break;
      default:
        out += u;
    }
  }
  out += u'"';
}

// hex(type):bytes, wrapped as the reg tool wraps its own: a line that has
// gone past 76 columns ends after its comma with a backslash, and the next
// one starts with two spaces.
void AppendHex(std::u16string& out, const RegistryValue& v, std::size_t column) {
  // Every type is written as hex, texts and dwords too, so the bytes arrive exactly as held: the
  // RegSz text "a" becomes hex(1):61,00,00,00.
  std::string text = v.type == RegBinary ? std::string("hex:") : "hex(" + HexText(v.type, 0) + "):";
  // The caller passes the width of the name and '=' already on the line. For "a"= that is 4, and
  // "hex:" makes it 8; each byte with its comma adds 3, so the first line ends after 23 bytes (8 +
  // 69 = 77). Later lines start at 2 and take 25.
  column += text.size();
  for (std::size_t i = 0; i < v.data.size(); ++i) {
    text += HexText(v.data[i], 2);
    column += 2;
    // The last byte gets neither comma nor wrap, since a comma promises another byte and readValue
    // refuses one at the end. Empty data leaves just the prefix.
    if (i + 1 < v.data.size()) {
      text += ',';
      if (++column > 76) {
        text += "\\\r\n  ";
        column = 2;
      }
    }
  }
  Append(out, text);
}

// --- reading ------------------------------------------------------------------------

struct Value {
  std::string name;
  std::optional<RegistryValue> value;  // nullopt: deleted
};

struct Block {
  std::vector<std::string> path;
  bool remove = false;
  std::vector<Value> values;
};

struct Line {
  std::size_t begin;
  std::size_t end;  // without its CR LF
};

bool IsHexDigit(char16_t c) { return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'); }

// Call only for a character that IsHexDigit accepts; anything else gives a meaningless number.
unsigned HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return c - u'A' + 10;
}

// substr() clamps the length, so a text shorter than the prefix just compares unequal.
bool StartsWith(std::u16string_view s, std::u16string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool SameAsciiIgnoringCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char16_t x = a[i], y = b[i];
    if (x >= u'a' && x <= u'z') x = static_cast<char16_t>(x - u'a' + u'A');
    if (y >= u'a' && y <= u'z') y = static_cast<char16_t>(y - u'a' + u'A');
    if (x != y) return false;
  }
  return true;
}

// Splits the text into lines once, then reads it key by key. Lines are offsets into text_, which
// lets a key name that spans several lines be taken as one piece with its line breaks.
class Reader {
 public:
  Reader(std::string_view bytes, const std::string& source) : source_(source) {
    if (bytes.size() % 2 != 0) throw ERegistryFileError(source_, 0, "odd number of bytes in UTF-16 text");
    text_.resize(bytes.size() / 2);
    for (std::size_t i = 0; i < text_.size(); ++i)
      text_[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                       (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    // The byte order mark is optional; the bytes are taken as little-endian either way.
    std::size_t at = !text_.empty() && text_[0] == 0xFEFF ? 1 : 0;
    // Only CR LF ends a line; a lone LF stays inside it. A final CR LF adds no empty line: "a\r\n"
    // gives one line, "a\r\nb" gives two.
    while (at <= text_.size()) {
      std::size_t nl = std::u16string_view(text_).find(u"\r\n", at);
      if (nl == std::u16string_view::npos) {
        if (at < text_.size()) lines_.push_back(Line{at, text_.size()});
        break;
      }
      lines_.push_back(Line{at, nl});
      at = nl + 2;
    }
  }

  // Calls onBlock in file order, as soon as each block has been read. An error further on raises
  // after earlier blocks were delivered, so a caller must be ready to discard what it gathered.
  void read(const std::function<void(Block&)>& onBlock) {
    if (lines_.empty() || line(0) != kFirstLine)
      fail(0, "not a registry file of the reg tool (the first line must be \"Windows Registry Editor Version 5.00\")");
    std::size_t i = 1;
    while (i < lines_.size()) {
      std::u16string_view l = line(i);
      if (l.empty() || l[0] == u';') {
        ++i;
        continue;
      }
      if (l[0] != u'[') fail(i, "unexpected text");
      // A key name may hold line breaks: the key line ends at the first
      // line end after a ']' from which the key's values read.
      std::optional<std::pair<std::size_t, std::string>> firstError;
      bool done = false;
      // Tries the shortest key line first. For a key named a]\r\nb, the first try ends at "a]" and
      // fails because the line "b]" is no value; the second takes both lines as the name.
      for (std::size_t last = i; last < lines_.size() && last < i + kMaxKeyLines; ++last) {
        std::u16string_view end = line(last);
        if (end.empty() || end.back() != u']') continue;
        // A fresh block for each try, so that path parts and values from a failed one do not leak
        // into the next.
        Block block;
        std::size_t next = 0, errorLine = 0;
        std::string error;
        if (tryBlock(i, last, block, next, errorLine, error)) {
          onBlock(block);
          i = next;
          done = true;
          break;
        }
        // The error of the shortest reading is the one reported: longer tries swallow value lines
        // into the key name, and their errors would mislead.
        if (!firstError) firstError.emplace(errorLine, error);
      }
      if (!done) {
        if (firstError) fail(firstError->first, firstError->second);
        fail(i, "key line without closing ']'");
      }
    }
  }

 private:
  std::u16string_view line(std::size_t i) const {
    return std::u16string_view(text_).substr(lines_[i].begin, lines_[i].end - lines_[i].begin);
  }

  // Takes an index from 0 and reports a line number from 1.
  [[noreturn]] void fail(std::size_t i, const std::string& what) const {
    throw ERegistryFileError(source_, static_cast<int>(i + 1), what);
  }

  // The key whose line runs from line `first` to line `last`, with its
  // values; `next` is the line after them.
  bool tryBlock(std::size_t first, std::size_t last, Block& block, std::size_t& next, std::size_t& errorLine,
                std::string& error) const {
    errorLine = first;
    std::u16string_view header = std::u16string_view(text_).substr(lines_[first].begin,
                                                                   lines_[last].end - lines_[first].begin);
    // Both brackets are certain to be there: read() has checked the '[' of the first line and the
    // ']' of the last.
    header.remove_prefix(1);
    header.remove_suffix(1);
    if (!header.empty() && header[0] == u'-') {
      block.remove = true;
      header.remove_prefix(1);
    }
    // The root must end the name or be followed by a backslash, so HKEY_CURRENT_USERX is refused.
    if (header.size() < kRoot.size() || !SameAsciiIgnoringCase(header.substr(0, kRoot.size()), kRoot) ||
        (header.size() > kRoot.size() && header[kRoot.size()] != u'\\')) {
      error = "key outside HKEY_CURRENT_USER";
      return false;
    }
    header.remove_prefix(kRoot.size());
    while (!header.empty()) {
      header.remove_prefix(1);  // the backslash
      // Without a further backslash, find() gives npos and min() takes the rest. A doubled or
      // trailing backslash makes the cut 0 and is refused as an empty name.
      std::size_t cut = std::min(header.find(u'\\'), header.size());
      if (cut == 0) {
        error = "empty key name";
        return false;
      }
      block.path.push_back(mirels::Utf16ToUtf8(header.substr(0, cut)));
      header.remove_prefix(cut);
    }
    std::size_t i = last + 1;
    while (i < lines_.size()) {
      std::u16string_view l = line(i);
      if (l.empty()) {
        // Blank lines end the block only if a key line or the end of the text follows. Other text
        // means the key line was cut too early, so the try fails and read() can move on to a later
        // ']'.
        std::size_t k = i;
        while (k < lines_.size() && line(k).empty()) ++k;
        if (k < lines_.size() && line(k)[0] != u'[') {
          errorLine = k;
          error = "unexpected text";
          return false;
        }
        i = k;
        break;
      }
      if (l[0] == u'[') {
        // The reg tool puts a blank line before every key: a key line right
        // after this one's lines is a part of this key's name.
        errorLine = i;
        error = "key line without a blank line before it";
        return false;
      }
      if (l[0] == u';') {
        ++i;
        continue;
      }
      errorLine = i;
      if (l[0] != u'"' && l[0] != u'@') {
        error = "unexpected text";
        return false;
      }
      if (block.remove) {
        error = "values under a key that is deleted";
        return false;
      }
      Value value;
      // readValue moves i past all lines of the value, continued ones included, so the loop does
      // not advance it here.
      if (!readValue(i, value, errorLine, error)) return false;
      block.values.push_back(std::move(value));
    }
    next = i;
    return true;
  }

  // Text between quotes from `pos` (after the opening quote): the escapes
  // of the reg tool (\\, \", \r, \n) decoded; `pos` ends after the closing
  // quote. False without one.
  static bool Quoted(std::u16string_view s, std::size_t& pos, std::u16string& out, std::string& error) {
    while (pos < s.size()) {
      char16_t c = s[pos++];
      if (c == u'"') return true;
      if (c != u'\\') {
        out += c;
        continue;
      }
      // A backslash as the last character has nothing to escape and falls through to the error for
      // a missing closing quote.
      if (pos >= s.size()) break;
      switch (s[pos++]) {
        case u'\\':
          out += u'\\';
          break;
        case u'"':
          out += u'"';
          break;
        case u'r':
          out += u'\r';
          break;
        case u'n':
          out += u'\n';
          break;
        default:
          error = "unknown escape in quoted text";
          return false;
      }
    }
    if (error.empty()) error = "quoted text without closing '\"'";
    return false;
  }

  // On success `i` stands on the line after the value. `out.value` is left empty for a deletion,
  // written as "name"=-.
  bool readValue(std::size_t& i, Value& out, std::size_t& errorLine, std::string& error) const {
    std::u16string_view l = line(i);
    // Steps over the '@' or the opening quote; with '@' the name stays empty, which means the
    // default value.
    std::size_t p = 1;
    if (l[0] == u'"') {
      std::u16string name;
      if (!Quoted(l, p, name, error)) return false;
      out.name = mirels::Utf16ToUtf8(name);
    }
    if (p >= l.size() || l[p] != u'=') {
      error = "'=' expected after the value name";
      return false;
    }
    std::u16string_view data = l.substr(p + 1);
    if (data == u"-") {
      ++i;
      return true;
    }
    RegistryValue v;
    if (!data.empty() && data[0] == u'"') {
      std::u16string units;
      std::size_t q = 1;
      if (!Quoted(data, q, units, error)) return false;
      if (q != data.size()) {
        error = "unexpected text after the value";
        return false;
      }
      v.type = RegSz;
      // Rebuilds the bytes as the registry holds them, low byte first and with the terminator the
      // quoted form leaves out: "a" gives 61 00 00 00.
      for (char16_t u : units) {
        v.data.push_back(static_cast<std::uint8_t>(u & 0xFF));
        v.data.push_back(static_cast<std::uint8_t>(u >> 8));
      }
      v.data.push_back(0);
      v.data.push_back(0);
      out.value = std::move(v);
      ++i;
      return true;
    }
    if (StartsWith(data, u"dword:")) {
      data.remove_prefix(6);
      // Exactly eight digits always fit in 32 bits, so the sum below cannot overflow.
      if (data.size() != 8 || !std::all_of(data.begin(), data.end(), IsHexDigit)) {
        error = "a dword needs eight hex digits";
        return false;
      }
      std::uint32_t n = 0;
      for (char16_t c : data) n = n * 16 + HexValue(c);
      out.value = RegistryValue::Dword(n);
      ++i;
      return true;
    }
    if (StartsWith(data, u"hex:")) {
      v.type = RegBinary;
      data.remove_prefix(4);
    } else if (StartsWith(data, u"hex(")) {
      data.remove_prefix(4);
      std::size_t close = data.find(u"):");
      // The range tests must come before all_of: they also catch npos, which would otherwise put
      // the end of the range far outside the text. In "hex(2):" the close is at 1.
      if (close == 0 || close > 8 || close == std::u16string_view::npos ||
          !std::all_of(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(close), IsHexDigit)) {
        error = "bad type in hex(...)";
        return false;
      }
      std::uint32_t type = 0;
      for (std::size_t k = 0; k < close; ++k) type = type * 16 + HexValue(data[k]);
      v.type = type;
      data.remove_prefix(close + 2);
    } else {
      error = "unknown value form";
      return false;
    }
    // Bytes "xx" between commas; a line that ends with a comma and a
    // backslash goes on in the next, after its leading spaces.
    for (;;) {
      // Reached only for a value without bytes, such as "hex:"; a trailing comma or an empty
      // continuation line is refused below.
      if (data.empty()) break;
      std::size_t comma = data.find(u',');
      std::u16string_view token = data.substr(0, comma);
      // After the comma is removed, a wrapped line leaves just the backslash. With "hex:01,\"
      // followed by "  02", the byte 01 is stored, the next line is taken without its spaces, and
      // 02 follows.
      if (token == u"\\" && comma == std::u16string_view::npos && !v.data.empty() && i + 1 < lines_.size()) {
        data = line(++i);
        errorLine = i;
        std::size_t spaces = data.find_first_not_of(u' ');
        if (spaces == 0 || spaces == std::u16string_view::npos) {
          error = "continued hex value without its next line";
          return false;
        }
        data.remove_prefix(spaces);
        continue;
      }
      if (token.empty() || token.size() > 2 || !std::all_of(token.begin(), token.end(), IsHexDigit)) {
        error = "bad byte in hex value";
        return false;
      }
      // A single digit counts as a whole byte: "a" is 0x0a.
      v.data.push_back(static_cast<std::uint8_t>(token.size() == 2 ? HexValue(token[0]) * 16 + HexValue(token[1])
                                                                   : HexValue(token[0])));
      // Must leave before the next line: npos + 1 wraps to 0, so nothing would be removed and the
      // same byte would be read forever.
      if (comma == std::u16string_view::npos) break;
      data.remove_prefix(comma + 1);
      if (data.empty()) {
        error = "hex value ends with a comma";
        return false;
      }
    }
    out.value = std::move(v);
    ++i;
    return true;
  }

  std::string source_;
  std::u16string text_;
  std::vector<Line> lines_;
};

}  // namespace

// Checks every change before writing any, so one bad change yields an exception and no partial
// text. The order of the changes is kept, and each gets its own section even when several name the
// same key.
std::string RegImportText(const std::vector<RegistryChange>& changes) {
  for (const auto& c : changes) CheckImportable(c);
  std::u16string out(kFirstLine);
  out += u"\r\n\r\n";
  for (const auto& c : changes) {
    out += c.kind == RegistryChange::DeleteKey ? u"[-" : u"[";
    out += kRoot;
    for (const auto& name : c.path) {
      out += u'\\';
      out += mirels::Utf8ToUtf16(name);
    }
    out += u"]\r\n";
    if (c.kind == RegistryChange::SetValue || c.kind == RegistryChange::DeleteValue) {
      // Marks where the value line begins, so that AppendHex knows how much of the line the name
      // and '=' already take.
      const std::size_t start = out.size();
      AppendValueName(out, c.name);
      out += u'=';
      if (c.kind == RegistryChange::DeleteValue)
        out += u'-';
      else
        AppendHex(out, c.value, out.size() - start);
      out += u"\r\n";
    }
    // The blank line is part of the format: tryBlock takes a key line directly after another key's
    // lines for a piece of that key's name.
    out += u"\r\n";
  }
  // The byte order mark for little-endian UTF-16; the loop below writes the low byte first to
  // match, so '[' becomes 5B 00.
  std::string bytes = "\xFF\xFE";
  bytes.reserve(2 + out.size() * 2);
  for (char16_t u : out) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return bytes;
}

std::vector<RegistryChange> ReadRegText(std::string_view utf16le, const std::string& sourceName) {
  std::vector<RegistryChange> changes;
  Reader(utf16le, sourceName).read([&changes](Block& b) {
    // Each block yields its key change before its values, so a key that is only named, or only has
    // values deleted, still gives a CreateKey.
    changes.push_back(RegistryChange{b.remove ? RegistryChange::DeleteKey : RegistryChange::CreateKey, b.path, {}, {}});
    for (auto& v : b.values) {
      if (v.value)
        changes.push_back(RegistryChange{RegistryChange::SetValue, b.path, std::move(v.name), std::move(*v.value)});
      else
        changes.push_back(RegistryChange{RegistryChange::DeleteValue, b.path, std::move(v.name), {}});
    }
  });
  return changes;
}

// Goes through hive text rather than building keys directly, so the result is checked and indexed
// by the same parser as any other hive.
RegistryDocument RegExportToDocument(std::string_view utf16le, const std::string& sourceName,
                                     const std::vector<std::string>& root) {
  std::string text = "WINE REGISTRY Version 2\n";
  Reader(utf16le, sourceName).read([&](Block& b) {
    if (b.remove) throw ERegistryFileError(sourceName, 0, "an export deletes nothing");
    // The block's path must start with all of `root`, part by part; the root key itself passes,
    // and an empty `root` accepts every path.
    bool inside = b.path.size() >= root.size();
    for (std::size_t k = 0; inside && k < root.size(); ++k) inside = NamesEqual(b.path[k], root[k]);
    if (!inside) throw ERegistryFileError(sourceName, 0, "a key outside the exported one: " + KeyText(b.path));
    if (b.path.empty()) return;  // Wine's file has no values at the root
    text += "\n[";
    for (std::size_t k = 0; k < b.path.size(); ++k) {
      // Hive text separates key names with two backslashes, and '[' and ']' within a name are
      // escaped because they delimit the key line: Software and Wine give [Software\\Wine].
      if (k) text += "\\\\";
      text += RegistryDocument::Escape(mirels::Utf8ToUtf16(b.path[k]), "[]");
    }
    text += "] 0\n";
    for (const auto& v : b.values) {
      if (!v.value) throw ERegistryFileError(sourceName, 0, "an export deletes nothing");
      // FormatValue returns the line without its end, so the line end is added after it.
      text += RegistryDocument::FormatValue(v.name, *v.value);
      text += '\n';
    }
  });
  return RegistryDocument::Parse(std::move(text), sourceName);
}

}  // namespace mirels::platform
