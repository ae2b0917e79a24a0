#include "foundation/json/json_writer.h"

#include <array>
#include <cmath>
#include <cstdlib>
#include <new>

#include "foundation/json/json_text.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define MIRELS_JSON_SSE2 1
#endif

namespace mirels {

MIRELS_DEFINE_CLASS(XJSONStreamWriter, "x.JSONWriter", TObject) {}
MIRELS_DEFINE_CLASS(XJSONWriter, "x.JSONWriter", TObject) {}

// ---------------------------------------------------------------------------
// XJSONStreamWriter

XJSONStreamWriter::XJSONStreamWriter(std::ostream& target) : FStream(&target) {}

XJSONStreamWriter::XJSONStreamWriter(std::string& target) : FText(&target) {}

XJSONStreamWriter::~XJSONStreamWriter() {
  if (FText != nullptr) {
    FText->append(buf_, len_);
  } else {
    constexpr std::size_t kBlock = 1 << 20;
    for (std::size_t at = 0; at < len_; at += kBlock) {
      std::size_t n = len_ - at < kBlock ? len_ - at : kBlock;
      FStream->write(buf_ + at, static_cast<std::streamsize>(n));
    }
  }
  std::free(buf_);
}

void XJSONStreamWriter::Grow(std::size_t n) {
  std::size_t want = cap_ * 2;
  if (want < len_ + n) want = len_ + n;
  if (want < 256) want = 256;
  char* p = static_cast<char*>(std::realloc(buf_, want));
  if (p == nullptr) throw std::bad_alloc();
  buf_ = p;
  cap_ = want;
}

// ---------------------------------------------------------------------------
// XJSONWriter

namespace {

using uchar = unsigned char;

constexpr char kHex[] = "0123456789ABCDEF";

// Bytes that cannot stand in the output as they are: the quote, the
// backslash, control characters and everything from 128 up.
constexpr std::array<bool, 256> MakeEscapeTable() {
  std::array<bool, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = true;
  t['"'] = true;
  t['\\'] = true;
  for (int c = 0x80; c < 256; ++c) t[c] = true;
  return t;
}
constexpr std::array<bool, 256> kEscape = MakeEscapeTable();

inline char* PutUnit(char* o, unsigned unit) {
  o[0] = '\\';
  o[1] = 'u';
  o[2] = kHex[(unit >> 12) & 0xF];
  o[3] = kHex[(unit >> 8) & 0xF];
  o[4] = kHex[(unit >> 4) & 0xF];
  o[5] = kHex[unit & 0xF];
  return o + 6;
}

// Copies text to o with every character that JSON or plain ASCII forbids
// escaped as \uXXXX (one escape per UTF-16 unit). Raw mode leaves quotes and
// backslashes alone, escapes only control characters and writes characters
// from 128 up as Windows-1252 bytes.
// o must have room for six characters per input byte plus 16.
char* Escape(const uchar* p, const uchar* end, char* o, bool raw) {
  for (;;) {
#ifdef MIRELS_JSON_SSE2
    if (!raw) {
      // Blocks of 16 are stored as they are scanned; the store past a special
      // character is overwritten by what follows it.
      const __m128i quote = _mm_set1_epi8('"');
      const __m128i bslash = _mm_set1_epi8('\\');
      const __m128i space = _mm_set1_epi8(0x20);
      while (end - p >= 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o), v);
        // Signed compare: bytes from 128 up are negative, so below 0x20 too.
        __m128i hit = _mm_or_si128(_mm_cmplt_epi8(v, space),
                                   _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, bslash)));
        int mask = _mm_movemask_epi8(hit);
        if (mask != 0) {
          int k = __builtin_ctz(static_cast<unsigned>(mask));
          p += k;
          o += k;
          goto special;
        }
        p += 16;
        o += 16;
      }
    }
#endif
    if (raw) {
      while (p < end && *p >= 0x20 && *p < 0x80) *o++ = static_cast<char>(*p++);
    } else {
      while (p < end && !kEscape[*p]) *o++ = static_cast<char>(*p++);
    }
