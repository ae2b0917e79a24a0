// The JSON engine's pull reader: the persistence engine asks it token by token
// for the next member or value, while it keeps the dotted path ("root",
// "root.Font", ...) of the object being read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/object.h"
#include "foundation/json/json_scope.h"
#include "foundation/json/json_text.h"

namespace mirels {

enum XJSONState {
  jstNone,
  jstBeginObject,
  jstEndObject,
  jstBeginArray,
  jstEndArray,
  jstTrue,
  jstFalse,
  jstNull,
  jstDoubleQuoted,
  jstBuffered,
  jstDoubleQuotedName,
  jstInt64,
  jstNumber,
  jstEOF
};

enum XJSONToken {
  jstoBeginObject,
  jstoEndObject,
  jstoBeginArray,
  jstoEndArray,
  jstoName,
  jstoBoolean,
  jstoNull,
  jstoText,
  jstoNumber,
  jstoEOF
};

enum XJSONNumberState { jnstNone, jnstSign, jnstDigit, jnstDecimal, jnstFraction, jnstExpE, jnstExpSign, jnstExpDigit };

// With `utf8` set the caller has found the text to be valid UTF-8, and
// characters from 128 up in its texts and names are taken as they stand
// instead of as code-page characters (a text that travelled as UTF-8 is
// read without escaping it first).
struct JsonEncoding {
  bool utf8 = false;
};

// A JSON text laid out for reading where it stands: NUL bytes before and
// after it, past which the reader's scanners may load whole words without
// asking where the text ends (the padded input of the SIMD readers). The
// caller makes it once, with one copy, and may read it any number of times.
class PaddedJsonText {
 public:
  // NUL bytes after the text: a scan stops at them without checking the end,
  // and a word of up to 32 bytes can be loaded anywhere up to the end.
  static constexpr std::size_t kGuardBytes = 32;
  // NUL bytes before the text: a word of 16 bytes that ends anywhere in the
  // text can be loaded too (the number scanner right-aligns digits so).
  static constexpr std::size_t kLeadBytes = 16;

  PaddedJsonText() : PaddedJsonText(std::string_view()) {}
  explicit PaddedJsonText(std::string_view text);
  // Pads the text in its own buffer: no copy where its room allows.
  explicit PaddedJsonText(std::string&& text);

  const char* data() const { return buffer_.data() + kLeadBytes; }
  std::size_t size() const { return buffer_.size() - kLeadBytes - kGuardBytes; }
  std::string_view view() const { return {data(), size()}; }

 private:
  std::string buffer_;  // kLeadBytes NULs, the text, kGuardBytes NULs
};

// The character source: a private copy of the whole input, or the caller's
// padded text, with a read position.
// Bytes are characters of the ANSI code page (Windows-1252); there is no
// multi-byte decoding.
class XJSONStreamReader : public TObject {
  MIRELS_CLASS(XJSONStreamReader)
 public:
  class EInvalidJsonInput : public std::runtime_error {
   public:
    EInvalidJsonInput() : std::runtime_error("Invalid JSON Input") {}
  };
  class EInternalError : public std::runtime_error {
   public:
    EInternalError() : std::runtime_error("JSON stream reader internal error") {}
  };
  class EEndOfInputReached : public std::runtime_error {
   public:
    EEndOfInputReached() : std::runtime_error("End of JSON input reached.") {}
  };

  // Copies the input from its current position to its end.
  explicit XJSONStreamReader(std::istream& input);
  // Copies an in-memory text.
  explicit XJSONStreamReader(std::string_view input);
  using Encoding = JsonEncoding;
  // Reads the caller's padded text where it stands, which the caller keeps
  // alive meanwhile.
  explicit XJSONStreamReader(const PaddedJsonText& input, Encoding how = {});
  explicit XJSONStreamReader(PaddedJsonText&&, Encoding = {}) = delete;  // a temporary would go first
  XJSONStreamReader(const XJSONStreamReader&) = delete;
  XJSONStreamReader& operator=(const XJSONStreamReader&) = delete;

