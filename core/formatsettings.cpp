/*
 * Converts between numbers and text under a set of format settings, and fills printf-like
 * templates. Integer and float readers trim the input, scan it by hand and report failure through
 * a bool; the throwing and defaulting readers are thin layers over them. Float writers first
 * reduce the value to decimal digits and an exponent, then round and lay out that digit string, so
 * the fixed, currency and pattern forms share one rounding rule. Plain float text with a one-byte
 * separator takes a faster route through a caller's buffer. A per-thread override, installed by a
 * scope object, decides which settings FormatSettings() returns.
 */
#include "core/formatsettings.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <vector>

#include "core/text.h"
#include "core/variant.h"

namespace mirels {

// Fields not assigned here, the separators among them, keep the defaults of a freshly built
// TFormatSettings. Nothing is read from the current settings, so a thread override has no effect
// on the result.
TFormatSettings TFormatSettings::Invariant() {
  TFormatSettings fs;
  fs.ShortDateFormat = "MM/dd/yyyy";
  fs.LongDateFormat = "dddd, dd MMMMM yyyy HH:mm:ss";
  fs.ShortTimeFormat = "HH:mm";
  fs.LongTimeFormat = "HH:mm:ss";
  fs.CurrencyString = "\xC2\xA4";  // ¤
  return fs;
}

namespace {
// Points into the innermost live TThreadFormatScope of this thread and owns nothing. Null means
// that the thread uses the settings shared by the process.
thread_local TFormatSettings* tlsFormatOverride = nullptr;
}

// The reference is to live settings, so a change made through it lasts. Under a scope it changes
// that scope's settings and ends with it; otherwise it reaches each thread that has no override.
TFormatSettings& FormatSettings() {
  if (tlsFormatOverride) return *tlsFormatOverride;
  static TFormatSettings fs;
  return fs;
}

// prev_ saves the override in force before it is replaced, which lets scopes nest. The thread
// pointer refers to a member of this object, so the object must stay where it is while the scope
// lasts.
TThreadFormatScope::TThreadFormatScope(const TFormatSettings& fs) : fs_(fs), prev_(tlsFormatOverride) {
  tlsFormatOverride = &fs_;
}

// Restores what the constructor found. Scopes therefore have to end in reverse order of creation
// and on the thread that made them, or a pointer to a dead scope could be put back.
TThreadFormatScope::~TThreadFormatScope() { tlsFormatOverride = prev_; }

// ---------------------------------------------------------------------------

std::string IntToStr(std::int64_t v) { return std::to_string(v); }
std::string UIntToStr(std::uint64_t v) { return std::to_string(v); }

// Digits are taken from the low end and put in front. The loop body runs before the test so that
// zero still gives "0". `digits` is a minimum: 255 with 4 gives "00FF", while a longer number is
// not cut.
std::string IntToHex(std::uint64_t v, int digits) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r;
  do {
    r.insert(r.begin(), hex[v & 0xF]);
    v >>= 4;
  } while (v);
  if (static_cast<int>(r.size()) < digits) r.insert(0, static_cast<size_t>(digits) - r.size(), '0');
  return r;
}

std::string BinToHex(std::string_view bytes) {
  static const char hex[] = "0123456789ABCDEF";
  std::string r(bytes.size() * 2, '0');
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Going through unsigned char keeps bytes from 0x80 up from turning into negative table
    // indexes where char is signed.
    const auto b = static_cast<unsigned char>(bytes[i]);
    r[2 * i] = hex[b >> 4];
    r[2 * i + 1] = hex[b & 0xF];
  }
  return r;
}

// Accepts both letter cases but no spaces or prefix. The result is built aside and moved into
// `bytes` at the end, so a refused text leaves the caller's string as it was. Empty text succeeds
// with empty bytes.
bool HexToBin(std::string_view text, std::string& bytes) {
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  if (text.size() % 2 != 0) return false;
  std::string out(text.size() / 2, '\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    const int hi = digit(text[2 * i]), lo = digit(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    out[i] = static_cast<char>(hi * 16 + lo);
  }
  bytes = std::move(out);
  return true;
}

namespace {
// Drops blanks and control characters (all bytes up to 0x20) at both ends. The result still points
// into the caller's text and owns nothing.
std::string_view TrimView(std::string_view s) {
  while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
  return s;
}

[[noreturn]] void BadInteger(std::string_view s) {
  throw EConvertError("'" + std::string(s) + "' is not a valid integer value");
}
}  // namespace

// Reads an optional sign, then an optional hexadecimal prefix ("$", "0x" or "x"), then digits to
// the end of the trimmed text. The magnitude is gathered unsigned and the sign applied last,
// because the lowest 64-bit value has no positive counterpart. `out` is written on success and not
// before.
bool TryStrToInt64(std::string_view text, std::int64_t& out) {
  std::string_view s = TrimView(text);
  bool neg = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    neg = s[0] == '-';
    s.remove_prefix(1);
  }
  int base = 10;
  if (!s.empty() && s[0] == '$') {
    base = 16;
    s.remove_prefix(1);
  } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  } else if (!s.empty() && (s[0] == 'x' || s[0] == 'X')) {
    base = 16;
    s.remove_prefix(1);
  }
  // Refuses blank text as well as a sign or prefix with no digits after it, such as "-" or "$".
  if (s.empty()) return false;
  std::uint64_t acc = 0;
  // Decimal text may reach 2^63 at this stage, one more than the largest positive value, so that
  // the lowest negative number can pass. Hexadecimal text may fill all 64 bits.
  const std::uint64_t limit = base == 16 ? std::numeric_limits<std::uint64_t>::max()
                                         : static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1;
  for (char c : s) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    // Tests before multiplying, since the unsigned product would wrap unnoticed. With acc at
    // 922337203685477580 in decimal, a next digit 8 just reaches 2^63 and passes, while 9 lowers
    // the quotient to 922337203685477579 and is refused.
    if (acc > (limit - static_cast<std::uint64_t>(d)) / static_cast<std::uint64_t>(base)) return false;
    acc = acc * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(d);
  }
  if (base == 10) {
    // 2^63 itself is valid with a minus sign only. Negating in unsigned arithmetic gives its bit
    // pattern without signed overflow.
    if (!neg && acc > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
    out = neg ? static_cast<std::int64_t>(0 - acc) : static_cast<std::int64_t>(acc);
  } else {
    // Hexadecimal reads the bit pattern, as the runtime does ($FFFFFFFFFFFFFFFF is -1).
    out = static_cast<std::int64_t>(neg ? 0 - acc : acc);
  }
  return true;
}

