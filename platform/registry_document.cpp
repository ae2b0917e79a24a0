/*
 * Reads Wine registry text into an editable document and writes it back, leaving the lines nobody
 * changed byte for byte as they were. Parse cuts the text into a preamble and key blocks, whose
 * entries are views into that text; a sorted index of folded key paths finds the blocks. Data is
 * checked while parsing and decoded when asked for, and a changed value drops its view and is
 * formatted again by serialize. The registry classes at the end share one store: under its mutex
 * they check a change, apply it to the in-memory document, then commit it at once or when the
 * outermost batch ends.
 */
#include "platform/registry_document.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/text.h"
#include "platform/detail.h"

namespace mirels::platform {

namespace {

// Parse compares this with the whole first line once its line end is stripped, so even a trailing
// space makes the file be refused.
constexpr std::string_view kHeader = "WINE REGISTRY Version 2";

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The caller must have passed `c` through IsHexDigit: anything that is neither a decimal digit nor
// a lower-case letter up to f is computed as if it were an upper-case digit.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

void PushUnit(std::vector<std::uint8_t>& out, char16_t u) {
  out.push_back(static_cast<std::uint8_t>(u & 0xFF));
  out.push_back(static_cast<std::uint8_t>(u >> 8));
}

// Decodes Wine's escapes of `s` (the text between the quotes, or a name up
// to its terminator) into UTF-16LE units appended to `out`; stops after the
// first unescaped `terminator` and leaves `pos` after it. False when the
// terminator is missing.
bool Unescape(std::string_view s, std::size_t& pos, char terminator, std::vector<std::uint8_t>& out) {
  // No byte of the text gives more than one UTF-16 unit.
  std::size_t base = out.size();
  // The buffer is sized once for the worst case, so the lambdas below write through a bare pointer
  // without bounds checks. The clamp keeps the subtraction from wrapping when `pos` is already
  // past the end.
  out.resize(base + 2 * (s.size() - std::min(pos, s.size())));
  std::uint8_t* dst = out.data() + base;
  auto unit = [&dst](char32_t u) {
    dst[0] = static_cast<std::uint8_t>(u & 0xFF);
    dst[1] = static_cast<std::uint8_t>((u >> 8) & 0xFF);
    dst += 2;
  };
  // Code points above 0xFFFF become a surrogate pair. For U+1F600 the rest is 0xF600, which gives
  // 0xD83D and 0xDE00.
  auto codePoint = [&unit](char32_t cp) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      unit(0xD800 + (cp >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else {
      unit(cp);
    }
  };
  bool found = false;
  const std::size_t n = s.size();
  while (pos < n) {
    // A run of plain ASCII (no escape, no terminator) is widened straight
    // through: the common case, whole paths at a time.
    std::size_t run = pos;
    while (run < n) {
      const unsigned char b = static_cast<unsigned char>(s[run]);
      if (b >= 0x80 || b == '\\' || b == static_cast<unsigned char>(terminator)) break;
      ++run;
    }
    for (; pos < run; ++pos, dst += 2) {
      dst[0] = static_cast<std::uint8_t>(s[pos]);
      dst[1] = 0;
    }
    if (pos >= n) break;
    char c = s[pos];
    if (c == terminator) {
      ++pos;
      found = true;
      break;
    }
    // The run stopped at a byte above ASCII, so a whole UTF-8 character is decoded here and `pos`
    // moves past all its bytes.
    if (c != '\\') {
      codePoint(mirels::NextCodePoint(s, pos));
      continue;
    }
    ++pos;
    // A backslash as the last byte escapes nothing; the loop ends with `found` still false, and
    // the caller sees a missing terminator.
    if (pos >= s.size()) break;
    char e = s[pos];
    switch (e) {
      case 'a':
        unit(u'\a');
        ++pos;
        break;
      case 'b':
        unit(u'\b');
        ++pos;
        break;
      case 'e':
        unit(27);
        ++pos;
        break;
      case 'f':
        unit(u'\f');
        ++pos;
        break;
      case 'n':
        unit(u'\n');
        ++pos;
        break;
      case 'r':
        unit(u'\r');
        ++pos;
        break;
      case 't':
        unit(u'\t');
        ++pos;
        break;
      case 'v':
        unit(u'\v');
        ++pos;
        break;
      // Takes up to four hex digits, greedily: \x41g gives 0x41 and then g, but \x41b gives the
      // single unit 0x41B. Escape pads its output to four digits for this reason. With no digit at
      // all the x stands for itself.
      case 'x': {
        ++pos;
        unsigned v = 0;
        int n = 0;
        while (n < 4 && pos < s.size() && IsHexDigit(s[pos])) v = v * 16 + HexValue(s[pos++]), ++n;
        unit(n ? v : u'x');
        break;
      }
      default:
        // Up to three octal digits, so \0 is a zero unit and \101 is A. The largest, \777, is 511
        // and still fits one unit.
        if (e >= '0' && e <= '7') {
          unsigned v = 0;
          int n = 0;
          while (n < 3 && pos < s.size() && s[pos] >= '0' && s[pos] <= '7') v = v * 8 + (s[pos++] - '0'), ++n;
          unit(v);
        } else {
          // Any other escaped character stands for itself, which covers the backslash, quotes and
          // brackets. It is read as a whole code point so that an escaped character above ASCII is
          // not split.
          codePoint(mirels::NextCodePoint(s, pos));
        }
    }
  }
  // Cuts the worst-case buffer back to what was written. This happens on failure too, so `out`
  // then holds the part decoded so far.
  out.resize(static_cast<std::size_t>(dst - out.data()));
  return found;
}

// A name up to its unescaped terminator, as UTF-8; nullopt without one.
std::optional<std::string> UnescapeName(std::string_view s, std::size_t& pos, char terminator) {
  std::vector<std::uint8_t> bytes;
  if (!Unescape(s, pos, terminator, bytes)) return std::nullopt;
  // Unescape appends two bytes for each unit, low byte first, so the length is even and the pairs
  // can be joined again here.
  std::u16string units(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < units.size(); ++i)
    units[i] = static_cast<char16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return mirels::Utf16ToUtf8(units);
}

// Where the unescaped closing quote of a text that starts with '"' is;
// npos when there is none. A quote is escaped exactly when an odd number of
// backslashes stands right before it (a backslash escapes the next byte, so
// escapes pair up from the left of each run of them).
std::size_t ClosingQuote(std::string_view s) {
  // Starts after the opening quote, and the backward scan stops there too. In "a\"" the quote at 3
  // has one backslash before it and is skipped, so the one at 4 closes; in "a\\" the quote at 4
  // has two before it and closes.
  std::size_t from = 1;
  while (from < s.size()) {
    const void* hit = std::memchr(s.data() + from, '"', s.size() - from);
    if (!hit) break;
    const std::size_t q = static_cast<std::size_t>(static_cast<const char*>(hit) - s.data());
    std::size_t b = q;
    while (b > 1 && s[b - 1] == '\\') --b;
    if ((q - b) % 2 == 0) return q;
    from = q + 1;
  }
  return std::string_view::npos;
}

std::string_view Content(std::string_view line) {
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  return line;
}

// The line of `text` that starts at `at`, with its line end.
std::string_view LineAt(std::string_view text, std::size_t at) {
  std::size_t nl = text.find('\n', at);
  return text.substr(at, (nl == std::string_view::npos ? text.size() : nl + 1) - at);
}

// With the default width there is no padding: 2 gives "2", while Hex(5, 2) gives "05". Sixteen
// digits are the most a 64-bit value needs, well within the buffer.
std::string Hex(std::uint64_t v, int width = 0) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%0*llx", width, static_cast<unsigned long long>(v));
  return buf;
}

bool IsBlank(std::string_view line) { return detail::Trim(line).empty(); }

bool IsHexForm(std::string_view data) { return data.rfind("hex:", 0) == 0 || data.rfind("hex(", 0) == 0; }

// True when the data is whole UTF-16 units ending in a zero unit. Only then can FormatValue write
// it as quoted text, because reading such text back adds exactly one zero unit; other data has to
// be written as hex to survive the round trip.
bool Stringable(const RegistryValue& v) {
  return v.data.size() >= 2 && v.data.size() % 2 == 0 && v.data[v.data.size() - 1] == 0 &&
         v.data[v.data.size() - 2] == 0;
}

struct DataError {
  std::size_t line = 0;  // counted from the value's first line
  std::string what;
};

// Checks a quoted value, and decodes it when `out` is given. The closing quote must be the last
// thing on the line apart from blanks.
std::optional<DataError> ReadQuoted(std::string_view rest, std::uint32_t type, RegistryValue* out) {
  std::size_t close = ClosingQuote(rest);
  if (close == std::string_view::npos) return DataError{0, "text value without closing '\"'"};
  if (!IsBlank(rest.substr(close + 1))) return DataError{0, "unexpected text after the value"};
  if (out) {
    out->type = type;
    out->data.clear();
    // Room for two bytes for each byte of text, plus the terminator added below.
    out->data.reserve(close * 2 + 2);
    std::size_t p = 1;
    Unescape(rest.substr(0, close + 1), p, '"', out->data);
    // The file does not write the final zero unit of a string, so it is added here; FormatValue
    // leaves it out again.
    PushUnit(out->data, 0);
  }
  return std::nullopt;
}

// Reads one to eight hex digits, which always fit 32 bits, so the shift cannot overflow. ReadData
// uses it for dword data as well as for type numbers: 0000001f gives 31.
bool ParseType(std::string_view digits, std::uint32_t& type) {
  if (digits.empty() || digits.size() > 8) return false;
  type = 0;
  for (char c : digits) {
    if (!IsHexDigit(c)) return false;
    type = type * 16 + static_cast<std::uint32_t>(HexValue(c));
  }
  return true;
}

// Checks (and with `out`, decodes) a value's data: its text after '=', to
// the end of its last line (a hex value may run over several).
std::optional<DataError> ReadData(std::string_view data, RegistryValue* out) {
  // Quoted and dword values are looked at on their first line alone; only the hex forms below go
  // on to further lines.
  std::string_view first = Content(LineAt(data, 0));
  if (!first.empty() && first[0] == '"') return ReadQuoted(first, RegSz, out);
  if (first.rfind("str(", 0) == 0) {
    std::size_t close = first.find("):");
    std::uint32_t type = 0;
    if (close == std::string_view::npos || !ParseType(first.substr(4, close - 4), type))
      return DataError{0, "bad str(n): value"};
    std::string_view rest = first.substr(close + 2);
    if (rest.empty() || rest[0] != '"') return DataError{0, "'\"' expected after str(n):"};
    return ReadQuoted(rest, type, out);
  }
  if (first.rfind("dword:", 0) == 0) {
    std::uint32_t v = 0;
    if (!ParseType(detail::Trim(first.substr(6)), v)) return DataError{0, "bad dword: value"};
    if (out) *out = RegistryValue::Dword(v);
    return std::nullopt;
  }
  if (!IsHexForm(first)) return DataError{0, "unknown value form"};
  std::uint32_t type = RegBinary;
  // The data starts after "hex:", four characters in. In the other form the character at 3 is '('
  // and the type's digits start at 4, so hex(2):41,00 gives type 2 and data from 7.
  std::size_t p = 4;
  if (first[3] == '(') {
    std::size_t close = first.find("):");
    if (close == std::string_view::npos || !ParseType(first.substr(4, close - 4), type))
      return DataError{0, "bad hex(n): value"};
    p = close + 2;
  }
  // The bytes of every line joined, as Wine joins continued lines.
  std::string bytes(detail::Trim(first.substr(p)));
  std::size_t line = 0;
  std::size_t at = LineAt(data, 0).size();
  // The backslash is dropped and the next line joined without its indent, so "01,\" followed by "
  // 02" becomes "01,02". Parse follows the same rule when it decides how many lines belong to the
  // entry; the two have to agree.
  while (!bytes.empty() && bytes.back() == '\\') {
    bytes.pop_back();
    if (at >= data.size()) return DataError{line, "line continuation at the end of the file"};
    std::string_view next = LineAt(data, at);
    at += next.size();
    ++line;
    bytes += detail::Trim(Content(next));
  }
  if (out) {
    out->type = type;
    out->data.clear();
    // Each byte normally takes three characters, two digits and a comma.
    out->data.reserve(bytes.size() / 3 + 1);
  }
  std::size_t b = 0;
  while (b < bytes.size()) {
    std::size_t comma = bytes.find(',', b);
    bool last = comma == std::string::npos;
    std::string_view tok = detail::Trim(std::string_view(bytes).substr(b, last ? std::string::npos : comma - b));
    // An empty piece is accepted only after the last comma, so "01," is one byte while "01,,02" is
    // refused. A value with nothing after the colon never enters the loop and has no data.
    if (tok.empty()) {
      if (!last) return DataError{line, "empty byte in hex value"};
      break;
    }
    if (tok.size() > 2 || !IsHexDigit(tok[0]) || (tok.size() == 2 && !IsHexDigit(tok[1])))
      return DataError{line, "bad byte in hex value"};
    // A single digit counts as a whole byte: "a" is 0x0A.
    if (out)
      out->data.push_back(
          static_cast<std::uint8_t>(tok.size() == 2 ? HexValue(tok[0]) * 16 + HexValue(tok[1]) : HexValue(tok[0])));
    if (last) break;
    b = comma + 1;
  }
  return std::nullopt;
}

// The type that a value's data (its text after '=') gives, told from its
// first characters only; the data was checked when the document was read.
std::uint32_t TypeOfData(std::string_view data) {
  std::uint32_t type = RegNone;
  if (!data.empty() && data[0] == '"') return RegSz;
  if (data.rfind("dword:", 0) == 0) return RegDword;
  if (data.rfind("hex:", 0) == 0) return RegBinary;
  if (data.rfind("str(", 0) == 0 || data.rfind("hex(", 0) == 0) {
    std::size_t close = data.find("):");
    if (close != std::string_view::npos && ParseType(data.substr(4, close - 4), type)) return type;
  }
  return type;
}

// The end of the run of plain characters from `pos`: the first byte that is
// above ASCII, a backslash or a quote, or `n`. Path lists escape a backslash
// in every few characters and run to hundreds of kilobytes, so the search
// takes 16 bytes a step where it can.
std::size_t PlainRunEnd(const char* text, std::size_t pos, std::size_t n) {
#if defined(__SSE2__)
  const __m128i backslash = _mm_set1_epi8('\\'), quote = _mm_set1_epi8('"');
  // Loads a block only while 16 bytes remain, so nothing past `n` is read. Callers must pass `pos`
  // no greater than `n`, since the unsigned difference would wrap otherwise.
  while (n - pos >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + pos));
    // One bit for each byte: the sign bits pick out bytes above ASCII, the two comparisons the
    // backslash and the quote. The lowest set bit is the first stop, so a backslash at offset 2
    // sets bit 2 and the result is pos + 2.
    const unsigned stop = static_cast<unsigned>(_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, backslash)) |
                                                _mm_movemask_epi8(_mm_cmpeq_epi8(v, quote)));
    if (stop) return pos + static_cast<std::size_t>(__builtin_ctz(stop));
    pos += 16;
  }