  char16_t ReadChar();  // NUL at the end
  char16_t NextChar();  // raises EEndOfInputReached at the end
  char16_t PeekChar() const;
  void Backup() {
    if (pos_ > 0) --pos_;
  }
  void MoveNext(std::size_t n) { pos_ = pos_ + n > size_ ? size_ : pos_ + n; }
  bool Eof() const { return pos_ >= size_; }

  // The buffer holds the input laid out as a PaddedJsonText does.
  static constexpr std::size_t kGuardBytes = PaddedJsonText::kGuardBytes;
  static constexpr std::size_t kLeadBytes = PaddedJsonText::kLeadBytes;
  // The reader scans the buffer directly.
  const char* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::size_t& position() { return pos_; }
  // True when bytes from 128 up are UTF-8 (JsonEncoding::utf8), not code-page characters.
  bool Utf8() const { return utf8_; }

 private:
  // Copies an in-memory text: into FInline when it is small, else into FReadStream.
  void Copy(const char* input, std::size_t n);
  // Room for the copy of a small document (a settings file, a short answer)
  // inside the reader itself, so that reading it allocates nothing.
  static constexpr std::size_t kInlineBytes = 512;
  // Lays out kLeadBytes NUL bytes, the input and kGuardBytes NUL bytes in
  // `buffer` (at least kLeadBytes + n + kGuardBytes bytes).
  void Place(char* buffer, const char* input, std::size_t n);

  const char* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t pos_ = 0;
  bool utf8_ = false;
  std::string FReadStream;  // the copy of a larger input, laid out as above
  alignas(16) char FInline[kInlineBytes];
};

// A member name as ReadName gives it: a view of the name where it stands in
// the input (or, for a name with escapes or code-page characters, in the
// reader), valid until the next name is read. Callers that keep the name
// take it as a std::string; comparing it and passing it on copy nothing.
class XJSONName {
 public:
  constexpr XJSONName() = default;
  constexpr explicit XJSONName(std::string_view text) : text_(text) {}
  operator std::string() const { return std::string(text_); }
  constexpr operator std::string_view() const { return text_; }
  constexpr std::string_view view() const { return text_; }
  constexpr const char* data() const { return text_.data(); }
  constexpr std::size_t size() const { return text_.size(); }
  constexpr bool empty() const { return text_.empty(); }
  friend constexpr bool operator==(XJSONName a, std::string_view b) { return a.text_ == b; }
  friend std::ostream& operator<<(std::ostream& out, XJSONName n) { return out << n.text_; }

 private:
  std::string_view text_;
};

class XJSONReader : public TObject {
  MIRELS_CLASS(XJSONReader)
 public:
  class EInvalidStateException : public std::runtime_error {
   public:
    explicit EInvalidStateException(XJSONState expected);
    XJSONState expected;
  };
  MIRELS_JSON_ERROR(EUnterminatedArray, "Unterminated array")
  MIRELS_JSON_ERROR(EUnterminatedObject, "Unterminated object")
  MIRELS_JSON_ERROR(ENameExpected, "Name expected")
  MIRELS_JSON_ERROR(EColonExpected, "Colon expected")
  MIRELS_JSON_ERROR(EReaderClosed, "Reader already closed")
  MIRELS_JSON_ERROR(EMultipleRootNotAllowed, "Multiple root values not allowed")
  MIRELS_JSON_ERROR(EExpectedValue, "Value expected but invalid character found")
  MIRELS_JSON_ERROR(EObjectOrArrayExpected, "Object or array expected as top-level value")
  MIRELS_JSON_ERROR(ETooManyDepthLevels, "Maximum level of nested structured reached.")
  MIRELS_JSON_ERROR(EInvalidEscaped, "Invalid escaped sequence")

