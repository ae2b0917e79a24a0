#include "foundation/json/json_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include "foundation/json/json_simd.h"
#include "foundation/json/json_text.h"

// The scanners of numbers and keywords stay out of the token recogniser:
// inlined, they crowd its registers and slow every other token down.
#if defined(__GNUC__)
#define MIRELS_JSON_NOINLINE __attribute__((noinline))
#elif defined(_MSC_VER)
#define MIRELS_JSON_NOINLINE __declspec(noinline)
#else
#define MIRELS_JSON_NOINLINE
#endif

namespace mirels {

MIRELS_DEFINE_CLASS(XJSONStreamReader, "x.JSONReader", TObject) {}
MIRELS_DEFINE_CLASS(XJSONReader, "x.JSONReader", TObject) {}

namespace {

using uchar = unsigned char;
using jsonsimd::Block;

// Character classes, one table lookup each.
enum : std::uint8_t { kWs = 1, kTerm = 2, kQuoteSpecial = 4, kSkipSpecial = 8 };

constexpr std::array<std::uint8_t, 256> MakeClasses() {
  std::array<std::uint8_t, 256> t{};
  for (uchar c : {9, 10, 12, 13, 32}) t[c] |= kWs;
  for (uchar c : {'/', '\\', ';', '#', '{', '}', '[', ']', ':', ',', '\'', ' ', '\r', '\n', '\f', '\t'}) t[c] |= kTerm;
  // Stops of the text scanner: the quote, the backslash and bytes that need
  // the code page.
  t['"'] |= kQuoteSpecial | kSkipSpecial;
  t['\\'] |= kQuoteSpecial | kSkipSpecial;
  for (int c = 0x80; c < 256; ++c) t[c] |= kQuoteSpecial;
  return t;
}
constexpr std::array<std::uint8_t, 256> kClass = MakeClasses();

inline bool IsWs(uchar c) { return kClass[c] & kWs; }
inline bool IsTerminator(uchar c) { return kClass[c] & kTerm; }

constexpr std::array<std::int8_t, 256> MakeHex() {
  std::array<std::int8_t, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = -1;
  for (int c = '0'; c <= '9'; ++c) t[c] = static_cast<std::int8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[c] = static_cast<std::int8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[c] = static_cast<std::int8_t>(c - 'A' + 10);
  return t;
}
constexpr std::array<std::int8_t, 256> kHexValue = MakeHex();

// Four hexadecimal digits at p (with at least four bytes before end), or -1.
inline int Hex4(const uchar* p, const uchar* end) {
  if (end - p < 4) return -1;
  int a = kHexValue[p[0]], b = kHexValue[p[1]], c = kHexValue[p[2]], d = kHexValue[p[3]];
  if ((a | b | c | d) < 0) return -1;
  return (a << 12) | (b << 8) | (c << 4) | d;
}

constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// Digits of a little-endian word of eight input bytes (the SWAR method).
// Each byte maps to zero exactly when it is an ASCII digit; a carry out of a
// byte only reaches later bytes, which do not count once a non-digit stands
// before them.
inline std::uint64_t NonDigitBytes(std::uint64_t w) {
  const std::uint64_t v = ((w & 0xF0F0F0F0F0F0F0F0u) | (((w + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u) >> 4)) ^
                          0x3333333333333333u;
  // The high bit of every byte that is not zero.
  return (((v & 0x7F7F7F7F7F7F7F7Fu) + 0x7F7F7F7F7F7F7F7Fu) | v) & 0x8080808080808080u;
}
// How many digits the word starts with (0 to 8).
inline unsigned LeadingDigits(std::uint64_t w) {
  const std::uint64_t nd = NonDigitBytes(w);
  return nd == 0 ? 8u : static_cast<unsigned>(std::countr_zero(nd)) >> 3;
}
// The value of eight digit values (0 to 9) in a word, first byte most
// significant: pairs, then quads, then the eight, in three multiplications.
inline std::uint32_t DigitValues(std::uint64_t w) {
  w = (w * 10) + (w >> 8);
  w = (((w & 0x000000FF000000FFu) * 0x000F424000000064u) + (((w >> 16) & 0x000000FF000000FFu) * 0x0000271000000001u)) >>
      32;
  return static_cast<std::uint32_t>(w);
}
// The value of the first n (1 to 8) digits of a word. Subtracting '0' from
// every byte only borrows at a non-digit, into later bytes; the digits are
// then moved to the top, behind zeros that count as leading zeros.
inline std::uint32_t LeadingDigitsValue(std::uint64_t w, unsigned n) {
  return DigitValues((w - 0x3030303030303030u) << (8 * (8 - n)));
}

// First byte at or after p (before end) whose class has one of the bits.
template <std::uint8_t Bits>
inline const uchar* ScanTo(const uchar* p, const uchar* end) {
  while (end - p >= 16) {
    const unsigned mask = jsonsimd::QuoteMask<Block, (Bits & kQuoteSpecial) != 0>(Block::Load(p));
    if (mask != 0) return p + jsonsimd::FirstBit(mask);
    p += 16;
  }
  while (p < end && !(kClass[*p] & Bits)) ++p;
  return p;
}

// Copies n bytes (at most 16) in a few moves of fixed size, without a call:
// two overlapping words cover every length of a class.
inline void CopyShort(char* d, const char* s, std::size_t n) {
  if (n >= 8) {
    std::uint64_t a, b;
    std::memcpy(&a, s, 8);
    std::memcpy(&b, s + n - 8, 8);
    std::memcpy(d, &a, 8);
    std::memcpy(d + n - 8, &b, 8);
  } else if (n >= 4) {
    std::uint32_t a, b;
    std::memcpy(&a, s, 4);
    std::memcpy(&b, s + n - 4, 4);
    std::memcpy(d, &a, 4);
    std::memcpy(d + n - 4, &b, 4);
  } else if (n != 0) {
    d[0] = s[0];
    d[n >> 1] = s[n >> 1];
    d[n - 1] = s[n - 1];
  }
}

// True when s holds "root", the path of a document's object.
inline bool IsRootPath(const std::string& s) { return s.size() == 4 && std::memcmp(s.data(), "root", 4) == 0; }

// s := the n bytes at p, which lie outside s. Names, paths and the like are
// short and of similar lengths: the text is copied over what s holds and
// the length cut, or the rest appended, rather than going through assign's
// general replacement.
MIRELS_JSON_INLINE void SetText(std::string& s, const char* p, std::size_t n) {
  const std::size_t have = s.size();
  if (n <= have) {
    if (n <= 16)
      CopyShort(s.data(), p, n);
    else
      std::memcpy(s.data(), p, n);
    s.resize(n);
  } else if (have <= 16) {
    CopyShort(s.data(), p, have);
    s.append(p + have, n - have);
  } else {
    s.assign(p, n);
  }
}

[[noreturn]] void InvalidCode(const uchar* backslash, const uchar* start) {
  throw std::runtime_error("Invalid code at position " + std::to_string(backslash - start + 1));
}

// Write cursor over a std::string used as storage; the string only grows, so
// a reused work buffer stops allocating after the first long texts.
struct Out {
  // Raised when a buffer of `limit` bytes or more would have to grow.
  struct TooLong {};
  explicit Out(std::string& str, std::size_t most = static_cast<std::size_t>(-1)) : s(str), limit(most) {
    if (s.size() < 256) s.resize(256);
    o = s.data();
    e = o + s.size();
  }
  void Need(std::size_t n) {
    if (static_cast<std::size_t>(e - o) < n) Grow(n);
  }
  void Grow(std::size_t n) {
    if (s.size() >= limit) throw TooLong();
    std::size_t used = Used();
    s.resize(std::max(s.size() * 2, used + n));
    o = s.data() + used;
    e = s.data() + s.size();
  }
  std::size_t Used() const { return static_cast<std::size_t>(o - s.data()); }
  // Copies n bytes; `readable` is how many bytes may be read at from.
  void Put(const uchar* from, std::size_t n, std::size_t readable) {
    Need(n + 16);
    if (n <= 16 && readable >= 16) {
      // One move of fixed size; the bytes past n are overwritten later.
      std::memcpy(o, from, 16);
      o += n;
      return;
    }
    std::memcpy(o, from, n);
    o += n;
  }
  void PutUtf8(char32_t cp) {
    Need(4);
    if (cp < 0x80) {
      *o++ = static_cast<char>(cp);
    } else if (cp < 0x800) {
      *o++ = static_cast<char>(0xC0 | (cp >> 6));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      *o++ = static_cast<char>(0xE0 | (cp >> 12));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      *o++ = static_cast<char>(0xF0 | (cp >> 18));
      *o++ = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      *o++ = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      *o++ = static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  std::string& s;
  std::size_t limit;
  char* o;
  char* e;
};

// Decodes escapes and code-page bytes (with `utf8`, UTF-8 bytes, which stay as
// they are) from p up to end, or with `quoted` up to the first unescaped
// double quote, into out. Returns the position after the text (after the
// closing quote when there is one).
const uchar* Decode(const uchar* p, const uchar* end, Out& out, bool quoted, bool utf8) {
  const uchar* const start = p;
  const uchar* run = p;
  for (;;) {
    p = ScanTo<kQuoteSpecial>(p, end);
    if (p > run) out.Put(run, static_cast<std::size_t>(p - run), static_cast<std::size_t>(end - run));
    if (p >= end) return p;
    uchar c = *p;
    if (c == '"') {
      if (quoted) return p + 1;
      out.Put(p, 1, 1);
      run = ++p;
      continue;
    }
    if (c >= 0x80) {
      if (utf8) {
        const uchar* q = p + 1;
        while (q < end && *q >= 0x80) ++q;
        out.Put(p, static_cast<std::size_t>(q - p), static_cast<std::size_t>(q - p));
        run = p = q;
        continue;
      }
      out.PutUtf8(jsontext::kCp1252[c]);
      run = ++p;
      continue;
    }
    // Backslashes, often several in a row.
    do {
      const uchar* bs = p;
      // \u00XX below 128, the writer's form of a backslash or a control
      // character: one byte, without the general way.
      if (end - p >= 6 && p[1] == 'u' && p[2] == '0' && p[3] == '0') {
        const int hi = kHexValue[p[4]], lo = kHexValue[p[5]];
        if ((hi | lo) >= 0 && hi < 8) {
          out.Need(1);
          *out.o++ = static_cast<char>((hi << 4) | lo);
          p += 6;
          continue;
        }
      }
      if (end - p < 2) throw std::runtime_error("Unexpected end of string");
      char simple;
      switch (p[1]) {
        case 'b':
          simple = '\b';
          break;
        case 'f':
          simple = '\f';
          break;
        case 'n':
          simple = '\n';
          break;
        case 'r':
          simple = '\r';
          break;
        case 't':
          simple = '\t';
          break;
        case '\\':
          simple = '\\';
          break;
        case '/':
          simple = '/';
          break;
        case '"':
          simple = '"';
          break;
        case 'u': {
          int unit = Hex4(p + 2, end);
          if (unit < 0) InvalidCode(bs, start);
          p += 6;
          char32_t cp = static_cast<char32_t>(unit);
          if ((unit & 0xF800) == 0xD800) {
            // A high surrogate makes one character with a low one right
            // after it; alone, or a low one alone, cannot be held in UTF-8.
            int low = (unit < 0xDC00 && end - p >= 6 && p[0] == '\\' && p[1] == 'u') ? Hex4(p + 2, end) : -1;
            if (low >= 0xDC00 && low <= 0xDFFF) {
              cp = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
              p += 6;
            } else {
              cp = 0xFFFD;
            }
          }
          out.PutUtf8(cp);
          continue;
        }
        default:
          InvalidCode(bs, start);
      }
      out.Need(1);
      *out.o++ = simple;
      p += 2;
    } while (p < end && *p == '\\');
    run = p;
  }
}

}  // namespace

void JSONUnescape(std::string_view raw, std::string& out, bool utf8) {
  std::string work;
  Out o(work);
  const uchar* p = reinterpret_cast<const uchar*>(raw.data());
  Decode(p, p + raw.size(), o, false, utf8);
  out.assign(work.data(), o.Used());
}

// ---------------------------------------------------------------------------
// XJSONStreamReader

void XJSONStreamReader::Place(char* buffer, const char* input, std::size_t n) {
  std::memset(buffer, 0, kLeadBytes);
  if (n != 0) std::memcpy(buffer + kLeadBytes, input, n);
  std::memset(buffer + kLeadBytes + n, 0, kGuardBytes);
  data_ = buffer + kLeadBytes;
  size_ = n;
}

XJSONStreamReader::XJSONStreamReader(std::istream& input) {
  // Blocks grow from small, so that a short document does not pay for
  // zeroing (and faulting in) a large buffer that it never fills.
  constexpr std::size_t kFirstBlock = 4 << 10, kLargestBlock = 1 << 20;
  FReadStream.assign(kLeadBytes, '\0');
  for (std::size_t block = kFirstBlock;; block = std::min(block * 2, kLargestBlock)) {
    std::size_t old = FReadStream.size();
    FReadStream.resize(old + block);
    input.read(FReadStream.data() + old, static_cast<std::streamsize>(block));
    std::size_t got = static_cast<std::size_t>(input.gcount());
    FReadStream.resize(old + got);
    if (got < block) break;
  }
  size_ = FReadStream.size() - kLeadBytes;
  FReadStream.append(kGuardBytes, '\0');
  data_ = FReadStream.data() + kLeadBytes;
}

XJSONStreamReader::XJSONStreamReader(std::string_view input) { Copy(input.data(), input.size()); }

void XJSONStreamReader::Copy(const char* input, std::size_t n) {
  if (n <= kInlineBytes - kLeadBytes - kGuardBytes) {
    Place(FInline, input, n);
    return;
  }
  FReadStream.reserve(kLeadBytes + n + kGuardBytes);
  FReadStream.assign(kLeadBytes, '\0');
  FReadStream.append(input, n);
  FReadStream.append(kGuardBytes, '\0');
  data_ = FReadStream.data() + kLeadBytes;
  size_ = n;
}

PaddedJsonText::PaddedJsonText(std::string_view text) {
  buffer_.reserve(kLeadBytes + text.size() + kGuardBytes);
  buffer_.assign(kLeadBytes, '\0');
  buffer_.append(text);
  buffer_.append(kGuardBytes, '\0');
}

PaddedJsonText::PaddedJsonText(std::string&& text) : buffer_(std::move(text)) {
  buffer_.reserve(kLeadBytes + buffer_.size() + kGuardBytes);
  buffer_.insert(0, kLeadBytes, '\0');
  buffer_.append(kGuardBytes, '\0');
}

XJSONStreamReader::XJSONStreamReader(const PaddedJsonText& input, Encoding how)
    : data_(input.data()), size_(input.size()), utf8_(how.utf8) {}

char16_t XJSONStreamReader::ReadChar() {
  if (pos_ >= size_) return 0;
  return jsontext::kCp1252[static_cast<uchar>(data()[pos_++])];
}

char16_t XJSONStreamReader::NextChar() {
  if (pos_ >= size_) throw EEndOfInputReached();
  return jsontext::kCp1252[static_cast<uchar>(data()[pos_++])];
}

char16_t XJSONStreamReader::PeekChar() const {
  if (pos_ >= size_) return 0;
  return jsontext::kCp1252[static_cast<uchar>(data()[pos_])];
}

// ---------------------------------------------------------------------------
// XJSONReader

XJSONReader::EInvalidStateException::EInvalidStateException(XJSONState state)
    : std::runtime_error("Invalid Json parser state. Expected state: " + std::to_string(static_cast<int>(state)) + " "),
      expected(state) {}

XJSONReader::XJSONReader(std::istream& input) : FReader(input) { FStack[0] = jscEmptyDocument; }

XJSONReader::XJSONReader(std::string_view input) : FReader(input) { FStack[0] = jscEmptyDocument; }

XJSONReader::XJSONReader(const PaddedJsonText& input, Encoding how) : FReader(input, how) {
  FStack[0] = jscEmptyDocument;
}

void XJSONReader::TooDeep() {
  FValueAhead = kNoValueAhead;  // the token has been looked at
  throw ETooManyDepthLevels();
}

void XJSONReader::ThrowState(XJSONState expected) {
  FValueAhead = kNoValueAhead;  // the token has been looked at
  throw EInvalidStateException(expected);
}

MIRELS_JSON_NOINLINE XJSONState XJSONReader::PeekKeyword(bool) {
  const char* d = FReader.data();
  std::size_t& pos = FReader.position();
  const std::size_t size = FReader.size();
  // The usual case in one compare: the whole word and a terminator after it
  // within the input. OR-ing 0x20 folds exactly the upper-case forms of these
  // letters onto them.
  if (size - pos >= 6) {
    std::uint32_t w;
    std::memcpy(&w, d + pos, 4);
    w |= 0x20202020u;
    std::uint32_t t, f, n;
    std::memcpy(&t, "true", 4);
    std::memcpy(&f, "fals", 4);
    std::memcpy(&n, "null", 4);
    if (w == t && IsTerminator(static_cast<uchar>(d[pos + 4]))) {
      pos += 4;
      return FPeeked = jstTrue;
    }
    if (w == n && IsTerminator(static_cast<uchar>(d[pos + 4]))) {
      pos += 4;
      return FPeeked = jstNull;
    }
    if (w == f && (d[pos + 4] | 0x20) == 'e' && IsTerminator(static_cast<uchar>(d[pos + 5]))) {
      pos += 5;
      return FPeeked = jstFalse;
    }
  }
  const char* word;
  XJSONState state;
  switch (d[pos] | 0x20) {
    case 't':
      word = "true", state = jstTrue;
      break;
    case 'f':
      word = "false", state = jstFalse;
      break;
    default:
      word = "null", state = jstNull;
      break;
  }
  std::size_t len = std::strlen(word);
  for (std::size_t k = 0; k < len; ++k) {
    if (pos + k >= size) throw XJSONStreamReader::EEndOfInputReached();
    uchar c = static_cast<uchar>(d[pos + k]);
    if (c >= 'A' && c <= 'Z') c |= 0x20;
    if (c != static_cast<uchar>(word[k])) throw EExpectedValue();
  }
  if (pos + len < size && !IsTerminator(static_cast<uchar>(d[pos + len]))) throw EExpectedValue();
  pos += len;
  return FPeeked = state;
}

namespace {

inline std::uint64_t Load8(const uchar* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// A number literal that breaks off at `at`: at the end of input that is the
// end-of-input error, unless the literal is already longer than allowed.
[[noreturn]] MIRELS_JSON_NOINLINE void NumberBroken(const uchar* at, const uchar* start, const uchar* end) {
  if (at >= end && at - start <= 254) throw XJSONStreamReader::EEndOfInputReached();
  throw XJSONReader::EExpectedValue();
}

// A run of digits from p, added to acc (which wraps harmlessly past 19
// digits, where the count decides); returns the end of the run. Up to eight
// digits per step: the input copy has guard bytes after its end, so eight
// bytes can always be loaded where a digit may stand.
inline const uchar* DigitRun(const uchar* p, std::uint64_t& acc) {
  for (;;) {
    const std::uint64_t w = Load8(p);
    const unsigned k = LeadingDigits(w);
    if (k == 0) return p;
    acc = acc * kPow10Int[k] + LeadingDigitsValue(w, k);
    p += k;
    if (k < 8) return p;
  }
}

using jsonsimd::kPow10To16;

// The same, with the length of the run found for sixteen bytes at once: the
// integer part and the fraction of almost every number are one step each,
// and their value takes one or two words of eight digits.
MIRELS_JSON_INLINE const uchar* Digits(const uchar* p, std::uint64_t& acc) {
  // Bits 16 and up stand for non-digits, so the count stops at 16.
  const unsigned k = static_cast<unsigned>(std::countr_zero(~jsonsimd::DigitMask(Block::Load(p))));
  if (k == 0) return p;
  const std::uint64_t w = Load8(p);
  if (k <= 8) {
    acc = acc * kPow10To16[k] + LeadingDigitsValue(w, k);
    return p + k;
  }
  const std::uint64_t high = DigitValues(w - 0x3030303030303030u);
  acc = (acc * 100000000 + high) * kPow10To16[k - 8] + LeadingDigitsValue(Load8(p + 8), k - 8);
  return k < 16 ? p + k : DigitRun(p + 16, acc);
}

// Bit i set when byte i of the sixteen at p is a digit.
inline unsigned DigitMask16(const uchar* p) { return jsonsimd::DigitMask(Block::Load(p)); }

}  // namespace

MIRELS_JSON_INLINE XJSONState XJSONReader::EndNumber(const uchar* start, const uchar* p, std::uint64_t mantissa,
                                                     std::size_t intDigits, std::size_t fracDigits, bool fraction) {
  const bool negative = *start == '-';
  uchar c = *p;
  if (!fraction && (c | 0x20) != 'e') {
    // A whole number, the commonest kind: exact while its magnitude fits a
    // signed 64-bit value (the negative limit one further).
    const std::size_t n = static_cast<std::size_t>(p - start);
    if (!IsTerminator(c) || n > 254)
      NumberBroken(p, start, reinterpret_cast<const uchar*>(FReader.data()) + FReader.size());
    FPeekedNumber = reinterpret_cast<const char*>(start);
    FPeekedNumberLen = n;
    FReader.position() = static_cast<std::size_t>(p - reinterpret_cast<const uchar*>(FReader.data()));
    constexpr std::uint64_t kMaxMagnitude = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if (intDigits < 19 || (intDigits == 19 && mantissa <= kMaxMagnitude + negative)) {
      FPeekedInt64 = negative ? static_cast<std::int64_t>(0 - mantissa) : static_cast<std::int64_t>(mantissa);
      return FPeeked = jstInt64;
    }
    // Past that range the text decides.
    FHasPeekedDouble = false;
    return FPeeked = jstNumber;
  }
  int exp10 = 0;
  if ((c | 0x20) == 'e') {
    ++p;
    bool eneg = false;
    if (*p == '+' || *p == '-') eneg = *p++ == '-';
    if (*p < '0' || *p > '9') NumberBroken(p, start, reinterpret_cast<const uchar*>(FReader.data()) + FReader.size());
    int e = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
      if (e < 100000) e = e * 10 + (*p - '0');
    exp10 = eneg ? -e : e;
    c = *p;
  }
  const std::size_t n = static_cast<std::size_t>(p - start);
  if (!IsTerminator(c) || n > 254)
    NumberBroken(p, start, reinterpret_cast<const uchar*>(FReader.data()) + FReader.size());
  FPeekedNumber = reinterpret_cast<const char*>(start);
  FPeekedNumberLen = n;
  FReader.position() = static_cast<std::size_t>(p - reinterpret_cast<const uchar*>(FReader.data()));
  // An exact double when the digits fit a 53-bit mantissa and the power of
  // ten is an exact double too: one multiplication or division then rounds
  // correctly. Everything else is converted from the text when read.
  FHasPeekedDouble = false;
  if (intDigits + fracDigits <= 19) {
    exp10 -= static_cast<int>(fracDigits);
    static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                        1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (mantissa <= (std::uint64_t{1} << 53) && exp10 >= -22 && exp10 <= 22) {
      const double m = static_cast<double>(mantissa);
      const double v = exp10 < 0 ? m / kPow10[-exp10] : m * kPow10[exp10];
      FPeekedDouble = negative ? -v : v;
      FHasPeekedDouble = true;
    }
  }
  return FPeeked = jstNumber;
}

// A number literal as straight-line code rather than the states of
// XJSONNumberState: sign, integer digits, fraction, exponent. The guard bytes
// after the input are neither digits nor any character a number may hold or
// end with, so every part stops at the end of input by itself, and only the
// way to an error asks whether the input ended there.
MIRELS_JSON_NOINLINE XJSONState XJSONReader::PeekNumber(std::size_t at) {
  // Most numbers fit a window of 32 bytes with their sign, integer digits,
  // point and fraction: one look at the window finds both runs and one or
  // two conversions take their digits. Where the next token starts then
  // depends on a few instructions after one load, not on a test per digit.
  // The rest, and every error, take the general way.
  const uchar* const start = reinterpret_cast<const uchar*>(FReader.data()) + at;
  const std::uint64_t nonDigits = ~(std::uint64_t{DigitMask16(start)} | (std::uint64_t{DigitMask16(start + 16)} << 16));
  const unsigned neg = *start == '-';
  const uchar* const intStart = start + neg;
  const unsigned a = static_cast<unsigned>(std::countr_zero(nonDigits >> neg));
  if (a - 1 < 19) {                                         // 1 to 19 integer digits
    if (*intStart == '0' && a > 1) throw EExpectedValue();  // 01, -00
    if (intStart[a] != '.') {
      const uchar* const p = intStart + a;
      const std::uint64_t v = a <= 16 ? jsonsimd::DigitsEndingAt<Block>(p, a)
                                      : jsonsimd::DigitsEndingAt<Block>(intStart + 16, 16) * kPow10To16[a - 16] +
                                            jsonsimd::DigitsEndingAt<Block>(p, a - 16);
      return EndNumber(start, p, v, a, 0, false);
    }
    // The fraction ends in the window, and the digits make one conversion.
    const unsigned f = static_cast<unsigned>(std::countr_zero(nonDigits >> (neg + a + 1)));
    if (f != 0 && a + f <= 16 && neg + a + 1 + f < 32) {
      const uchar* const p = intStart + a + 1 + f;
      return EndNumber(start, p, jsonsimd::PointedValue<Block>(p, a, f), a, f, true);
    }
  }
  return PeekNumberGeneral(at);
}

MIRELS_JSON_NOINLINE XJSONState XJSONReader::PeekNumberGeneral(std::size_t at) {
  const uchar* const d = reinterpret_cast<const uchar*>(FReader.data());
  const uchar* const start = d + at;
  const uchar* const intStart = start + (*start == '-');
  std::uint64_t mantissa = 0;  // all digits; meaningful while at most 19
  const uchar* p = Digits(intStart, mantissa);
  const std::size_t intDigits = static_cast<std::size_t>(p - intStart);
  if (intDigits == 0) NumberBroken(p, start, d + FReader.size());
  if (*intStart == '0' && intDigits > 1) throw EExpectedValue();  // 01, -00
  std::size_t fracDigits = 0;
  const bool fraction = *p == '.';
  if (fraction) {
    const uchar* const fracStart = p + 1;
    p = Digits(fracStart, mantissa);
    fracDigits = static_cast<std::size_t>(p - fracStart);
    if (fracDigits == 0) NumberBroken(p, start, d + FReader.size());
  }
  return EndNumber(start, p, mantissa, intDigits, fracDigits, fraction);
}

namespace {

// The whitespace before a token: usually none, so the first test is a
// single compare (every whitespace character is at most a blank).
MIRELS_JSON_INLINE std::size_t SkipWs(const char* d, std::size_t p) {
  while (static_cast<uchar>(d[p]) <= ' ' && IsWs(static_cast<uchar>(d[p]))) ++p;
  return p;
}

}  // namespace

template <typename E>
[[noreturn]] MIRELS_JSON_NOINLINE void XJSONReader::FailAt(std::size_t p) {
  FReader.position() = p;
  throw E();
}

XJSONState XJSONReader::DoPeek() {
  // The position lives in a local while the token is recognised; the NUL
  // guard after the input is neither whitespace nor any expected character,
  // so the character tests need no check of the end. Errors leave through
  // calls kept out of line, so the common ways save no registers.
  const char* const d = FReader.data();
  std::size_t p = FReader.position();
  XJSONScope& top = FStack[FStackSize - 1];
  switch (top) {
    case jscDanglingName:
      top = jscNonEmptyObject;
      p = SkipWs(d, p);
      if (d[p] != ':') FailAt<EColonExpected>(p);
      ++p;
      break;
    case jscNonEmptyObject:
      top = jscDanglingName;
      p = SkipWs(d, p);
      if (d[p] == ',') {
        p = SkipWs(d, p + 1);
        if (d[p] == '"') return Token(p + 1, jstDoubleQuotedName);
        FailAt<ENameExpected>(p);
      }
      if (d[p] == '}') return Token(p + 1, jstEndObject);
      FailAt<EUnterminatedObject>(p);
    case jscEmptyObject:
      top = jscDanglingName;
      p = SkipWs(d, p);
      if (d[p] == '"') return Token(p + 1, jstDoubleQuotedName);
      if (d[p] == '}') return Token(p + 1, jstEndObject);
      FailAt<ENameExpected>(p);
    case jscNonEmptyArray:
      p = SkipWs(d, p);
      if (d[p] == ',') {
        ++p;
        break;
      }
      if (d[p] == ']') return Token(p + 1, jstEndArray);
      FailAt<EUnterminatedArray>(p);
    case jscEmptyArray:
      top = jscNonEmptyArray;
      p = SkipWs(d, p);
      if (d[p] == ']') return Token(p + 1, jstEndArray);
      break;
    case jscEmptyDocument: {
      // The root value must be an object or an array.
      top = jscNonEmptyDocument;
      p = SkipWs(d, p);
      const uchar c = static_cast<uchar>(d[p]);
      if (c == '{') return Token(p + 1, jstBeginObject);
      if (c == '[') return Token(p + 1, jstBeginArray);
      if (p < FReader.size()) {
        switch (c) {
          case '"':
          case '-':
          case '0':
          case '1':
          case '2':
          case '3':
          case '4':
          case '5':
          case '6':
          case '7':
          case '8':
          case '9':
          case 't':
          case 'T':
          case 'f':
          case 'F':
          case 'n':
          case 'N':
            FailAt<EObjectOrArrayExpected>(p);
          default:
            break;
        }
      }
      FailAt<EExpectedValue>(p);
    }
    case jscNonEmptyDocument:
      p = SkipWs(d, p);
      if (p >= FReader.size()) return Token(p, jstEOF);
      FailAt<EMultipleRootNotAllowed>(p);
    default:
      // The stack holds only the kinds above.
      ThrowInternal();
  }
  // A value starts here. Texts and numbers are the commonest values: they
  // are tested first. The NUL guard at the end of input starts no value.
  p = SkipWs(d, p);
  const uchar c = static_cast<uchar>(d[p]);
  if (c == '"') return Token(p + 1, jstDoubleQuoted);
  if (static_cast<uchar>(c - '0') < 10 || c == '-') {
    FReader.position() = p;
    return PeekNumber(p);
  }
  switch (c) {
    case '{':
      return Token(p + 1, jstBeginObject);
    case '[':
      return Token(p + 1, jstBeginArray);
    case 't':
    case 'T':
    case 'f':
    case 'F':
    case 'n':
    case 'N':
      FReader.position() = p;
      return PeekKeyword(false);
    default:
      FailAt<EExpectedValue>(p);
  }
}

void XJSONReader::ThrowInternal() { throw std::logic_error("Assertion failure (x.JSONReader, line 309)"); }

bool XJSONReader::HasNext() {
  FValueAhead = kNoValueAhead;
  XJSONState s = PeekState();
  return s != jstEndObject && s != jstEndArray;
}

void XJSONReader::ReadBeginObject() {
  if (PeekState() != jstBeginObject) ThrowState(jstBeginObject);
  Push(jscEmptyObject);
  if ((FpeekedObject.size() | FCurrentName.size()) != 0)
    SetText(FpeekedObject, FCurrentName.data(), FCurrentName.size());
  // The path: extended by the pending member name, else "root." and the
  // list item name, else "root".
  if (!fDeferredName.empty()) {
    fFullName.push_back('.');
    fFullName.append(fDeferredName.data(), fDeferredName.size());
  } else if (!fObjName.empty()) {
    SetText(fFullName, "root.", 5);
    fFullName.append(fObjName);
  } else if (!IsRootPath(fFullName)) {
    SetText(fFullName, "root", 4);
  }
  FPeeked = jstNone;
}

void XJSONReader::ChopName() {
  try {
    // The last segment goes; "root" stays when fewer than two dots are left.
    const char* const b = fFullName.data();
    std::size_t last = fFullName.size();
    while (last != 0 && b[last - 1] != '.') --last;
    if (last != 0 && std::memchr(b, '.', last - 1) != nullptr)
      fFullName.resize(last - 1);
    else if (!IsRootPath(fFullName))
      SetText(fFullName, "root", 4);
  } catch (const std::exception& e) {
    quern().error("XJSONReader.ChopName", Variant(e.what()), xError);
  }
}

void XJSONReader::ReadEndObject() {
  if (PeekState() != jstEndObject) ThrowState(jstEndObject);
  --FStackSize;
  // Objects in a list at the document's level leave the path at "root",
  // which stays as it is.
  if (!IsRootPath(fFullName)) ChopName();
  fDeferredName = {};
  FPeeked = jstNone;
}

MIRELS_JSON_INLINE std::string_view XJSONReader::QuotedText() {
  std::size_t& pos = FReader.position();
  const uchar* base = reinterpret_cast<const uchar*>(FReader.data());
  const uchar* end = base + FReader.size();
  const uchar* p = base + pos;
  // Plain ASCII text without escapes is taken as it stands in the input.
  const uchar* stop = ScanTo<kQuoteSpecial>(p, end);
  if (*stop == '"') {  // a scan that finds nothing stops at the NUL after the input
    pos = static_cast<std::size_t>(stop + 1 - base);
    return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p)};
  }
  return DecodedText();
}

MIRELS_JSON_NOINLINE std::string_view XJSONReader::DecodedText() {
  FValueAhead = kNoValueAhead;  // a bad escape leaves the position where it is
  std::size_t& pos = FReader.position();
  const uchar* base = reinterpret_cast<const uchar*>(FReader.data());
  Out o(FScratch);
  pos = static_cast<std::size_t>(Decode(base + pos, base + FReader.size(), o, true, FReader.Utf8()) - base);
  return {FScratch.data(), o.Used()};
}

// Decoded in the work buffer and copied out. A long text (a whole answer of a
// server) that outgrows the work buffer's bound starts again and is decoded
// straight into the result, made once at the raw text's length (escapes only
// shorten a text): it is neither grown step by step nor copied.
MIRELS_JSON_NOINLINE void XJSONReader::DecodeText(std::string& out) {
  constexpr std::size_t kLong = 64 * 1024;
  FValueAhead = kNoValueAhead;  // a bad escape leaves the position where it is
  std::size_t& pos = FReader.position();
  const uchar* const base = reinterpret_cast<const uchar*>(FReader.data());
  const uchar* const end = base + FReader.size();
  const std::size_t from = pos;
  try {
    Out o(FScratch, kLong);
    pos = static_cast<std::size_t>(Decode(base + from, end, o, true, FReader.Utf8()) - base);
    out.assign(FScratch.data(), o.Used());
  } catch (const Out::TooLong&) {
    const std::size_t raw = ScanQuoted().size();
    pos = from;
    out.resize(raw + 16);
    Out o(out);
    pos = static_cast<std::size_t>(Decode(base + from, end, o, true, FReader.Utf8()) - base);
    out.resize(o.Used());
  }
}

void XJSONReader::ReadQuoted(std::string& out) {
  const std::string_view text = QuotedText();
  // clear + append copies without assign's check for overlapping text.
  out.clear();
  out.append(text.data(), text.size());
}

std::string_view XJSONReader::ScanQuoted() {
  std::size_t& pos = FReader.position();
  const uchar* base = reinterpret_cast<const uchar*>(FReader.data());
  const uchar* end = base + FReader.size();
  const uchar* p = base + pos;
  const uchar* q = p;
  for (;;) {
    q = ScanTo<kSkipSpecial>(q, end);
    if (q >= end) {
      pos = FReader.size();
      return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)};
    }
    if (*q == '"') {
      pos = q + 1 - base;
      return {reinterpret_cast<const char*>(p), static_cast<std::size_t>(q - p)};
    }
    q = end - q >= 2 ? q + 2 : end;  // a backslash takes the next character
  }
}

namespace {

inline std::uint32_t Word4(const char* p) {
  std::uint32_t w;
  std::memcpy(&w, p, 4);
  return w;
}
constexpr std::uint32_t Word4(char a, char b, char c, char d) {
  return static_cast<std::uint32_t>(static_cast<uchar>(a)) | static_cast<std::uint32_t>(static_cast<uchar>(b)) << 8 |
         static_cast<std::uint32_t>(static_cast<uchar>(c)) << 16 |
         static_cast<std::uint32_t>(static_cast<uchar>(d)) << 24;
}

}  // namespace

MIRELS_JSON_NOINLINE std::string_view XJSONReader::KeepDecodedName(std::string_view decoded) {
  FDecodedName.assign(decoded.data(), decoded.size());
  return FDecodedName;
}

XJSONName XJSONReader::ReadName() {
  if (PeekState() != jstDoubleQuotedName) ThrowState(jstDoubleQuotedName);
  // A plain name stays where it is in the input, which does not change while
  // the reader lives. Its end and what follows it are found from pointers
  // kept in registers, not through the stored position.
  const char* const d = FReader.data();
  const uchar* const p = reinterpret_cast<const uchar*>(d) + FReader.position();
  const uchar* const stop = ScanTo<kQuoteSpecial>(p, reinterpret_cast<const uchar*>(d) + FReader.size());
  std::string_view text;
  std::size_t pos;
  if (*stop == '"') {  // a scan that finds nothing stops at the NUL after the input
    text = {reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p)};
    pos = static_cast<std::size_t>(reinterpret_cast<const char*>(stop) + 1 - d);
    FReader.position() = pos;
  } else {
    text = KeepDecodedName(DecodedText());
    pos = FReader.position();
  }
  fDeferredName = text;
  FPeeked = jstNone;
  // A colon right after the name and a value that starts plainly: the value
  // is recognised here, as the next Peek would, so that it does not cost a
  // call of its own. Whatever else follows (blanks, a number, an error) is
  // left to the next Peek.
  if (d[pos] == ':') {
    XJSONState st = jstNone;
    std::size_t next = pos + 2;
    switch (d[pos + 1]) {
      case '"':
        st = jstDoubleQuoted;
        break;
      case '{':
        st = jstBeginObject;
        break;
      case '[':
        st = jstBeginArray;
        break;
      case 't':
        if (Word4(d + pos + 1) == Word4('t', 'r', 'u', 'e') && IsTerminator(static_cast<uchar>(d[pos + 5])))
          st = jstTrue, next = pos + 5;
        break;
      case 'f':
        if (Word4(d + pos + 1) == Word4('f', 'a', 'l', 's') && d[pos + 5] == 'e' &&
            IsTerminator(static_cast<uchar>(d[pos + 6])))
          st = jstFalse, next = pos + 6;
        break;
      case 'n':
        if (Word4(d + pos + 1) == Word4('n', 'u', 'l', 'l') && IsTerminator(static_cast<uchar>(d[pos + 5])))
          st = jstNull, next = pos + 5;
        break;
      default:
        break;
    }
    if (st != jstNone) {
      FStack[FStackSize - 1] = jscNonEmptyObject;
      FNameEnd = pos;
      FValueAhead = next;
      FReader.position() = next;
      FPeeked = st;
    }
  }
  return XJSONName(text);
}