#endif
  // Handles the last fewer than 16 bytes, or the whole text where SSE2 is not available.
  while (pos < n) {
    const unsigned char b = static_cast<unsigned char>(text[pos]);
    if (b >= 0x80 || b == '\\' || b == '"') break;
    ++pos;
  }
  return pos;
}

// The text of quoted data (`quoted` starts at its opening quote and was
// checked when the document was read) appended to `out` as UTF-8, straight
// from the line: runs of plain characters copied as they are, escapes of
// ASCII characters decoded. False, with `out` unspecified, at anything else
// (a character above ASCII, raw or escaped), which the full decoding takes.
bool AsciiText(std::string_view quoted, std::string& out) {
  const std::size_t n = quoted.size();
  std::size_t pos = 1;
  out.reserve(n);
  while (pos < n) {
    const std::size_t run = PlainRunEnd(quoted.data(), pos, n);
    out.append(quoted.data() + pos, run - pos);
    pos = run;
    // The text ran out before a closing quote; the same result as for a character above ASCII
    // sends the caller to the full decoding.
    if (pos >= n) return false;
    const char c = quoted[pos];
    if (c == '"') return true;
    if (c != '\\') return false;
    if (++pos >= n) return false;
    const char e = quoted[pos];
    unsigned v = 0;
    switch (e) {
      case 'a':
        v = '\a';
        ++pos;
        break;
      case 'b':
        v = '\b';
        ++pos;
        break;
      case 'e':
        v = 27;
        ++pos;
        break;
      case 'f':
        v = '\f';
        ++pos;
        break;
      case 'n':
        v = '\n';
        ++pos;
        break;
      case 'r':
        v = '\r';
        ++pos;
        break;
      case 't':
        v = '\t';
        ++pos;
        break;
      case 'v':
        v = '\v';
        ++pos;
        break;
      case 'x': {
        ++pos;
        int digits = 0;
        while (digits < 4 && pos < n && IsHexDigit(quoted[pos])) v = v * 16 + HexValue(quoted[pos++]), ++digits;
        if (!digits) v = 'x';
        break;
      }
      default:
        if (e >= '0' && e <= '7') {
          int digits = 0;
          while (digits < 3 && pos < n && quoted[pos] >= '0' && quoted[pos] <= '7')
            v = v * 8 + (quoted[pos++] - '0'), ++digits;
        } else {
          v = static_cast<unsigned char>(e);
          ++pos;
        }
    }
    // An escape can name a character above ASCII, such as \xe9. That would need several UTF-8
    // bytes, and perhaps the other half of a surrogate pair, so it is left to the full decoding.
    if (v >= 0x80) return false;
    out += static_cast<char>(v);
  }
  return false;
}

