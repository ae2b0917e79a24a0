#include <gtest/gtest.h>

#include <charconv>
#include <cstring>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#include "foundation/json/json_reader.h"
#include "foundation/json/json_text.h"
#include "foundation/json/json_writer.h"
#include "json_test_util.h"

using namespace mirels;
using mirels::testing::ExpectError;
using mirels::testing::Tokens;

namespace {

const char* const kValueExpected = "Value expected but invalid character found";
const char* const kEndOfInput = "End of JSON input reached.";

std::string StateMessage(int ordinal) {
  return "Invalid Json parser state. Expected state: " + std::to_string(ordinal) + " ";
}

// Reads the single element of a one-element array as text.
std::string OnlyText(std::string_view doc) {
  XJSONReader r(doc);
  r.ReadBeginArray();
  return r.ReadString();
}

}  // namespace

TEST(JsonReader, TokenModel) {
  XJSONReader r(R"({"a":1,"b":[true,FALSE,null],"c":"x","d":2.5,"e":{}})");
  std::vector<XJSONToken> seen;
  EXPECT_TRUE(r.HasNext());
  r.ReadBeginObject();
  EXPECT_EQ(r.Peek(), jstoName);
  EXPECT_EQ(r.PeekName(), "a");
  EXPECT_EQ(r.ReadName(), "a");
  EXPECT_EQ(r.Peek(), jstoNumber);
  EXPECT_EQ(r.ReadInteger(), 1);
  EXPECT_EQ(r.ReadName(), "b");
  r.ReadBeginArray();
  EXPECT_EQ(r.Peek(), jstoBoolean);
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  EXPECT_TRUE(r.IsNull());
  r.ReadNull();
  EXPECT_FALSE(r.HasNext());
  EXPECT_EQ(r.Peek(), jstoEndArray);
  r.ReadEndArray();
  EXPECT_EQ(r.ReadName(), "c");
  EXPECT_EQ(r.Peek(), jstoText);
  EXPECT_EQ(r.ReadString(), "x");
  EXPECT_EQ(r.ReadName(), "d");
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 2.5);
  EXPECT_EQ(r.ReadName(), "e");
  r.ReadBeginObject();
  EXPECT_FALSE(r.HasNext());
  r.ReadEndObject();
  EXPECT_EQ(r.Peek(), jstoEndObject);
  r.ReadEndObject();
  EXPECT_TRUE(r.HasNext());  // also true at the end of input
  EXPECT_TRUE(r.Eof());
  EXPECT_EQ(r.Peek(), jstoEOF);
}

TEST(JsonReader, WhitespaceAndIndentedFormReadLikeCompact) {
  const std::string compact = R"({"a":[1,{"b":"x y"},[]],"c":{},"d":true})";
  const std::string spaced =
      " \t\r\n{ \"a\" \n:\t[ 1 ,\r\n{ \"b\" : \"x y\" } , [ ] ] ,\f\"c\" : { } , \"d\" : true \n} \r\n\t ";
  EXPECT_EQ(Tokens(spaced), Tokens(compact));

  std::string indented;
  {
    XJSONWriter w(indented);
    w.SetIndentLength(3);
    w.WriteBeginObject().WriteName("a").WriteBeginArray().WriteInteger(1).WriteBeginObject();
    w.WriteName("b").WriteString("x y").WriteEndObject().WriteBeginArray().WriteEndArray().WriteEndArray();
    w.WriteName("c").WriteBeginObject().WriteEndObject().WriteName("d").WriteBoolean(true).WriteEndObject();
  }
  EXPECT_NE(indented.find("\r\n   "), std::string::npos);
  EXPECT_EQ(Tokens(indented), Tokens(compact));
  EXPECT_EQ(Tokens(compact), "{ N:a [ D:1.000000 { N:b S:x y } [ ] ] N:c { } N:d true } EOF");
}

TEST(JsonReader, RootMustBeObjectOrArray) {
  for (const char* doc : {"1", "-5", "\"text\"", "true", "null", "  FALSE "}) {
    SCOPED_TRACE(doc);
    ExpectError<XJSONReader::EObjectOrArrayExpected>([&] { XJSONReader(doc).Peek(); },
                                                     "Object or array expected as top-level value");
  }
  ExpectError<XJSONReader::EExpectedValue>([] { XJSONReader("").Peek(); }, kValueExpected);
  ExpectError<XJSONReader::EExpectedValue>([] { XJSONReader("]").Peek(); }, kValueExpected);
}

TEST(JsonReader, AfterTheRootOnlyWhitespace) {
  XJSONReader two("{}{}");
  two.ReadBeginObject();
  two.ReadEndObject();
  ExpectError<XJSONReader::EMultipleRootNotAllowed>([&] { two.Peek(); }, "Multiple root values not allowed");

  for (const char* doc : {"{}", "{} \r\n\t", "[]  "}) {
    XJSONReader r(doc);
    r.SkipValue();
    EXPECT_EQ(r.Peek(), jstoEOF) << doc;
  }
}

