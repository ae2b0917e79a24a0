// One escaping routine serves every writer; each writer's rules give the text
// that writer always wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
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
      {"stream writer", kWriterEscapes, R"(q\u0022b\u005Cs/\u0001\u000A\u0009\u00E9\u65E5\uD83D\uDE00\uFFFD.)"},
      {"stream writer, raw", kWriterRawEscapes, "q\"b\\s/\\u0001\\u000A\\u0009\xE9??\?."},
      {"serializer", kSerializerEscapes, R"(q\"b\\s\/\u0001\n\t\u00E9\u65E5\uD83D\uDE00\uFFFD.)"},
      {"serializer, plain", kSerializerPlainEscapes,
       "q\\\"b\\\\s\\/\x01\\n\\t\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xEF\xBF\xBD."},
      {"object dumps", kReadableEscapes, "q\\\"b\\\\s/\\u0001\\n\\t\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80\xFF."},
      {"persistence",
       {false, false, false, C::None, N::Escaped, I::CodePage, true},
       "q\"b\\s/\x01\n\t\\u00E9\\u65E5\\uD83D\\uDE00\\u00FF."},
  };
  for (const Case& c : cases) EXPECT_EQ(Escaped(c.rules), c.text) << c.who;
}

TEST(JsonEscape, FailRefusesBrokenTextWhole) {
  const JsonEscapeRules rest{false,
                             false,
                             false,
                             JsonEscapeRules::Controls::None,
                             JsonEscapeRules::NonAscii::Escaped,
                             JsonEscapeRules::Invalid::Fail,
                             false};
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
  const JsonEscapeRules ruleSets[] = {
      kWriterEscapes,          kWriterRawEscapes, kSerializerEscapes,
      kSerializerPlainEscapes, kReadableEscapes,  {false, false, false, C::None, N::Escaped, I::CodePage, true}};
  const std::string pieces[] = {"\"",
                                "\\",
                                "/",
                                "\x01",
                                "\n",
                                "\xC3\xA9",
                                "\xE6\x97\xA5",
                                "\xF0\x9F\x98\x80",
                                "\xFF",
                                "\xC3",
                                "\xE6\x97",
                                "\xC3\xA9\xE6\x97\xA5\xC3\xA9",
                                "\xF4\x8F\xBF\xBF",
                                "\xF0\x8F\xBF\xBF",
                                "\xF4\x90\x80\x80",
                                "\xF0\x9F\x98",
                                kText};
  for (const JsonEscapeRules& rules : ruleSets) {
    for (const std::string& piece : pieces) {
      std::string alone;
      ASSERT_TRUE(AppendJsonEscaped(alone, piece, rules));
      for (std::size_t before = 0; before < 34; ++before) {
        for (std::size_t after :
             {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{15}, std::size_t{16}, std::size_t{33}}) {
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
      {"\xF0\x90\x80\x80", R"(\uD800\uDC00)"},  // the first one
      {"\xF0\x9F\x98\x80", R"(\uD83D\uDE00)"},
      {"\xF4\x8F\xBF\xBF", R"(\uDBFF\uDFFF)"},  // the last one
      {"\xF0\x9F\x98\x80\xF0\x9F\x98\x81", R"(\uD83D\uDE00\uD83D\uDE01)"},
      {"\xF0\x8F\xBF\xBF", R"(\uFFFD\uFFFD\uFFFD\uFFFD)"},  // overlong
      {"\xF4\x90\x80\x80", R"(\uFFFD\uFFFD\uFFFD\uFFFD)"},  // past the last plane
      {"\xF0\x9F\x98", R"(\uFFFD\uFFFD\uFFFD)"},            // cut off
  };
  for (const Case& c : cases) {
    std::string out;
    ASSERT_TRUE(AppendJsonEscaped(out, c.text, kWriterEscapes));
    EXPECT_EQ(out, c.escaped) << c.escaped;
  }
}

namespace {

// The stream writer's rule, one character at a time: a quote, a backslash or
// a control is \u and its code, a character from 128 up is \u per UTF-16
// unit, and a byte that starts no character is U+FFFD.
std::string WriterRule(const std::string& text) {
  static const char* const hex = "0123456789ABCDEF";
  std::string out;
  auto unit = [&](unsigned u) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(u >> shift) & 0xF];
  };
  const auto* s = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t i = 0; i < text.size();) {
    char32_t cp;
    const std::size_t len = DecodeUtf8(s + i, text.size() - i, cp);
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + (cp & 0x3FF));
    } else if (cp >= 0x80 || cp < 0x20 || cp == '"' || cp == '\\') {
      unit(cp);
    } else {
      out += static_cast<char>(cp);
    }
    i += len;
  }
  return out;
}

}  // namespace

TEST(JsonEscape, WriterRuleHoldsAcrossBlocksAndReadsOnlyTheText) {
  // Texts pieced together from plain runs, characters of every length and
  // broken UTF-8, so that plain runs cross the 16-byte blocks, characters
  // are split at a block's end and broken bytes stand mid-run. Each is also
  // escaped from copies in blocks of exactly its size at every alignment:
  // the escaper reads no byte past the text (the sanitizer pass reports any
  // read of the block's neighbour).
  const std::string pieces[] = {"plain",
                                " ",
                                "a",
                                "\xC3\xA9",
                                "\xCE\x95\xCE\xBB",
                                "\xE6\x97\xA5",
                                "\xF0\x9F\x98\x80",
                                "\"",
                                "\\",
                                "\x01",
                                "\n",
                                "/",
                                "\xFF",
                                "\xC3",
                                "\xE6\x97",
                                "\xED\xA0\x80",
                                "\xC0\x80",
                                "\xF4\x90\x80\x80",
                                "\x80\xBF",
                                "\xF0\x9F\x98",
                                "\xEF\xBF\xBD",
                                "0123456789abcdef"};
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const std::size_t count = next() % 24;
    for (std::size_t k = 0; k < count; ++k) text += pieces[next() % std::size(pieces)];
    const std::string want = WriterRule(text);
    std::string got;
    ASSERT_TRUE(AppendJsonEscaped(got, text, kWriterEscapes));
    ASSERT_EQ(got, want) << "round " << round;
    for (std::size_t align = 0; align < 16; ++align) {
      const auto block = std::make_unique<char[]>(align + text.size());
      char* at = block.get() + align;
      if (!text.empty()) std::memcpy(at, text.data(), text.size());
      std::string out(text.size() * kJsonEscapeGrowth + kJsonEscapeSlack, '\0');
      char* e = JsonEscape(at, at + text.size(), out.data(), kWriterEscapes);
      ASSERT_EQ(std::string(out.data(), e), want) << "round " << round << ", " << align << " bytes in";
      // The other writers' rules, which take the general path, as from the string.
      for (const JsonEscapeRules& rules :
           {kWriterRawEscapes, kSerializerEscapes, kSerializerPlainEscapes, kReadableEscapes}) {
        std::string whole;
        ASSERT_TRUE(AppendJsonEscaped(whole, text, rules));
        e = JsonEscape(at, at + text.size(), out.data(), rules);
        ASSERT_EQ(std::string(out.data(), e), whole) << "round " << round << ", " << align << " bytes in";
      }
    }
  }
}