// Narrows the 64-bit reading to int. Decimal text has to lie in the range of int, whereas
// hexadecimal text of up to 32 bits is taken as a bit pattern: "$FFFFFFFF" gives -1 and
// "$80000000" the lowest int.
bool TryStrToInt(std::string_view s, int& out) {
  std::int64_t v = 0;
  if (!TryStrToInt64(s, v)) return false;
  std::string_view t = TrimView(s);
  // Looking for a prefix character is enough to recognise hexadecimal here: TryStrToInt64 has
  // accepted the text, and it allows these characters in the prefix alone.
  bool hex = t.find_first_of("$xX") != std::string_view::npos;
  if (hex && v >= 0 && v <= 0xFFFFFFFFLL) v = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return false;
  out = static_cast<int>(v);
  return true;
}

std::int64_t StrToInt64(std::string_view s) {
  std::int64_t v = 0;
  if (!TryStrToInt64(s, v)) BadInteger(s);
  return v;
}

int StrToInt(std::string_view s) {
  int v = 0;
  if (!TryStrToInt(s, v)) BadInteger(s);
  return v;
}

std::int64_t StrToInt64Def(std::string_view s, std::int64_t def) {
  std::int64_t v = 0;
  return TryStrToInt64(s, v) ? v : def;
}

int StrToIntDef(std::string_view s, int def) {
  int v = 0;
  return TryStrToInt(s, v) ? v : def;
}

// ---------------------------------------------------------------------------

std::string BoolToStr(bool b, bool useBoolStrs) {
  if (useBoolStrs) return b ? "True" : "False";
  return b ? "-1" : "0";
}

// Takes the words in any letter case, or a number, where anything but zero is true ("-1" and "0.5"
// alike). `out` is unchanged when neither form fits.
bool TryStrToBool(std::string_view s, bool& out) {
  std::string_view t = TrimView(s);
  if (SameText(t, "True")) {
    out = true;
    return true;
  }
  if (SameText(t, "False")) {
    out = false;
    return true;
  }
  double d = 0;
  // Fresh default settings, not the current ones, so that the reading of a numeric boolean does
  // not depend on a thread's decimal separator.
  TFormatSettings fs;
  if (TryStrToFloat(t, d, fs)) {
    out = d != 0;
    return true;
  }
  return false;
}

bool StrToBool(std::string_view s) {
  bool b = false;
  if (!TryStrToBool(s, b)) throw EConvertError("'" + std::string(s) + "' is not a valid boolean value");
  return b;
}

bool StrToBoolDef(std::string_view s, bool def) {
  bool b = false;
  return TryStrToBool(s, b) ? b : def;
}

// ---------------------------------------------------------------------------

DecimalDigits FloatToDecimal(double v, int precision) {
  // Digits and exponent mean 0.DIGITS times 10^exponent: 1234.5 becomes "12345" with exponent 4,
  // and 0.05 becomes "5" with exponent -1. An empty digit string stands for zero, and the code
  // that follows relies on that.
  DecimalDigits r;
  if (std::isnan(v)) {
    r.nan = true;
    return r;
  }
  if (std::isinf(v)) {
    r.infinite = true;
    r.negative = v < 0;
    return r;
  }
  if (v == 0) return r;  // also negative zero: no sign
  if (precision < 1) precision = 1;
  if (precision > 17) precision = 17;
  r.negative = v < 0;
  char buf[64];
  // The format prints one digit before the point, hence precision - 1 after it. The sign is
  // already stored, so the text holds the magnitude alone.
  std::snprintf(buf, sizeof buf, "%.*e", precision - 1, std::fabs(v));
  // buf: d.ddddde[+-]xx
  std::string digits;
  const char* p = buf;
  // Copying digits and nothing else also skips the decimal point, whichever character the C locale
  // uses for it.
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  int exp10 = *p == 'e' ? std::atoi(p + 1) : 0;
  while (!digits.empty() && digits.back() == '0') digits.pop_back();
  r.digits = digits;
  // The printed exponent belongs to a point after the first digit, while the stored one belongs to
  // a point before it, which accounts for the added one.
  r.exponent = digits.empty() ? 0 : exp10 + 1;
  return r;
}