TEST(JsonReader, NumberForms) {
  for (const char* bad : {"[01]", "[-00]", "[1.]", "[1e]", "[1E+]", "[-]", "[--1]", "[+1]", "[.5]", "[1.e5]", "[1x]",
                          "[1\"]", "[1.5.5]", "[1e5e5]", "[-a]"}) {
    SCOPED_TRACE(bad);
    ExpectError<XJSONReader::EExpectedValue>(
        [&] {
          XJSONReader r(bad);
          r.ReadBeginArray();
          r.Peek();
        },
        kValueExpected);
  }
  struct Good {
    const char* doc;
    double value;
  } goods[] = {{"[0]", 0}, {"[-0]", 0}, {"[0.5]", 0.5}, {"[1E+3]", 1000}, {"[1e-2]", 0.01}, {"[-12.5e1]", -125}};
  for (const auto& g : goods) {
    XJSONReader r(g.doc);
    r.ReadBeginArray();
    EXPECT_DOUBLE_EQ(r.ReadDouble(), g.value) << g.doc;
    r.ReadEndArray();
  }
  // A number ends at any terminator; what follows is the next token's business.
  ExpectError<XJSONReader::EUnterminatedArray>(
      [] {
        XJSONReader r("[1/2]");
        r.ReadBeginArray();
        r.ReadInteger();
        r.Peek();
      },
      "Unterminated array");
}

TEST(JsonReader, SixtyFourBitEdges) {
  XJSONReader r("[9223372036854775807,-9223372036854775808,9223372036854775808,9223372036854775808]");
  r.ReadBeginArray();
  EXPECT_EQ(r.ReadInt64(), INT64_MAX);
  EXPECT_EQ(r.ReadInt64(), INT64_MIN);
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 9223372036854775808.0);
  ExpectError<XJSONReader::EInvalidStateException>([&] { r.ReadInt64(); }, StateMessage(11));
  EXPECT_EQ(r.ReadString(), "9223372036854775808");  // the token stays until read
  r.ReadEndArray();

  // Exact integers keep their value; everything past the 64-bit range is number text.
  XJSONReader big("[-9223372036854775809,12345678901234567890,-0]");
  big.ReadBeginArray();
  EXPECT_EQ(big.ReadString(), "-9223372036854775809");
  EXPECT_EQ(big.ReadString(), "12345678901234567890");
  EXPECT_EQ(big.ReadString(), "0");  // an exact integer reads as its decimal text
}

TEST(JsonReader, IntegersOfEveryLengthReadExactly) {
  // Digits are taken up to eight at a time: every run length, at every offset
  // in the input, ended by each kind of terminator or by the end of input.
  std::uint64_t state = 777;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int len = 1; len <= 19; ++len) {
    for (int pad = 0; pad < 8; ++pad) {
      for (const char* after : {",0]", "]", " ]", "}"}) {
        std::string lit = next() % 2 ? "-" : "";
        lit += static_cast<char>('1' + next() % (len == 19 ? 8 : 9));  // within the 64-bit range
        for (int i = 1; i < len; ++i) lit += static_cast<char>('0' + next() % 10);
        const std::string doc = std::string(after) == "}" ? "{" + std::string(pad, ' ') + "\"k\":" + lit + "}"
                                                          : "[" + std::string(pad, ' ') + lit + after;
        SCOPED_TRACE(doc);
        std::int64_t expected = 0;
        std::from_chars(lit.data(), lit.data() + lit.size(), expected);
        XJSONReader r(doc);
        if (doc[0] == '{') {
          r.ReadBeginObject();
          r.ReadName();
        } else {
          r.ReadBeginArray();
        }
        EXPECT_EQ(r.Peek(), jstoNumber);
        EXPECT_EQ(r.ReadInt64(), expected);
      }
    }
    // Cut off right after the digits: the end of input, not a wrong character.
    std::string cut = "[" + std::string(static_cast<std::size_t>(len), '7');
    SCOPED_TRACE(cut);
    ExpectError<XJSONStreamReader::EEndOfInputReached>(
        [&] {
          XJSONReader r(cut);
          r.ReadBeginArray();
          r.Peek();
        },
        kEndOfInput);
  }
}

TEST(JsonReader, NumberLengthLimit) {
  const std::string n254 = "1" + std::string(253, '0');
  XJSONReader ok("[" + n254 + "]");
  ok.ReadBeginArray();
  EXPECT_EQ(ok.ReadString(), n254);
  XJSONReader okd("[" + n254 + "]");
  okd.ReadBeginArray();
  EXPECT_DOUBLE_EQ(okd.ReadDouble(), 1e253);

  const std::string n255 = "1" + std::string(254, '0');
  ExpectError<XJSONReader::EExpectedValue>(
      [&] {
        XJSONReader r("[" + n255 + "]");
        r.ReadBeginArray();
        r.Peek();
      },
      kValueExpected);
  // The fraction and exponent count too.
  const std::string f255 = "0." + std::string(250, '1') + "e+10";
  ASSERT_EQ(f255.size(), 256u);
  ExpectError<XJSONReader::EExpectedValue>(
      [&] {
        XJSONReader r("[" + f255 + "]");
        r.ReadBeginArray();
        r.Peek();
      },
      kValueExpected);
}