// The last line of a text, without its line end.
std::string_view LastLine(std::string_view text) {
  if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
  if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
  std::size_t nl = text.rfind('\n');
  return nl == std::string_view::npos ? text : text.substr(nl + 1);
}

}  // namespace

// --- text form --------------------------------------------------------------

std::string RegistryDocument::Escape(std::u16string_view units, std::string_view specials) {
  // The result is pure ASCII, whatever the units are. Surrogates are written as two separate \x
  // escapes, which Unescape turns back into the same two units.
  std::string out;
  out.reserve(units.size());
  for (std::size_t i = 0; i < units.size(); ++i) {
    char16_t u = units[i];
    // The unit that follows decides whether an escape needs padding; at the end of the text it is
    // 0, which is neither a hex nor an octal digit.
    char16_t next = i + 1 < units.size() ? units[i + 1] : 0;
    if (u > 127) {
      char buf[16];
      // The reader takes up to four hex digits, so a digit that follows would be swallowed by a
      // short escape. The unit 0xE9 is written \xe9 before z but \x00e9 before a.
      bool hexNext = next < 128 && IsHexDigit(static_cast<char>(next));
      std::snprintf(buf, sizeof buf, hexNext ? "\\x%04x" : "\\x%x", static_cast<unsigned>(u));
      out += buf;
    } else if (u < 32) {
      const char* named = nullptr;
      switch (u) {
        case 7:
          named = "\\a";
          break;
        case 8:
          named = "\\b";
          break;
        case 9:
          named = "\\t";
          break;
        case 10:
          named = "\\n";
          break;
        case 11:
          named = "\\v";
          break;
        case 12:
          named = "\\f";
          break;
        case 13:
          named = "\\r";
          break;
        case 27:
          named = "\\e";
          break;
      }
      if (named) {
        out += named;
      } else {
        char buf[16];
        // The same care for octal escapes, which take up to three digits: unit 1 is written \1
        // before a, but \001 before 7.
        std::snprintf(buf, sizeof buf, (next >= '0' && next <= '7') ? "\\%03o" : "\\%o", static_cast<unsigned>(u));
        out += buf;
      }
    } else {
      char c = static_cast<char>(u);
      // A backslash is escaped whatever `specials` holds. Callers add the characters that would
      // end their text: the quote for names and values, the brackets for keys.
      if (c == '\\' || specials.find(c) != std::string_view::npos) out += '\\';
      out += c;
    }
  }
  return out;
}

