// Number settings and number text in the runtime's manner: one process-wide
// format settings value (en-US defaults), integer and float text both ways,
// format patterns such as "#.##" and "0.00", and the Format helper.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace mirels {

class Variant;

// A text that is not in the expected form (numbers, dates, format strings).
class EConvertError : public std::invalid_argument {
 public:
  using std::invalid_argument::invalid_argument;
};

struct TFormatSettings {
  std::string DecimalSeparator = ".";
  std::string ThousandSeparator = ",";
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string ListSeparator = ",";
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  // Sunday first, as the runtime's DayOfWeek counts.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  std::string CurrencyString = "$";
  int CurrencyFormat = 0;  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $"
  int NegCurrFormat = 0;   // 0 "($1)", 1 "-$1" (others as 1)
  int CurrencyDecimals = 2;
  int TwoDigitYearCenturyWindow = 50;

  // The en-US settings (the defaults above).
  static TFormatSettings EnUS() { return TFormatSettings(); }
  // Culture-independent settings: '.' decimals, no grouping, ISO-like dates.
  static TFormatSettings Invariant();
};

// The process-wide settings. The platform layer may fill them from the
// user's locale at start-up; code that needs fixed rules passes its own
// TFormatSettings instead of changing these.
TFormatSettings& FormatSettings();

// Makes FormatSettings() answer a private copy on the calling thread while
// the scope lives; other threads keep seeing the process-wide value. Used by
// code that must format with fixed separators for a while without changing
// what the rest of the process sees. Scopes nest.
class TThreadFormatScope {
 public:
  explicit TThreadFormatScope(const TFormatSettings& fs);
  ~TThreadFormatScope();
  TThreadFormatScope(const TThreadFormatScope&) = delete;
  TThreadFormatScope& operator=(const TThreadFormatScope&) = delete;
  TFormatSettings& Settings() { return fs_; }

 private:
  TFormatSettings fs_;
  TFormatSettings* prev_;
};

// ---------------------------------------------------------------------------
// Integers.

std::string IntToStr(std::int64_t v);
std::string UIntToStr(std::uint64_t v);
// Upper-case hexadecimal, at least `digits` digits.
std::string IntToHex(std::uint64_t v, int digits = 0);
// Bytes as text, two upper-case hexadecimal digits each, and back (either
// letter case). The text form of data stored as hexadecimal; false for an odd
// length or a character that is no hexadecimal digit.
std::string BinToHex(std::string_view bytes);
bool HexToBin(std::string_view text, std::string& bytes);
// Decimal with optional sign and surrounding blanks, or hexadecimal with a
// leading "$", "0x" or "x". Raises EConvertError "'s' is not a valid integer value".
std::int64_t StrToInt64(std::string_view s);
int StrToInt(std::string_view s);  // also raises when out of 32-bit range
bool TryStrToInt64(std::string_view s, std::int64_t& out);
bool TryStrToInt(std::string_view s, int& out);
std::int64_t StrToInt64Def(std::string_view s, std::int64_t def);
int StrToIntDef(std::string_view s, int def);

// ---------------------------------------------------------------------------
// Booleans.

// Without `useBoolStrs` the runtime writes -1 and 0.
std::string BoolToStr(bool b, bool useBoolStrs = false);
// "True"/"False" in any case, or a number (non-zero is true); raises
// EConvertError "'s' is not a valid boolean value".
bool StrToBool(std::string_view s);
bool TryStrToBool(std::string_view s, bool& out);
bool StrToBoolDef(std::string_view s, bool def);

// ---------------------------------------------------------------------------
// Floats.

enum TFloatFormat { ffGeneral, ffExponent, ffFixed, ffNumber, ffCurrency };

// The general form with 15 significant digits: fixed notation while the
// decimal exponent is between -4 and 15, scientific otherwise ("1E20",
// "1E-5"); trailing zeros dropped; negative zero is "0"; "NAN", "INF", "-INF".
// Written by FloatToText below.
std::string FloatToStr(double v, const TFormatSettings& fs = FormatSettings());

