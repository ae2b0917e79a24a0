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

#include "core/formatsettings.h"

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

// Writes the UTF-8 form of a code point (0 to 0x10FFFF, no surrogates) at o
// (room for 4 bytes); returns the end.
inline char* EncodeUtf8(char* o, char32_t cp) {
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
  return o;
}

// Appends the UTF-8 form of a code point.
inline void AppendUtf8(std::string& out, char32_t cp) {
  char b[4];
  out.append(b, static_cast<std::size_t>(EncodeUtf8(b, cp) - b));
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

// ---------------------------------------------------------------------------
// Escaping text for JSON. One routine serves every writer of the program (the
// stream writer, the serializer, annotated JSON, object dumps, the REST
// layer); they differ only in these rules.

struct JsonEscapeRules {
  enum class Controls : std::uint8_t {
    All,    // every character below 32 is escaped
    Short,  // only those with a short form (\b \f \n \r \t); the others stay
    None    // none is escaped
  };
  enum class NonAscii : std::uint8_t {
    Raw,      // UTF-8 as it is
    Escaped,  // \uXXXX, one escape per UTF-16 unit
    CodePage  // the Windows-1252 byte of the character ('?' when it has none)
  };
  enum class Invalid : std::uint8_t {
    Replace,   // a byte that is no UTF-8 is U+FFFD
    CodePage,  // it is the Windows-1252 character of that byte
    Keep,      // it is copied as it is
    Fail       // the whole text is refused
  };
  bool quote = true;          // the double quote and the backslash are escaped
  bool shortEscapes = false;  // \" \\ \b \f \n \r \t rather than \u00XX
  bool solidus = false;       // "/" as "\/"
  Controls controls = Controls::All;
  NonAscii nonAscii = NonAscii::Escaped;
  Invalid invalid = Invalid::Replace;
  bool upperHex = true;
};

// The stream writer's text: plain ASCII out, every quote, backslash, control
// and non-ASCII character as \u with upper-case digits.
inline constexpr JsonEscapeRules kWriterEscapes{};
// The stream writer's unescaped text: quotes and backslashes as they are,
// controls as \u, other characters as Windows-1252 bytes (as the reader
// takes them).
inline constexpr JsonEscapeRules kWriterRawEscapes{false,
                                                   false,
                                                   false,
                                                   JsonEscapeRules::Controls::All,
                                                   JsonEscapeRules::NonAscii::CodePage,
                                                   JsonEscapeRules::Invalid::Replace,
                                                   true};
// The serializer's escaped text: short escapes, "\/", other controls and
// non-ASCII characters as \u.
inline constexpr JsonEscapeRules kSerializerEscapes{true,
                                                    true,
                                                    true,
                                                    JsonEscapeRules::Controls::All,
                                                    JsonEscapeRules::NonAscii::Escaped,
                                                    JsonEscapeRules::Invalid::Replace,
                                                    true};
// The serializer's plain text: short escapes and "\/", UTF-8 kept (broken
// UTF-8 becomes U+FFFD).
inline constexpr JsonEscapeRules kSerializerPlainEscapes{true,
                                                         true,
                                                         true,
                                                         JsonEscapeRules::Controls::Short,
                                                         JsonEscapeRules::NonAscii::Raw,
                                                         JsonEscapeRules::Invalid::Replace,
                                                         true};
// Readable text (annotated JSON, object dumps): short escapes, other
// controls as \u with lower-case digits, every other byte as it is.
inline constexpr JsonEscapeRules kReadableEscapes{
    true, true, false, JsonEscapeRules::Controls::All, JsonEscapeRules::NonAscii::Raw, JsonEscapeRules::Invalid::Keep,
    false};

// Worst case of the output: this many bytes per input byte, plus the 16
// bytes that the block copy may store past the end.
inline constexpr std::size_t kJsonEscapeGrowth = 6;
inline constexpr std::size_t kJsonEscapeSlack = 16;

// Escapes [p, end) into out, which has room for kJsonEscapeGrowth bytes per
// input byte plus kJsonEscapeSlack; returns the end of what was written, or
// nullptr when the rules say Invalid::Fail and the text is no UTF-8.
char* JsonEscape(const char* p, const char* end, char* out, const JsonEscapeRules& rules);
// The same, appended to a string; false (and nothing appended) on Fail.
bool AppendJsonEscaped(std::string& out, std::string_view text, const JsonEscapeRules& rules);
// Appends the text escaped and between double quotes.
void AppendJsonQuoted(std::string& out, std::string_view text, const JsonEscapeRules& rules);

// Float text: FloatToText of core (the one routine for every
// float the program writes). Integer text: IntToText there.

// The runtime's strict text-to-float conversion: an optional sign, digits with
// at most one separator, an optional exponent; nothing else, no blanks. A
// magnitude beyond the double range fails; one below it reads as zero.
bool TryTextToFloat(std::string_view text, char separator, double& value);

// Decimal integer text with an optional sign, in range of the type.
bool TryTextToInt64(std::string_view text, std::int64_t& value);
bool TryTextToInt32(std::string_view text, std::int32_t& value);

}  // namespace jsontext
}  // namespace mirels