// Gives the value's text without a final line end, which serialize adds. An empty name is the
// key's default value, written as @. Each form chosen here is one that ReadData reads back to the
// same type and bytes.
std::string RegistryDocument::FormatValue(std::string_view name, const RegistryValue& value, std::string_view eol) {
  std::string out = name.empty() ? std::string("@=") : "\"" + Escape(mirels::Utf8ToUtf16(name), "\"") + "\"=";
  if ((value.type == RegSz || value.type == RegExpandSz) && Stringable(value)) {
    std::u16string units;
    units.reserve(value.data.size() / 2);
    // Stops before the last unit, the terminator that reading puts back. Zero units further inside
    // stay and are escaped as \0.
    for (std::size_t i = 0; i + 2 < value.data.size(); i += 2)
      units += static_cast<char16_t>(value.data[i] | (value.data[i + 1] << 8));
    if (value.type == RegExpandSz) out += "str(2):";
    out += "\"" + Escape(units, "\"") + "\"";
    return out;
  }
  // The short form can hold exactly four bytes; a dword of another size goes out as hex(4): so
  // that its bytes are kept. The bytes are stored low first, so 1f 00 00 00 is written 0000001f.
  if (value.type == RegDword && value.data.size() == 4) {
    std::uint32_t v = value.data[0] | (value.data[1] << 8) | (value.data[2] << 16) |
                      (static_cast<std::uint32_t>(value.data[3]) << 24);
    return out + "dword:" + Hex(v, 8);
  }
  out += value.type == RegBinary ? std::string("hex:") : "hex(" + Hex(value.type) + "):";
  // Counts the columns of the current line, name included. With a prefix of 8 characters, such as
  // "a"=hex:, 23 bytes bring it to 77 and the line breaks; lines after it start at 2 and take 25
  // bytes.
  std::size_t count = out.size();
  for (std::size_t i = 0; i < value.data.size(); ++i) {
    out += Hex(value.data[i], 2);
    count += 2;
    // A comma, and with it a line break, is written only when another byte follows, so the value
    // never ends in a backslash that would join the next line of the file to it.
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

// An empty document still has the header line, so what it serializes to can be parsed again.
RegistryDocument::RegistryDocument() { preamble_ = keep(std::string(kHeader) + "\n"); }

// Entries and blocks hold views, so text made after parsing needs an owner that lives as long as
// the document. The strings in `owned_` must not be dropped or moved while a view points into
// them; a short string's characters may lie inside the string object itself.
std::string_view RegistryDocument::keep(std::string text) {
  owned_.push_back(std::move(text));
  return owned_.back();
}

RegistryText MakeRegistryText(std::string text) {
  // The string and the view of it in one allocation.
  struct Held {
    std::string text;
    std::string_view view;
  };
  auto held = std::make_shared<Held>();
  held->text = std::move(text);
  // Taken only after the text has reached its final place, since moving a short string moves its
  // characters. The pointer returned points at the view but shares ownership of the whole holder.
  held->view = held->text;
  return RegistryText(held, &held->view);
}

// Splits the text in one pass and throws at the first line it cannot take, with the line number
// counted from 1. The document keeps `text` alive, as nearly all it stores are views into it. A
// null `text` is treated as an empty one and fails the header check.
RegistryDocument RegistryDocument::Parse(RegistryText text, const std::string& sourceName) {
  RegistryDocument doc;
  doc.owned_.clear();
  doc.text_ = text ? std::move(text) : MakeRegistryText(std::string());
  std::string_view all = *doc.text_;
  auto fail = [&](std::size_t index, const std::string& what) -> ERegistryFileError {
    return ERegistryFileError(sourceName, static_cast<int>(index + 1), what);
  };
  std::string_view head = LineAt(all, 0);
  if (all.empty() || Content(head) != kHeader)
    throw fail(0, "not a Wine registry file (the first line must be \"" + std::string(kHeader) + "\")");
  // The first line alone decides the line end used for lines written later; lines already there
  // keep their own.
  if (head.size() >= 2 && head.substr(head.size() - 2) == "\r\n") doc.eol_ = "\r\n";
  // The whole text counts as preamble until the first key is met, which then cuts it off at that
  // key's line. A file without keys is thus kept in full.
  doc.preamble_ = all;

  Block* current = nullptr;
  std::size_t pos = head.size();
  std::size_t lineNo = 1;  // of the line at pos, counted from 0
  while (pos < all.size()) {
    std::size_t start = pos;
    std::size_t i = lineNo;
    std::string_view line = LineAt(all, pos);
    std::string_view content = Content(line);
    pos += line.size();
    ++lineNo;
    if (content.empty() || content[0] == ';' || content[0] == '#' || IsBlank(content)) {
      if (!current) continue;  // still the preamble
      // Lines next to each other share an entry, blank ones apart from the others.
      bool blank = IsBlank(content);
      if (!current->entries.empty()) {
        Entry& last = current->entries.back();
        // Two views can be merged only when one ends exactly where the next begins. Blank runs
        // stay separate entries so that setValue can put a new value before the blank lines that
        // close a block.
        if (!last.isValue && IsBlank(last.raw) == blank && last.raw.data() + last.raw.size() == line.data()) {
          last.raw = std::string_view(last.raw.data(), last.raw.size() + line.size());
          continue;
        }
      }
      Entry e;
      e.raw = line;
      current->entries.push_back(std::move(e));
      continue;
    }
    if (content[0] == '[') {
      std::size_t p = 1;
      // What follows the closing bracket is not interpreted, but it stays in the block's raw line
      // and is written back. Unescaping comes before splitting, since the file writes the
      // separator between names as two backslashes.
      auto name = UnescapeName(content, p, ']');
      if (!name) throw fail(i, "key name without closing ']'");
      auto names = SplitKeyPath(*name);
      if (names.empty()) throw fail(i, "empty key name");
      std::string folded = FoldPath(names);
      // Compared in folded form, so two spellings that differ only in case count as the same key.
      // The index can hold one block for each path.
      if (doc.index_.count(folded)) throw fail(i, "key given twice: " + *name);
      if (!current) doc.preamble_ = all.substr(0, start);
      doc.blocks_.push_back(Block{std::move(names), line, {}});
      doc.index_.emplace(std::move(folded), std::prev(doc.blocks_.end()));
      current = &doc.blocks_.back();
      continue;
    }
    if (content[0] != '"' && content[0] != '@') throw fail(i, "unexpected text");
    if (!current) throw fail(i, "value outside a key");

    Entry entry;
    entry.isValue = true;
    // For @ this is already the place after the name, and the entry's name stays empty; for a
    // quoted name UnescapeName moves `p` past the closing quote.
    std::size_t p = 1;
    if (content[0] == '"') {
      auto name = UnescapeName(content, p, '"');
      if (!name) throw fail(i, "value name without closing '\"'");
      entry.name = std::move(*name);
    }
    while (p < content.size() && (content[p] == ' ' || content[p] == '\t')) ++p;
    if (p >= content.size() || content[p] != '=') throw fail(i, "'=' expected after the value name");
    ++p;
    while (p < content.size() && (content[p] == ' ' || content[p] == '\t')) ++p;
    // A hex value goes on over the lines that its line end's backslash continues.
    if (IsHexForm(content.substr(p))) {
      std::string_view last = content;
      // Moves `pos` and `lineNo` past the continuation lines so that the outer loop does not take
      // them for entries. If the text ends after a backslash the loop stops, and ReadData below
      // reports it.
      while (!detail::Trim(last).empty() && detail::Trim(last).back() == '\\' && pos < all.size()) {
        std::string_view next = LineAt(all, pos);
        pos += next.size();
        ++lineNo;
        last = Content(next);
      }
    }
    entry.raw = all.substr(start, pos - start);
    // Kept so that the type and the data can be found later without reading the name again.
    entry.dataAt = static_cast<std::uint32_t>(p);
    // A null `out` means check only. Because every value passes here, Decode can later ignore
    // ReadData's result.
    if (auto error = ReadData(entry.raw.substr(p), nullptr)) throw fail(i + error->line, error->what);
    current->entries.push_back(std::move(entry));
  }
  return doc;
}

// An entry has its data either in `value`, once set, or in its raw line. The first wins, as
// setValue empties the raw line.
RegistryValue RegistryDocument::Decode(const Entry& entry) {
  if (entry.value) return *entry.value;
  RegistryValue v;
  ReadData(entry.raw.substr(entry.dataAt), &v);
  return v;
}

std::uint32_t RegistryDocument::TypeOf(const Entry& entry) {
  if (entry.value) return entry.value->type;
  return TypeOfData(entry.raw.substr(entry.dataAt));
}

// An empty `raw` marks an entry that was set after parsing and must have a `value`; the others are
// copied as they stand. A document parsed and not changed therefore gives back the very text it
// was read from.
std::string RegistryDocument::serialize() const {
  std::size_t size = preamble_.size();
  for (const Block& b : blocks_) {
    size += b.raw.size();
    // A changed value is estimated at 64 bytes. The estimate only sizes the buffer, so a wrong one
    // costs a reallocation and nothing else.
    for (const Entry& e : b.entries) size += e.raw.empty() ? 64 : e.raw.size();
  }
  std::string out;
  out.reserve(size + size / 16);
  // Every piece starts a line: one that follows a last line without its
  // line end gets one first.
  auto put = [&](std::string_view piece) {
    if (!out.empty() && out.back() != '\n') out += eol_;
    out += piece;
  };
  out += preamble_;
  for (const Block& b : blocks_) {
    put(b.raw);
    for (const Entry& e : b.entries) {
      if (!e.raw.empty()) {
        put(e.raw);
      } else {
        put(FormatValue(e.name, *e.value, eol_));
        out += eol_;
      }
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

// A key also exists when only something below it has a block. With just [Software\\Wine\\Drives]
// in the file, Software has no block of its own, but the first index entry at or after its prefix
// belongs to it. The root always exists.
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
  // The first entry at or after the path can be a sibling: "Wine Old" sorts before "Wine\Drives",
  // as a space comes before a backslash. A second search with the separator skips such names.
  if (it->first != folded) {
    it = index_.lower_bound(prefix);
    if (it == index_.end() || it->first.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  }
  std::string out;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (i) out += '\\';
    // The block found is the key itself or one below it, so it has at least as many names as
    // `path`, and its first ones are the path in the document's own case.
    out += it->second->names[i];
  }
  return out;
}

// Returns the key's own block, adding one at the end of the document when the key is missing or
// exists only through its subkeys. Callers decide beforehand whether the key may be created.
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
  std::string_view tail = preamble_;
  bool blankBefore = false;
  if (!blocks_.empty()) {
    const Block& lastBlock = blocks_.back();
    if (lastBlock.entries.empty())
      tail = lastBlock.raw;
    else if (lastBlock.entries.back().raw.empty())
      blankBefore = true;  // a changed value's line
    else
      tail = lastBlock.entries.back().raw;
  }
  if (!blankBefore) blankBefore = !tail.empty() && !IsBlank(LastLine(tail));
  std::string keyText;
  for (std::size_t k = 0; k < names.size(); ++k) {
    // Two backslashes in the file for each separator, which Unescape reads back as one.
    if (k) keyText += "\\\\";
    keyText += Escape(mirels::Utf8ToUtf16(names[k]), "[]");
  }
  auto now = std::chrono::system_clock::now();
  auto secs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
  // Both times come from the same `now`, so the seconds in the header and the finer count in the
  // #time line agree. Microseconds times ten are units of 100 nanoseconds.
  auto ticks = std::chrono::duration_cast<std::chrono::microseconds>(now.time_since_epoch()).count() * 10 +
               116444736000000000LL;
  std::string header = (blankBefore ? eol_ : std::string()) + "[" + keyText + "] " + std::to_string(secs) + eol_;
  Block block{names, keep(std::move(header)), {}};
  Entry time;
  time.raw = keep("#time=" + Hex(static_cast<std::uint64_t>(ticks)) + eol_);
  block.entries.push_back(std::move(time));
  blocks_.push_back(std::move(block));
  // Done after the block is in the list, as the index holds an iterator to it. Those iterators
  // must stay valid while other blocks are added or erased.
  index_[FoldPath(path)] = std::prev(blocks_.end());
  return blocks_.back();
}

void RegistryDocument::createKey(const std::vector<std::string>& path) {
  if (path.empty() || keyExists(path)) return;
  ensureBlock(path);
}

// False when there is nothing to delete; the root itself cannot be deleted.
bool RegistryDocument::deleteTree(const std::vector<std::string>& path) {
  if (path.empty() || !keyExists(path)) return false;
  std::string folded = FoldPath(path);
  std::string prefix = folded + "\\";
  for (auto it = index_.lower_bound(folded); it != index_.end();) {
    if (it->first == folded || it->first.compare(0, prefix.size(), prefix) == 0) {
      // The block goes first, while the index entry still holds the iterator to it.
      blocks_.erase(it->second);
      it = index_.erase(it);
    } else if (it->first.compare(0, folded.size(), folded) == 0) {
      ++it;  // a sibling whose name only begins the same
    } else {
      break;
    }
  }
  // The parent stays, as it would on Windows, even when it only existed
  // through this key.
  std::vector<std::string> parent(path.begin(), path.end() - 1);
  // If [A\\B] was the only block, A existed just through it; a block for A is added so that
  // deleting B does not take A away as well. For a top-level key the parent is the root, which
  // needs none.
  if (!keyExists(parent)) ensureBlock(parent);
  return true;
}

// Every block below the path gives the name at the next level, so [Software\\Wine\\A] and
// [Software\\Wine\\B] both give Wine. The map lists it once, in the spelling met first, and sorts
// the result by folded name. For the root the empty prefix matches every key.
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

// Names come in the order of the file, with an empty string for the default value. A key without a
// block of its own gives an empty list.
std::vector<std::string> RegistryDocument::valueNames(const std::vector<std::string>& path) const {
  std::vector<std::string> out;
  if (const Block* b = findBlock(path))
    for (const Entry& e : b->entries)
      if (e.isValue) out.push_back(e.name);
  return out;
}

// An estimate in bytes of text, counting a changed value as 64 like serialize does. The key is
// added on its own, because the prefix with its backslash matches only the keys below it; for the
// root the loop takes in everything.
std::size_t RegistryDocument::subtreeBytes(const std::vector<std::string>& path) const {
  const std::string folded = FoldPath(path);
  const std::string prefix = path.empty() ? std::string() : folded + "\\";
  std::size_t bytes = 0;
  auto add = [&bytes](const Block& b) {
    bytes += b.raw.size();
    for (const Entry& e : b.entries) bytes += e.raw.empty() ? 64 : e.raw.size();
  };
  if (!path.empty()) {
    auto it = index_.find(folded);
    if (it != index_.end()) add(*it->second);
  }
  for (auto it = index_.lower_bound(prefix); it != index_.end() && it->first.compare(0, prefix.size(), prefix) == 0;
       ++it)
    add(*it->second);
  return bytes;
}

// The pointer is good only until the block's entries change, since inserting or erasing can move
// them.
const RegistryDocument::Entry* RegistryDocument::findValue(const std::vector<std::string>& path,
                                                           std::string_view name) const {
  const Block* b = findBlock(path);
  if (!b) return nullptr;
  for (const Entry& e : b->entries)
    if (e.isValue && NamesEqual(e.name, name)) return &e;
  return nullptr;
}

std::optional<RegistryValue> RegistryDocument::value(const std::vector<std::string>& path,
                                                     std::string_view name) const {
  const Entry* e = findValue(path, name);
  if (!e) return std::nullopt;
  return Decode(*e);
}

std::optional<std::string> RegistryDocument::text(const std::vector<std::string>& path, std::string_view name) const {
  const Entry* e = findValue(path, name);
  if (!e) return std::nullopt;
  const std::uint32_t type = TypeOf(*e);
  // Told from the first characters, so a value of another type is refused before any of its data
  // is decoded.
  if (type != RegSz && type != RegExpandSz) throw ERegistryInvalidDataType(std::string(name));
  if (!e->value) {
    // The quick way needs the raw line, which a changed value no longer has. A string stored in
    // hex form has no opening quote here and goes through Decode instead.
    std::string_view data = Content(LineAt(e->raw, e->dataAt));
    if (data.rfind("str(", 0) == 0) data.remove_prefix(std::min(data.size(), data.find("):") + 2));
    std::string out;
    if (!data.empty() && data[0] == '"' && AsciiText(data, out)) return out;
  }
  return Decode(*e).text();
}

std::optional<std::uint32_t> RegistryDocument::valueType(const std::vector<std::string>& path,
                                                         std::string_view name) const {
  const Entry* e = findValue(path, name);
  if (!e) return std::nullopt;
  return TypeOf(*e);
}

// Returns whether the document changed: false for a missing key as well as for an equal value. A
// key that exists only through its subkeys gets a block of its own here, as a value needs a header
// to stand under.
bool RegistryDocument::setValue(const std::vector<std::string>& path, std::string_view name,
                                const RegistryValue& value) {
  if (!keyExists(path)) return false;
  Block& b = ensureBlock(path);
  for (Entry& e : b.entries) {
    if (e.isValue && NamesEqual(e.name, name)) {
      if (Decode(e) == value) return false;  // unchanged: its line stays as it was
      e.value = std::make_unique<RegistryValue>(value);
      // Emptying the raw line makes serialize format the value anew. The entry keeps its place and
      // the name as the document spells it, even if `name` differs in case.
      e.raw = {};
      return true;
    }
  }
  // New values go after the last line that is not blank.
  std::size_t at = b.entries.size();
  while (at > 0 && !b.entries[at - 1].isValue && IsBlank(b.entries[at - 1].raw)) --at;
  Entry e;
  e.isValue = true;
  e.name = std::string(name);
  e.value = std::make_unique<RegistryValue>(value);
  b.entries.insert(b.entries.begin() + static_cast<std::ptrdiff_t>(at), std::move(e));
  return true;
}

bool RegistryDocument::deleteValue(const std::vector<std::string>& path, std::string_view name) {
  Block* b = findBlock(path);
  if (!b) return false;
  for (auto it = b->entries.begin(); it != b->entries.end(); ++it) {
    if (it->isValue && NamesEqual(it->name, name)) {
      b->entries.erase(it);
      return true;
    }
  }
  return false;
}

void RegistryDocument::apply(const RegistryChange& change) {
  switch (change.kind) {
    case RegistryChange::CreateKey:
      createKey(change.path);
      break;
    case RegistryChange::DeleteKey:
      deleteTree(change.path);
      break;
    case RegistryChange::SetValue:
      // setValue does nothing for a missing key, so the key is made first. Deleting a value has no
      // such step and leaves a missing key missing.
      createKey(change.path);
      setValue(change.path, change.name, change.value);
      break;
    case RegistryChange::DeleteValue:
      deleteValue(change.path, change.name);
      break;
  }
}

// --- names ---------------------------------------------------------------------

namespace {

void CheckName(std::string_view name, std::size_t limit, const char* what) {
  if (!mirels::IsValidUtf8(name))
    throw ERegistryException(std::string("The registry ") + what + " is not valid UTF-8 text, which Wine cannot hold");
  // The limit is in UTF-16 units, not bytes: a two-byte é counts as one, a character above U+FFFF
  // as two.
  const std::size_t units = mirels::Utf16Length(name);
  if (units > limit) {
    // Cutting at 40 bytes can fall inside a character. The two steps below drop the trailing
    // continuation bytes and then their lead byte, so the message stays valid UTF-8, at the cost
    // of the last character when it was complete.
    std::string shown(name.substr(0, 40));
    while (!shown.empty() && (static_cast<unsigned char>(shown.back()) & 0xC0) == 0x80) shown.pop_back();
    if (!shown.empty() && static_cast<unsigned char>(shown.back()) >= 0xC0) shown.pop_back();
    // A line break or a zero character would cut the message short.
    for (char& c : shown)
      if (static_cast<unsigned char>(c) < 0x20) c = '?';
    throw ERegistryException(std::string("The registry ") + what + " \"" + shown + "...\" is " + std::to_string(units) +
                             " characters long; Wine holds at most " + std::to_string(limit));
  }
}

}  // namespace

void CheckKeyName(std::string_view name) { CheckName(name, kMaxKeyNameUnits, "key name"); }
void CheckValueName(std::string_view name) { CheckName(name, kMaxValueNameUnits, "value name"); }

// --- a Registry over a document -----------------------------------------------

void DocumentRegistry::Record(DocumentStore& store, RegistryChange change) {
  store.pending.push_back(std::move(change));
  if (store.batchDepth > 0) return;
  try {
    store.commit();
  } catch (...) {
    // A failed change must not stay queued, or the next commit would send it again.
    store.pending.clear();
    throw;
  }
  store.pending.clear();
}

namespace {

// An open key is just its path and a share in the store. Each call looks the path up afresh under
// the lock, so a key object holds no pointer that deleting the key or replacing the copy could
// leave dangling.
class DocumentKey : public RegistryKeyBackend {
 public:
  DocumentKey(std::shared_ptr<DocumentStore> store, std::vector<std::string> names, std::string shown, bool writable)
      : store_(std::move(store)), names_(std::move(names)), shown_(std::move(shown)), writable_(writable) {}

  std::string path() const override { return shown_; }
  bool writable() const override { return writable_; }

  std::vector<std::string> subkeyNames() override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->use(names_).subkeyNames(names_);
  }
  std::vector<std::string> valueNames() override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->use(names_).valueNames(names_);
  }
  std::optional<RegistryValue> readValue(std::string_view name) override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->use(names_).value(names_, name);
  }
  std::optional<std::string> readText(std::string_view name) override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->use(names_).text(names_, name);
  }
  std::optional<std::uint32_t> valueType(std::string_view name) override {
    std::lock_guard<std::mutex> lock(store_->mutex);
    return store_->use(names_).valueType(names_, name);
  }
  void writeValue(std::string_view name, const RegistryValue& value) override {
    std::string what = "Failed to set data for '" + std::string(name) + "'";
    if (!writable_) throw ERegistryException(what + ": key opened for reading only");
    // Wine's file has no place for values at the hive's root.
    if (names_.empty()) throw ERegistryException(what + ": no values at the root of the hive");
    CheckValueName(name);
    std::lock_guard<std::mutex> lock(store_->mutex);
    RegistryDocument& doc = store_->use(names_);
    // The key may have been deleted since it was opened. Without this test setValue would return
    // false, which the code below takes to mean an unchanged value.
    if (!doc.keyExists(names_)) throw ERegistryException(what + ": the key has been deleted");
    RegistryChange change{RegistryChange::SetValue, names_, std::string(name), value};
    // Comes before the copy is touched, so that an exception from it leaves the document as it
    // was.
    store_->check(change);
    // A copy that may be behind the store cannot tell that the store
    // already holds the value: it is sent all the same.
    if (!doc.setValue(names_, name, value) && !store_->copyMayBeBehind()) return;
    DocumentRegistry::Record(*store_, std::move(change));
  }
  bool deleteValue(std::string_view name) override {
    // A key opened for reading only gives false here, where writeValue throws.
    if (!writable_) return false;
    std::lock_guard<std::mutex> lock(store_->mutex);
    RegistryDocument& doc = store_->use(names_);
    RegistryChange change{RegistryChange::DeleteValue, names_, std::string(name), {}};
    store_->check(change);
    const bool had = doc.deleteValue(names_, name);
    // Wine's import would make a missing key to delete the value from.
    if (!had && (!store_->copyMayBeBehind() || !doc.keyExists(names_))) return false;
    DocumentRegistry::Record(*store_, std::move(change));
    // Tells what the copy held. It can be false although a deletion was sent, when the copy may be
    // behind the store.
    return had;
  }

 private:
  std::shared_ptr<DocumentStore> store_;
  std::vector<std::string> names_;
  std::string shown_;
  bool writable_;
};

}  // namespace