TEST(JsonReader, KeywordsInAnyCase) {
  XJSONReader r("[TRUE,False,nUlL,true ,null\t]");
  r.ReadBeginArray();
  EXPECT_TRUE(r.ReadBoolean());
  EXPECT_FALSE(r.ReadBoolean());
  r.ReadNull();
  EXPECT_TRUE(r.ReadBoolean());
  r.ReadNull();
  r.ReadEndArray();
  for (const char* bad : {"[truex]", "[true\"]", "[nul]", "[fals]", "[trux]", "[nil]", "[t1]"}) {
    SCOPED_TRACE(bad);
    ExpectError<XJSONReader::EExpectedValue>(
        [&] {
          XJSONReader x(bad);
          x.ReadBeginArray();
          x.Peek();
        },
        kValueExpected);
  }
}

TEST(JsonReader, CutOffInput) {
  for (const char* doc : {"[tr", "[t", "[nul", "[12", "[-", "[1.5e", "{\"a\":fals"}) {
    SCOPED_TRACE(doc);
    ExpectError<XJSONStreamReader::EEndOfInputReached>(
        [&] {
          XJSONReader x(doc);
          x.SkipValue();
        },
        kEndOfInput);
  }
  // A cut-off text ends at the end of input; the container then misses its end.
  XJSONReader r("[\"abc");
  r.ReadBeginArray();
  EXPECT_EQ(r.ReadString(), "abc");
  ExpectError<XJSONReader::EUnterminatedArray>([&] { r.Peek(); }, "Unterminated array");
}

TEST(JsonReader, NestingLimit) {
  const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
  {
    XJSONReader r(nested(255));
    for (int i = 0; i < 255; ++i) r.ReadBeginArray();
    EXPECT_EQ(r.StackSize(), 256);
    for (int i = 0; i < 255; ++i) r.ReadEndArray();
    EXPECT_TRUE(r.Eof());
  }
  XJSONReader r(nested(256));
  for (int i = 0; i < 255; ++i) r.ReadBeginArray();
  ExpectError<XJSONReader::ETooManyDepthLevels>([&] { r.ReadBeginArray(); },
                                                "Maximum level of nested structured reached.");
  // Objects count towards the same limit.
  std::string objs;
  for (int i = 0; i < 256; ++i) objs += "{\"a\":";
  ExpectError<XJSONReader::ETooManyDepthLevels>(
      [&] {
        XJSONReader o(objs);
        o.SkipValue();
      },
      "Maximum level of nested structured reached.");
}

TEST(JsonReader, TextValuesAndEscapes) {
  struct Case {
    const char* doc;
    std::string text;
  } cases[] = {
      {R"(["  blanks  "])", "  blanks  "},
      {R"(["a\"b"])", "a\"b"},
      {R"(["ends\\"])", "ends\\"},
      {R"(["\\\""])", "\\\""},
      {R"(["\u00e9\u00E9"])", "\xC3\xA9\xC3\xA9"},
      {R"(["\b\f\n\r\t\/"])", "\b\f\n\r\t/"},
      {R"(["\uD83D\uDE00"])", "\xF0\x9F\x98\x80"},  // a surrogate pair is one character
      {R"(["\ud83d\ude00x"])", "\xF0\x9F\x98\x80x"},
      {R"(["\uD800"])", "\xEF\xBF\xBD"},  // lone high surrogate
      {R"(["\uDC00\u0041"])",
       "\xEF\xBF\xBD"
       "A"},  // lone low surrogate
      {R"(["\uD800\u0041"])",
       "\xEF\xBF\xBD"
       "A"},  // high surrogate without its pair
      {R"(["\u0000"])", std::string(1, '\0')},
      {R"(["C:\u005CDev\u005c\u007F\u0080\u00FF"])", "C:\\Dev\\\x7F\xC2\x80\xC3\xBF"},  // as the writer escapes
      {"[\"caf\xE9 \x80\"]", "caf\xC3\xA9 \xE2\x82\xAC"},  // bytes are Windows-1252 characters
      {"[\"tab\there\"]", "tab\there"},                    // raw control characters are taken as they are
  };
  for (const auto& c : cases) EXPECT_EQ(OnlyText(c.doc), c.text) << c.doc;

  struct Bad {
    const char* doc;
    const char* message;
  } bads[] = {
      {R"(["\q"])", "Invalid code at position 1"},      {R"(["ab\q"])", "Invalid code at position 3"},
      {"[\"\xE9\\x\"]", "Invalid code at position 2"},  {R"(["\u12"])", "Invalid code at position 1"},
      {R"(["x\u12G4"])", "Invalid code at position 2"}, {R"(["x\u00G4"])", "Invalid code at position 2"},
      {R"(["\u005"])", "Invalid code at position 1"},   {"[\"abc\\", "Unexpected end of string"},
  };
  for (const auto& b : bads) {
    SCOPED_TRACE(b.doc);
    ExpectError<std::runtime_error>([&] { OnlyText(b.doc); }, b.message);
  }
  std::string out;
  ExpectError<std::runtime_error>([&] { JSONUnescape("abc\\", out); }, "Unexpected end of string");
  JSONUnescape(R"(say \"hi\")", out);
  EXPECT_EQ(out, "say \"hi\"");
}