  explicit XJSONReader(std::istream& input);
  explicit XJSONReader(std::string_view input);
  // Reads `input` without copying it: the caller keeps the text alive while
  // the reader lives.
  using Encoding = XJSONStreamReader::Encoding;
  explicit XJSONReader(const PaddedJsonText& input, Encoding how = {});
  explicit XJSONReader(PaddedJsonText&&, Encoding = {}) = delete;  // a temporary would go first
  XJSONReader(const XJSONReader&) = delete;
  XJSONReader& operator=(const XJSONReader&) = delete;

  XJSONToken Peek() {
    FValueAhead = kNoValueAhead;
    return TokenOf(PeekState());
  }
  bool HasNext();
  bool Eof() { return Peek() == jstoEOF; }
  bool IsNull() { return Peek() == jstoNull; }

  void ReadBeginObject();
  void ReadEndObject();
  // The small reads are inline: a call would cost as much as their work.
  void ReadBeginArray() {
    if (PeekState() != jstBeginArray) ThrowState(jstBeginArray);
    Push(jscEmptyArray);
    FPeeked = jstNone;
  }
  void ReadEndArray() {
    if (PeekState() != jstEndArray) ThrowState(jstEndArray);
    --FStackSize;
    FPeeked = jstNone;
  }
  // The name, also kept in fDeferredName.
  XJSONName ReadName();
  std::string ReadString();
  std::int32_t ReadInteger();
  std::int64_t ReadInt64();
  double ReadDouble() {
    // Exact integers and numbers whose value the scanner computed on the way
    // are the common case.
    if (FPeeked == jstInt64) {
      FPeeked = jstNone;
      return static_cast<double>(FPeekedInt64);
    }
    if (FPeeked == jstNumber && FHasPeekedDouble && jsontext::DecimalSeparator() == '.') {
      FPeeked = jstNone;
      return FPeekedDouble;
    }
    return ReadDoubleSlow();
  }
  bool ReadBoolean() {
    const XJSONState s = PeekState();
    if (s != jstTrue && s != jstFalse) ThrowState(jstTrue);
    FPeeked = jstNone;
    return s == jstTrue;
  }
  void ReadNull() {
    if (PeekState() != jstNull) ThrowState(jstNull);
    FPeeked = jstNone;
  }
  void SkipValue();
  std::string PeekName();

  // Used entries of the scope stack (1 = only the document scope).
  int StackSize() const { return FStackSize; }
  XJSONStreamReader& Reader() { return FReader; }

  const std::string& CurrentFullName() const { return FCurrentFullName; }
  void SetCurrentFullName(std::string v) { FCurrentFullName = std::move(v); }
  const std::string& CurrentObject() const { return FCurrentObject; }
  void SetCurrentObject(std::string v) { FCurrentObject = std::move(v); }
  const std::string& CurrentName() const { return FCurrentName; }
  void SetCurrentName(std::string v) { FCurrentName = std::move(v); }
  const std::string& peekedObject() const { return FpeekedObject; }
  void SetpeekedObject(std::string v) { FpeekedObject = std::move(v); }

  std::string fFullName;  // dotted path of the object being read
  // The member name read last; empty after an object ends. A view of the
  // name in the input (or in the reader, for a name it decoded), valid until
  // the next name: a name is copied only where a caller keeps it.
  std::string_view fDeferredName;
  std::string fObjName;  // item name set while list items are read

