#include "foundation/json/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

#include "foundation/json/json_simd.h"

namespace mirels::jsontext {

namespace {
constexpr std::array<char16_t, 256> MakeCp1252() {
  std::array<char16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<char16_t>(i);
  constexpr char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
                                 0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                                 0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) t[0x80 + i] = high[i];
  return t;
}
constexpr std::array<char16_t, 256> kTable = MakeCp1252();
}  // namespace

const char16_t kCp1252[256] = {
#define R(i) \
  kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], kTable[i + 5], kTable[i + 6], kTable[i + 7]
    R(0),   R(8),   R(16),  R(24),  R(32),  R(40),  R(48),  R(56),  R(64),  R(72),  R(80),
    R(88),  R(96),  R(104), R(112), R(120), R(128), R(136), R(144), R(152), R(160), R(168),
    R(176), R(184), R(192), R(200), R(208), R(216), R(224), R(232), R(240), R(248)
#undef R
};

unsigned char ToCp1252(char32_t cp) {
  if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
  for (int b = 0x80; b < 0xA0; ++b)
    if (kTable[b] == cp) return static_cast<unsigned char>(b);
  return '?';
}

bool TryTextToFloat(std::string_view text, char separator, double& value) {
  const std::size_t n = text.size();
  std::size_t i = 0;
  bool neg = false;
  if (i < n && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  const std::size_t start = i;
  // Mantissa: digits with at most one separator, at least one digit. Note the
  // decimal exponent of the first significant digit on the way.
  std::size_t mantDigits = 0;
  bool afterSep = false;
  long intCount = 0, fracCount = 0, sig = -1000000, leadingZeros = -1;
  for (; i < n; ++i) {
    char c = text[i];
    if (c >= '0' && c <= '9') {
      ++mantDigits;
      if (afterSep)
        ++fracCount;
      else
        ++intCount;
      if (c != '0' && sig == -1000000) {
        if (afterSep)
          sig = -fracCount;
        else
          leadingZeros = intCount - 1, sig = 0;
      }
    } else if (c == separator && !afterSep) {
      afterSep = true;
    } else {
      break;
    }
  }
  if (mantDigits == 0) return false;
  if (leadingZeros >= 0) sig = intCount - leadingZeros - 1;
  long exponent = 0;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool eneg = false;
    if (i < n && (text[i] == '+' || text[i] == '-')) eneg = text[i++] == '-';
    std::size_t ed = 0;
    for (; i < n && text[i] >= '0' && text[i] <= '9'; ++i, ++ed)
      if (exponent < 100000) exponent = exponent * 10 + (text[i] - '0');
    if (ed == 0) return false;
    if (eneg) exponent = -exponent;
  }
  if (i != n) return false;

  // std::from_chars wants '.', digits on both sides of it and no '+'.
  char small[128];
  std::string big;
  char* norm = small;
  if (n + 4 > sizeof small) {
    big.resize(n + 4);
    norm = big.data();
  }
  std::size_t len = 0;
  if (neg) norm[len++] = '-';
  for (std::size_t k = start; k < n; ++k) {
    char c = text[k];
    if (c == separator) {
      if (k == start) norm[len++] = '0';
      norm[len++] = '.';
      if (k + 1 == n || text[k + 1] < '0' || text[k + 1] > '9') norm[len++] = '0';
    } else {
      norm[len++] = c;
    }
  }
  double v = 0;
  auto res = std::from_chars(norm, norm + len, v, std::chars_format::general);
  if (res.ptr != norm + len) return false;
  if (res.ec == std::errc::result_out_of_range) {
    if (sig != -1000000 && sig + exponent > 0) return false;  // beyond the double range
    v = neg ? -0.0 : 0.0;                                     // below it: zero
  } else if (res.ec != std::errc()) {
    return false;
  }
  if (!std::isfinite(v)) return false;
  value = v;
  return true;
}

bool TryTextToInt64(std::string_view text, std::int64_t& value) {
  const char* b = text.data();
  const char* e = b + text.size();
  if (b < e && *b == '+') {
    ++b;
    if (b < e && *b == '-') return false;
  }
  if (b == e) return false;
  std::int64_t v = 0;
  auto r = std::from_chars(b, e, v, 10);
  if (r.ec != std::errc() || r.ptr != e) return false;
  value = v;
  return true;
}

