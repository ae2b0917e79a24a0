/*
 * Decodes, encodes, compares, searches and quotes text held as UTF-8. NextCodePoint and AppendUtf8
 * are the base: the conversions, the case mappings and the folded comparisons walk the text
 * through them, and malformed input turns into U+FFFD instead of an error. Encoding combines a
 * byte form with an optional mark, and Decode lets a mark found in the bytes override the caller's
 * choice. Case comes in two families: one changes ASCII letters byte by byte, while the Ansi one
 * folds code points through FoldCase. The logical order compares runs of digits by value, either
 * directly or through keys that sort as bytes.
 */
#include "core/text.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>

namespace mirels {

void AppendUtf8(std::string& out, char32_t cp) {
  // Surrogates and numbers past U+10FFFF have no valid UTF-8 form, so they are replaced before the
  // length is chosen. As an example of the split below, U+20AC takes three bytes: E2 82 AC.
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = kReplacementChar;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Reads one code point and moves pos past it; pos must be inside the text on entry. It advances by
// at least one byte even on malformed input, so loops over it end.
char32_t NextCodePoint(std::string_view s, std::size_t& pos) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char b0 = byte(pos);
  if (b0 < 0x80) {
    ++pos;
    return b0;
  }
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to the malformed
  // case, as do stray continuation bytes.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2;
    cp = b0 & 0x0F;
    if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
    if (b0 == 0xED) hi = 0x9F;  // no encoded surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3;
    cp = b0 & 0x07;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing beyond U+10FFFF
  } else {
    ++pos;
    return kReplacementChar;
  }
  std::size_t i = pos + 1;
  for (int k = 0; k < need; ++k, ++i) {
    if (i >= s.size()) {
      // The text ends inside a sequence: what was there of it yields a single U+FFFD.
      pos = i;
      return kReplacementChar;
    }
    unsigned char b = byte(i);
    unsigned char l = k == 0 ? lo : 0x80, h = k == 0 ? hi : 0xBF;
    if (b < l || b > h) {
      // pos stays on the byte that did not fit, so it is read again as a start. E2 41 gives U+FFFD
      // and then A, and the letter is not swallowed.
      pos = i;
      return kReplacementChar;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  pos = i;
  return cp;
}

bool IsValidUtf8(std::string_view s) {
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t start = pos;
    char32_t cp = NextCodePoint(s, pos);
    // U+FFFD may also be written properly in the text, as EF BF BD, so that exact spelling has to
    // be told apart from the result for malformed bytes.
    if (cp == kReplacementChar && !(pos - start == 3 && s.substr(start, 3) == "\xEF\xBF\xBD")) return false;
  }
  return true;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // The byte count is an upper bound: even a four-byte sequence becomes just two units.
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    AppendUtf16(out, NextCodePoint(s, pos));
  }
  return out;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
  if (cp >= 0x10000) {
    // The 20 bits left after the subtraction are split into two halves. U+1F600 leaves 0xF600,
    // whose upper bits 0x3D give D83D and lower bits 0x200 give DE00.
    cp -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (cp >> 10));
    out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
  } else {
    out += static_cast<char16_t>(cp);
  }
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t u = s[i];
    // A high surrogate is joined with the next unit only if that is a low one. D83D DE00 gives
    // 0x10000 + 0xF400 + 0x200 = U+1F600.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    }
    AppendUtf8(out, u);  // a lone surrogate becomes U+FFFD there
  }
  return out;
}

// Counts the units Utf8ToUtf16 would produce without building them; a malformed sequence counts as
// one.
std::size_t Utf16Length(std::string_view s) {
  std::size_t n = 0, pos = 0;
  while (pos < s.size()) n += NextCodePoint(s, pos) >= 0x10000 ? 2 : 1;
  return n;
}

// ---------------------------------------------------------------------------

namespace {
// Bytes 80..9F of Windows-1252; the undefined ones keep their own value.
constexpr char16_t k1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

char32_t AnsiToCodePoint(unsigned char b) {
  if (b >= 0x80 && b <= 0x9F) return k1252High[b - 0x80];
  return b;
}

int CodePointToAnsi(char32_t cp) {
  // 80..9F is left out because those bytes stand for the characters in the table. U+20AC is found
  // at index 0 and gives 80, while the code point U+0080 is not in the table and gives -1.
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<int>(cp);
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == cp) return 0x80 + i;
  return -1;
}

