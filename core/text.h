// Text services of the runtime: UTF-8 is the program's text; UTF-16 and the
// ANSI code page (Windows-1252, from a fixed table) appear only at the edges.
// Nothing here asks the operating system or the C locale.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mirels {

// ---------------------------------------------------------------------------
// Code points and UTF transforms.

inline constexpr char32_t kReplacementChar = 0xFFFD;

// Appends the UTF-8 form of a code point. Surrogates and values above
// 0x10FFFF have no UTF-8 form and become U+FFFD.
void AppendUtf8(std::string& out, char32_t cp);

// Reads one code point at `pos` and advances `pos`. A malformed sequence
// (bad lead byte, bad or missing continuation, overlong form, encoded
// surrogate, beyond U+10FFFF) yields U+FFFD and advances by the bytes that
// could have belonged to it, at least one.
char32_t NextCodePoint(std::string_view s, std::size_t& pos);

bool IsValidUtf8(std::string_view s);

// UTF-8 to UTF-16; malformed input becomes U+FFFD, characters above U+FFFF
// become surrogate pairs.
// Appends one code point as UTF-16 (a surrogate pair above U+FFFF).
void AppendUtf16(std::u16string& out, char32_t cp);

std::u16string Utf8ToUtf16(std::string_view s);
// UTF-16 to UTF-8; a surrogate without its partner becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view s);

// Number of UTF-16 units of a UTF-8 text (the runtime's string length).
std::size_t Utf16Length(std::string_view s);

// ---------------------------------------------------------------------------
// Windows-1252 ("ANSI").

// The code point of an ANSI byte. The five bytes the code page leaves
// undefined (81 8D 8F 90 9D) map to the control characters of the same value,
// as the system's converter does, so every byte survives a round trip.
char32_t AnsiToCodePoint(unsigned char b);
// The ANSI byte of a code point, or -1 when the code page has none.
int CodePointToAnsi(char32_t cp);

std::string AnsiToUtf8(std::string_view bytes);
// Characters the code page cannot hold become `replacement`.
std::string Utf8ToAnsi(std::string_view text, char replacement = '?');
// True when every character of the text exists in the code page.
bool FitsAnsi(std::string_view text);

// ---------------------------------------------------------------------------
// Byte-order marks and whole-text encodings.

enum class Bom { None, Utf8, Utf16LE, Utf16BE };

// The mark at the start of the bytes and its length in bytes.
Bom DetectBom(std::string_view bytes, std::size_t* length = nullptr);

// An encoding for whole-file reading and writing, with its preamble (the
// byte-order mark it writes first).
class Encoding {
 public:
  enum class Kind { UTF8, UTF16LE, UTF16BE, ANSI };

  static const Encoding& UTF8();              // preamble EF BB BF
  static const Encoding& UTF8NoBom();         // UTF-8 without a preamble
  static const Encoding& Unicode();           // UTF-16LE, preamble FF FE
  static const Encoding& BigEndianUnicode();  // UTF-16BE, preamble FE FF
  static const Encoding& ANSI();              // Windows-1252, no preamble
  static const Encoding& Default() { return ANSI(); }

  Kind kind() const { return kind_; }
  const char* name() const;
  std::string_view preamble() const { return preamble_; }

  // Encoded bytes of a UTF-8 text, without the preamble.
  std::string GetBytes(std::string_view text) const;
  // UTF-8 text of encoded bytes (no preamble expected; none is skipped).
  std::string GetString(std::string_view bytes) const;

  // The encoding announced by a byte-order mark at the start of the bytes
  // (setting `preambleLength`), or nullptr when there is none.
  static const Encoding* FromBom(std::string_view bytes, std::size_t* preambleLength = nullptr);

  // Decodes a whole file's bytes: a byte-order mark picks the encoding and is
  // skipped; without one `fallback` decodes everything. `used` receives the
  // encoding that was applied.
  static std::string Decode(std::string_view bytes, const Encoding& fallback = ANSI(), const Encoding** used = nullptr);
  // The preamble followed by the encoded text.
  std::string Encode(std::string_view text) const { return std::string(preamble_) + GetBytes(text); }

  bool operator==(const Encoding& o) const { return this == &o; }