// A text that its caller found to be valid UTF-8 is read as UTF-8: its
// characters from 128 up stand as they are, in texts and names, beside
// escapes, also in a text taken up by a failed number read; read as code-page
// characters, the same bytes are each a character of their own.
TEST(JsonReader, Utf8TextsReadAsTheyStand) {
  const std::string doc =
      "{\"caf\xC3\xA9\":\"\xE2\x82\xAC 5 "
      "\\u00e9\\n\xF0\x9D\x84\x9E\",\"n\":\"\xC3\xA9\",\"plain\":\"\xC3\xA9t\xC3\xA9\"}";
  const PaddedJsonText rText(doc);
  XJSONReader r(rText, XJSONReader::Encoding{true});
  r.ReadBeginObject();
  EXPECT_EQ(r.ReadName(), "caf\xC3\xA9");
  EXPECT_EQ(r.ReadString(), "\xE2\x82\xAC 5 \xC3\xA9\n\xF0\x9D\x84\x9E");
  EXPECT_EQ(r.ReadName(), "n");
  EXPECT_ANY_THROW(r.ReadInteger());
  EXPECT_EQ(r.ReadString(), "\xC3\xA9");
  EXPECT_EQ(r.ReadName(), "plain");
  EXPECT_EQ(r.ReadString(), "\xC3\xA9t\xC3\xA9");
  r.ReadEndObject();

  const PaddedJsonText cpText(doc);
  XJSONReader cp(cpText, XJSONReader::Encoding{});
  cp.ReadBeginObject();
  EXPECT_EQ(cp.ReadName(), "caf\xC3\x83\xC2\xA9");

  // Long texts with escapes are decoded straight into the result: one that
  // only shrinks, and one of code-page bytes that each grow to three.
  std::string longText, longExpected;
  for (int i = 0; i < 20000; ++i) {
    longText += "a\\\\b\xC3\xA9\\n";
    longExpected += "a\\b\xC3\xA9\n";
  }
  const std::string longDoc = "[\"" + longText + "\"]";
  const PaddedJsonText lText(longDoc);
  XJSONReader l(lText, XJSONReader::Encoding{true});
  l.ReadBeginArray();
  EXPECT_EQ(l.ReadString(), longExpected);
  l.ReadEndArray();
  const std::string euros = "[\"" + std::string(30000, '\x80') + "\\t\"]";
  std::string threeEach;
  for (int i = 0; i < 30000; ++i) threeEach += "\xE2\x82\xAC";
  const PaddedJsonText eText(euros);
  XJSONReader e(eText, XJSONReader::Encoding{});
  e.ReadBeginArray();
  EXPECT_EQ(e.ReadString(), threeEach + "\t");
}

TEST(JsonReader, NamesAreUnescaped) {
  XJSONReader r(R"({"a\u00e9\"b":1,"c\\d":{"x":2}})");
  r.ReadBeginObject();
  ASSERT_TRUE(r.HasNext());
  EXPECT_EQ(r.PeekName(), "a\xC3\xA9\"b");
  EXPECT_EQ(r.ReadName(), "a\xC3\xA9\"b");
  EXPECT_EQ(r.fDeferredName, "a\xC3\xA9\"b");
  r.SkipValue();
  EXPECT_EQ(r.ReadName(), "c\\d");
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.c\\d");
}

TEST(JsonReader, NameHoldsUntilTheNextName) {
  // A name, plain or decoded, stays as read while the texts after it are
  // read and decoded; its object's path takes it whole.
  XJSONReader r(R"({"pl\u00e4in":"t\u00e9xt","n\u00e9":"\u00fc\u00fc\u00fc","plain":"x\ty","o\u00f6":{}})");
  r.ReadBeginObject();
  const XJSONName first = r.ReadName();
  EXPECT_EQ(r.ReadString(), "t\xC3\xA9xt");
  EXPECT_EQ(first, "pl\xC3\xA4in");
  const XJSONName second = r.ReadName();
  EXPECT_EQ(r.ReadString(), "\xC3\xBC\xC3\xBC\xC3\xBC");
  EXPECT_EQ(second, "n\xC3\xA9");
  EXPECT_EQ(r.fDeferredName, "n\xC3\xA9");
  const std::string kept = r.ReadName();
  EXPECT_EQ(r.ReadString(), "x\ty");
  EXPECT_EQ(kept, "plain");
  EXPECT_EQ(r.fDeferredName, "plain");
  EXPECT_EQ(r.ReadName(), "o\xC3\xB6");
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.o\xC3\xB6");
  r.ReadEndObject();
  EXPECT_EQ(r.fDeferredName, "");
}