namespace {

// Rounds decimal digits half away from zero so that at most `keep` digits
// remain; adjusts the exponent on a carry. keep <= 0 may round up to one digit.
void RoundDigits(DecimalDigits& d, int keep) {
  if (keep >= static_cast<int>(d.digits.size())) return;
  // Callers pass exponent + decimals, so a negative count means that the value lies below a tenth
  // of the last place kept. 0.004 to one decimal has exponent -2 and keep -1, and it becomes zero.
  if (keep < 0) {
    d.digits.clear();
    d.exponent = 0;
    return;
  }
  // The first dropped digit alone decides, since at half or more the rounding goes away from zero.
  // With keep 0, as for 0.6 without decimals, '6' rounds up and the empty digit string becomes "1"
  // with exponent 1.
  bool up = d.digits[static_cast<size_t>(keep)] >= '5';
  d.digits.resize(static_cast<size_t>(keep));
  if (up) {
    int i = keep - 1;
    while (i >= 0 && d.digits[static_cast<size_t>(i)] == '9') {
      d.digits[static_cast<size_t>(i)] = '0';
      --i;
    }
    // The carry ran through all the kept digits. 9.996 to two decimals keeps "999", which turns
    // into "000" and then "1000" with exponent 2; trimming the zeros leaves "1", that is 10.
    if (i < 0) {
      d.digits.insert(d.digits.begin(), '1');
      d.exponent += 1;
    } else {
      d.digits[static_cast<size_t>(i)] += 1;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  if (d.digits.empty()) d.exponent = 0;
}

// Integer and fraction digit strings of decimal digits in fixed notation.
void SplitFixed(const DecimalDigits& d, std::string& intPart, std::string& fracPart) {
  intPart.clear();
  fracPart.clear();
  if (d.digits.empty()) return;
  int e = d.exponent;
  int n = static_cast<int>(d.digits.size());
  // Three positions of the point: before the digits ("5" with exponent -2 gives fraction "005"),
  // after them ("12" with exponent 4 gives integer "1200"), or among them ("1234" with exponent 2
  // gives "12" and "34"). An integer part of zero comes back empty, and callers add the "0" if
  // they want one.
  if (e <= 0) {
    fracPart.assign(static_cast<size_t>(-e), '0');
    fracPart += d.digits;
  } else if (e >= n) {
    intPart = d.digits;
    intPart.append(static_cast<size_t>(e - n), '0');
  } else {
    intPart = d.digits.substr(0, static_cast<size_t>(e));
    fracPart = d.digits.substr(static_cast<size_t>(e));
  }
}

// Places a separator wherever the number of digits still to come is a multiple of three, so
// 1234567 is split after the 1 and after the 4. Expects bare digits, without a sign.
std::string Group(const std::string& intPart, const std::string& sep) {
  if (sep.empty() || intPart.size() <= 3) return intPart;
  std::string r;
  size_t n = intPart.size();
  for (size_t i = 0; i < n; ++i) {
    r += intPart[i];
    size_t left = n - 1 - i;
    if (left > 0 && left % 3 == 0) r += sep;
  }
  return r;
}

std::string ExponentText(int e, int minDigits, bool plusSign) {
  std::string r = "E";
  if (e < 0)
    r += '-';
  else if (plusSign)
    r += '+';
  std::string digits = std::to_string(std::abs(e));
  if (static_cast<int>(digits.size()) < minDigits)
    digits.insert(0, static_cast<size_t>(minDigits) - digits.size(), '0');
  return r + digits;
}

std::string SpecialText(const DecimalDigits& d) {
  if (d.nan) return "NAN";
  return d.negative ? "-INF" : "INF";
}

// Takes the digits by value because rounding changes them. The sign is decided after rounding, so
// -0.001 with two decimals gives "0.00" and not "-0.00".
std::string FixedText(DecimalDigits d, int decimals, bool group, const TFormatSettings& fs) {
  // Exponent plus decimals is the number of digits up to the last decimal place: 1234.567 with two
  // decimals has exponent 4 and keeps six digits, giving 1234.57.
  RoundDigits(d, d.exponent + decimals);
  std::string ip, fp;
  SplitFixed(d, ip, fp);
  if (ip.empty()) ip = "0";
  fp.resize(static_cast<size_t>(decimals), '0');
  std::string r = d.negative && !d.digits.empty() ? "-" : "";
  r += group ? Group(ip, fs.ThousandSeparator) : ip;
  if (decimals > 0) r += fs.DecimalSeparator + fp;
  return r;
}

}  // namespace

// `precision` counts significant digits. `digits` is the least number of exponent digits in the
// general and exponent forms, but the number of decimals in the fixed, number and currency forms.
std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits, const TFormatSettings& fs) {
  if (precision < 1) precision = 1;
  if (precision > 15) precision = 15;  // a double carries no more
  DecimalDigits d = FloatToDecimal(v, precision);
  if (d.nan || d.infinite) return SpecialText(d);
  std::string sign = d.negative && !d.digits.empty() ? "-" : "";
  switch (format) {
    case ffGeneral: {
      if (d.digits.empty()) return "0";
      // Fixed notation covers exponents from -3 up to `precision`: 0.0001 stays as it is and
      // 0.00001 becomes "1E-5". FloatToText draws the same borders for 15 digits, so both ways of
      // writing a float agree.
      if (d.exponent > precision || d.exponent < -3) {
        std::string r = sign + d.digits.substr(0, 1);
        if (d.digits.size() > 1) r += fs.DecimalSeparator + d.digits.substr(1);
        int ed = digits < 0 ? 0 : digits > 4 ? 4 : digits;
        return r + ExponentText(d.exponent - 1, ed, false);
      }
      std::string ip, fp;
      SplitFixed(d, ip, fp);
      if (ip.empty()) ip = "0";
      return sign + ip + (fp.empty() ? "" : fs.DecimalSeparator + fp);
    }
    case ffExponent: {
      std::string m = d.digits.empty() ? std::string(1, '0') : d.digits;
      // Unlike the general form, this one fills up with zeros to the full precision: 1500 at
      // precision 4 gives "1.500E+003" when three exponent digits are asked for.
      m.resize(static_cast<size_t>(precision), '0');
      std::string r = sign + m.substr(0, 1);
      if (precision > 1) r += fs.DecimalSeparator + m.substr(1);
      int e = d.digits.empty() ? 0 : d.exponent - 1;
      int ed = digits < 0 ? 0 : digits > 4 ? 4 : digits;
      return r + ExponentText(e, ed, true);
    }
    case ffFixed:
    case ffNumber:
    case ffCurrency: {
      // A number with more integer digits than `precision` cannot be shown in full, so it is
      // written with an exponent instead, without grouping or currency sign.
      if (d.exponent > precision) return FloatToStrF(v, ffExponent, precision, 3, fs);
      int decimals = digits < 0 ? 0 : digits > 18 ? 18 : digits;
      // Rounding to decimals starts from 15 digits, whatever `precision` says. That hides binary
      // noise: 1.005 is stored slightly below its decimal value, but its 15 digits read 1.005, so
      // two decimals give 1.01.
      DecimalDigits full = FloatToDecimal(v, 15);
      std::string num = FixedText(full, decimals, format != ffFixed, fs);
      if (format != ffCurrency) return num;
      // The minus is taken off and put back around the finished body, so that it stands before the
      // currency sign as well. It comes from the rounded text, so an amount that rounds to zero
      // has none.
      bool neg = !num.empty() && num[0] == '-';
      if (neg) num.erase(0, 1);
      std::string body;
      switch (fs.CurrencyFormat) {
        case 1:
          body = num + fs.CurrencyString;
          break;
        case 2:
          body = fs.CurrencyString + " " + num;
          break;
        case 3:
          body = num + " " + fs.CurrencyString;
          break;
        default:
          body = fs.CurrencyString + num;
          break;
      }
      if (!neg) return body;
      return fs.NegCurrFormat == 0 ? "(" + body + ")" : "-" + body;
    }
  }
  return {};
}

std::string FloatToStr(double v, const TFormatSettings& fs) {
  // FloatToText takes a finite value and a single separator byte. Infinities, NaN and empty or
  // multi-byte separators go the general way, which gives the same layout at 15 digits.
  if (std::isfinite(v) && fs.DecimalSeparator.size() == 1) {
    char buf[kFloatTextSize];
    return std::string(buf, FloatToText(v, buf, fs.DecimalSeparator[0]));
  }
  return FloatToStrF(v, ffGeneral, 15, 0, fs);
}

// ---------------------------------------------------------------------------
// The general float text.

namespace {

// Powers 10^0 to 10^19, the last being the largest that fits 64 bits. FifteenDigits needs index 19
// for its lowest exponent -5 (14 + 5), and IntToText can reach it for a 64-bit magnitude.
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

// Significant digits (no sign, no point) and the decimal exponent of the
// first of them from a to_chars scientific text "-d.ddde+XX".
void SplitScientific(const char* b, const char* e, char* digits, int& nd, int& exp) {
  if (*b == '-') ++b;
  nd = 0;
  const char* p = b;
  for (; p < e && *p != 'e'; ++p)
    if (*p != '.') digits[nd++] = *p;
  ++p;  // 'e'
  const bool neg = *p == '-';
  ++p;
  int x = 0;
  for (; p < e; ++p) x = x * 10 + (*p - '0');
  exp = neg ? -x : x;
}

#if defined(__SIZEOF_INT128__)
// Fifteen significant digits straight from the value, for magnitudes from
// 1e-5 up to 1e15 (most numbers of documents and settings). The value is
// M * 2^-shift exactly (M of 53 bits); M * 10^k fits 128 bits for k up to
// 19, so quotient and remainder of the shift round exactly (ties to even).
bool FifteenDigits(double av, char* digits, int& nd, int& exp) {
  // Written as a negated range test so that NaN is refused too. The bounds also keep the shift
  // positive and the table index within 0 to 19.
  if (!(av >= 1e-5 && av < 1e15)) return false;
  std::uint64_t bits;
  std::memcpy(&bits, &av, sizeof bits);
  const int be = static_cast<int>(bits >> 52);
  const std::uint64_t mant = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
  const int shift = 1075 - be;  // 3 .. 70 in this range
  // Decimal exponent of the first digit: floor(binary exponent * log10(2))
  // (78913 / 2^18), corrected by the size of the scaled value.
  int e10 = std::clamp(((be - 1023) * 78913) >> 18, -5, 14);
  using u128 = unsigned __int128;
  // Gives the value times 10^(14 - e), cut to an integer. With the right e this has exactly 15
  // digits, that is, it lies from 10^14 up to but not including 10^15.
  auto scaled = [&](int e) { return (static_cast<u128>(mant) * kPow10U[14 - e]) >> shift; };
  u128 q = scaled(e10);
  // The estimate can be one off. For 12 the binary exponent is 3 and 3 * 78913 >> 18 is 0; scaling
  // with 0 gives 12 * 10^14, which is too large, so e10 becomes 1 and the result 120000000000000.
  if (q >= kPow10U[15] && e10 < 14)
    q = scaled(++e10);
  else if (q < kPow10U[14] && e10 > -5)
    q = scaled(--e10);
  if (q < kPow10U[14] || q >= kPow10U[15]) return false;
  const u128 p = static_cast<u128>(mant) * kPow10U[14 - e10];
  const u128 rem = p & ((static_cast<u128>(1) << shift) - 1);
  const u128 half = static_cast<u128>(1) << (shift - 1);
  std::uint64_t m = static_cast<std::uint64_t>(q);
  if (rem > half || (rem == half && (m & 1))) ++m;
  // Rounding up 999999999999999 gives a sixteenth digit. The number is then 10^14 with the next
  // exponent, which keeps the digit count at 15.
  if (m == kPow10U[15]) {
    m = kPow10U[14];
    ++e10;
  }
  nd = static_cast<int>(IntToText(static_cast<std::int64_t>(m), digits));
  exp = e10;
  return true;
}
#else
bool FifteenDigits(double, char*, int&, int&) { return false; }
#endif

// Digits and first-digit exponent of a finite non-zero magnitude, rounded to
// 15 significant digits (or, beyond the double range, the shortest that read
// back); trailing zeros may remain.
void GeneralDigits(double av, char* digits, int& nd, int& exp) {
  // The fast path settles the common magnitudes. The rest, and any value it declines, go through
  // to_chars.
  if (FifteenDigits(av, digits, nd, exp)) return;
  char sci[48];
  // The shortest digits that read back. For a normal value with at most 15
  // of them they are also the exact value rounded to 15 digits: two 15-digit
  // decimals lie further apart than the values that read as this double.
  auto r = std::to_chars(sci, sci + sizeof sci, av, std::chars_format::scientific);
  SplitScientific(sci, r.ptr, digits, nd, exp);
  // Subnormal values are excluded because so few bits remain that the shortest text says less than
  // 15 digits do: the smallest reads back from "5e-324" but is written 4.94065645841247E-324.
  if (nd <= 15 && av >= std::numeric_limits<double>::min()) return;
  char shortest[24];
  const int shortestNd = nd, shortestExp = exp;
  std::memcpy(shortest, digits, static_cast<std::size_t>(nd));
  r = std::to_chars(sci, sci + sizeof sci, av, std::chars_format::scientific, 14);
  SplitScientific(sci, r.ptr, digits, nd, exp);
  if (exp >= 308) {
    // 1.79769313486232E308 and its like do not read: keep the digits that do.
    double back = 0;
    auto b = std::from_chars(sci, r.ptr, back);
    if (b.ec != std::errc() || !std::isfinite(back)) {
      std::memcpy(digits, shortest, static_cast<std::size_t>(shortestNd));
      nd = shortestNd;
      exp = shortestExp;
    }
  }
}

}  // namespace

namespace {

// The eight decimal digits of v (below 10^8), the first in the lowest byte:
// halves of four digits in two 32-bit lanes, then pairs in four 16-bit lanes,
// then single digits in the bytes, each split by a multiply and a shift.
inline std::uint64_t EightDigits(std::uint32_t v) {
  // For 12345678 the two lanes hold 1234 and 5678, hundreds become 12 and 56, pairs 12, 34, 56,
  // 78, and the last step splits each into its digits. The masks remove bits that the right shift
  // brings down from the lane above. Adding 0x30 to each byte turns digits into characters.
  const std::uint64_t halves = v / 10000 | (static_cast<std::uint64_t>(v % 10000) << 32);
  const std::uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007Full;
  const std::uint64_t pairs = ((halves - 100 * hundreds) << 16) + hundreds;
  std::uint64_t tens = ((pairs * 103) >> 10) & 0x000F000F000F000Full;
  tens += (pairs - 10 * tens) << 8;
  return tens + 0x3030303030303030ull;
}

}  // namespace

// Writes no terminating zero and returns the length. `buf` needs twenty bytes: a sign and 19
// digits for the lowest value, and short numbers still store eight bytes at once.
std::size_t IntToText(std::int64_t value, char* buf) {
  // Subtracting from zero in unsigned arithmetic gives the right magnitude even for the lowest
  // 64-bit value.
  std::uint64_t u = value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::size_t len = 0;
  if (value < 0) buf[len++] = '-';
  // Count the digits (from the bit length, corrected by one compare), then
  // write the leading one to eight of them and the groups of eight after
  // them. The leading part is stored as eight bytes: what it puts past its
  // digits lies within buf's twenty bytes and is overwritten by the groups
  // or left past the end.
  const int bitLength = 64 - std::countl_zero(u | 1);
  const int t = (bitLength * 1233) >> 12;  // floor(bitLength * log10(2))
  // 999 and 1000 both have 10 bits, so t is 3 for each; 999 is below 10^3 and gets 3 digits, 1000
  // gets 4. Zero needs its own case, as the formula would give no digits.
  const std::size_t n = u == 0 ? 1 : static_cast<std::size_t>(t - (u < kPow10U[t] ? 1 : 0) + 1);
  char* const first = buf + len;
  const std::size_t groups = (n - 1) / 8;
  const std::uint64_t lead = groups == 0 ? u : groups == 1 ? u / 100000000u : u / 10000000000000000u;
  // The shift drops the leading zeros of the first part. 1234567890 has 10 digits and one full
  // group, so lead is 12, converted as "00000012"; shifting out six bytes leaves "12" in front.
  const std::uint64_t w = EightDigits(static_cast<std::uint32_t>(lead)) >> (8 * (8 - (n - 8 * groups)));
  std::memcpy(first, &w, 8);
  char* p = first + n;
  // Fills the groups from the end backwards, since the remainder yields the last eight digits
  // first. Zeros inside a group are kept, as a full eight digits are written.
  for (std::size_t g = 0; g < groups; ++g) {
    const std::uint64_t d = EightDigits(static_cast<std::uint32_t>(u % 100000000u));
    u /= 100000000u;
    p -= 8;
    std::memcpy(p, &d, 8);
  }
  return len + n;
}

// Expects a finite value and returns the length without a terminating zero. Negative zero is
// written as "0", because the comparison does not tell the two zeros apart.
std::size_t FloatToText(double value, char* buf, char separator) {
  if (value == 0) {
    buf[0] = '0';
    return 1;
  }
  char digits[24];
  int nd = 0, exp = 0;
  GeneralDigits(std::fabs(value), digits, nd, exp);
  while (nd > 1 && digits[nd - 1] == '0') --nd;
  std::size_t len = 0;
  if (value < 0) buf[len++] = '-';
  if (exp >= 15 || exp < -4) {
    buf[len++] = digits[0];
    if (nd > 1) {
      buf[len++] = separator;
      for (int i = 1; i < nd; ++i) buf[len++] = digits[i];
    }
    buf[len++] = 'E';
    // IntToText stores at least eight bytes here, even for a two-digit exponent, so `buf` must
    // have room beyond the returned length.
    len += IntToText(exp, buf + len);
  } else if (exp >= 0) {
    // Places after the last digit are filled with zeros: digits "15" with exponent 2 give "150".
    // In the branch below, "12" with exponent -4 gets three zeros after the separator and gives
    // 0.00012.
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

// ---------------------------------------------------------------------------
// Format patterns.

namespace {

// Splits at ';' outside quotes.
std::vector<std::string_view> SplitSections(std::string_view f) {
  // The views point into the pattern. There is at least one, since the rest after the last ';' is
  // added even when it is empty; FormatFloat takes sections[0] on that ground.
  std::vector<std::string_view> out;
  size_t start = 0;
  char quote = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      out.push_back(f.substr(start, i - start));
      start = i + 1;
    }
  }
  out.push_back(f.substr(start));
  return out;
}

// What a pattern section asks for, gathered in one pass before any output. "#,##0.0#" gives
// intPlaces 4, intMin 1, fracMax 2, fracMin 1 and thousands.
struct PatternInfo {
  int intPlaces = 0;  // digit placeholders before the decimal point
  int intMin = 0;     // placeholders from the first '0' to the decimal point
  int fracMax = 0;    // placeholders after the decimal point
  int fracMin = 0;    // up to the last '0' after the decimal point
  bool thousands = false;
  bool scientific = false;
  bool expPlus = false;
  int expDigits = 0;
  bool hasDigits = false;
};

// The counting pass for ApplyPattern. Both must treat quotes, the point and the exponent mark
// alike, or the counts would not match the placeholders met while writing.
PatternInfo Analyse(std::string_view f) {
  PatternInfo p;
  bool afterPoint = false;
  bool seenZero = false;
  char quote = 0;
  int fracPos = 0;
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    // Zeros behind the exponent mark were counted as exponent digits, so going on would count them
    // again as decimals.
    if (p.scientific) break;
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        p.hasDigits = true;
        if (afterPoint) {
          ++fracPos;
          p.fracMax = fracPos;
          if (c == '0') p.fracMin = fracPos;
        } else {
          ++p.intPlaces;
          // From the first '0' on, '#' counts as a required place too, so "0##" shows 5 as "005".
          if (c == '0') seenZero = true;
          if (seenZero) ++p.intMin;
        }
        break;
      case '.':
        afterPoint = true;
        break;
      case ',':
        p.thousands = true;
        break;
      case 'E':
      case 'e':
        // Without a sign after it, the letter is ordinary text and is copied as such.
        if (i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
          p.scientific = true;
          p.expPlus = f[i + 1] == '+';
          size_t k = i + 2;
          while (k < f.size() && f[k] == '0') {
            ++p.expDigits;
            ++k;
          }
        }
        break;
      default:
        break;
    }
  }
  return p;
}