#ifdef MIRELS_JSON_SSE2
  special:
#endif
    if (p >= end) return o;
    uchar c = *p;
    if (c < 0x80) {
      o = PutUnit(o, c);
      ++p;
      continue;
    }
    char32_t cp;
    std::size_t len = jsontext::DecodeUtf8(p, end - p, cp);
    p += len;
    if (raw) {
      // Unescaped text goes out through the code page, as the reader takes it.
      *o++ = static_cast<char>(jsontext::ToCp1252(cp));
      continue;
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      o = PutUnit(o, 0xD800 + (cp >> 10));
      o = PutUnit(o, 0xDC00 + (cp & 0x3FF));
    } else {
      o = PutUnit(o, cp);
    }
  }
}

}  // namespace

XJSONWriter::XJSONWriter(std::ostream& target) : FWriter(target) { FStack[0] = jscEmptyDocument; }

XJSONWriter::XJSONWriter(std::string& target) : FWriter(target) { FStack[0] = jscEmptyDocument; }

void XJSONWriter::SetIndentLength(int n) {
  if (n > 0) {
    FIndent.assign(static_cast<std::size_t>(n), ' ');
    FSeparator = ": ";
  } else {
    FIndent.clear();
    FSeparator = ":";
  }
}

XJSONScope& XJSONWriter::Top() {
  if (FStackSize <= 0) throw EEmptyJson();
  return FStack[FStackSize - 1];
}

void XJSONWriter::Push(XJSONScope scope) {
  if (FStackSize >= kJSONMaxStack) throw ETooManyDepthLevels();
  FStack[FStackSize++] = scope;
}

void XJSONWriter::LineBreak() {
  if (FIndent.empty()) return;
  const std::size_t levels = static_cast<std::size_t>(FStackSize - 1);
  char* o = FWriter.Reserve(2 + levels * FIndent.size());
  *o++ = '\r';
  *o++ = '\n';
  for (std::size_t i = 0; i < levels; ++i) {
    std::memcpy(o, FIndent.data(), FIndent.size());
    o += FIndent.size();
  }
  FWriter.Commit(o);
}

void XJSONWriter::WriteQuoted(std::string_view text) {
  const uchar* p = reinterpret_cast<const uchar*>(text.data());
  // Worst case: six characters for each input byte, the two quotes, and the
  // slack of the block copy.
  char* o = FWriter.Reserve(text.size() * 6 + 2 + 16);
  *o++ = '"';
  o = Escape(p, p + text.size(), o, false);
  *o++ = '"';
  FWriter.Commit(o);
}

void XJSONWriter::WritePendingName() {
  if (!FHasDeferred) return;
  XJSONScope& top = Top();
  if (top == jscNonEmptyObject) {
    FWriter.Write(',');
  } else if (top != jscEmptyObject) {
    throw ECannotWriteName();
  }
  LineBreak();
  WriteQuoted(FDeferredName);
  top = jscDanglingName;
  FHasDeferred = false;
  FDeferredName.clear();
}

void XJSONWriter::BeforeValue(bool opening) {
  XJSONScope& top = Top();
  switch (top) {
    case jscEmptyDocument:
      if (!opening) throw EObjectOrArrayExpected();
      top = jscNonEmptyDocument;
      break;
    case jscEmptyArray:
      top = jscNonEmptyArray;
      LineBreak();
      break;
    case jscNonEmptyArray:
      FWriter.Write(',');
      LineBreak();
      break;
    case jscDanglingName:
      FWriter.Write(FSeparator);
      top = jscNonEmptyObject;
      break;
    case jscNonEmptyDocument:
      throw EMultipleRootNotAllowed();
    case jscEmptyObject:
    case jscNonEmptyObject:
      throw EInvalidNesting();
  }
}

XJSONWriter& XJSONWriter::WriteBeginObject() {
  if (FHasDeferred) {
    fFullName.push_back('.');
    fFullName += FDeferredName;
  } else if (!fObjName.empty()) {
    fFullName.assign("root.");
    fFullName += fObjName;
  } else {
    fFullName.assign("root");
  }
  WritePendingName();
  BeforeValue(true);
  Push(jscEmptyObject);
  FWriter.Write('{');
  return *this;
}