 private:
  Encoding(Kind k, std::string_view pre) : kind_(k), preamble_(pre) {}
  Kind kind_;
  std::string_view preamble_;
};

// ---------------------------------------------------------------------------
// Case and comparison.

inline char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
std::string LowerCase(std::string_view s);  // ASCII letters only
std::string UpperCase(std::string_view s);  // ASCII letters only

// Ordinal comparison (by code point). Returns <0, 0, >0.
int CompareStr(std::string_view a, std::string_view b);
// Ordinal comparison with ASCII letters folded to upper case, so "_" sorts
// after the letters, as the runtime's CompareText does.
int CompareText(std::string_view a, std::string_view b);
bool SameText(std::string_view a, std::string_view b);  // ASCII case ignored
bool SameStr(std::string_view a, std::string_view b);

// Simple case folding beyond ASCII (Latin-1, Latin Extended-A, Greek,
// Cyrillic), enough for the user-visible names this program sorts.
char32_t FoldCase(char32_t cp);
std::string AnsiLowerCase(std::string_view s);
std::string AnsiUpperCase(std::string_view s);

// The user-locale comparisons used for sorting lists. Letters compare
// without case first; with `caseSensitive`, texts that are equal so far are
// ordered lower case before upper case, as a linguistic sort does.
int AnsiCompareText(std::string_view a, std::string_view b);
int AnsiCompareStr(std::string_view a, std::string_view b);
bool AnsiSameText(std::string_view a, std::string_view b);

// Hashes that agree with the comparisons that ignore case, for the standard
// unordered containers: texts that SameText finds equal have equal
// HashText, texts that AnsiSameText finds equal have equal AnsiHashText.
std::size_t HashText(std::string_view s);
std::size_t AnsiHashText(std::string_view s);
// Function objects for them; they look up by any string_view-like key.
struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return HashText(s); }
};
struct SameTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return SameText(a, b); }
};
struct AnsiTextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return AnsiHashText(s); }
};
struct AnsiSameTextEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return AnsiSameText(a, b); }
};

// Position of `sub` in `s` ignoring ASCII case, or npos.
std::size_t FindText(std::string_view s, std::string_view sub, std::size_t from = 0);
bool ContainsText(std::string_view s, std::string_view sub);
bool StartsText(std::string_view prefix, std::string_view s);
bool EndsText(std::string_view suffix, std::string_view s);

// Replacing: every occurrence, left to right, never re-scanning replaced text.
enum ReplaceFlags : unsigned { rfReplaceAll = 1, rfIgnoreCase = 2 };
std::string StringReplace(std::string_view s, std::string_view from, std::string_view to, unsigned flags);
std::string ReplaceStr(std::string_view s, std::string_view from, std::string_view to);
std::string ReplaceText(std::string_view s, std::string_view from, std::string_view to);

// Natural order as the Windows shell sorts names: runs of digits compare by
// their numeric value (any length, leading zeros ignored), other characters
// one by one ignoring case, so "lib2" comes before "lib10".
int StrCmpLogical(std::string_view a, std::string_view b);
// The same order as a key made once per text: StrCmpLogical(a, b) has the
// sign of LogicalSortKey(a).compare(LogicalSortKey(b)), a comparison of
// bytes. Sorting many texts by their keys spares decoding them again at
// every comparison. AppendLogicalSortKey appends the key to `out` (keys of
// many texts in one buffer).
std::string LogicalSortKey(std::string_view s);
void AppendLogicalSortKey(std::string& out, std::string_view s);

// Removes leading and trailing characters up to ' ' (controls and blanks).
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);

// Quotes a text: `quote` around it, inner quotes doubled.
std::string QuotedStr(std::string_view s, char quote = '\'');
// Reads a quoted text starting at `pos` (which must hold `quote`): doubled
// quotes stand for one; without a closing quote the rest is taken. Advances
// `pos` past the closing quote. Returns empty text when `pos` holds no quote.
std::string ExtractQuotedStr(std::string_view s, std::size_t& pos, char quote);
// A text without its surrounding quotes (doubled quotes undone) when it is
// quoted; otherwise unchanged.
std::string DequotedStr(std::string_view s, char quote = '\'');

}  // namespace mirels