// Works in two passes: Analyse tells how many places there are, the value is rounded and padded to
// fit them, and the pattern is then walked again to put digits and literal text in order.
std::string ApplyPattern(std::string_view f, double v, const TFormatSettings& fs, bool withSign) {
  PatternInfo p = Analyse(f);
  if (!p.hasDigits) {
    // A section without placeholders is literal text.
    std::string r;
    char quote = 0;
    for (char c : f) {
      if (quote) {
        if (c == quote)
          quote = 0;
        else
          r += c;
        continue;
      }
      if (c == '"' || c == '\'') {
        quote = c;
        continue;
      }
      r += c;
    }
    return r;
  }
  DecimalDigits d = FloatToDecimal(v, 15);
  if (d.nan || d.infinite) return SpecialText(d);
  // More than 18 integer digits cannot be placed in a fixed pattern.
  if (!p.scientific && d.exponent > 18) return FloatToStr(v, fs);
  std::string ip, fp;
  int exponent = 0;
  if (p.scientific) {
    int intDigits = p.intPlaces > 0 ? p.intPlaces : 1;
    // Rounding comes before the exponent is worked out, so that a carry counts. 9.996 in
    // "0.00E+00" rounds to "1" with exponent 2, which leaves an exponent of 1 and gives
    // "1.00E+01".
    RoundDigits(d, intDigits + p.fracMax);
    if (!d.digits.empty()) {
      exponent = d.exponent - intDigits;
      d.exponent = intDigits;
    }
  } else {
    RoundDigits(d, d.exponent + p.fracMax);
  }
  SplitFixed(d, ip, fp);
  while (fp.size() > static_cast<size_t>(p.fracMin) && !fp.empty() && fp.back() == '0') fp.pop_back();
  if (fp.size() < static_cast<size_t>(p.fracMin)) fp.resize(static_cast<size_t>(p.fracMin), '0');
  if (ip.size() < static_cast<size_t>(p.intMin)) ip.insert(0, static_cast<size_t>(p.intMin) - ip.size(), '0');
  // A value whose digits were all rounded away is shown without a minus.
  bool negative = withSign && d.negative && !d.digits.empty();

  std::string out;
  if (negative) out += '-';
  int intSeen = 0;
  size_t fracSeen = 0;
  bool afterPoint = false;
  int L = static_cast<int>(ip.size());
  char quote = 0;
  // Expects an index into the padded integer digits and adds the separator by the digits still to
  // come. One comma anywhere in the section turns grouping on for the whole integer part.
  auto emitDigit = [&](int index) {
    out += ip[static_cast<size_t>(index)];
    int left = L - 1 - index;
    if (p.thousands && left > 0 && left % 3 == 0) out += fs.ThousandSeparator;
  };
  for (size_t i = 0; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        out += c;
      continue;
    }
    switch (c) {
      case '"':
      case '\'':
        quote = c;
        break;
      case '0':
      case '#':
        if (!afterPoint) {
          // Right-align the integer digits against the placeholders; the
          // first placeholder takes every digit that has no place of its own.
          int index = intSeen - (p.intPlaces - L);
          if (intSeen == 0)
            for (int k = 0; k < index; ++k) emitDigit(k);
          if (index >= 0) emitDigit(index);
          // In "00" the number 1234 has two digits too many: the first placeholder starts at index
          // 2 and writes "12" and "3", the second writes "4". In "###0" the number 5 gives indexes
          // -3 to 0, so the first three placeholders write nothing.
          ++intSeen;
        } else {
          if (fracSeen < fp.size()) out += fp[fracSeen];
          ++fracSeen;
        }
        break;
      case '.':
        if (!afterPoint) {
          // A pattern such as ".00" has no placeholder to carry the integer digits, so they are
          // written just before the point: 12.3 gives "12.30".
          if (p.intPlaces == 0)
            for (int k = 0; k < L; ++k) emitDigit(k);
          afterPoint = true;
          // No separator without decimals to follow: "0.##" shows 5 as "5".
          if (!fp.empty()) out += fs.DecimalSeparator;
        }
        break;
      case ',':
        break;
      case 'E':
      case 'e':
        if (p.scientific && i + 1 < f.size() && (f[i + 1] == '+' || f[i + 1] == '-')) {
          std::string e = ExponentText(exponent, p.expDigits, p.expPlus);
          if (c == 'e') e[0] = 'e';
          out += e;
          // Steps over the sign and then the zeros that Analyse counted, since ExponentText has
          // already written both.
          i += 1;
          while (i + 1 < f.size() && f[i + 1] == '0') ++i;
        } else {
          out += c;
        }
        break;
      default:
        out += c;
        break;
    }
  }
  return out;
}

}  // namespace