// After a name, the value is the next token whatever follows the colon, and
// PeekName still reads from where the name ended until the value has been
// looked at; an error in the value comes with the read that looks at it.
TEST(JsonReader, ValueAfterName) {
  struct Case {
    const char* doc;
    const char* tokens;
    const char* peekedAfterName;  // PeekName right after ReadName
  };
  const Case cases[] = {
      {R"({"a":"x"})", "{ N:a S:x } EOF", ":"},
      {R"({"a" : "x"})", "{ N:a S:x } EOF", " : "},
      {R"({"a":{"b":[]}})", "{ N:a { N:b [ ] } } EOF", ":{"},
      {R"({"a":[true]})", "{ N:a [ true ] } EOF", ":[true]}"},
      {R"({"a":true,"b":false,"c":null})", "{ N:a true N:b false N:c null } EOF", ":true,"},
      {R"({"a":TRUE,"b":nulL})", "{ N:a true N:b null } EOF", ":TRUE,"},
      {R"({"a":12})", "{ N:a D:12.000000 } EOF", ":12}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    EXPECT_EQ(Tokens(c.doc), c.tokens);
    XJSONReader r(c.doc);
    r.ReadBeginObject();
    r.ReadName();
    EXPECT_EQ(r.PeekName(), c.peekedAfterName);
    EXPECT_EQ(r.PeekName(), c.peekedAfterName);
    r.Peek();
    std::string after;
    if (r.Peek() == jstoText) after = r.PeekName();
    EXPECT_EQ(after, r.Peek() == jstoText ? "x" : "");
  }
  // A bad value raises at the Peek after the name, not in ReadName.
  for (const char* bad : {R"({"a":truex})", R"({"a":01})", R"({"a":})", R"({"a"})"}) {
    SCOPED_TRACE(bad);
    XJSONReader r(bad);
    r.ReadBeginObject();
    EXPECT_EQ(r.ReadName(), "a");
    EXPECT_THROW(r.Peek(), std::runtime_error);
  }
}

// After a member's text, the next member's name is the next token, and
// PeekName still reads from where the text ended until the name has been
// looked at, as after a name.
TEST(JsonReader, NameAfterText) {
  struct Case {
    const char* doc;
    const char* peekedAfterText;  // PeekName right after ReadString
    const char* peekedAfterPeek;  // PeekName once the next token is looked at
  };
  const Case cases[] = {
      {R"({"a":"x","b":1})", ",", "b"},    // the name recognised with the text
      {R"({"a":"x" ,"b":1})", " ,", "b"},  // left to the next Peek
      {R"({"a":"x", "b":1})", ", ", "b"}, {R"({"a":"x"})", "}", ""}, {R"({"a":"x","")", ",", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.doc);
    XJSONReader r(c.doc);
    r.ReadBeginObject();
    r.ReadName();
    EXPECT_EQ(r.ReadString(), "x");
    EXPECT_EQ(r.PeekName(), c.peekedAfterText);
    EXPECT_EQ(r.PeekName(), c.peekedAfterText);
    try {
      r.Peek();
    } catch (const std::exception&) {
    }
    EXPECT_EQ(r.PeekName(), c.peekedAfterPeek);
  }
  // In an array the text is followed by its own separator.
  XJSONReader a(R"({"a":["x","y"],"b":"z","c":"w"})");
  a.ReadBeginObject();
  a.ReadName();
  a.ReadBeginArray();
  EXPECT_EQ(a.ReadString(), "x");
  EXPECT_EQ(a.PeekName(), ",");
  EXPECT_EQ(a.ReadString(), "y");
  a.ReadEndArray();
  EXPECT_EQ(a.ReadName(), "b");
  EXPECT_EQ(a.ReadString(), "z");
  // A wrong read, a skip and the end of the object see the name as Peek would.
  ExpectError<XJSONReader::EInvalidStateException>([&] { a.ReadString(); }, StateMessage(8));
  a.SkipValue();
  EXPECT_EQ(a.ReadString(), "w");
  a.ReadEndObject();
  EXPECT_EQ(a.Peek(), jstoEOF);
}

TEST(JsonReader, StructuralErrors) {
  struct Case {
    const char* doc;
    const char* message;
  } cases[] = {
      {R"({"a":1,})", "Name expected"},
      {R"({,})", "Name expected"},
      {R"({"a":1,,"b":2})", "Name expected"},
      {R"({1:2})", "Name expected"},
      {R"([1,])", kValueExpected},
      {R"([,1])", kValueExpected},
      {R"({"a" 1})", "Colon expected"},
      {R"({"a"})", "Colon expected"},
      {R"([1 2])", "Unterminated array"},
      {R"([1})", "Unterminated array"},
      {"[1 ", "Unterminated array"},
      {"[1", kEndOfInput},
      {R"({"a":1 "b":2})", "Unterminated object"},
      {R"({"a":1])", "Unterminated object"},
      {"{\"a\":1 ", "Unterminated object"},
      {"{\"a\":true", "Unterminated object"},
      {R"({"a":})", kValueExpected},
      {R"([')", kValueExpected},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.doc);
    try {
      XJSONReader r(c.doc);
      Tokens(r);
      ADD_FAILURE() << "accepted";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
}

TEST(JsonReader, WrongTokenKindReportsExpectedState) {
  using Op = std::function<void(XJSONReader&)>;
  struct Case {
    const char* name;
    Op op;
    int ordinal;
  } cases[] = {
      {"ReadBeginObject", [](XJSONReader& r) { r.ReadBeginObject(); }, 1},
      {"ReadEndObject", [](XJSONReader& r) { r.ReadEndObject(); }, 2},
      {"ReadBeginArray", [](XJSONReader& r) { r.ReadBeginArray(); }, 3},
      {"ReadEndArray", [](XJSONReader& r) { r.ReadEndArray(); }, 4},
      {"ReadBoolean", [](XJSONReader& r) { r.ReadBoolean(); }, 5},
      {"ReadNull", [](XJSONReader& r) { r.ReadNull(); }, 7},
      {"ReadString", [](XJSONReader& r) { r.ReadString(); }, 8},
      {"ReadName", [](XJSONReader& r) { r.ReadName(); }, 10},
      {"ReadInt64", [](XJSONReader& r) { r.ReadInt64(); }, 11},
      {"ReadInteger", [](XJSONReader& r) { r.ReadInteger(); }, 11},
      {"ReadDouble", [](XJSONReader& r) { r.ReadDouble(); }, 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The next token is a boolean for ReadBeginArray, an object start for the rest.
    XJSONReader r(c.ordinal == 3 || c.ordinal == 1 ? "[true]" : "[{}]");
    r.ReadBeginArray();
    ExpectError<XJSONReader::EInvalidStateException>([&] { c.op(r); }, StateMessage(c.ordinal));
  }
}

TEST(JsonReader, IntegerConversions) {
  XJSONReader r(R"([3000000000,"12",2.0,2.5,"abc",-2147483648,2147483647,"-7",1e3,"2.5e1",1e40," 5"])");
  r.ReadBeginArray();
  ExpectError<XJSONReader::EInvalidStateException>([&] { r.ReadInteger(); }, StateMessage(11));
  EXPECT_EQ(r.ReadInt64(), 3000000000LL);  // the failed token is still there
  EXPECT_EQ(r.ReadInteger(), 12);
  EXPECT_EQ(r.ReadInteger(), 2);
  ExpectError<XJSONReader::EInvalidStateException>([&] { r.ReadInteger(); }, StateMessage(11));
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 2.5);
  ExpectError<EConvertError>([&] { r.ReadInteger(); }, "'abc' is not a valid floating point value");
  EXPECT_EQ(r.Peek(), jstoText);
  EXPECT_EQ(r.ReadString(), "abc");
  EXPECT_EQ(r.ReadInteger(), INT32_MIN);
  EXPECT_EQ(r.ReadInteger(), INT32_MAX);
  EXPECT_EQ(r.ReadInt64(), -7);
  EXPECT_EQ(r.ReadInt64(), 1000);
  EXPECT_EQ(r.ReadInteger(), 25);
  ExpectError<XJSONReader::EInvalidStateException>([&] { r.ReadInt64(); }, StateMessage(11));
  r.SkipValue();
  ExpectError<EConvertError>([&] { r.ReadInt64(); }, "' 5' is not a valid floating point value");
  r.SkipValue();
  r.ReadEndArray();
}

TEST(JsonReader, FloatConversions) {
  XJSONReader r(R"([1,-2.5e-3,"4.25","x",1e400,1e-400,"1e999"])");
  r.ReadBeginArray();
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 1.0);
  EXPECT_DOUBLE_EQ(r.ReadDouble(), -0.0025);
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 4.25);
  ExpectError<EConvertError>([&] { r.ReadDouble(); }, "'x' is not a valid floating point value");
  EXPECT_EQ(r.ReadString(), "x");
  ExpectError<EConvertError>([&] { r.ReadDouble(); }, "'1e400' is not a valid floating point value");
  r.SkipValue();
  EXPECT_EQ(r.ReadDouble(), 0.0);  // below the smallest double
  ExpectError<EConvertError>([&] { r.ReadDouble(); }, "'1e999' is not a valid floating point value");
  r.SkipValue();
  r.ReadEndArray();
  EXPECT_TRUE(r.Eof());
}

