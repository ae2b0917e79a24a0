// Text and number conversions shared by the JSON reader and writer: the
// single-byte code page that input bytes are read through, UTF-8 building
// blocks, and the runtime-style number conversions that honour the process
// decimal separator.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "foundation/core/formatsettings.h"

namespace mirels {

namespace jsontext {

// The decimal separator of the process-wide number format. The JSON engine
// reads it for every float conversion; the persistence engine sets it to '.'
// while it works.
inline char DecimalSeparator() {
  const std::string& sep = FormatSettings().DecimalSeparator;
  return sep.empty() ? '.' : sep[0];
}

// Code point of a byte read through the ANSI code page (Windows-1252; bytes
// that code page leaves undefined map to the code point of the same value).
extern const char16_t kCp1252[256];

// The Windows-1252 byte of a code point; '?' for one the code page lacks.
unsigned char ToCp1252(char32_t cp);

// Appends the UTF-8 form of a code point (0 to 0x10FFFF, no surrogates).
inline void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    char b[2] = {static_cast<char>(0xC0 | (cp >> 6)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 2);
  } else if (cp < 0x10000) {
    char b[3] = {static_cast<char>(0xE0 | (cp >> 12)), static_cast<char>(0x80 | ((cp >> 6) & 0x3F)),
                 static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 3);
  } else {
    char b[4] = {static_cast<char>(0xF0 | (cp >> 18)), static_cast<char>(0x80 | ((cp >> 12) & 0x3F)),
                 static_cast<char>(0x80 | ((cp >> 6) & 0x3F)), static_cast<char>(0x80 | (cp & 0x3F))};
    out.append(b, 4);
  }
}

// Decodes one UTF-8 sequence at s[0..n). Returns its length and sets cp; an
// invalid or cut-off sequence returns 1 with cp = U+FFFD.
inline std::size_t DecodeUtf8(const unsigned char* s, std::size_t n, char32_t& cp) {
  unsigned char c = s[0];
  cp = 0xFFFD;
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  char32_t v;
  char32_t min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 1;
  }
  if (n < len) return 1;
  for (std::size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 1;
    v = (v << 6) | (s[i] & 0x3F);
  }
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 1;
  cp = v;
  return len;
}


// The runtime's general float-to-text form: at most 15 significant digits, no
// trailing zeros, the separator only when there is a fraction, an exponent
// ("1E20", "1.5E-7") for very large and very small magnitudes. Writes into
// buf (at least 32 bytes) and returns the length. Not for NaN or infinities.
std::size_t FormatFloat(double value, char separator, char* buf);
std::string FloatToText(double value, char separator);

// The runtime's strict text-to-float conversion: an optional sign, digits with
// at most one separator, an optional exponent; nothing else, no blanks. A
// magnitude beyond the double range fails; one below it reads as zero.
bool TryTextToFloat(std::string_view text, char separator, double& value);

// Decimal integer text with an optional sign, in range of the type.
bool TryTextToInt64(std::string_view text, std::int64_t& value);
bool TryTextToInt32(std::string_view text, std::int32_t& value);

// Decimal digits of a 64-bit value into buf (at least 20 bytes); returns length.
std::size_t FormatInt64(std::int64_t value, char* buf);

}  // namespace jsontext
}  // namespace mirels