std::string AnsiToUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char c : bytes) AppendUtf8(out, AnsiToCodePoint(static_cast<unsigned char>(c)));
  return out;
}

std::string Utf8ToAnsi(std::string_view text, char replacement) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Malformed input arrives here as U+FFFD, which has no ANSI byte, so it is written as the
    // replacement too.
    int b = CodePointToAnsi(NextCodePoint(text, pos));
    out += b < 0 ? replacement : static_cast<char>(b);
  }
  return out;
}

bool FitsAnsi(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Malformed UTF-8 does not fit either, as U+FFFD is not in the table; SaveToFile then chooses
    // UTF-8.
    if (CodePointToAnsi(NextCodePoint(text, pos)) < 0) return false;
  }
  return true;
}

// ---------------------------------------------------------------------------

Bom DetectBom(std::string_view b, std::size_t* length) {
  Bom r = Bom::None;
  std::size_t n = 0;
  if (b.size() >= 3 && b.substr(0, 3) == "\xEF\xBB\xBF") {
    r = Bom::Utf8;
    n = 3;
  } else if (b.size() >= 2 && b.substr(0, 2) == "\xFF\xFE") {
    r = Bom::Utf16LE;
    n = 2;
  } else if (b.size() >= 2 && b.substr(0, 2) == "\xFE\xFF") {
    r = Bom::Utf16BE;
    n = 2;
  }
  // The length is written even without a mark, as 0, so callers can cut it off unconditionally.
  if (length) *length = n;
  return r;
}

// Built on first use and shared from then on, so a pointer to it can be kept for the life of the
// program, as LoadFromFile does.
const Encoding& Encoding::UTF8() {
  static const Encoding e(Kind::UTF8, "\xEF\xBB\xBF");
  return e;
}
// Same kind and name as UTF8, but a separate object with an empty mark, which is how a list read
// from an unmarked file remembers that.
const Encoding& Encoding::UTF8NoBom() {
  static const Encoding e(Kind::UTF8, "");
  return e;
}
const Encoding& Encoding::Unicode() {
  static const Encoding e(Kind::UTF16LE, "\xFF\xFE");
  return e;
}
const Encoding& Encoding::BigEndianUnicode() {
  static const Encoding e(Kind::UTF16BE, "\xFE\xFF");
  return e;
}
const Encoding& Encoding::ANSI() {
  static const Encoding e(Kind::ANSI, "");
  return e;
}

const char* Encoding::name() const {
  switch (kind_) {
    case Kind::UTF8:
      return "UTF-8";
    case Kind::UTF16LE:
      return "UTF-16LE";
    case Kind::UTF16BE:
      return "UTF-16BE";
    case Kind::ANSI:
      return "ANSI";
  }
  return "";
}

std::string Encoding::GetBytes(std::string_view text) const {
  switch (kind_) {
    case Kind::UTF8: {
      // Malformed input is written as U+FFFD so the file is valid UTF-8.
      std::string out;
      out.reserve(text.size());
      std::size_t pos = 0;
      while (pos < text.size()) {
        if (static_cast<unsigned char>(text[pos]) < 0x80) {  // ASCII stays as it is
          out.push_back(text[pos++]);
          continue;
        }
        AppendUtf8(out, NextCodePoint(text, pos));
      }
      return out;
    }
    case Kind::ANSI:
      return Utf8ToAnsi(text);
    case Kind::UTF16LE:
    case Kind::UTF16BE: {
      // Going through UTF-16 first turns characters past U+FFFF into surrogate pairs; the byte
      // order is then applied unit by unit.
      std::u16string u = Utf8ToUtf16(text);
      std::string out;
      out.reserve(u.size() * 2);
      bool le = kind_ == Kind::UTF16LE;
      for (char16_t c : u) {
        char lo = static_cast<char>(c & 0xFF), hi = static_cast<char>(c >> 8);
        out += le ? lo : hi;
        out += le ? hi : lo;
      }
      return out;
    }
  }
  return {};
}