TEST(JsonReader, SkipValue) {
  XJSONReader r(R"({"skip":{"a":[1,{"b":"}"}],"c":"x\"]"},"keep":7,"n":5})");
  r.ReadBeginObject();
  EXPECT_EQ(r.ReadName(), "skip");
  r.SkipValue();
  EXPECT_EQ(r.fFullName, "root");
  EXPECT_EQ(r.StackSize(), 2);
  r.SkipValue();  // a name on its own
  EXPECT_EQ(r.ReadInteger(), 7);
  EXPECT_EQ(r.ReadName(), "n");
  r.SkipValue();
  r.ReadEndObject();
  EXPECT_TRUE(r.Eof());
}

TEST(JsonReader, PathTracking) {
  XJSONReader r(R"({"Font":{"Style":{"x":1}},"List":[{"a":1},{"b":2}],"After":{}})");
  r.SetCurrentName("cur");
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root");
  EXPECT_EQ(r.peekedObject(), "cur");
  EXPECT_EQ(r.ReadName(), "Font");
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.Font");
  r.ReadName();
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.Font.Style");
  r.ReadName();
  r.ReadInteger();
  r.ReadEndObject();
  EXPECT_EQ(r.fFullName, "root.Font");
  EXPECT_EQ(r.fDeferredName, "");
  r.ReadEndObject();
  EXPECT_EQ(r.fFullName, "root");
  EXPECT_EQ(r.ReadName(), "List");
  r.ReadBeginArray();
  r.fObjName = "List.Item1";
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.List");  // the pending member name wins
  r.SkipValue();
  r.SkipValue();
  r.ReadEndObject();
  r.fObjName = "List.Item2";
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.List.Item2");
  r.SkipValue();
  r.SkipValue();
  r.ReadEndObject();
  EXPECT_EQ(r.fFullName, "root.List");
  r.fObjName.clear();
  r.ReadEndArray();
  r.ReadName();
  r.ReadBeginObject();
  EXPECT_EQ(r.fFullName, "root.List.After");
  // The caller's slots are never written by the reader.
  EXPECT_EQ(r.CurrentFullName(), "");
  EXPECT_EQ(r.CurrentObject(), "");
}

