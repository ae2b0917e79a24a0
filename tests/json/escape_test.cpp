// One escaping routine serves every writer; each writer's rules give the text
// that writer always wrote.
#include <gtest/gtest.h>

#include <string>

#include "foundation/json/json_text.h"

using namespace mirels::jsontext;

namespace {

// A quote, a backslash, a slash, controls with and without a short form, é
// (two bytes), a CJK character (three), an emoji (four) and a broken byte.
const std::string kText = "q\"b\\s/\x01\n\t\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xFF.";

std::string Escaped(const JsonEscapeRules& rules) {
  std::string out;
  EXPECT_TRUE(AppendJsonEscaped(out, kText, rules));
  return out;
}

}  // namespace

TEST(JsonEscape, EachWritersRules) {
  using C = JsonEscapeRules::Controls;
  using N = JsonEscapeRules::NonAscii;
  using I = JsonEscapeRules::Invalid;
  struct Case {
    const char* who;
    JsonEscapeRules rules;
    std::string text;
  } cases[] = {
      {"stream writer", kWriterEscapes,
       R"(q\u0022b\u005Cs/\u0001\u000A\u0009\u00E9\u65E5\uD83D\uDE00\uFFFD.)"},
      {"stream writer, raw", kWriterRawEscapes, "q\"b\\s/\\u0001\\u000A\\u0009\xE9??\?."},
      {"serializer", kSerializerEscapes, R"(q\"b\\s\/\u0001\n\t\u00E9\u65E5\uD83D\uDE00\uFFFD.)"},
      {"serializer, plain", kSerializerPlainEscapes,
       "q\\\"b\\\\s\\/\x01\\n\\t\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBD."},
      {"object dumps", kReadableEscapes, "q\\\"b\\\\s/\\u0001\\n\\t\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xFF."},
      {"persistence", {false, false, false, C::None, N::Escaped, I::CodePage, true},
       "q\"b\\s/\x01\n\t\\u00E9\\u65E5\\uD83D\\uDE00\\u00FF."},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.rules), c.text) << c.who;
}

TEST(JsonEscape, FailRefusesBrokenTextWhole) {
  const JsonEscapeRules rest{false, false, false, JsonEscapeRules::Controls::None,
                             JsonEscapeRules::NonAscii::Escaped, JsonEscapeRules::Invalid::Fail, false};
  std::string out = "kept";
  EXPECT_FALSE(AppendJsonEscaped(out, kText, rest));
  EXPECT_EQ(out, "kept");
  EXPECT_TRUE(AppendJsonEscaped(out, "\xC3\xA9 \"x\"", rest));
  EXPECT_EQ(out, "kept\\u00e9 \"x\"");
}

TEST(JsonEscape, LongTextsCrossTheBlockCopy) {
  // Specials at every offset of the 16-byte blocks.
  for (std::size_t at = 0; at < 40; ++at) {
    std::string text(40, 'a');
    text[at] = '"';
    std::string out;
    AppendJsonQuoted(out, text, kWriterEscapes);
    std::string want = "\"" + std::string(at, 'a') + "\\u0022" + std::string(39 - at, 'a') + "\"";
    EXPECT_EQ(out, want) << at;
  }
}

TEST(JsonEscape, SameTextAtEveryOffsetAndLength) {
  // Short texts, the rest of a block and whole blocks are escaped by
  // different paths: each character, and the mixed text as a whole, must come
  // out the same wherever it stands and however long the text around it is.
  using C = JsonEscapeRules::Controls;
  using N = JsonEscapeRules::NonAscii;
  using I = JsonEscapeRules::Invalid;
  const JsonEscapeRules ruleSets[] = {kWriterEscapes, kWriterRawEscapes, kSerializerEscapes, kSerializerPlainEscapes,
                                      kReadableEscapes, {false, false, false, C::None, N::Escaped, I::CodePage, true}};
  const std::string pieces[] = {"\"", "\\", "/", "\x01", "\n", "\xC3\xA9", "\xE6\x97\xA5", "\xF0\x9F\x98\x80",
                                "\xFF", "\xC3", "\xE6\x97", "\xC3\xA9\xE6\x97\xA5\xC3\xA9", "\xF4\x8F\xBF\xBF",
                                "\xF0\x8F\xBF\xBF", "\xF4\x90\x80\x80", "\xF0\x9F\x98", kText};
  for (const JsonEscapeRules& rules : ruleSets) {
    for (const std::string& piece : pieces) {
      std::string alone;
      ASSERT_TRUE(AppendJsonEscaped(alone, piece, rules));
      for (std::size_t before = 0; before < 34; ++before) {
        for (std::size_t after : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{15}, std::size_t{16},
                                  std::size_t{33}}) {
          const std::string a(before, 'a'), b(after, 'b');
          std::string out;
          ASSERT_TRUE(AppendJsonEscaped(out, a + piece + b, rules));
          ASSERT_EQ(out, a + alone + b) << "piece " << piece.size() << " bytes, " << before << " before, " << after
                                        << " after";
        }
      }
    }
  }
}

TEST(JsonEscape, FourByteCharactersAsSurrogatePairs) {
  // The writer's ASCII output: a character past the first plane is its
  // surrogate pair; four bytes that are no character are U+FFFD each.
  struct Case {
    const char* text;
    const char* escaped;
  } const cases[] = {
      {"\xF0\x90\x80\x80", R"(\uD800\uDC00)"},                 // the first one
      {"\xF0\x9F\x98\x80", R"(\uD83D\uDE00)"},
      {"\xF4\x8F\xBF\xBF", R"(\uDBFF\uDFFF)"},                 // the last one
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x81", R"(\uD83D\uDE00\uD83D\uDE01)"},
      {"\xF0\x8F\xBF\xBF", R"(\uFFFD\uFFFD\uFFFD\uFFFD)"},  // overlong
      {"\xF4\x90\x80\x80", R"(\uFFFD\uFFFD\uFFFD\uFFFD)"},  // past the last plane
      {"\xF0\x9F\x98", R"(\uFFFD\uFFFD\uFFFD)"},              // cut off
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(AppendJsonEscaped(out, c.text, kWriterEscapes));
    EXPECT_EQ(out, c.escaped) << c.escaped;
  }
}