 private:
  XJSONState PeekState() { return FPeeked != jstNone ? FPeeked : DoPeek(); }
  static XJSONToken TokenOf(XJSONState s) {
    static constexpr signed char kToken[] = {-1,  // jstNone
                                             jstoBeginObject,
                                             jstoEndObject,
                                             jstoBeginArray,
                                             jstoEndArray,
                                             jstoBoolean,
                                             jstoBoolean,
                                             jstoNull,
                                             jstoText,  // jstTrue .. jstDoubleQuoted
                                             jstoText,
                                             jstoName,
                                             jstoNumber,
                                             jstoNumber,  // jstBuffered .. jstNumber
                                             jstoEOF};
    int t = static_cast<unsigned>(s) < sizeof kToken ? kToken[s] : -1;
    if (t < 0) ThrowInternal();
    return static_cast<XJSONToken>(t);
  }
  [[noreturn]] static void ThrowInternal();
  XJSONState DoPeek();
  // A token that ends before `next`.
  XJSONState Token(std::size_t next, XJSONState st) {
    FReader.position() = next;
    return FPeeked = st;
  }
  // Leaves the position at p and raises E.
  template <typename E>
  [[noreturn]] void FailAt(std::size_t p);
  double ReadDoubleSlow();
  // ReadInt64 and ReadInteger: a whole number from lo to hi.
  std::int64_t ReadIntegral(std::int64_t lo, std::int64_t hi);
  XJSONState PeekKeyword(bool root);
  // A number starting at `at` (the position is handed over in a register:
  // the scan of the next token waits for this one's end).
  XJSONState PeekNumber(std::size_t at);
  // The number scanner's way for long literals and every error.
  XJSONState PeekNumberGeneral(std::size_t at);
  // What follows the digits: the exponent, the end of the literal and the
  // token's value.
  XJSONState EndNumber(const unsigned char* start, const unsigned char* p, std::uint64_t mantissa,
                       std::size_t intDigits, std::size_t fracDigits, bool fraction);
  [[noreturn]] void ThrowState(XJSONState expected);
  void Push(XJSONScope scope) {
    if (FStackSize >= kJSONMaxStack) TooDeep();
    FStack[FStackSize++] = scope;
  }
  [[noreturn]] void TooDeep();
  void ChopName();
  // Raw text of a quoted token up to its closing quote, which is consumed.
  std::string_view ScanQuoted();
  // Reads a quoted token with its escapes replaced.
  void ReadQuoted(std::string& out);
  // The same as a view: into the input for plain text, else into FScratch
  // (valid until the next quoted token).
  std::string_view QuotedText();
  // Its way for texts with escapes or code-page characters.
  std::string_view DecodedText();
  // ReadString's way for such texts, into the result itself.
  void DecodeText(std::string& out);
  // Raw text of the peeked number, integer or buffered token.
  std::string_view TokenText(char* scratch);
  void BufferToken();

  XJSONStreamReader FReader;
  XJSONScope FStack[kJSONMaxStack];
  int FStackSize = 1;
  XJSONState FPeeked = jstNone;
  std::int64_t FPeekedInt64 = 0;
  // The peeked number's literal (at most 254 characters). It points into the
  // input copy, which never changes while the reader lives, so nothing is
  // copied or allocated per number.
  const char* FPeekedNumber = nullptr;
  std::size_t FPeekedNumberLen = 0;
  // Its value when the scanner could compute it exactly on the way.
  double FPeekedDouble = 0;
  bool FHasPeekedDouble = false;
  // Where the last name (or text) ended and where the token that ReadName
  // (or ReadString) recognised after it starts, until the caller looks at
  // the next token (see PeekName).
  static constexpr std::size_t kNoValueAhead = static_cast<std::size_t>(-1);
  std::size_t FNameEnd = 0;
  std::size_t FValueAhead = kNoValueAhead;
  // Work buffer for texts with escapes or code-page characters.
  std::string FScratch;
  // A name with escapes or code-page characters, decoded, while
  // fDeferredName views it.
  std::string FDecodedName;
  // Keeps a name that was decoded into FScratch, which the next decoded text
  // overwrites.
  std::string_view KeepDecodedName(std::string_view decoded);
  std::string FPeekedString;
  std::string FCurrentFullName, FCurrentObject, FCurrentName, FpeekedObject;
};

// Replaces the escapes of a raw JSON text: \b \f \n \r \t \\ \/ \" and \uXXXX
// (UTF-16 units; a surrogate pair gives one character, a lone surrogate
// U+FFFD); bytes from 128 up are characters of Windows-1252. The result is
// UTF-8. Raises std::runtime_error "Invalid code at position N" (N = 1-based
// position of the backslash) or "Unexpected end of string".
void JSONUnescape(std::string_view raw, std::string& out, bool utf8 = false);

}  // namespace mirels