// The one routine behind every float that the program writes as text
// (FloatToStr, the JSON writers, object-to-JSON): the exact value rounded to
// 15 significant digits (ties to even), trailing zeros dropped, the separator
// only before a fraction; fixed notation while the first digit's decimal
// exponent is -4 to 14 ("0.0001", "123456789012345"), else "1E-5", "1.5E20".
// Where the 15-digit form lies beyond the double range (DBL_MAX and its
// neighbours) the value gets the shortest digits that read back instead, so
// every finite double is written in a form that reads. Negative zero is "0".
// Finite values only. buf holds at least kFloatTextSize bytes; returns the
// length.
inline constexpr std::size_t kFloatTextSize = 40;
std::size_t FloatToText(double v, char* buf, char decimalSeparator = '.');
// Decimal digits of a 64-bit integer, "-" for negatives, into buf (at least
// 20 bytes, which it may use past the digits); returns the length.
std::size_t IntToText(std::int64_t v, char* buf);
std::string FloatToStrF(double v, TFloatFormat format, int precision, int digits,
                        const TFormatSettings& fs = FormatSettings());
// Format patterns: '0' digit, '#' optional digit, '.' decimal separator, ','
// thousands grouping, "E+"/"E-" exponent, quoted literals, up to three
// sections ';' for positive, negative and zero values.
std::string FormatFloat(std::string_view format, double v, const TFormatSettings& fs = FormatSettings());

// Optional sign, digits with the settings' decimal separator, optional
// exponent; surrounding blanks allowed; "NAN"/"INF" accepted. Raises
// EConvertError "'s' is not a valid floating point value".
double StrToFloat(std::string_view s, const TFormatSettings& fs = FormatSettings());
bool TryStrToFloat(std::string_view s, double& out, const TFormatSettings& fs = FormatSettings());
double StrToFloatDef(std::string_view s, double def, const TFormatSettings& fs = FormatSettings());

// The decimal digits of a value: value = 0.d1d2d3... x 10^exponent; digits
// carry no trailing zeros and are empty for zero.
struct DecimalDigits {
  bool negative = false;
  std::string digits;
  int exponent = 0;
  bool nan = false;
  bool infinite = false;
};
DecimalDigits FloatToDecimal(double v, int precision);

// ---------------------------------------------------------------------------
// Format: "%" [index ":"] ["-"] [width] ["." precision] type, with types
// d u x (upper case) e f g n m p s, '*' taking width or precision from the
// arguments, and "%%". Raises EConvertError for a bad format or an argument
// of the wrong kind.

class FormatArg {
 public:
  FormatArg(int v) : v_(static_cast<std::int64_t>(v)), wide_(false) {}
  FormatArg(long v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(long long v) : v_(static_cast<std::int64_t>(v)) {}
  FormatArg(unsigned v) : v_(static_cast<std::uint64_t>(v)), wide_(false) {}
  FormatArg(unsigned long v) : v_(static_cast<std::uint64_t>(v)) {}
  FormatArg(unsigned long long v) : v_(static_cast<std::uint64_t>(v)) {}
  FormatArg(bool v) : v_(static_cast<std::int64_t>(v)), wide_(false) {}
  FormatArg(double v) : v_(v) {}
  FormatArg(const char* s) : v_(std::string(s ? s : "")) {}
  FormatArg(std::string s) : v_(std::move(s)) {}
  FormatArg(std::string_view s) : v_(std::string(s)) {}
  FormatArg(const void* p) : v_(p) {}
  FormatArg(const Variant& v);

  const auto& value() const { return v_; }
  bool wide() const { return wide_; }  // 64-bit integer (hex of negatives)
  // A Variant argument also prints with %s, as its text.
  const std::string* variantText() const { return fromVariant_ ? &variantText_ : nullptr; }

 private:
  std::variant<std::int64_t, std::uint64_t, double, std::string, const void*> v_;
  bool wide_ = true;
  bool fromVariant_ = false;
  std::string variantText_;
};

std::string Format(std::string_view format, std::initializer_list<FormatArg> args,
                   const TFormatSettings& fs = FormatSettings());

}  // namespace mirels