std::string XJSONReader::PeekName() {
  std::size_t& pos = FReader.position();
  const std::size_t saved = pos;
  const std::size_t savedAhead = FValueAhead;
  // Right after a name whose value ReadName recognised before anyone looked
  // at it (or a text whose next name ReadString recognised), the text starts
  // where the name (or text) ended, as if the token after it had not been
  // recognised yet.
  if (FPeeked != jstNone && pos == FValueAhead) pos = FNameEnd;
  std::string name;
  try {
    ReadQuoted(name);
  } catch (...) {
    pos = saved;
    FValueAhead = savedAhead;
    throw;
  }
  pos = saved;
  FValueAhead = savedAhead;
  return name;
}

std::string XJSONReader::ReadString() {
  std::string result;
  switch (PeekState()) {
    case jstDoubleQuoted: {
      std::size_t& at = FReader.position();
      const uchar* const base = reinterpret_cast<const uchar*>(FReader.data());
      const uchar* const end = base + FReader.size();
      const uchar* const p = base + at;
      const uchar* const stop = ScanTo<kQuoteSpecial>(p, end);
      if (*stop == '"') {  // plain ASCII text without escapes, as it stands
        at = static_cast<std::size_t>(stop + 1 - base);
        result.assign(reinterpret_cast<const char*>(p), static_cast<std::size_t>(stop - p));
      } else {
        DecodeText(result);
      }
      FPeeked = jstNone;
      // A comma and a quote right after a member's text start the next
      // member's name: it is recognised here, as the next Peek would, and
      // PeekName reads from the text's end until it has been looked at, as
      // after a name (see ReadName).
      const char* const d = FReader.data();
      const std::size_t pos = FReader.position();
      if (d[pos] == ',' && d[pos + 1] == '"' && FStack[FStackSize - 1] == jscNonEmptyObject) {
        FStack[FStackSize - 1] = jscDanglingName;
        FNameEnd = pos;
        FValueAhead = pos + 2;
        FReader.position() = pos + 2;
        FPeeked = jstDoubleQuotedName;
      }
      return result;
    }
    case jstBuffered:
      JSONUnescape(FPeekedString, result, FReader.Utf8());
      FPeekedString.clear();
      break;
    case jstInt64: {
      char buf[24];
      result.assign(buf, IntToText(FPeekedInt64, buf));
      break;
    }
    case jstNumber:
      result.assign(FPeekedNumber, FPeekedNumberLen);
      break;
    default:
      ThrowState(jstDoubleQuoted);
  }
  FPeeked = jstNone;
  return result;
}

