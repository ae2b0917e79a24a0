/*
 * Drives the JSON writer and compares the exact bytes it produces: layouts, misuse errors,
 * escapes, number forms, path names and a round trip through the reader. Many tests hand a lambda
 * to Text, which runs it on a writer over a local string and returns that string once the writer
 * is gone. The order matters, because the target receives its text only when the writer is
 * destroyed. Tests that check the text while the writer still lives ask Writer().Text() instead.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "foundation/json/json_reader.h"
#include "foundation/json/json_writer.h"
#include "json_test_util.h"

using namespace mirels;
using mirels::testing::ExpectError;

namespace {

// The example document: a is 1, b is the array of 1 and 2, c is an empty object.
void WriteExample(XJSONWriter& w) {
  w.WriteBeginObject();
  w.WriteName("a").WriteInteger(1);
  w.WriteName("b").WriteBeginArray().WriteInteger(1).WriteInteger(2).WriteEndArray();
  // The empty object comes last to show that an empty container stays {} even in the indented
  // layout.
  w.WriteName("c").WriteBeginObject().WriteEndObject();
  w.WriteEndObject();
}

// Runs f on a writer over a fresh string. The inner scope must end before the return, since the
// writer's destructor is what fills the string. An exception from f passes on to the caller.
std::string Text(const std::function<void(XJSONWriter&)>& f) {
  std::string out;
  {
    XJSONWriter w(out);
    f(w);
  }
  return out;
}

// The array is needed because the writer refuses a string as the top-level value.
std::string QuotedArray(std::string_view s) {
  return Text([&](XJSONWriter& w) { w.WriteBeginArray().WriteString(s).WriteEndArray(); });
}

}  // namespace

TEST(JsonWriter, CompactAndIndentedLayouts) {
  EXPECT_EQ(Text(WriteExample), R"({"a":1,"b":[1,2],"c":{}})");
  std::string indented = Text([](XJSONWriter& w) {
    // The indent is set before the first write, so the whole document has one layout.
    w.SetIndentLength(2);
    EXPECT_EQ(w.IndentLength(), 2);
    WriteExample(w);
  });
  // Indented lines end in CR LF and a space follows each colon, while nothing follows the last
  // brace.
  EXPECT_EQ(indented,
            "{\r\n"
            "  \"a\": 1,\r\n"
            "  \"b\": [\r\n"
            "    1,\r\n"
            "    2\r\n"
            "  ],\r\n"
            "  \"c\": {}\r\n"
            "}");
  // Back to compact.
  EXPECT_EQ(Text([](XJSONWriter& w) {
              w.SetIndentLength(4);
              w.SetIndentLength(0);
              EXPECT_EQ(w.IndentLength(), 0);
              WriteExample(w);
            }),
            R"({"a":1,"b":[1,2],"c":{}})");
  EXPECT_EQ(Text([](XJSONWriter& w) {
              // With an indent of 1 the two inner containers stand one space in, and neither is
              // broken over lines.
              w.SetIndentLength(1);
              w.WriteBeginArray().WriteBeginArray().WriteEndArray().WriteBeginObject().WriteEndObject().WriteEndArray();
            }),
            "[\r\n [],\r\n {}\r\n]");
}

TEST(JsonWriter, TextReachesTheTargetOnlyWhenDestroyed) {
  std::ostringstream target;
  // Text already in the stream must survive: the writer adds to it and doesn't start over.
  target << "head:";
  {
    XJSONWriter w(target);
    w.WriteBeginArray().WriteString("x").WriteEndArray();
    EXPECT_EQ(target.str(), "head:");
    EXPECT_EQ(w.Writer().Text(), R"(["x"])");
  }
  EXPECT_EQ(target.str(), R"(head:["x"])");

  // A writer that wrote nothing leaves its target alone; the string below isn't cleared either.
  std::ostringstream untouched;
  { XJSONWriter w(untouched); }
  EXPECT_EQ(untouched.str(), "");
  std::string text = "keep";
  { XJSONWriter w(text); }
  EXPECT_EQ(text, "keep");
}

TEST(JsonWriter, LargeDocumentCrossesCopyBlocks) {
  std::ostringstream target;
  std::string expected = "[";
  {
    XJSONWriter w(target);
    w.WriteBeginArray();
    for (int i = 0; i < 400000; ++i) {
      w.WriteString("abcdef");
      expected += i ? ",\"abcdef\"" : "\"abcdef\"";
    }
    w.WriteEndArray();
  }
  expected += "]";
  // Each element takes 8 bytes with its quotes; with 399,999 commas and 2 brackets that makes
  // 3,600,001 bytes, above the 3,145,728 of 3 << 20.
  ASSERT_GT(expected.size(), 3u << 20);
  EXPECT_EQ(target.str(), expected);
}

TEST(JsonWriter, Misuse) {
  using W = XJSONWriter;
  // One wrong sequence of calls: what labels it in a failure report, and message is the full text
  // its exception must carry.
  struct Case {
    const char* what;
    std::function<void(W&)> calls;
    std::string message;
  } cases[] = {
      {"text as root", [](W& w) { w.WriteString("x"); }, "Object or array expected as top-level value"},
      {"integer as root", [](W& w) { w.WriteInteger(1); }, "Object or array expected as top-level value"},
      {"null as root", [](W& w) { w.WriteNull(); }, "Object or array expected as top-level value"},
      {"second root", [](W& w) { w.WriteBeginObject().WriteEndObject().WriteBeginObject(); },
       "Multiple root values not allowed"},
      {"second root array", [](W& w) { w.WriteBeginArray().WriteEndArray().WriteBeginArray(); },
       "Multiple root values not allowed"},
      {"empty name", [](W& w) { w.WriteBeginObject().WriteName(""); }, "Cannot write empty name"},
      {"two names", [](W& w) { w.WriteBeginObject().WriteName("a").WriteName("b"); }, "Json value missing"},
      {"end after name", [](W& w) { w.WriteBeginObject().WriteName("a").WriteEndObject(); }, "Json value missing"},
      {"value without name", [](W& w) { w.WriteBeginObject().WriteInteger(1); },
       "Invalid nesting. Not all arrays/objects were properly closed."},
      {"object without name", [](W& w) { w.WriteBeginObject().WriteBeginObject(); },
       "Invalid nesting. Not all arrays/objects were properly closed."},
      {"wrong end", [](W& w) { w.WriteBeginObject().WriteEndArray(); },
       "Invalid nesting. Not all arrays/objects were properly closed."},
      {"end of nothing", [](W& w) { w.WriteEndObject(); },
       "Invalid nesting. Not all arrays/objects were properly closed."},
      {"name in array", [](W& w) { w.WriteBeginArray().WriteName("a").WriteInteger(1); },
       "Cannot write name in current Json scope"},
      {"name at root", [](W& w) { w.WriteName("a").WriteBeginObject(); }, "Cannot write name in current Json scope"},
      {"close with open containers", [](W& w) { w.WriteBeginArray().Close(); },
       "Invalid nesting. Not all arrays/objects were properly closed."},
      {"close with nothing written", [](W& w) { w.Close(); },
       "Invalid nesting. Not all arrays/objects were properly closed."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    // The writer lives inside the try block, so it is destroyed during unwinding, before the
    // handler compares the message. Its destructor must not throw there, as a second exception
    // would end the program.
    try {
      XJSONWriter w(out);
      c.calls(w);
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  // The text written before the misuse stays.
  std::string out;
  try {
    XJSONWriter w(out);
    // WriteName throws inside the array, so WriteInteger(2) never runs. Unwinding then destroys
    // the writer, which still delivers its unfinished text.
    w.WriteBeginArray().WriteInteger(1).WriteName("x").WriteInteger(2);
  } catch (const XJSONWriter::ECannotWriteName&) {
  }
  EXPECT_EQ(out, "[1");
  // Close succeeds once the root is complete, unlike the two cases above that call it too early.
  EXPECT_NO_THROW(Text([](XJSONWriter& w) { w.WriteBeginObject().WriteEndObject().Close(); }));
  EXPECT_STREQ(XJSONWriter::EEmptyJson().what(), "Json is still empty. Cannot perform operation.");
}

TEST(JsonWriter, NestingLimit) {
  std::string out = Text([](XJSONWriter& w) {
    // 255 open containers are the most the writer takes; the test below fails on the 256th, when i
    // is 255.
    for (int i = 0; i < 255; ++i) w.WriteBeginArray();
    for (int i = 0; i < 255; ++i) w.WriteEndArray();
  });
  EXPECT_EQ(out, std::string(255, '[') + std::string(255, ']'));
  ExpectError<XJSONWriter::ETooManyDepthLevels>(
      [] {
        Text([](XJSONWriter& w) {
          for (int i = 0; i < 256; ++i) w.WriteBeginArray();
        });
      },
      "Maximum level of nested structured reached.");
}

TEST(JsonWriter, EscapesToPlainAscii) {
  EXPECT_EQ(QuotedArray("\xC3\xA9\"\\\t/"), R"(["\u00E9\u0022\u005C\u0009/"])");
  EXPECT_EQ(QuotedArray("\b\f\n\r"), R"(["\u0008\u000C\u000A\u000D"])");
  // Every control character is escaped, so the output is JSON.
  EXPECT_EQ(QuotedArray(std::string("\x01\x1F\x0B", 3) + std::string(1, '\0')), R"(["\u0001\u001F\u000B\u0000"])");
  // 0x7F is ASCII and lies above the control range below 0x20, so it goes out unchanged.
  EXPECT_EQ(QuotedArray("\x7F~"), "[\"\x7F~\"]");
  EXPECT_EQ(QuotedArray("\xF0\x9F\x98\x80"), R"(["\uD83D\uDE00"])");  // one escape per UTF-16 unit
  EXPECT_EQ(QuotedArray("\xE2\x82\xAC\xEF\xBF\xBF"), R"(["\u20AC\uFFFF"])");
  // 0xFF can't start a UTF-8 sequence and the final 0xC3 lacks its second byte, so each becomes
  // one U+FFFD. The literal is split because b is a hex digit and would otherwise join the \xFF
  // escape.
  EXPECT_EQ(QuotedArray("a\xFF"
                        "b\xC3"),
            R"(["a\uFFFDb\uFFFD"])");                                   // broken UTF-8
  // These bytes would encode U+D800; each of the three is replaced on its own.
  EXPECT_EQ(QuotedArray("\xED\xA0\x80"), R"(["\uFFFD\uFFFD\uFFFD"])");  // an encoded surrogate is broken UTF-8
  // Names are escaped like values.
  EXPECT_EQ(Text([](XJSONWriter& w) { w.WriteBeginObject().WriteName("n\xC3\xA9\"").WriteNull().WriteEndObject(); }),
            R"({"n\u00E9\u0022":null})");
  // Long texts take the block path of the scanner.
  std::string longText(100, 'x');
  // The quote at 37 has 37 letters before it, the line feed at 90 has 52 between them (38 to 89),
  // and 9 letters remain, 91 to 99.
  longText[37] = '"';
  longText[90] = '\n';
  std::string expected = std::string(37, 'x') + "\\u0022" + std::string(52, 'x') + "\\u000A" + std::string(9, 'x');
  EXPECT_EQ(QuotedArray(longText), "[\"" + expected + "\"]");
  // Raw strings are not escaped, except control characters; other text goes
  // out through the code page (Windows-1252), as the reader takes it back.
  EXPECT_EQ(Text([](XJSONWriter& w) { w.WriteBeginArray().WriteRawString("a\\u0041\x01").WriteEndArray(); }),
            R"(["a\u0041\u0001"])");
  std::string raw = Text([](XJSONWriter& w) {
    w.WriteBeginArray().WriteRawString("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD").WriteEndArray();
  });
  // The e with acute and the euro sign have the Windows-1252 bytes E9 and 80. The Chinese
  // character has none and becomes a question mark, a loss the reader can't undo below.
  EXPECT_EQ(raw, "[\"caf\xE9 \x80 ?\"]");
  XJSONReader back(raw);
  back.ReadBeginArray();
  EXPECT_EQ(back.ReadString(), "caf\xC3\xA9 \xE2\x82\xAC ?");
}

TEST(JsonWriter, Numbers) {
  std::string out = Text([](XJSONWriter& w) {
    w.WriteBeginArray();
    w.WriteInteger(std::numeric_limits<std::int64_t>::min()).WriteInteger(INT64_MAX).WriteInteger(0).WriteInteger(-5);
    // A whole double loses its fraction, so 3.0 gives 3, and minus zero loses its sign.
    w.WriteDouble(2.5).WriteDouble(3.0).WriteDouble(0.1).WriteDouble(-0.0).WriteDouble(1e20).WriteDouble(1.5e-7);
    // Ordinary doubles keep 15 significant digits: 123456789012345678 is rounded to
    // 1.23456789012346E17, so not every double reads back exactly.
    w.WriteDouble(123456789012345678.0).WriteDouble(1.0 / 3).WriteDouble(0.00001).WriteDouble(0.0001);
    // Fifteen digits would round this up to 1.79769313486232E308, beyond the range of a double,
    // hence the 17 digits in the expected text.
    w.WriteDouble(1.7976931348623157e308);
    w.WriteEndArray();
  });
  // The runtime's general form (FloatToStr): fixed from 0.0001 up; the
  // largest double with the digits that read back.
  EXPECT_EQ(out,
            "[-9223372036854775808,9223372036854775807,0,-5,"
            "2.5,3,0.1,0,1E20,1.5E-7,1.23456789012346E17,0.333333333333333,1E-5,0.0001,1.7976931348623157E308]");
}

TEST(JsonWriter, NonFiniteDoublesAreWrittenAsNull) {
  std::string out = Text([](XJSONWriter& w) {
    w.WriteBeginObject();
    // JSON has no form for NaN or infinity; null keeps the document valid and still gives each
    // name a value.
    w.WriteName("nan").WriteDouble(std::nan(""));
    w.WriteName("inf").WriteDouble(std::numeric_limits<double>::infinity());
    w.WriteName("minf").WriteDouble(-std::numeric_limits<double>::infinity());
    w.WriteEndObject();
  });
  EXPECT_EQ(out, R"({"nan":null,"inf":null,"minf":null})");
}

TEST(JsonWriter, PathTracking) {
  std::string out;
  XJSONWriter w(out);
  w.WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root");
  w.WriteName("Font");
  // CurrentFullName already includes the name just written, while fFullName takes it in only when
  // the container begins.
  EXPECT_EQ(w.CurrentFullName(), "root.Font");
  w.WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root.Font");
  w.WriteName("Style").WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root.Font.Style");
  w.WriteEndObject();
  EXPECT_EQ(w.fFullName, "root.Font");
  w.WriteEndObject();
  EXPECT_EQ(w.fFullName, "root");
  w.WriteName("List").WriteBeginArray();
  // An object in this array gets root plus fObjName, not the array's own path plus a name. The
  // list's name must therefore be part of it: List.Item1 gives root.List.Item1.
  w.fObjName = "List.Item1";
  w.WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root.List.Item1");
  w.WriteEndObject();
  EXPECT_EQ(w.fFullName, "root.List");
  // With no name set, the next object in the list is called plain root.
  w.fObjName.clear();
  w.WriteBeginObject();
  EXPECT_EQ(w.fFullName, "root");
  w.WriteEndObject();
  w.WriteEndArray().WriteEndObject();
  // The writer is still alive, so the text comes from its buffer. The name set through fObjName
  // leaves no trace in it.
  EXPECT_EQ(w.Writer().Text(), R"({"Font":{"Style":{}},"List":[{},{}]})");
}

TEST(JsonWriter, RoundTripThroughTheReader) {
  const std::string texts[] = {
      "plain",     "", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", std::string("\0\x01\x1F", 3), "quote\" back\\ slash/",
      "\r\n\t\b\f"};
  std::string out;
  {
    XJSONWriter w(out);
    w.WriteBeginObject();
    int i = 0;
    // An empty name would throw, so the empty text goes under "empty". The counter moves only for
    // the other texts: the first two names are plain0 and empty, and the third ends in 1.
    for (const auto& t : texts) w.WriteName(t.empty() ? "empty" : t + std::to_string(i++)).WriteString(t);
    w.WriteName("d").WriteDouble(0.1).WriteName("i").WriteInteger(INT64_MIN).WriteName("b").WriteBoolean(false);
    w.WriteEndObject();
  }
  // Everything beyond ASCII is escaped, in names as well as in values.
  for (unsigned char c : out) ASSERT_LT(c, 128) << out;
  XJSONReader r(out);
  r.ReadBeginObject();
  // This counter must advance exactly as the one used for writing, or the expected names drift
  // apart.
  int i = 0;
  for (const auto& t : texts) {
    EXPECT_EQ(r.ReadName(), t.empty() ? "empty" : t + std::to_string(i++));
    EXPECT_EQ(r.ReadString(), t);
  }
  // The name has to be read before its value, in the order in which they were written.
  r.ReadName();
  EXPECT_EQ(r.ReadDouble(), 0.1);
  r.ReadName();
  EXPECT_EQ(r.ReadInt64(), INT64_MIN);
  r.ReadName();
  EXPECT_FALSE(r.ReadBoolean());
  r.ReadEndObject();
  EXPECT_TRUE(r.Eof());
}

TEST(JsonWriter, DoublesAlwaysUseAPoint) {
  // The separator is a shared setting. The destructor puts the old one back however the test ends,
  // so later tests don't inherit the comma.
  struct Restore {
    std::string saved = FormatSettings().DecimalSeparator;
    ~Restore() { FormatSettings().DecimalSeparator = saved; }
  } restore;
  FormatSettings().DecimalSeparator = ",";
  // A comma would split the number into two array elements.
  EXPECT_EQ(Text([](XJSONWriter& w) { w.WriteBeginArray().WriteDouble(2.5).WriteDouble(3.0).WriteEndArray(); }),
            "[2.5,3]");
}