std::string Encoding::GetString(std::string_view bytes) const {
  switch (kind_) {
    case Kind::UTF8: {
      std::string out;
      out.reserve(bytes.size());
      std::size_t pos = 0;
      while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {  // ASCII stays as it is
          out.push_back(bytes[pos++]);
          continue;
        }
        // Malformed bytes become U+FFFD, so the result is valid UTF-8, but the original bytes
        // cannot be recovered from it.
        AppendUtf8(out, NextCodePoint(bytes, pos));
      }
      return out;
    }
    case Kind::ANSI:
      return AnsiToUtf8(bytes);
    case Kind::UTF16LE:
    case Kind::UTF16BE: {
      bool le = kind_ == Kind::UTF16LE;
      std::u16string u;
      u.reserve(bytes.size() / 2 + 1);
      std::size_t i = 0;
      for (; i + 1 < bytes.size(); i += 2) {
        auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
        // The bytes must be unsigned before shifting, or values from 80 up would spread their sign
        // bits. In little-endian order 41 00 gives 0x0041.
        u += static_cast<char16_t>(le ? (a | (b << 8)) : (b | (a << 8)));
      }
      // The units are converted together after the loop, so surrogate pairs are seen whole.
      std::string out = Utf16ToUtf8(u);
      if (i < bytes.size()) AppendUtf8(out, kReplacementChar);  // odd trailing byte
      return out;
    }
  }
  return {};
}

// Returns null when there is no mark, leaving the choice of encoding to the caller.
const Encoding* Encoding::FromBom(std::string_view bytes, std::size_t* preambleLength) {
  std::size_t n = 0;
  const Encoding* e = nullptr;
  switch (DetectBom(bytes, &n)) {
    case Bom::Utf8:
      e = &UTF8();
      break;
    case Bom::Utf16LE:
      e = &Unicode();
      break;
    case Bom::Utf16BE:
      e = &BigEndianUnicode();
      break;
    case Bom::None:
      break;
  }
  if (preambleLength) *preambleLength = n;
  return e;
}

std::string Encoding::Decode(std::string_view bytes, const Encoding& fallback, const Encoding** used) {
  std::size_t n = 0;
  const Encoding* e = FromBom(bytes, &n);
  if (!e) e = &fallback;
  // Reports a shared encoding or the address of the fallback itself, so the fallback must live as
  // long as that pointer is used.
  if (used) *used = e;
  return e->GetString(bytes.substr(n));
}

// ---------------------------------------------------------------------------

std::string LowerCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiLower(c);
  return r;
}

std::string UpperCase(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = AsciiUpper(c);
  return r;
}