// Sections stand for positive, negative and zero values, and an empty or absent one falls back to
// the first. Zero is tested before rounding, so 0.001 in "0.00;;none" gives "0.00" and not "none".
std::string FormatFloat(std::string_view format, double v, const TFormatSettings& fs) {
  if (format.empty()) return FloatToStr(v, fs);
  std::vector<std::string_view> sections = SplitSections(format);
  std::string_view section = sections[0];
  bool withSign = true;
  if (v < 0 && sections.size() > 1 && !sections[1].empty()) {
    section = sections[1];
    // A section for negative values supplies its own sign, so the magnitude is passed on without
    // one: -1.5 in "0.00;(0.00)" gives "(1.50)".
    withSign = false;
    v = -v;
  } else if (v == 0 && sections.size() > 2 && !sections[2].empty()) {
    section = sections[2];
  }
  return ApplyPattern(section, v, fs, withSign);
}

// ---------------------------------------------------------------------------

bool TryStrToFloat(std::string_view text, double& out, const TFormatSettings& fs) {
  std::string_view s = TrimView(text);
  if (s.empty()) return false;
  // The text is rebuilt here with '.' as the decimal point, after the settings' separator has been
  // matched. Digit grouping is not understood, so text with thousands separators is refused.
  std::string buf;
  size_t i = 0;
  if (s[i] == '+' || s[i] == '-') buf += s[i++];
  std::string_view rest = s.substr(i);
  if (SameText(rest, "NAN")) {
    out = std::numeric_limits<double>::quiet_NaN();
    return true;
  }
  if (SameText(rest, "INF")) {
    out = buf == "-" ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    return true;
  }
  bool digits = false;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
    buf += s[i++];
    digits = true;
  }
  const std::string& dec = fs.DecimalSeparator;
  if (!dec.empty() && s.substr(i, dec.size()) == dec) {
    buf += '.';
    i += dec.size();
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      buf += s[i++];
      digits = true;
    }
  }
  // Digits on one side of the separator are enough: "5." and ".5" are numbers, a lone separator is
  // not.
  if (!digits) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    buf += 'e';
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) buf += s[i++];
    bool expDigits = false;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      buf += s[i++];
      expDigits = true;
    }
    if (!expDigits) return false;
  }
  if (i != s.size()) return false;
  char* end = nullptr;
  double v = std::strtod(buf.c_str(), &end);
  // Infinity can be entered by name, as above, but not by writing too large a number. `out` is
  // unchanged on this and the other refusals.
  if (end != buf.c_str() + buf.size() || std::isinf(v)) return false;  // overflow is no number
  out = v;
  return true;
}

