#include "foundation/json/json_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace mirels::jsontext {

namespace {
constexpr std::array<char16_t, 256> MakeCp1252() {
  std::array<char16_t, 256> t{};
  for (int i = 0; i < 256; ++i) t[i] = static_cast<char16_t>(i);
  constexpr char16_t high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  for (int i = 0; i < 32; ++i) t[0x80 + i] = high[i];
  return t;
}
constexpr std::array<char16_t, 256> kTable = MakeCp1252();
}  // namespace

const char16_t kCp1252[256] = {
#define R(i) kTable[i], kTable[i + 1], kTable[i + 2], kTable[i + 3], kTable[i + 4], kTable[i + 5], \
             kTable[i + 6], kTable[i + 7]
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

namespace {
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";
}  // namespace

std::size_t FormatInt64(std::int64_t value, char* buf) {
  std::uint64_t u = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::size_t len = 0;
  if (value < 0) buf[len++] = '-';
  // Count the digits (from the bit length, corrected by one compare), then
  // fill them in from the end, two at a time.
  static constexpr std::uint64_t kPow10[] = {1ull, 10ull, 100ull, 1000ull, 10000ull, 100000ull, 1000000ull,
                                             10000000ull, 100000000ull, 1000000000ull, 10000000000ull,
                                             100000000000ull, 1000000000000ull, 10000000000000ull,
                                             100000000000000ull, 1000000000000000ull, 10000000000000000ull,
                                             100000000000000000ull, 1000000000000000000ull,
                                             10000000000000000000ull};
  const int bitLength = 64 - std::countl_zero(u | 1);
  const int t = (bitLength * 1233) >> 12;  // floor(bitLength * log10(2))
  std::size_t n = u == 0 ? 1 : static_cast<std::size_t>(t - (u < kPow10[t] ? 1 : 0) + 1);
  char* p = buf + len + n;
  while (u >= 100) {
    const std::size_t pair = static_cast<std::size_t>(u % 100) * 2;
    u /= 100;
    *--p = kDigitPairs[pair + 1];
    *--p = kDigitPairs[pair];
  }
  if (u >= 10) {
    *--p = kDigitPairs[u * 2 + 1];
    *--p = kDigitPairs[u * 2];
  } else {
    *--p = static_cast<char>('0' + u);
  }
  return len + n;
}

namespace {
// Significant digits (no sign, no point) and the decimal exponent of the
// first of them from a to_chars scientific text "-d.ddde+XX".
void SplitScientific(const char* b, const char* e, char* digits, int& nd, int& exp) {
  if (*b == '-') ++b;
  nd = 0;
  const char* p = b;
  for (; p < e && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  ++p;  // 'e'
  bool neg = *p == '-';
  ++p;
  int x = 0;
  for (; p < e; ++p) x = x * 10 + (*p - '0');
  exp = neg ? -x : x;
}
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

// Most numbers in documents are short decimals (2.5, 12.345): when some
// integer m below 10^15 and a k up to 8 give m / 10^k == value exactly, the
// decimal m * 10^-k has at most 15 digits and its nearest double is value,
// so it is also value rounded to 15 digits. The smallest such k gives the
// shortest form.
bool ShortDecimal(double value, char* digits, int& nd, int& exp) {
  const double av = std::fabs(value);
  if (!(av >= 1e-5 && av < 1e15)) return false;
  // value * 10^k is m up to a few units in the last place.
  auto nearInteger = [](double t, double m) { return std::fabs(t - m) <= t * 4e-16; };
  if (av < 1e7) {
    // Any decimal with at most 8 places is an integer times 10^-8: one test
    // turns the others away.
    const double t8 = av * 1e8;
    if (!nearInteger(t8, std::nearbyint(t8))) return false;
  }
  for (int k = 0; k <= 8; ++k) {
    const double t = av * kPow10[k];
    if (t >= 1e15) return false;
    const double m = std::nearbyint(t);
    if (nearInteger(t, m) && m / kPow10[k] == av) {
      nd = static_cast<int>(FormatInt64(static_cast<std::int64_t>(m), digits));
      exp = nd - 1 - k;
      return true;
    }
  }
  return false;
}
#if defined(__SIZEOF_INT128__)
// Fifteen significant digits straight from the value, for magnitudes that the
// fixed notation shows (1e-5 up to 1e15). The value is M * 2^E exactly (M of
// 53 bits); M * 10^k fits 128 bits for k up to 19, so the quotient and the
// remainder of the shift by -E round exactly (ties to even).
constexpr std::uint64_t kPow10U[] = {1ull,
                                     10ull,
                                     100ull,
                                     1000ull,
                                     10000ull,
                                     100000ull,
                                     1000000ull,
                                     10000000ull,
                                     100000000ull,
                                     1000000000ull,
                                     10000000000ull,
                                     100000000000ull,
                                     1000000000000ull,
                                     10000000000000ull,
                                     100000000000000ull,
                                     1000000000000000ull,
                                     10000000000000000ull,
                                     100000000000000000ull,
                                     1000000000000000000ull,
                                     10000000000000000000ull};
bool FifteenDigits(double value, char* digits, int& nd, int& exp) {
  const double av = std::fabs(value);
  if (!(av >= 1e-5 && av < 1e15)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &av, sizeof bits);
  const int be = static_cast<int>(bits >> 52);
  const std::uint64_t mant = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - be;  // av = mant / 2^shift; 3 .. 70 in this range
  // Decimal exponent of the first significant digit: an estimate from the
  // binary exponent, corrected by the size of the scaled value.
  // (floor(x * log10(2)) as 78913 / 2^18; C++20 shifts negatives arithmetically.)
  // The range above keeps the true exponent within -5 .. 14.
  int e10 = std::clamp(((be - 1023) * 78913) >> 18, -5, 14);
  using u128 = unsigned __int128;
  auto scaled = [&](int e) { return (static_cast<u128>(mant) * kPow10U[14 - e]) >> shift; };
  u128 q = scaled(e10);
  if (q >= kPow10U[15] && e10 < 14) q = scaled(++e10);
  else if (q < kPow10U[14] && e10 > -5) q = scaled(--e10);
  if (q < kPow10U[14] || q >= kPow10U[15]) return false;
  const u128 p = static_cast<u128>(mant) * kPow10U[14 - e10];
  const u128 rem = p & ((static_cast<u128>(1) << shift) - 1);
  const u128 half = static_cast<u128>(1) << (shift - 1);
  std::uint64_t m = static_cast<std::uint64_t>(q);
  if (rem > half || (rem == half && (m & 1))) ++m;
  if (m == kPow10U[15]) {
    m = kPow10U[14];
    ++e10;
  }
  nd = static_cast<int>(FormatInt64(static_cast<std::int64_t>(m), digits));
  exp = e10;
  return true;
}
#else
bool FifteenDigits(double, char*, int&, int&) { return false; }
#endif
}  // namespace

std::size_t FormatFloat(double value, char separator, char* buf) {
  if (value == 0) {
    buf[0] = '0';
    return 1;
  }
  // Significant digits and decimal exponent, rounded to at most 15 digits.
  // The shortest round-trip form comes first. With 17 digits, rounding it to
  // 15 equals rounding the exact value: a 16-digit midpoint between the two
  // would itself identify the value, and the form would not be the shortest.
  // With 16 digits that end in 5 the form may be such a midpoint, and the
  // exact value decides.
  char sci[40];
  char digits[24];
  int nd = 0, exp = 0;
  if (FifteenDigits(value, digits, nd, exp) || ShortDecimal(value, digits, nd, exp)) {
    // found without the digit generator
  } else {
  auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  SplitScientific(sci, r.ptr, digits, nd, exp);
  if (nd > 15) {
    if (nd == 16 && digits[15] == '5') {
      r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific, 14);
      SplitScientific(sci, r.ptr, digits, nd, exp);
    } else {
      bool up = digits[15] >= '5';
      nd = 15;
      if (up) {
        int k = 14;
        while (k >= 0 && digits[k] == '9') digits[k--] = '0';
        if (k >= 0) {
          ++digits[k];
        } else {
          digits[0] = '1';
          ++exp;
        }
      }
    }
  }
  }
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  const bool neg = value < 0;

  std::size_t len = 0;
  if (neg) buf[len++] = '-';
  if (exp >= 15 || exp < -5) {
    buf[len++] = digits[0];
    if (nd > 1) {
      buf[len++] = separator;
      for (int i = 1; i < nd; ++i) buf[len++] = digits[i];
    }
    buf[len++] = 'E';
    if (exp < 0) {
      buf[len++] = '-';
      exp = -exp;
    }
    len += FormatInt64(exp, buf + len);
  } else if (exp >= 0) {
    for (int i = 0; i <= exp; ++i) buf[len++] = i < nd ? digits[i] : '0';
    if (nd > exp + 1) {
      buf[len++] = separator;
      for (int i = exp + 1; i < nd; ++i) buf[len++] = digits[i];
    }
  } else {
    buf[len++] = '0';
    buf[len++] = separator;
    for (int i = 0; i < -exp - 1; ++i) buf[len++] = '0';
    for (int i = 0; i < nd; ++i) buf[len++] = digits[i];
  }
  return len;
}

std::string FloatToText(double value, char separator) {
  char buf[40];
  return std::string(buf, FormatFloat(value, separator, buf));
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
      if (afterSep) ++fracCount;
      else ++intCount;
      if (c != '0' && sig == -1000000) {
        if (afterSep) sig = -fracCount;
        else leadingZeros = intCount - 1, sig = 0;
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
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace mirels::jsontext