int CompareStr(std::string_view a, std::string_view b) {
  int c = a.compare(b);  // UTF-8 byte order is code point order
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Folds to upper case, which decides where the signs between Z and a fall: here "a" sorts before
// "_", whereas AnsiCompareText folds to lower case and puts "_" first.
int CompareText(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    auto x = static_cast<unsigned char>(AsciiUpper(a[i]));
    auto y = static_cast<unsigned char>(AsciiUpper(b[i]));
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The length test is a cheap way out: folding ASCII byte by byte keeps the length, so texts of
// different lengths cannot be equal.
bool SameText(std::string_view a, std::string_view b) { return a.size() == b.size() && CompareText(a, b) == 0; }

bool SameStr(std::string_view a, std::string_view b) { return a == b; }

// Maps an upper-case letter to its lower-case partner by ranges; code points outside them return
// unchanged and so compare by exact value. 0xD7 lies among the letters but is the multiplication
// sign.
char32_t FoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 32 : c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
  if (c >= 0x100 && c <= 0x17F) {
    // Latin Extended-A pairs upper/lower by parity, shifted in two ranges.
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c + 1 : c;
    if (c == 0x178) return 0xFF;
    // These have no partner in this block. The parity rule would otherwise fold 0x130 to 0x131 and
    // 0x138 to 0x139, which are different letters.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
    // In the rest of the block the even code point is the upper case: 0x100 folds to 0x101. In the
    // two shifted ranges above it is the odd one: 0x139 folds to 0x13A.
    return (c & 1) ? c : c + 1;
  }
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  return c;
}

namespace {
// The inverse of FoldCase and bound to its ranges: a change in one needs the same change in the
// other, or IsLowerLetter and the case-sensitive order will disagree with the folding.
char32_t UnfoldCase(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 32 : c;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
  if (c == 0xFF) return 0x178;
  if (c >= 0x100 && c <= 0x17F) {
    if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c & 1) ? c : c - 1;
    // Without this the parity rule would raise 0x131 to 0x130 and 0x149 to 0x148.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F || c == 0x178) return c;
    return (c & 1) ? c - 1 : c;
  }
  // 0x3C2, the final sigma, is kept, since 32 below it there is no letter.
  if (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) return c - 32;
  if (c >= 0x430 && c <= 0x44F) return c - 32;
  if (c >= 0x450 && c <= 0x45F) return c - 80;
  return c;
}

// `f` maps ASCII to ASCII (as the case mappings do), so ASCII bytes take a
// short way.
template <typename F>
std::string MapCodePoints(std::string_view s, F f) {
  std::string out;
  out.reserve(s.size());
  std::size_t pos = 0;
  while (pos < s.size()) {
    const auto c = static_cast<unsigned char>(s[pos]);
    if (c < 0x80) {
      out.push_back(static_cast<char>(f(c)));
      ++pos;
      continue;
    }
    AppendUtf8(out, f(NextCodePoint(s, pos)));
  }
  return out;
}

// A letter counts as lower case when it has an upper-case partner here, so the sharp s U+00DF does
// not.
bool IsLowerLetter(char32_t c) { return UnfoldCase(c) != c; }

// Compares by folded code point; `tie` receives the first case difference
// (lower case first) for case-sensitive ordering.
int FoldCompare(std::string_view a, std::string_view b, int* tie) {
  std::size_t i = 0, j = 0;
  if (tie) *tie = 0;
  while (i < a.size() && j < b.size()) {
    char32_t x = NextCodePoint(a, i), y = NextCodePoint(b, j);
    char32_t fx = FoldCase(x), fy = FoldCase(y);
    // A folded difference outranks an earlier case difference: "Ab" sorts before "ac", although
    // lower case comes first between otherwise equal texts.
    if (fx != fy) return fx < fy ? -1 : 1;
    if (tie && *tie == 0 && x != y) *tie = IsLowerLetter(x) ? -1 : IsLowerLetter(y) ? 1 : (x < y ? -1 : 1);
  }
  // One text is the beginning of the other, and the longer one is larger, whatever case difference
  // was noted before.
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}
}  // namespace

std::string AnsiLowerCase(std::string_view s) {
  return MapCodePoints(s, [](char32_t c) { return FoldCase(c); });
}
std::string AnsiUpperCase(std::string_view s) {
  return MapCodePoints(s, [](char32_t c) { return UnfoldCase(c); });
}

int AnsiCompareText(std::string_view a, std::string_view b) { return FoldCompare(a, b, nullptr); }

int AnsiCompareStr(std::string_view a, std::string_view b) {
  int tie = 0;
  int c = FoldCompare(a, b, &tie);
  // The case difference counts only when the folded texts are equal, so "a" precedes "A" but both
  // stand before "b".
  return c != 0 ? c : tie;
}

bool AnsiSameText(std::string_view a, std::string_view b) { return AnsiCompareText(a, b) == 0; }

namespace {

// The text folded into a buffer, then the standard library's hash of the
// bytes: texts equal under the folding hash alike. A short text (as names
// and paths are) is folded on the stack.
template <std::size_t kGrowth, typename Fold>
std::size_t HashFolded(std::string_view s, Fold fold) {
  char small[256];
  std::string large;
  char* out = small;
  // kGrowth is the largest number of bytes the fold may write per input byte, and the buffer is
  // sized by it. With a growth of 4 the stack buffer serves texts of up to 64 bytes.
  if (s.size() * kGrowth > sizeof small) {
    large.resize(s.size() * kGrowth);
    out = large.data();
  }
  const std::size_t n = fold(s, out);
  // std::hash is guaranteed stable within one run of the program only, so the result is not for
  // storing.
  return std::hash<std::string_view>()(std::string_view(out, n));
}

}  // namespace

// Folds with AsciiUpper just as CompareText does, so it matches SameText; hashing for AnsiSameText
// needs AnsiHashText.
std::size_t HashText(std::string_view s) {
  return HashFolded<1>(s, [](std::string_view text, char* out) {
    for (std::size_t i = 0; i < text.size(); ++i) out[i] = AsciiUpper(text[i]);
    return text.size();
  });
}