double StrToFloat(std::string_view s, const TFormatSettings& fs) {
  double v = 0;
  if (!TryStrToFloat(s, v, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid floating point value");
  return v;
}

double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs) {
  double v = 0;
  return TryStrToFloat(s, v, fs) ? v : def;
}

// ---------------------------------------------------------------------------
// Format.

FormatArg::FormatArg(const Variant& v) : fromVariant_(true), variantText_(v.toString()) {
  // The value is stored under its own kind, so that the numeric conversions in Format can take it.
  // The text form kept beside it serves %s, which accepts a variant of any kind.
  if (v.isText())
    v_ = v.text();
  else if (v.isInteger()) {
    if (v.baseType() == varUInt64)
      v_ = v.uintValue();
    else
      v_ = v.intValue();
    // Tells Format to keep all 64 bits in %u and %x. Narrower integers are cut to 32 bits there,
    // so that -1 prints as FFFFFFFF rather than sixteen Fs.
    wide_ = v.baseType() == varInt64 || v.baseType() == varUInt64;
  } else if (v.isFloat())
    v_ = v.floatValue();
  else if (v.baseType() == varBoolean) {
    v_ = static_cast<std::int64_t>(v.boolValue() ? 1 : 0);
    wide_ = false;
  } else
    v_ = v.toString();
}

std::string Format(std::string_view fmt, std::initializer_list<FormatArg> args, const TFormatSettings& fs) {
  const FormatArg* argv = args.begin();
  const size_t argc = args.size();
  // The argument that the next specifier or '*' will take. An explicit index moves it, and later
  // specifiers go on from there: "%1:s %s" uses arguments 1 and 2, counted from zero.
  size_t next = 0;
  std::string out;
  auto invalid = [&]() -> EConvertError {
    return EConvertError("Format '" + std::string(fmt) + "' invalid or incompatible with argument");
  };
  auto argAt = [&](size_t k) -> const FormatArg& {
    if (k >= argc) throw EConvertError("No argument for format '" + std::string(fmt) + "'");
    return argv[k];
  };
  // An unsigned value passes as its bit pattern, and the conversions cast it back. Floats and text
  // are not turned into integers but raise the error.
  auto intArg = [&](const FormatArg& a) -> std::int64_t {
    if (auto p = std::get_if<std::int64_t>(&a.value())) return *p;
    if (auto p = std::get_if<std::uint64_t>(&a.value())) return static_cast<std::int64_t>(*p);
    throw invalid();
  };
  size_t i = 0;
  while (i < fmt.size()) {
    char c = fmt[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i < fmt.size() && fmt[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." prec] type
    auto readNumber = [&](int& value) -> bool {
      if (i < fmt.size() && fmt[i] == '*') {
        // A '*' uses up an argument ahead of the value itself: "%*d" with 5 and 42 gives 42 padded
        // to five characters.
        value = static_cast<int>(intArg(argAt(next++)));
        ++i;
        return true;
      }
      bool any = false;
      value = 0;
      while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9') {
        value = value * 10 + (fmt[i] - '0');
        // Checked after each digit, so the next multiplication cannot overflow an int.
        if (value > 100000) throw invalid();
        ++i;
        any = true;
      }
      return any;
    };
    int width = -1, prec = -1;
    bool left = false;
    int number = 0;
    // A leading number may be an index or a width, and the ':' after it decides. If it is a width,
    // no '-' can follow, because the minus comes before the width.
    bool haveNumber = readNumber(number);
    if (haveNumber && i < fmt.size() && fmt[i] == ':') {
      next = static_cast<size_t>(number);
      ++i;
      haveNumber = false;
    }
    if (!haveNumber) {
      if (i < fmt.size() && fmt[i] == '-') {
        left = true;
        ++i;
      }
      if (readNumber(number)) width = number;
    } else {
      width = number;
    }
    if (i < fmt.size() && fmt[i] == '.') {
      ++i;
      // A point without a number means precision 0, which differs from no precision at all (-1,
      // where each conversion uses its default).
      if (!readNumber(prec)) prec = 0;
    }
    if (i >= fmt.size()) throw invalid();
    char type = static_cast<char>(AsciiLower(fmt[i++]));
    const FormatArg& a = argAt(next++);
    std::string piece;
    switch (type) {
      case 'd':
      case 'u': {
        std::int64_t v = intArg(a);
        bool neg = false;
        std::string digits;
        if (type == 'u' || std::holds_alternative<std::uint64_t>(a.value())) {
          std::uint64_t u = static_cast<std::uint64_t>(v);
          // 64-bit arithmetic has sign-extended a narrow negative number; the mask restores the
          // 32-bit reading, so -1 prints as 4294967295.
          if (type == 'u' && !a.wide()) u &= 0xFFFFFFFFu;
          digits = std::to_string(u);
        } else {
          neg = v < 0;
          digits = neg ? std::to_string(0 - static_cast<std::uint64_t>(v)) : std::to_string(v);
        }
        // Precision is the least number of digits, and the sign does not count: "%.5d" with -42
        // gives "-00042".
        if (prec > 0 && static_cast<int>(digits.size()) < prec)
          digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
        piece = (neg ? "-" : "") + digits;
        break;
      }
      case 'x': {
        std::uint64_t u = static_cast<std::uint64_t>(intArg(a));
        if (!a.wide()) u &= 0xFFFFFFFFu;
        piece = IntToHex(u, prec > 0 ? prec : 0);
        break;
      }
      case 'p': {
        auto p = std::get_if<const void*>(&a.value());
        if (!p) throw invalid();
        piece = IntToHex(reinterpret_cast<std::uintptr_t>(*p), static_cast<int>(sizeof(void*) * 2));
        break;
      }
      case 's': {
        auto p = std::get_if<std::string>(&a.value());
        // An argument that holds no string may still come from a variant, whose text is used
        // instead. A plain number passed to %s is an error.
        if (!p) p = a.variantText();
        if (!p) throw invalid();
        piece = *p;
        // For text, precision is the greatest length, counted in bytes.
        if (prec >= 0 && static_cast<size_t>(prec) < piece.size()) piece.resize(static_cast<size_t>(prec));
        break;
      }
      case 'e':
      case 'f':
      case 'g':
      case 'n':
      case 'm': {
        double v;
        // Floating conversions accept a double alone; an integer argument raises the error instead
        // of being converted.
        if (auto p = std::get_if<double>(&a.value()))
          v = *p;
        else
          throw invalid();
        switch (type) {
          case 'e':
            // For 'e' and 'g' the precision means significant digits, with 15 by default. For 'f',
            // 'n' and 'm' it means decimals, and the significant digits stay at 15.
            piece = FloatToStrF(v, ffExponent, prec < 0 ? 15 : prec, 3, fs);
            break;
          case 'f':
            piece = FloatToStrF(v, ffFixed, 15, prec < 0 ? 2 : prec, fs);
            break;
          case 'g':
            piece = FloatToStrF(v, ffGeneral, prec < 0 ? 15 : prec, 3, fs);
            break;
          case 'n':
            piece = FloatToStrF(v, ffNumber, 15, prec < 0 ? 2 : prec, fs);
            break;
          default:
            piece = FloatToStrF(v, ffCurrency, 15, prec < 0 ? fs.CurrencyDecimals : prec, fs);
            break;
        }
        break;
      }
      default:
        throw invalid();
    }
    // Width pads with spaces and does not cut a longer piece. A negative width taken from '*' has
    // no effect.
    if (width > 0 && static_cast<int>(piece.size()) < width) {
      std::string pad(static_cast<size_t>(width) - piece.size(), ' ');
      piece = left ? piece + pad : pad + piece;
    }
    out += piece;
  }
  return out;
}

}  // namespace mirels