void XJSONReader::BufferToken() {
  switch (FPeeked) {
    case jstNumber:
      FPeekedString.assign(FPeekedNumber, FPeekedNumberLen);
      break;
    case jstDoubleQuoted:
      FPeekedString.assign(ScanQuoted());
      break;
    default:
      return;
  }
  FPeeked = jstBuffered;
}

namespace {
[[noreturn]] void NotAFloat(const std::string& text) {
  throw EConvertError("'" + text + "' is not a valid floating point value");
}
}  // namespace

double XJSONReader::ReadDoubleSlow() {
  double v = 0;
  switch (PeekState()) {
    case jstInt64:
      v = static_cast<double>(FPeekedInt64);
      FPeeked = jstNone;
      return v;
    case jstNumber: {
      const char sep = jsontext::DecimalSeparator();
      if (sep == '.' && FHasPeekedDouble) {
        FPeeked = jstNone;
        return FPeekedDouble;
      }
      if (sep == '.') {
        // The scanner has checked the literal's form; most convert in one go.
        auto r = std::from_chars(FPeekedNumber, FPeekedNumber + FPeekedNumberLen, v);
        if (r.ec == std::errc() && r.ptr == FPeekedNumber + FPeekedNumberLen) {
          FPeeked = jstNone;
          return v;
        }
      }
      if (jsontext::TryTextToFloat({FPeekedNumber, FPeekedNumberLen}, sep, v)) {
        FPeeked = jstNone;
        return v;
      }
      break;
    }
    case jstDoubleQuoted:
    case jstBuffered:
      break;
    default:
      ThrowState(jstNumber);
  }
  BufferToken();
  if (!jsontext::TryTextToFloat(FPeekedString, jsontext::DecimalSeparator(), v)) NotAFloat(FPeekedString);
  FPeeked = jstNone;
  FPeekedString.clear();
  return v;
}