TEST(JsonReader, StreamSource) {
  std::string doc = "xx{\"a\":\"caf\xE9\"}";
  std::istringstream in(doc);
  in.ignore(2);  // the caller positions the input
  XJSONReader r(in);
  r.ReadBeginObject();
  r.ReadName();
  EXPECT_EQ(r.ReadString(), "caf\xC3\xA9");

  XJSONStreamReader s(std::string_view("a\x80", 2));
  EXPECT_EQ(s.PeekChar(), u'a');
  EXPECT_EQ(s.ReadChar(), u'a');
  EXPECT_EQ(s.NextChar(), u'\x20AC');
  EXPECT_TRUE(s.Eof());
  EXPECT_EQ(s.ReadChar(), u'\0');
  ExpectError<XJSONStreamReader::EEndOfInputReached>([&] { s.NextChar(); }, kEndOfInput);
  s.Backup();
  EXPECT_EQ(s.ReadChar(), u'\x20AC');
  s.Backup();
  s.Backup();
  s.MoveNext(1);
  EXPECT_FALSE(s.Eof());
  s.MoveNext(10);
  EXPECT_TRUE(s.Eof());
}

TEST(JsonReader, LargeInputCrossesCopyBlocks) {
  std::string doc = "[";
  for (int i = 0; i < 300000; ++i) doc += "\"abcdefgh\",";
  doc += "1]";
  ASSERT_GT(doc.size(), 3u << 20);
  std::istringstream in(doc);
  XJSONReader r(in);
  r.ReadBeginArray();
  int n = 0;
  while (r.HasNext()) {
    r.SkipValue();
    ++n;
  }
  EXPECT_EQ(n, 300001);
}

TEST(JsonReader, UndeclaredErrorsKeepTheirMessages) {
  EXPECT_STREQ(XJSONReader::EReaderClosed().what(), "Reader already closed");
  EXPECT_STREQ(XJSONReader::EInvalidEscaped().what(), "Invalid escaped sequence");
  EXPECT_STREQ(XJSONStreamReader::EInvalidJsonInput().what(), "Invalid JSON Input");
  EXPECT_STREQ(XJSONStreamReader::EInternalError().what(), "JSON stream reader internal error");
}

TEST(JsonReader, DoublesMatchCorrectRounding) {
  // Every literal form, short and long mantissas, small and large exponents:
  // the reader's double equals the correctly rounded one, bit for bit.
  std::uint64_t state = 12345;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  std::string doc = "[";
  std::vector<std::string> literals;
  for (int k = 0; k < 20000; ++k) {
    std::string lit;
    if (next() % 2) lit += '-';
    int intDigits = 1 + static_cast<int>(next() % 20);
    lit += static_cast<char>('1' + next() % 9);
    for (int i = 1; i < intDigits; ++i) lit += static_cast<char>('0' + next() % 10);
    if (next() % 4 == 0) lit = lit[0] == '-' ? "-0" : "0";
    if (next() % 3) {
      lit += '.';
      int frac = 1 + static_cast<int>(next() % 20);
      for (int i = 0; i < frac; ++i) lit += static_cast<char>('0' + next() % 10);
    }
    if (next() % 3 == 0) lit += "e" + std::to_string(static_cast<int>(next() % 61) - 30);
    literals.push_back(lit);
    doc += (k ? "," : "") + lit;
  }
  doc += "]";
  XJSONReader r(doc);
  r.ReadBeginArray();
  for (const auto& lit : literals) {
    double expected = 0;
    std::from_chars(lit.data(), lit.data() + lit.size(), expected);
    double got = r.ReadDouble();
    // (-0 is the exact integer 0, so only its value is compared.)
    if (expected == 0)
      ASSERT_EQ(got, 0.0) << lit;
    else
      ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << lit << " read as " << got;
  }
  r.ReadEndArray();
}