// Gives null for a missing key unless `create` is set, and creates the key whatever the access
// asked for. The names are checked only when creating, so opening an existing key is not held to
// the length limits.
std::unique_ptr<RegistryKeyBackend> DocumentRegistry::openKeyBackend(std::string_view path, RegistryAccess access,
                                                                     bool create) {
  auto names = SplitKeyPath(path);
  std::lock_guard<std::mutex> lock(store_->mutex);
  RegistryDocument* doc = &store_->use(names);
  if (!doc->keyExists(names)) {
    if (!create) return nullptr;
    for (const auto& name : names) CheckKeyName(name);
    RegistryChange change{RegistryChange::CreateKey, names, {}, {}};
    store_->check(change);
    doc->createKey(names);
    Record(*store_, std::move(change));
    doc = &store_->use(names);  // storing may have replaced the copy
  }
  // The key shows its path in the document's spelling; the caller's spelling is used only if the
  // document cannot give one.
  return std::make_unique<DocumentKey>(store_, names, doc->displayPath(names).value_or(std::string(path)),
                                       access == RegistryAccess::ReadWrite);
}

bool DocumentRegistry::keyExists(std::string_view path) {
  auto names = SplitKeyPath(path);
  std::lock_guard<std::mutex> lock(store_->mutex);
  return store_->use(names).keyExists(names);
}