bool TryTextToInt32(std::string_view text, std::int32_t& value) {
  std::int64_t v = 0;
  if (!TryTextToInt64(text, v)) return false;
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max()) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

// ---------------------------------------------------------------------------
// Escaping.

namespace {

// Two hexadecimal digits of every byte value, the first in the low byte: an
// escape is put together from two lookups.
constexpr std::array<std::uint16_t, 256> MakeHexPairs(const char* digits) {
  std::array<std::uint16_t, 256> t{};
  for (int i = 0; i < 256; ++i)
    t[i] = static_cast<std::uint16_t>(static_cast<unsigned char>(digits[i >> 4]) |
                                      (static_cast<unsigned char>(digits[i & 0xF]) << 8));
  return t;
}
constexpr std::array<std::uint16_t, 256> kHexPairsUpper = MakeHexPairs("0123456789ABCDEF");
constexpr std::array<std::uint16_t, 256> kHexPairsLower = MakeHexPairs("0123456789abcdef");

// Writes \uXXXX for a UTF-16 unit in one eight-byte store; the two bytes past
// the escape are overwritten by what follows (the output's slack covers them).
inline char* PutUnit(char* o, unsigned unit, const std::uint16_t* pairs) {
  const std::uint64_t w = 0x755Cu | (std::uint64_t{pairs[(unit >> 8) & 0xFF]} << 16) |
                          (std::uint64_t{pairs[unit & 0xFF]} << 32);
  std::memcpy(o, &w, 8);
  return o + 6;
}

// The escape of every code below 0x800 (all that two UTF-8 bytes hold), in
// the eight-byte form of PutUnit: a two-byte character is one lookup.
constexpr std::array<std::uint64_t, 0x800> MakeTwoByteEscapes() {
  std::array<std::uint64_t, 0x800> t{};
  for (unsigned u = 0; u < 0x800; ++u)
    t[u] = 0x755Cu | (std::uint64_t{kHexPairsUpper[u >> 8]} << 16) | (std::uint64_t{kHexPairsUpper[u & 0xFF]} << 32);
  return t;
}
constexpr std::array<std::uint64_t, 0x800> kTwoByteEscapes = MakeTwoByteEscapes();

// The short escape letter of a character, or 0.
constexpr char ShortLetter(unsigned char c) {
  switch (c) {
    case '"':
      return '"';
    case '\\':
      return '\\';
    case '/':
      return '/';
    case '\b':
      return 'b';
    case '\f':
      return 'f';
    case '\n':
      return 'n';
    case '\r':
      return 'r';
    case '\t':
      return 't';
    default:
      return 0;
  }
}

// What an ASCII character becomes under a set of rules, as one word: the
// output bytes (up to six, first in the low byte) and their count in the top
// byte. With it, and the escape of a decoded character, text is escaped one
// character per step without a branch on the kind of character.
using AsciiTable = std::array<std::uint64_t, 128>;
constexpr std::uint64_t kLenShift = 56;

constexpr AsciiTable MakeAsciiTable(const JsonEscapeRules& r) {
  using C = JsonEscapeRules::Controls;
  const char* hex = r.upperHex ? "0123456789ABCDEF" : "0123456789abcdef";
  AsciiTable t{};
  for (unsigned c = 0; c < 128; ++c) {
    const bool look = c < 0x20 || ((c == '"' || c == '\\') && r.quote) || (c == '/' && r.solidus);
    const char letter = ShortLetter(static_cast<unsigned char>(c));
    if (!look || (c < 0x20 && r.controls != C::All && !(r.controls == C::Short && letter != 0))) {
      t[c] = c | (std::uint64_t{1} << kLenShift);
    } else if (r.shortEscapes && letter != 0) {
      t[c] = '\\' | (std::uint64_t{static_cast<unsigned char>(letter)} << 8) | (std::uint64_t{2} << kLenShift);
    } else {
      t[c] = 0x755Cu | (std::uint64_t{'0'} << 16) | (std::uint64_t{'0'} << 24) |
             (std::uint64_t{static_cast<unsigned char>(hex[c >> 4])} << 32) |
             (std::uint64_t{static_cast<unsigned char>(hex[c & 0xF])} << 40) | (std::uint64_t{6} << kLenShift);
    }
  }
  return t;
}
constexpr AsciiTable kWriterTable = MakeAsciiTable(kWriterEscapes);
constexpr AsciiTable kSerializerTable = MakeAsciiTable(kSerializerEscapes);
// The paths that take a table write two-byte characters from
// kTwoByteEscapes, which has upper-case digits only.
static_assert(kWriterEscapes.upperHex && kSerializerEscapes.upperHex,
              "a table's rules must use upper-case digits, as the two-byte escapes do");

constexpr bool SameAsciiRules(const JsonEscapeRules& a, const JsonEscapeRules& b) {
  return a.quote == b.quote && a.shortEscapes == b.shortEscapes && a.solidus == b.solidus && a.controls == b.controls &&
         a.upperHex == b.upperHex;
}

// The table of rules that escape every non-ASCII character, for the rule
// sets the program uses; nullptr for others (they take the general path).
inline const AsciiTable* TableFor(const JsonEscapeRules& r) {
  if (r.nonAscii != JsonEscapeRules::NonAscii::Escaped) return nullptr;
  if (SameAsciiRules(r, kWriterEscapes)) return &kWriterTable;
  if (SameAsciiRules(r, kSerializerEscapes)) return &kSerializerTable;
  return nullptr;
}

// ---------------------------------------------------------------------------
// The fast path of the rules that escape every non-ASCII character and read
// broken UTF-8 as U+FFFD (the stream writer's and the serializer's).
//
// A block of 16 bytes is stored as it is and its bytes that need a look are
// marked in one mask. The marked characters are then escaped in order: the
// next one is found in the mask (no rescan from where the last one ended),
// and after each the 16 bytes that follow it are stored again, so the plain
// bytes up to the next one are in place. Each character takes a branch on
// its kind: in a run of one script the branch is foreseen, and the position
// of the next character does not wait for a load.

using jsonsimd::Block;

MIRELS_JSON_INLINE void Copy16(char* o, const unsigned char* p) { std::memcpy(o, p, 16); }

// Escapes the character at p (three more bytes readable) at o; returns the
// position after it. Broken UTF-8 is U+FFFD for one byte, as DecodeUtf8 has
// it.
template <bool kAsciiTable>
MIRELS_JSON_INLINE const unsigned char* EscapeChar(const unsigned char* p, char*& o, const AsciiTable& table) {
  const unsigned c0 = p[0];
  if (c0 < 0x80) {
    const std::uint64_t e = kAsciiTable ? table[c0] : kTwoByteEscapes[c0] | (std::uint64_t{6} << kLenShift);
    std::memcpy(o, &e, 8);
    o += e >> kLenShift;
    return p + 1;
  }
  if (c0 - 0xC2u <= 0xDFu - 0xC2u) {
    if ((p[1] & 0xC0) == 0x80) {
      const std::uint64_t e = kTwoByteEscapes[((c0 & 0x1F) << 6) | (p[1] & 0x3F)];
      std::memcpy(o, &e, 8);
      o += 6;
      return p + 2;
    }
  } else if ((c0 & 0xF0) == 0xE0) {
    if ((p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80) {
      const unsigned u = ((c0 & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3Fu);
      if (u >= 0x800 && (u & 0xF800) != 0xD800) {  // not overlong, no surrogate
        o = PutUnit(o, u, kHexPairsUpper.data());
        return p + 3;
      }
    }
  } else if ((c0 & 0xF8) == 0xF0) {
    if ((p[1] & 0xC0) == 0x80 && (p[2] & 0xC0) == 0x80 && (p[3] & 0xC0) == 0x80) {
      const unsigned cp = ((c0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
      if (cp - 0x10000u <= 0x10FFFFu - 0x10000u) {  // not overlong, not past the last plane
        o = PutUnit(o, 0xD800 + ((cp - 0x10000) >> 10), kHexPairsUpper.data());
        o = PutUnit(o, 0xDC00 + (cp & 0x3FF), kHexPairsUpper.data());
        return p + 4;
      }
    }
  }
  o = PutUnit(o, 0xFFFD, kHexPairsUpper.data());
  return p + 1;
}

// The marked characters of the block of len bytes at b (already stored at
// o as it is; m not empty). Reads up to 35 bytes from b; writes up to 16
// bytes past the end of its output. Returns the position after the block,
// or after a character that crosses its end, and moves o along.
template <bool kAsciiTable>
MIRELS_JSON_INLINE const unsigned char* EscapeBlock(const unsigned char* b, unsigned len, unsigned m, char*& o,
                                                    const AsciiTable& table) {
  const unsigned char* p = b;
  for (;;) {
    const unsigned left = m & (~0u << (p - b));  // p - b is at most 19
    if (left == 0) break;
    const unsigned k = jsonsimd::FirstBit(left);
    o += (b + k) - p;
    p = EscapeChar<kAsciiTable>(b + k, o, table);
    Copy16(o, p);
  }
  if (p < b + len) {
    o += (b + len) - p;
    p = b + len;
  }
  return p;
}

// Copies the n (1 to 15) bytes at p to o when none of them needs a look,
// with loads and stores of fixed size that overlap (a call to copy a few
// bytes would cost as much as the check); false, with nothing written,
// otherwise.
inline bool CopyShortIfPlain(const unsigned char* p, std::size_t n, char* o,
                             const jsonsimd::EscapeFinder<Block>& hits) {
  constexpr std::uint32_t kPlain = 0x61616161;  // "aaaa"
  if (n >= 8) {
    const Block v = Block::LoadHalves(p, p + n - 8);
    if (hits(v) != 0) return false;
    v.StoreHalves(o, o + n - 8);
    return true;
  }
  std::uint32_t lo = kPlain, hi = kPlain;
  if (n >= 4) {
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
  } else {
    // The first, middle and last byte are all of one to three bytes.
    lo = std::uint32_t{p[0]} | std::uint32_t{p[n / 2]} << 8 | std::uint32_t{p[n - 1]} << 16 | (kPlain & 0xFF000000u);
  }
  if (hits(Block::FromWords(lo, hi, kPlain, kPlain)) != 0) return false;
  if (n >= 4) {
    std::memcpy(o, &lo, 4);
    std::memcpy(o + n - 4, &hi, 4);
  } else {
    o[0] = static_cast<char>(p[0]);
    o[n / 2] = static_cast<char>(p[n / 2]);
    o[n - 1] = static_cast<char>(p[n - 1]);
  }
  return true;
}

// Reads no byte outside [p, end): a block is loaded only where sixteen bytes
// are left, and a block with a character to escape only where everything
// EscapeBlock reads is left too; the rest goes through a zeroed buffer.
template <bool kAsciiTable>
char* EscapeFast(const unsigned char* p, const unsigned char* const end, char* o, const AsciiTable& table,
                 bool solidus) {
  const jsonsimd::EscapeFinder<Block> hits(true, solidus);
  // Everything the block code reads lies within kAhead bytes of the block.
  constexpr std::ptrdiff_t kAhead = 36;
  for (;;) {
    const std::ptrdiff_t rest = end - p;
    if (rest < 16) break;
    const Block v = Block::Load(p);
    v.Store(o);
    const unsigned m = hits(v);
    if (m == 0) {
      p += 16;
      o += 16;
      continue;
    }
    if (rest < kAhead) break;
    p = EscapeBlock<kAsciiTable>(p, 16, m, o, table);
  }
  const std::size_t n = static_cast<std::size_t>(end - p);
  if (n == 0) return o;
  // Most names and values are short, and most need no escape.
  if (n < 16 && CopyShortIfPlain(p, n, o, hits)) return o + n;
  // A rest with a character to escape: copied into a zeroed buffer, where
  // the block code may read ahead as it likes. A character cut off by the
  // end meets zeros, which no sequence takes as its continuation.
  // The rest is shorter than kAhead: fixed-size moves that overlap copy it.
  alignas(16) unsigned char buf[96];
  for (int i = 0; i < 96; i += 16) Block::Zero().Store(buf + i);
  if (n >= 16) {
    std::memcpy(buf, p, 16);
    if (n > 32) std::memcpy(buf + 16, p + 16, 16);
    std::memcpy(buf + n - 16, p + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(buf, p, 8);
    std::memcpy(buf + n - 8, p + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(buf, p, 4);
    std::memcpy(buf + n - 4, p + n - 4, 4);
  } else {
    for (std::size_t i = 0; i < n; ++i) buf[i] = p[i];
  }
  const unsigned char* q = buf;
  const unsigned char* const qe = buf + n;
  while (q < qe) {
    const Block v = Block::Load(q);
    v.Store(o);
    const std::size_t rest = static_cast<std::size_t>(qe - q);
    const unsigned len = rest >= 16 ? 16u : static_cast<unsigned>(rest);
    const unsigned bm = hits(v) & ((1u << len) - 1);
    if (bm == 0) {
      q += len;
      o += len;
      continue;
    }
    q = EscapeBlock<kAsciiTable>(q, len, bm, o, table);
  }
  return o;
}
}  // namespace

char* JsonEscape(const char* text, const char* textEnd, char* o, const JsonEscapeRules& r) {
  using C = JsonEscapeRules::Controls;
  using N = JsonEscapeRules::NonAscii;
  using I = JsonEscapeRules::Invalid;
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(textEnd);
  if (r.invalid == I::Replace) {
    if (const AsciiTable* t = TableFor(r)) {
      // The stream writer's table escapes every character that needs a look
      // as \u and its code: the two-byte table has those escapes.
      return t == &kWriterTable ? EscapeFast<false>(p, end, o, *t, r.solidus)
                                : EscapeFast<true>(p, end, o, *t, r.solidus);
    }
  }
  const std::uint16_t* const hex = r.upperHex ? kHexPairsUpper.data() : kHexPairsLower.data();
  const AsciiTable* table = nullptr;  // looked up when a character first needs a look
  bool tableKnown = false;
  const jsonsimd::EscapeFinder<Block> hits(r.quote, r.solidus);
  for (;;) {
    // Blocks of 16 are stored as they are scanned; the store past a
    // character that needs a look is overwritten by what follows it.
    while (end - p >= 16) {
      const Block v = Block::Load(p);
      v.Store(o);
      const unsigned mask = hits(v);
      if (mask != 0) {
        const unsigned k = jsonsimd::FirstBit(mask);
        p += k;
        o += k;
        break;
      }
      p += 16;
      o += 16;
    }
    if (p < end && end - p < 16 && end - p >= 4) {
      // A short rest (most names and values are short) is checked at once:
      // two overlapping loads cover it, and a plain one is written by two
      // overlapping stores.
      const std::size_t n = static_cast<std::size_t>(end - p);
      const std::size_t half = n >= 8 ? 8 : 4;
      Block v = Block::Zero();
      std::uint32_t lo = 0, hi = 0;
      if (half == 8) {
        v = Block::LoadHalves(p, p + n - 8);
      } else {
        std::memcpy(&lo, p, 4);
        std::memcpy(&hi, p + n - 4, 4);
        v = Block::FromWords(lo, hi, 0x61616161, 0x61616161);  // padded with plain 'a'
      }
      const unsigned mask = hits(v);
      if (half == 8) {
        v.StoreHalves(o, o + n - 8);
      } else {
        std::memcpy(o, &lo, 4);
        std::memcpy(o + n - 4, &hi, 4);
      }
      if (mask == 0) return o + n;
      // The first hit: a bit of the first load stands for its own position,
      // one of the second for a position counted from n - half.
      const unsigned first = mask & ((1u << half) - 1);
      const std::size_t k = first != 0 ? jsonsimd::FirstBit(first) : n - half + jsonsimd::FirstBit(mask >> half);
      p += k;
      o += k;
    }
    if (!tableKnown) {
      table = TableFor(r);
      tableKnown = true;
    }
    if (table != nullptr) {
      // The characters that need a look, one by one: ASCII ones take their
      // output from the table, two- and three-byte characters are decoded and
      // escaped here, four-byte ones as their surrogate pair. A plain
      // character sends the rest back to the block scan while a whole block
      // is left; broken UTF-8 takes the general path below.
      bool general = false;
      while (p < end) {
        const unsigned c0 = *p;
        if (c0 < 0x80) {
          const std::uint64_t out = (*table)[c0];
          std::memcpy(o, &out, 8);
          o += out >> kLenShift;
          ++p;
          if ((out >> kLenShift) == 1 && end - p >= 16) break;
          continue;
        }
        const std::ptrdiff_t avail = end - p;
        unsigned u;
        if (c0 - 0xC2u <= 0xDFu - 0xC2u) {
          if (avail < 2 || (p[1] & 0xC0) != 0x80) {
            general = true;
            break;
          }
          const std::uint64_t e = kTwoByteEscapes[((c0 & 0x1F) << 6) | (p[1] & 0x3F)];
          std::memcpy(o, &e, 8);
          o += 6;
          p += 2;
          continue;
        } else if ((c0 & 0xF8) == 0xF0) {
          // A character past the first plane: its surrogate pair, computed
          // from the four bytes.
          if (avail < 4 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80 || (p[3] & 0xC0) != 0x80) {
            general = true;
            break;
          }
          const unsigned cp = ((c0 & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3Fu);
          if (cp - 0x10000u > 0x10FFFFu - 0x10000u) {  // overlong, or past the last plane
            general = true;
            break;
          }
          p += 4;
          o = PutUnit(o, 0xD800 + ((cp - 0x10000) >> 10), hex);
          o = PutUnit(o, 0xDC00 + (cp & 0x3FF), hex);
          continue;
        } else {
          if ((c0 & 0xF0) != 0xE0 || avail < 3 || (p[1] & 0xC0) != 0x80 || (p[2] & 0xC0) != 0x80) {
            general = true;
            break;
          }
          u = ((c0 & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
          if (u < 0x800 || (u & 0xF800) == 0xD800) {  // overlong, or a surrogate
            general = true;
            break;
          }
          p += 3;
        }
        o = PutUnit(o, u, hex);
      }
      if (p >= end) return o;
      if (!general) continue;
    } else {
      // Plain ASCII runs.
      while (p < end) {
        const unsigned char c = *p;
        if (c < 0x20 || c >= 0x80 || ((c == '"' || c == '\\') && r.quote) || (c == '/' && r.solidus)) break;
        *o++ = static_cast<char>(c);
        ++p;
      }
      if (p >= end) return o;
      const unsigned char c = *p;
      if (c < 0x80) {
        ++p;
        const bool isControl = c < 0x20;
        const char letter = ShortLetter(c);
        if (isControl && r.controls != C::All && !(r.controls == C::Short && letter != 0)) {
          *o++ = static_cast<char>(c);  // a control the rules leave alone
        } else if (r.shortEscapes && letter != 0) {
          *o++ = '\\';
          *o++ = letter;
        } else {
          o = PutUnit(o, c, hex);
        }
        continue;
      }
    }
    char32_t cp;
    const std::size_t len = DecodeUtf8(p, static_cast<std::size_t>(end - p), cp);
    // A literal U+FFFD is a character; a lone byte read as U+FFFD is broken UTF-8.
    const bool broken = len == 1;
    if (broken) {
      switch (r.invalid) {
        case I::Fail:
          return nullptr;
        case I::Keep:
          *o++ = static_cast<char>(*p++);
          continue;
        case I::CodePage:
          cp = kCp1252[*p];
          break;
        case I::Replace:
          break;
      }
    }
    switch (r.nonAscii) {
      case N::Raw:
        if (broken) {
          o = EncodeUtf8(o, cp);
        } else {
          std::memcpy(o, p, len);
          o += len;
        }
        break;
      case N::CodePage:
        *o++ = static_cast<char>(ToCp1252(cp));
        break;
      case N::Escaped:
        if (cp >= 0x10000) {
          o = PutUnit(o, 0xD800 + ((cp - 0x10000) >> 10), hex);
          o = PutUnit(o, 0xDC00 + ((cp - 0x10000) & 0x3FF), hex);
        } else {
          o = PutUnit(o, cp, hex);
        }
        break;
    }
    p += len;
  }
}

bool AppendJsonEscaped(std::string& out, std::string_view text, const JsonEscapeRules& rules) {
  const std::size_t used = out.size();
  out.resize(used + text.size() * kJsonEscapeGrowth + kJsonEscapeSlack);
  char* e = JsonEscape(text.data(), text.data() + text.size(), out.data() + used, rules);
  if (e == nullptr) {
    out.resize(used);
    return false;
  }
  out.resize(static_cast<std::size_t>(e - out.data()));
  return true;
}

void AppendJsonQuoted(std::string& out, std::string_view text, const JsonEscapeRules& rules) {
  const std::size_t used = out.size();
  out.resize(used + text.size() * kJsonEscapeGrowth + kJsonEscapeSlack + 2);
  char* o = out.data() + used;
  *o++ = '"';
  char* e = JsonEscape(text.data(), text.data() + text.size(), o, rules);
  if (e == nullptr) {  // Fail makes no sense between quotes: the text as it is
    std::memcpy(o, text.data(), text.size());
    e = o + text.size();
  }
  *e++ = '"';
  out.resize(static_cast<std::size_t>(e - out.data()));
}

}  // namespace mirels::jsontext