std::int64_t XJSONReader::ReadIntegral(std::int64_t lo, std::int64_t hi) {
  switch (PeekState()) {
    case jstInt64:
      if (FPeekedInt64 < lo || FPeekedInt64 > hi) ThrowState(jstInt64);
      FPeeked = jstNone;
      return FPeekedInt64;
    case jstNumber:
    case jstDoubleQuoted:
    case jstBuffered:
      break;
    default:
      ThrowState(jstInt64);
  }
  BufferToken();
  std::int64_t iv = 0;
  if (!jsontext::TryTextToInt64(FPeekedString, iv) || iv < lo || iv > hi) {
    // Not an integer text in range: the float value decides, when it is whole.
    double d = 0;
    if (!jsontext::TryTextToFloat(FPeekedString, jsontext::DecimalSeparator(), d)) NotAFloat(FPeekedString);
    if (d != std::trunc(d) || d < static_cast<double>(lo) || d >= static_cast<double>(hi) + 1.0) ThrowState(jstInt64);
    iv = static_cast<std::int64_t>(d);
  }
  FPeeked = jstNone;
  FPeekedString.clear();
  return iv;
}

std::int64_t XJSONReader::ReadInt64() {
  return ReadIntegral(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
}

std::int32_t XJSONReader::ReadInteger() {
  return static_cast<std::int32_t>(
      ReadIntegral(std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max()));
}

void XJSONReader::SkipValue() {
  int open = 0;
  do {
    switch (PeekState()) {
      case jstBeginArray:
        ReadBeginArray();
        ++open;
        break;
      case jstBeginObject:
        ReadBeginObject();
        ++open;
        break;
      case jstEndArray:
        ReadEndArray();
        --open;
        break;
      case jstEndObject:
        ReadEndObject();
        --open;
        break;
      case jstDoubleQuoted:
      case jstDoubleQuotedName:
        ScanQuoted();
        FPeeked = jstNone;
        break;
      case jstEOF:
        return;
      default:
        FPeeked = jstNone;
        FPeekedString.clear();
        break;
    }
  } while (open > 0);
}

}  // namespace mirels