XJSONWriter& XJSONWriter::WriteBeginArray() {
  WritePendingName();
  BeforeValue(true);
  Push(jscEmptyArray);
  FWriter.Write('[');
  return *this;
}

XJSONWriter& XJSONWriter::CloseContainer(char bracket, XJSONScope empty, XJSONScope nonEmpty) {
  if (FHasDeferred) throw EMissingValue();
  XJSONScope top = Top();
  if (top != empty && top != nonEmpty) throw EInvalidNesting();
  --FStackSize;
  if (top == nonEmpty) LineBreak();
  FWriter.Write(bracket);
  return *this;
}

void XJSONWriter::ChopFullName() {
  try {
    std::size_t dots = 0;
    std::size_t last = std::string::npos;
    for (std::size_t i = 0; i < fFullName.size(); ++i)
      if (fFullName[i] == '.') ++dots, last = i;
    if (dots < 2) fFullName.assign("root");
    else fFullName.erase(last);
  } catch (const std::exception& e) {
    quern().error("ChopFullName", Variant(e.what()), xError);
  }
}

XJSONWriter& XJSONWriter::WriteEndObject() {
  CloseContainer('}', jscEmptyObject, jscNonEmptyObject);
  ChopFullName();
  return *this;
}

XJSONWriter& XJSONWriter::WriteEndArray() { return CloseContainer(']', jscEmptyArray, jscNonEmptyArray); }

XJSONWriter& XJSONWriter::WriteName(std::string_view name) {
  if (name.empty()) throw EEmptyName();
  if (FHasDeferred) throw EMissingValue();
  Top();
  FCurrentFullName.assign(fFullName);
  FCurrentFullName.push_back('.');
  FCurrentFullName.append(name);
  FDeferredName.assign(name);
  FHasDeferred = true;
  return *this;
}

XJSONWriter& XJSONWriter::WriteString(std::string_view text) {
  WritePendingName();
  BeforeValue(false);
  WriteQuoted(text);
  return *this;
}

XJSONWriter& XJSONWriter::WriteRawString(std::string_view text) {
  WritePendingName();
  BeforeValue(false);
  const uchar* p = reinterpret_cast<const uchar*>(text.data());
  char* o = FWriter.Reserve(text.size() * 6 + 2 + 16);
  *o++ = '"';
  o = Escape(p, p + text.size(), o, true);
  *o++ = '"';
  FWriter.Commit(o);
  return *this;
}

XJSONWriter& XJSONWriter::WriteInteger(std::int64_t value) {
  WritePendingName();
  BeforeValue(false);
  char* o = FWriter.Reserve(24);
  FWriter.Commit(o + jsontext::FormatInt64(value, o));
  return *this;
}

XJSONWriter& XJSONWriter::WriteDouble(double value) {
  WritePendingName();
  BeforeValue(false);
  if (!std::isfinite(value)) {
    // JSON has no words for NaN and the infinities.
    FWriter.Write(std::string_view("null"));
    return *this;
  }
  char* o = FWriter.Reserve(40);
  // Always '.': any other separator would split the number in two.
  FWriter.Commit(o + jsontext::FormatFloat(value, '.', o));
  return *this;
}

XJSONWriter& XJSONWriter::WriteBoolean(bool value) {
  WritePendingName();
  BeforeValue(false);
  FWriter.Write(value ? std::string_view("true") : std::string_view("false"));
  return *this;
}

XJSONWriter& XJSONWriter::WriteNull() {
  WritePendingName();
  BeforeValue(false);
  FWriter.Write(std::string_view("null"));
  return *this;
}

XJSONWriter& XJSONWriter::Close() {
  if (FStackSize != 1 || Top() != jscNonEmptyDocument) throw EInvalidNesting();
  FClosed = true;
  return *this;
}

}  // namespace mirels