// Folded: ASCII letters to lower case, other characters as the four bytes
// of their folded code point (texts equal under AnsiSameText give the same
// bytes, which is all a hash needs).
std::size_t AnsiHashText(std::string_view s) {
  return HashFolded<sizeof(char32_t)>(s, [](std::string_view text, char* out) {
    char* o = out;
    std::size_t pos = 0;
    while (pos < text.size()) {
      if (static_cast<unsigned char>(text[pos]) < 0x80) {
        *o++ = AsciiLower(text[pos++]);
        continue;
      }
      const char32_t cp = FoldCase(NextCodePoint(text, pos));
      std::memcpy(o, &cp, sizeof cp);
      o += sizeof cp;
    }
    return static_cast<std::size_t>(o - out);
  });
}

std::size_t FindText(std::string_view s, std::string_view sub, std::size_t from) {
  // An empty search text matches where the search starts, as long as that is not past the end.
  if (sub.empty()) return from <= s.size() ? from : std::string_view::npos;
  // Adding on the left avoids a subtraction that would wrap around when sub is longer than s.
  for (std::size_t i = from; i + sub.size() <= s.size(); ++i) {
    std::size_t k = 0;
    while (k < sub.size() && AsciiLower(s[i + k]) == AsciiLower(sub[k])) ++k;
    if (k == sub.size()) return i;
  }
  return std::string_view::npos;
}

bool ContainsText(std::string_view s, std::string_view sub) { return FindText(s, sub) != std::string_view::npos; }
bool StartsText(std::string_view prefix, std::string_view s) {
  return s.size() >= prefix.size() && SameText(s.substr(0, prefix.size()), prefix);
}
bool EndsText(std::string_view suffix, std::string_view s) {
  // The size test must come first, because the subtraction would wrap around for a suffix longer
  // than the text.
  return s.size() >= suffix.size() && SameText(s.substr(s.size() - suffix.size()), suffix);
}

std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, unsigned flags) {
  // An empty search text would match without moving forward and repeat forever.
  if (from.empty()) return std::string(s);
  std::string out;
  std::size_t pos = 0;
  while (pos <= s.size()) {
    std::size_t hit = (flags & rfIgnoreCase) ? FindText(s, from, pos) : s.find(from, pos);
    if (hit == std::string_view::npos) break;
    out.append(s.substr(pos, hit - pos));
    out.append(to);
    // The search goes on behind the match, so inserted text is not searched again. Replacing aa by
    // b in aaa gives ba.
    pos = hit + from.size();
    if (!(flags & rfReplaceAll)) break;
  }
  out.append(s.substr(std::min(pos, s.size())));
  return out;
}

// Both wrappers replace throughout the text; ReplaceText also ignores the case of ASCII letters.
std::string ReplaceStr(std::string_view s, std::string_view from, std::string_view to) {
  return StringReplace(s, from, to, rfReplaceAll);
}
std::string ReplaceText(std::string_view s, std::string_view from, std::string_view to) {
  return StringReplace(s, from, to, rfReplaceAll | rfIgnoreCase);
}

// A run of digits becomes a marker, its length without leading zeros and
// those digits: two runs then compare by value, and the marker (the code of
// '0') compares with any other character as any digit would, since no other
// character folds into '0'..'9'. Other characters become their folded code
// points. Each of these numbers is written in the byte form of UTF-8 (with
// its original five- and six-byte forms for numbers past U+10FFFF), which
// compares as the numbers do, so that keys compare as byte strings.
void AppendLogicalSortKey(std::string& out, std::string_view s) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  auto put = [&out](std::uint32_t v) {
    if (v < 0x80) {
      out.push_back(static_cast<char>(v));
      return;
    }
    // The tail is the number of continuation bytes. A run of 128 digits has v = 0x80, so one tail
    // byte: C2 80.
    int tail = v < 0x800 ? 1 : v < 0x10000 ? 2 : v < 0x200000 ? 3 : v < 0x4000000 ? 4 : 5;
    static constexpr unsigned char kLead[] = {0, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC};
    char bytes[6];
    bytes[0] = static_cast<char>(kLead[tail] | (v >> (6 * tail)));
    for (int k = 1; k <= tail; ++k) bytes[k] = static_cast<char>(0x80 | ((v >> (6 * (tail - k))) & 0x3F));
    out.append(bytes, static_cast<std::size_t>(tail + 1));
  };
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80 && !isDigit(s[i])) {  // ASCII: its own lower case
      out.push_back(AsciiLower(s[i]));
      ++i;
      continue;
    }
    if (isDigit(s[i])) {
      std::size_t start = i;
      while (start < s.size() && s[start] == '0') ++start;
      std::size_t end = start;
      while (end < s.size() && isDigit(s[end])) ++end;
      while (i < s.size() && isDigit(s[i])) ++i;
      // "a007" becomes a, the marker, 1 and 7, and "a10" becomes a, the marker, 2 and 10, so the
      // length puts 7 before 10. A run of zeros alone has length 0 and comes first.
      out.push_back('0');
      put(static_cast<std::uint32_t>(end - start));
      out.append(s.substr(start, end - start));
      continue;
    }
    put(FoldCase(NextCodePoint(s, i)));
  }
}

