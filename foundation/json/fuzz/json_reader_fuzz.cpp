// libFuzzer target for the JSON reader. Any input must end in a value or one
// of the reader's own errors, never a crash, hang or sanitizer report. A
// document that reads through is written again with the writer and read a
// second time; both readings must give the same tokens.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/json/json_reader.h"
#include "foundation/json/json_text.h"
#include "foundation/json/json_writer.h"

using namespace mirels;

namespace {

struct Token {
  XJSONToken kind;
  std::string text;
  bool operator==(const Token&) const = default;
};

// A double written by the writer reads back within its 15 significant digits.
void CheckDoubleRoundTrip(double d) {
  std::string doc;
  {
    XJSONWriter w(doc);
    w.WriteBeginArray().WriteDouble(d).WriteEndArray();
  }
  XJSONReader r(doc);
  r.ReadBeginArray();
  double e = r.ReadDouble();
  double tolerance = std::fabs(d) * 1e-14 + 1e-300;
  if (!(std::fabs(e - d) <= tolerance)) __builtin_trap();
}

// Reads the whole document. `mode` varies how values are taken so that the
// conversions and the skipping get their share.
std::vector<Token> ReadAll(std::string_view doc, unsigned mode) {
  std::vector<Token> out;
  XJSONReader r(doc);
  for (;;) {
    XJSONToken t = r.Peek();
    switch (t) {
      case jstoBeginObject:
        r.ReadBeginObject();
        out.push_back({t, {}});
        break;
      case jstoEndObject:
        r.ReadEndObject();
        out.push_back({t, {}});
        break;
      case jstoBeginArray:
        r.ReadBeginArray();
        out.push_back({t, {}});
        break;
      case jstoEndArray:
        r.ReadEndArray();
        out.push_back({t, {}});
        break;
      case jstoName: {
        std::string peeked = r.PeekName();
        const std::string& name = r.ReadName();
        if (peeked != name) __builtin_trap();
        out.push_back({t, name});
        if (mode == 3 && !name.empty() && name[0] == 's') r.SkipValue(), out.push_back({jstoNull, "skipped"});
        break;
      }
      case jstoBoolean:
        out.push_back({t, r.ReadBoolean() ? "t" : "f"});
        break;
      case jstoNull:
        r.ReadNull();
        out.push_back({t, {}});
        break;
      case jstoText:
        out.push_back({t, r.ReadString()});
        break;
      case jstoNumber:
        if (mode == 1) {
          try {
            out.push_back({t, std::to_string(r.ReadInt64())});
            break;
          } catch (const std::exception&) {
            // Not an integer: the token stays for the float conversion.
          }
        } else if (mode == 2) {
          try {
            out.push_back({t, std::to_string(r.ReadInteger())});
            break;
          } catch (const std::exception&) {
          }
        }
        {
          double d = r.ReadDouble();
          CheckDoubleRoundTrip(d);
          char text[kFloatTextSize];
          out.push_back({t, std::string(text, FloatToText(d, text))});
        }
        break;
      case jstoEOF:
        return out;
    }
  }
}

std::string WriteAll(const std::vector<Token>& tokens) {
  std::string doc;
  XJSONWriter w(doc);
  for (const Token& t : tokens) {
    switch (t.kind) {
      case jstoBeginObject:
        w.WriteBeginObject();
        break;
      case jstoEndObject:
        w.WriteEndObject();
        break;
      case jstoBeginArray:
        w.WriteBeginArray();
        break;
      case jstoEndArray:
        w.WriteEndArray();
        break;
      case jstoName:
        w.WriteName(t.text);
        break;
      case jstoBoolean:
        w.WriteBoolean(t.text == "t");
        break;
      case jstoNull:
        w.WriteNull();
        break;
      case jstoText:
        w.WriteString(t.text);
        break;
      case jstoNumber:
        w.WriteRawString(t.text);
        break;
      case jstoEOF:
        break;
    }
  }
  w.Close();
  return doc;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  unsigned mode = data[0] & 3;
  std::string_view doc(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<Token> first;
  try {
    first = ReadAll(doc, mode);
  } catch (const std::exception&) {
    return 0;  // a rejected document
  }
  if (mode == 3) return 0;  // skipped values leave gaps that cannot be written back
  for (const Token& t : first)
    if (t.kind == jstoName && t.text.empty()) return 0;  // the writer refuses empty names
  std::string again = WriteAll(first);
  for (unsigned char c : again)
    if (c >= 128) __builtin_trap();  // the writer's output is plain ASCII
  // Numbers went out as their text in quotes; read them back as text.
  std::vector<Token> second;
  try {
    second = ReadAll(again, 0);
  } catch (const std::exception&) {
    __builtin_trap();  // the writer produced something the reader refuses
  }
  if (second.size() != first.size()) __builtin_trap();
  for (std::size_t i = 0; i < first.size(); ++i) {
    Token a = first[i];
    if (a.kind == jstoNumber) a.kind = jstoText;
    if (!(a == second[i])) __builtin_trap();
  }
  return 0;
}