TEST(JsonReader, TrickyNumbersReadBitExact) {
  // Each literal's double, compared bit for bit (the sign of zero included):
  // zeros, the ends of the double range, denormals, integers past 2^53,
  // ties, long mantissas and exponents of every form.
  struct Case {
    const char* lit;
    double value;
  } const cases[] = {
      {"0", 0.0},
      {"-0", 0.0},  // the exact integer 0
      {"-0.0", -0.0},
      {"-0e0", -0.0},
      {"0.0e-400", 0.0},
      {"0.1", 0.1},
      {"0.3", 0.3},
      {"-771.293", -771.293},
      {"1e308", 1e308},
      {"1.7976931348623157e308", 1.7976931348623157e308},
      {"2.2250738585072014e-308", 2.2250738585072014e-308},
      {"2.2250738585072011e-308", 2.2250738585072011e-308},
      {"1e-320", 1e-320},
      {"4.9406564584124654e-324", 4.9406564584124654e-324},
      {"3e-324", 5e-324},
      {"9007199254740993", 9007199254740993.0},
      {"9007199254740993.0", 9007199254740993.0},
      {"-9007199254740995", -9007199254740995.0},
      {"90071992547409931e-1", 9007199254740993.1},
      {"9223372036854775807", 9223372036854775807.0},
      {"18446744073709551615", 18446744073709551615.0},
      {"123456789012345678901234567890", 123456789012345678901234567890.0},
      {"1.00000000000000011102230246251565404236316680908203125", 1.0},  // a tie: to even
      {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
      {"0.000000000000000000000000000001", 1e-30},
      {"3.14159265358979323846264338327950288", 3.14159265358979323846264338327950288},
      {"-23.7329581927648", -23.7329581927648},
      {"4503599627370496.5", 4503599627370496.5},
      {"9999999999999999999", 9999999999999999999.0},
      {"0.9999999999999999999", 0.9999999999999999999},
      {"7e22", 7e22},
      {"7e23", 7e23},
      {"1e-22", 1e-22},
      {"1e-23", 1e-23},
      {"1E+2", 100.0},
      {"1e+0002", 100.0},
      {"-2.5E-0", -2.5},
      {"25e-1", 2.5},
      {"1.5e-0003", 0.0015},
      {"12345678.87654321e-8", 0.1234567887654321},
  };
  auto bits = [](double d) {
    std::uint64_t b;
    std::memcpy(&b, &d, sizeof b);
    return b;
  };
  // In one array, each ended by the next separator, and alone, ended by the
  // end of the array.
  std::string doc = "[";
  for (const Case& c : cases) doc += std::string(doc.size() > 1 ? "," : "") + c.lit;
  XJSONReader all(doc + "]");
  all.ReadBeginArray();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lit);
    const double got = all.ReadDouble();
    EXPECT_EQ(bits(got), bits(c.value)) << got;
    XJSONReader alone(std::string("[") + c.lit + "]");
    alone.ReadBeginArray();
    EXPECT_EQ(bits(alone.ReadDouble()), bits(c.value));
    alone.ReadEndArray();
  }
  all.ReadEndArray();
  // Leading zeros stay errors in every part of a number but the exponent.
  for (const char* bad : {"[00.5]", "[-01.5]", "[012e3]", "[00]"}) {
    SCOPED_TRACE(bad);
    ExpectError<XJSONReader::EExpectedValue>(
        [&] {
          XJSONReader r(bad);
          r.ReadBeginArray();
          r.Peek();
        },
        kValueExpected);
  }
}

TEST(JsonReader, FloatConversionsFollowTheProcessDecimalSeparator) {
  struct Restore {
    std::string saved = FormatSettings().DecimalSeparator;
    ~Restore() { FormatSettings().DecimalSeparator = saved; }
  } restore;
  FormatSettings().DecimalSeparator = ",";
  XJSONReader r(R"([2.5,"2,5",3,"4,0"])");
  r.ReadBeginArray();
  ExpectError<EConvertError>([&] { r.ReadDouble(); }, "'2.5' is not a valid floating point value");
  r.SkipValue();
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 2.5);
  EXPECT_DOUBLE_EQ(r.ReadDouble(), 3.0);  // exact integers need no separator
  EXPECT_EQ(r.ReadInteger(), 4);
  r.ReadEndArray();
}

namespace {

// Everything a reading shows: the tokens with their values, or the error's
// type and message with the position, depth and path where it stopped.
std::string Outcome(XJSONReader& r) {
  try {
    return Tokens(r);
  } catch (const std::exception& e) {
    return std::string(typeid(e).name()) + " " + e.what() + " at " + std::to_string(r.Reader().position()) + " depth " +
           std::to_string(r.StackSize()) + " path " + r.fFullName;
  }
}

}  // namespace

TEST(JsonReader, PaddedTextIsReadWhereItStandsAsACopyIs) {
  // Documents that end inside a number, keyword or text, or right after one,
  // and numbers near the start. The padded text is made from a view of a
  // longer text whose next bytes would change the reading if they counted:
  // digits, an exponent, the rest of a keyword, quotes, blanks, escapes.
  const char* const docs[] = {
      "[1",
      "[12345678901234567",
      "[1.5",
      "[1e",
      "[-",
      "[0",
      "[tru",
      "[true",
      "[1]",
      "[-1.25]",
      "[5,6.75e-3]",
      "[\"abc",
      "{\"a\":tr",
      "{\"a\":fals",
      "{\"a\":nul",
      "{\"a\":\"x",
      "{\"a\":1}",
      "{\"a\":true}",
      "{\"a\":[1,2.5,-3e2,true,false,null,\"x\\ty\"],\"b\":{\"c\":1}}",
      "{\"a\"",
      "{\"a\":",
      "[1.2345678901234567]",
      "[123456789012345678901234]",
      "[0.5 ",
      "{\"a\\u00e9\":1",
      "",
      " ",
  };
  const char* const after[] = {"9999999999999999999999999999999999",
                               "e+55555",
                               "rue,false]",
                               "\"\"\"\"",
                               " \t\r\n",
                               "\xFF\xFE\x80",
                               "\\u0041\\\"",
                               ".5e5]"};
  for (const char* doc : docs) {
    XJSONReader copy{std::string_view(doc)};
    const std::string expected = Outcome(copy);
    for (const char* junk : after) {
      SCOPED_TRACE(std::string(doc) + " | " + junk);
      const std::string text = std::string(doc) + junk;
      const PaddedJsonText padded(std::string_view(text).substr(0, std::strlen(doc)));
      EXPECT_EQ(padded.view(), doc);
      XJSONReader r(padded);
      EXPECT_EQ(r.Reader().data(), padded.data());  // read where it stands, not copied
      EXPECT_EQ(Outcome(r), expected);
    }
  }
}