std::string LogicalSortKey(std::string_view s) {
  std::string key;
  key.reserve(s.size() + 4);
  // Appending to a string the caller supplies lets a longer key be put together from several
  // parts.
  AppendLogicalSortKey(key, s);
  return key;
}

// Gives the same order as comparing the keys of LogicalSortKey, without building them; the two
// must be changed together.
int StrCmpLogical(std::string_view a, std::string_view b) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    const auto ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[j]);
    if (ca < 0x80 && cb < 0x80 && !(isDigit(a[i]) && isDigit(b[j]))) {  // ASCII: folded in place
      const char x = AsciiLower(a[i]), y = AsciiLower(b[j]);
      if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y) ? -1 : 1;
      ++i;
      ++j;
      continue;
    }
    if (isDigit(a[i]) && isDigit(b[j])) {
      std::size_t si = i, sj = j;
      while (si < a.size() && a[si] == '0') ++si;
      while (sj < b.size() && b[sj] == '0') ++sj;
      std::size_t ei = si, ej = sj;
      while (ei < a.size() && isDigit(a[ei])) ++ei;
      while (ej < b.size() && isDigit(b[ej])) ++ej;
      // Longer significant runs are larger; equal lengths compare digit by digit.
      if (ei - si != ej - sj) return ei - si < ej - sj ? -1 : 1;
      int c = a.substr(si, ei - si).compare(b.substr(sj, ej - sj));
      if (c != 0) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    // Reached when at least one side is not ASCII. A digit facing such a character is compared by
    // its code, as the marker in the key is.
    char32_t x = FoldCase(NextCodePoint(a, i));
    char32_t y = FoldCase(NextCodePoint(b, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

namespace {
// Control characters count as blanks too. The cast matters: with a signed char the bytes of
// non-ASCII characters would be negative and be trimmed away.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

std::string TrimLeft(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  return std::string(s.substr(i));
}
std::string TrimRight(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && IsBlank(s[n - 1])) --n;
  return std::string(s.substr(0, n));
}
std::string Trim(std::string_view s) { return TrimLeft(TrimRight(s)); }

std::string QuotedStr(std::string_view s, char quote) {
  std::string r(1, quote);
  for (char c : s) {
    r += c;
    // A quote inside the text is doubled, which ExtractQuotedStr and SetDelimitedText read back as
    // one.
    if (c == quote) r += c;
  }
  r += quote;
  return r;
}

// pos must stand on the opening quote; otherwise the result is empty and pos does not move.
// Afterwards pos is just behind the closing quote, or at the end of the text if there was none.
std::string ExtractQuotedStr(std::string_view s, std::size_t& pos, char quote) {
  std::string r;
  if (pos >= s.size() || s[pos] != quote) return r;
  ++pos;
  while (pos < s.size()) {
    if (s[pos] == quote) {
      if (pos + 1 < s.size() && s[pos + 1] == quote) {
        r += quote;
        pos += 2;
        continue;
      }
      ++pos;  // the closing quote
      return r;
    }
    r += s[pos++];
  }
  return r;
}

std::string DequotedStr(std::string_view s, char quote) {
  if (s.size() < 2 || s.front() != quote || s.back() != quote) return std::string(s);
  std::size_t pos = 0;
  std::string r = ExtractQuotedStr(s, pos, quote);
  // The quotes are removed only if the quoted part reaches the end. In 'a'b' it closes after a, so
  // the text comes back unchanged.
  return pos == s.size() ? r : std::string(s);
}

}  // namespace mirels