bool DocumentRegistry::deleteKey(std::string_view path) {
  auto names = SplitKeyPath(path);
  std::lock_guard<std::mutex> lock(store_->mutex);
  RegistryDocument& doc = store_->use(names);
  RegistryChange change{RegistryChange::DeleteKey, names, {}, {}};
  store_->check(change);
  // When nothing was there to delete, nothing is recorded, so no commit takes place.
  if (!doc.deleteTree(names)) return false;
  Record(*store_, std::move(change));
  return true;
}

// Batches nest: each call needs a matching endUpdate, and changes made in between wait until the
// outermost one ends.
void DocumentRegistry::beginUpdate() {
  std::lock_guard<std::mutex> lock(store_->mutex);
  ++store_->batchDepth;
}

void DocumentRegistry::prefetch(const std::function<void()>& whenRead) {
  bool started = false;
  {
    std::lock_guard<std::mutex> lock(store_->mutex);
    started = store_->prefetch(whenRead);
  }
  // When the store starts nothing, the callback is run here, after the lock is released. The mutex
  // is not recursive, so a callback that uses this registry would block for good if it ran inside
  // the scope above.
  if (!started && whenRead) whenRead();
}

void DocumentRegistry::readAhead() {
  std::lock_guard<std::mutex> lock(store_->mutex);
  try {
    store_->readAhead();
  } catch (...) {
    // The use that reads the store reports what is wrong with it.
  }
}

void DocumentRegistry::releaseCopy() {
  std::lock_guard<std::mutex> lock(store_->mutex);
  // Inside a batch, or with changes waiting, the copy holds edits that have not been committed, so
  // it is kept.
  if (store_->batchDepth > 0 || !store_->pending.empty()) return;
  store_->release();
}

void DocumentRegistry::endUpdate() {
  std::lock_guard<std::mutex> lock(store_->mutex);
  // The order of the tests matters: a stray call at depth 0 returns before the decrement could
  // wrap or go negative. With two batches open the first call goes from 2 to 1 and returns, and
  // the second reaches 0 and commits.
  if (store_->batchDepth == 0 || --store_->batchDepth > 0 || store_->pending.empty()) return;
  try {
    store_->commit();
  } catch (...) {
    // The depth is already 0 here, so after a failed commit the registry is out of the batch and
    // later changes commit one by one. The changes of this batch are dropped from the queue and
    // the caller gets the exception.
    store_->pending.clear();
    throw;
  }
  store_->pending.clear();
}

}  // namespace mirels::platform
