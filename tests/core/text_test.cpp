/*
 * Checks the text helpers on UTF-8 strings: conversion to and from UTF-16 and ANSI, byte order
 * marks, comparison, hashing, replacing, quoting and natural order. Bytes outside ASCII are
 * written as hex escapes, so the expected results do not depend on the encoding of the source.
 * Broken input is expected to turn into U+FFFD rather than to fail. Functions that must agree with
 * each other, such as a hash with its comparison or a sort key with StrCmpLogical, are run over
 * the same texts.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/text.h"

using namespace mirels;

TEST(Text, Utf8Utf16RoundTripWithSurrogatePairs) {
  // Holds characters of one, two, three and four bytes. The last kind, U+1F600, becomes the pair
  // D83D DE00, so five characters make six UTF-16 units.
  const std::string s = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // a é € 😀 z
  std::u16string u = Utf8ToUtf16(s);
  EXPECT_EQ(u, (std::u16string{u'a', 0x00E9, 0x20AC, 0xD83D, 0xDE00, u'z'}));
  EXPECT_EQ(Utf16ToUtf8(u), s);
  EXPECT_EQ(Utf16Length(s), 6u);
}

TEST(Text, LoneSurrogatesBecomeReplacementChar) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::u16string in;
    std::string out;
  };
  // A lone half is replaced by itself and reading goes on with the next unit. The last row is a
  // proper pair: 0x10000 + (0x3FF << 10) + 0x3FF = 0x10FFFF.
  const Case cases[] = {
      {{0xD800}, fffd},                             // high alone at the end
      {{0xDC00, u'x'}, fffd + "x"},                 // low alone
      {{0xD800, u'x', 0xDC00}, fffd + "x" + fffd},  // split pair
      {{0xDBFF, 0xDFFF}, "\xF4\x8F\xBF\xBF"},       // the last code point
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToUtf8(c.in), c.out);
}

TEST(Text, MalformedUtf8BecomesReplacementChar) {
  struct Case {
    std::string in;
    std::u16string out;
  };
  // The number of marks matters. ED cannot be followed by A0, so the three bytes fail one by one,
  // while E2 82 is a good beginning cut short and gives a single mark. The "\xFF" literal is split
  // because the "b" after it would otherwise be read as a hex digit.
  const Case cases[] = {
      {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},  // an encoded surrogate
      {"\xC0\xAF", {0xFFFD, 0xFFFD}},              // overlong
      {"a\xE2\x82", {u'a', 0xFFFD}},               // truncated
      {"\xFF"
       "b",
       {0xFFFD, u'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8ToUtf16(c.in), c.out) << c.in;
  EXPECT_FALSE(IsValidUtf8("\xC0\xAF"));
  // U+FFFD written in the text itself is valid; only bytes that do not decode make a text invalid.
  EXPECT_TRUE(IsValidUtf8("ok \xEF\xBF\xBD"));
}

TEST(Text, Windows1252BothWays) {
  std::string all;
  // This includes the five byte values Windows-1252 leaves unassigned; they too must map to some
  // character and back for the texts to match.
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = AnsiToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToAnsi(utf8), all);                                       // every byte survives
  EXPECT_EQ(AnsiToUtf8("\x80\x9F\xE9"), "\xE2\x82\xAC\xC5\xB8\xC3\xA9");  // € Ÿ é
  EXPECT_EQ(Utf8ToAnsi("x\xE4\xB8\xAD"
                       "y"),
            "x?y");  // a CJK character has no byte
  EXPECT_FALSE(FitsAnsi("\xE4\xB8\xAD"));
  EXPECT_TRUE(FitsAnsi("\xE2\x82\xAC"));
}

TEST(Text, BomDetection) {
  struct Case {
    std::string bytes;
    Bom bom;
    std::size_t len;
  };
  const Case cases[] = {
      {"\xEF\xBB\xBFx", Bom::Utf8, 3},
      {"\xFF\xFEx\0", Bom::Utf16LE, 2},
      {"\xFE\xFF\0x", Bom::Utf16BE, 2},
      {"\xEF\xBB", Bom::None, 0},
      {"", Bom::None, 0},
  };
  for (const Case& c : cases) {
    // Starting from 99 shows that DetectBom sets the length to 0 when it finds no mark, rather
    // than leaving it untouched.
    std::size_t n = 99;
    EXPECT_EQ(DetectBom(c.bytes, &n), c.bom);
    EXPECT_EQ(n, c.len);
  }
}

TEST(Text, EncodingsWholeText) {
  const std::string text = "h\xC3\xA9\xF0\x9F\x98\x80";
  // Encode puts the mark in front even of an empty text, whereas GetBytes below returns the bare
  // bytes.
  EXPECT_EQ(Encoding::Unicode().Encode(""), std::string("\xFF\xFE"));
  EXPECT_EQ(Encoding::UTF8().Encode("a"),
            "\xEF\xBB\xBF"
            "a");
  // The length is given because the text starts with a zero byte, which would otherwise end the
  // literal at once.
  EXPECT_EQ(Encoding::BigEndianUnicode().GetBytes("A"), std::string("\0A", 2));
  for (const Encoding* e : {&Encoding::UTF8(), &Encoding::Unicode(), &Encoding::BigEndianUnicode()}) {
    const Encoding* used = nullptr;
    // The mark decides over the ANSI fallback passed here, and "used" reports which encoding was
    // taken.
    EXPECT_EQ(Encoding::Decode(e->Encode(text), Encoding::ANSI(), &used), text) << e->name();
    EXPECT_EQ(used->kind(), e->kind());
  }
  // Without a mark the fallback decodes; a mark of another encoding is text then.
  EXPECT_EQ(Encoding::Decode("\xE9"), "\xC3\xA9");
  // FF FE would be the UTF-16 mark, but GetString does not look for marks of other encodings: as
  // UTF-8 these are two broken bytes.
  EXPECT_EQ(Encoding::UTF8().GetString("\xFF\xFE"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(Encoding::ANSI().Encode("\xE2\x82\xAC"), "\x80");
  EXPECT_EQ(Encoding::Unicode().GetString(std::string("A\0B", 3)), "A\xEF\xBF\xBD");  // odd byte
}

TEST(Text, CaseAndCompare) {
  EXPECT_TRUE(SameText("Hello", "hELLO"));
  EXPECT_FALSE(SameText("Hello", "Hell"));
  // Folding case puts A before B; by bytes alone "a" (0x61) would follow "B" (0x42), as CompareStr
  // shows below.
  EXPECT_LT(CompareText("a", "B"), 0);
  EXPECT_GT(CompareText("_", "Z"), 0);  // folded to upper case, "_" follows letters
  EXPECT_LT(CompareStr("B", "a"), 0);
  EXPECT_EQ(AnsiCompareText("\xC3\x89T\xC3\x89", "\xC3\xA9t\xC3\xA9"), 0);  // ÉTÉ / été
  EXPECT_LT(AnsiCompareStr("a", "A"), 0);                                   // lower case first when otherwise equal
  // Case only breaks ties: the letters differ here, so A goes before b although it is a capital.
  EXPECT_LT(AnsiCompareStr("A", "b"), 0);
  EXPECT_EQ(AnsiUpperCase("\xC3\xA9x"), "\xC3\x89X");
  EXPECT_EQ(LowerCase("AbC\xC3\x89"), "abc\xC3\x89");  // ASCII only
}

// Texts that a comparison ignoring case finds equal hash alike, so that the
// standard unordered containers find a name in any letter case; texts it
// tells apart mostly hash apart.
TEST(Text, HashesAgreeWithTheComparisonsThatIgnoreCase) {
  struct Case {
    const char* a;
    const char* b;
    bool same;      // SameText
    bool ansiSame;  // AnsiSameText
  } const cases[] = {
      {"C:\\Lib\\Win32", "c:\\LIB\\win32", true, true},
      {"", "", true, true},
      {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\xA9", false, true},  // Été / éTé: letters beyond ASCII
      {"\xD0\x94\xD0\xB0", "\xD0\xB4\xD0\x90", false, true},    // Да / дА
      {"\x80", "\xFF", false, true},                            // broken bytes read as U+FFFD alike
      {"lib2", "lib02", false, false},
      {"a_b", "a^b", false, false},
      {"abc", "abcd", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    // The table's flags are confirmed first, because the hash checks below rest on them. Texts
    // that differ are not required to have different hashes.
    ASSERT_EQ(SameText(c.a, c.b), c.same);
    ASSERT_EQ(AnsiSameText(c.a, c.b), c.ansiSame);
    if (c.same) {
      EXPECT_EQ(HashText(c.a), HashText(c.b));
    }
    if (c.ansiSame) {
      EXPECT_EQ(AnsiHashText(c.a), AnsiHashText(c.b));
    }
  }
  std::unordered_set<std::string, TextHash, SameTextEqual> folders;
  std::unordered_set<std::string, AnsiTextHash, AnsiSameTextEqual> names;
  for (int i = 0; i < 2000; ++i) {
    folders.insert("C:\\Components\\Package" + std::to_string(i) + "\\Lib");
    names.insert("\xC3\x89tude" + std::to_string(i));
  }
  for (int i = 0; i < 2000; ++i) {
    EXPECT_TRUE(folders.contains("c:\\COMPONENTS\\package" + std::to_string(i) + "\\lib")) << i;
    // Looking up by string_view works only if hash and equality both accept it directly, since a
    // string_view does not turn into a std::string by itself.
    EXPECT_TRUE(names.contains(std::string_view("\xC3\xA9TUDE" + std::to_string(i)))) << i;
  }
  EXPECT_FALSE(folders.contains("C:\\Components\\Package2000\\Lib"));
  std::unordered_set<std::size_t> hashes, ansiHashes;
  for (const std::string& f : folders) hashes.insert(HashText(f));
  for (const std::string& n : names) ansiHashes.insert(AnsiHashText(n));
  // A few collisions are allowed: at least 1991 different values for 2000 texts.
  EXPECT_GT(hashes.size(), 1990u);
  EXPECT_GT(ansiHashes.size(), 1990u);
}

TEST(Text, ReplaceAndFind) {
  struct Case {
    const char* s;
    const char* from;
    const char* to;
    unsigned flags;
    const char* out;
  };
  // Without rfReplaceAll the first match alone is replaced, and an empty search text changes
  // nothing.
  const Case cases[] = {
      {"aXbxc", "x", "-", rfReplaceAll | rfIgnoreCase, "a-b-c"},
      {"aXbxc", "x", "-", rfReplaceAll, "aXb-c"},
      {"aXbxc", "x", "-", rfIgnoreCase, "a-bxc"},
      {"aaa", "a", "aa", rfReplaceAll, "aaaaaa"},  // replaced text is not re-scanned
      {"abc", "", "z", rfReplaceAll, "abc"},
      {"%APPDATA%\\x", "%appdata%", "C:", rfReplaceAll | rfIgnoreCase, "C:\\x"},
  };
  for (const Case& c : cases) EXPECT_EQ(StringReplace(c.s, c.from, c.to, c.flags), c.out) << c.s;
  // The result is a zero-based position. FindText takes the searched text first, while StartsText
  // and EndsText take the sought part first.
  EXPECT_EQ(FindText("Hello World", "WORLD"), 6u);
  EXPECT_TRUE(StartsText("he", "Hello"));
  EXPECT_TRUE(EndsText(".DPROJ", "a.dproj"));
}

TEST(Text, QuotingAndTrim) {
  EXPECT_EQ(QuotedStr("it's"), "'it''s'");
  EXPECT_EQ(DequotedStr("'it''s'"), "it's");
  // Text without a closing quote comes back unchanged, its opening quote included.
  EXPECT_EQ(DequotedStr("'open"), "'open");
  std::size_t pos = 0;
  EXPECT_EQ(ExtractQuotedStr("\"a\"\"b\"rest", pos, '"'), "a\"b");
  // The position moves from the opening quote to just past the closing one: six characters, the
  // doubled quote counting as two.
  EXPECT_EQ(pos, 6u);
  EXPECT_EQ(Trim(" \t x y \r\n"), "x y");
}

TEST(Text, NaturalOrder) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  // Runs of digits compare by value, so leading zeros do not count and length is not limited: 23
  // nines are less than a 1 with 23 zeros. Digits go before letters, and a text before its own
  // continuation.
  const Case cases[] = {
      {"lib2", "lib10", -1},
      {"Lib10", "lib9", 1},
      {"abc", "ABC", 0},
      {"file007", "file7", 0},
      {"x99999999999999999999999", "x100000000000000000000000", -1},  // beyond 64 bits
      {"a", "a1", -1},
      {"1", "a", -1},
      {"C:\\lib\\win32", "C:\\lib\\Win64", -1},
      {"v1.10", "v1.9", 1},
  };
  for (const Case& c : cases) {
    int r = StrCmpLogical(c.a, c.b);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
    // Swapping the arguments must negate the very value, not just its sign; a sort relies on the
    // two directions agreeing.
    EXPECT_EQ(-StrCmpLogical(c.b, c.a), r);
  }
}

// A sort key made once per text orders as StrCmpLogical does, over texts
// mixing digit runs (leading zeros, long runs), letters in both cases,
// non-ASCII letters, separators and bytes that are no UTF-8.
TEST(Text, LogicalSortKeyOrdersAsStrCmpLogical) {
  const std::vector<std::string> parts = {"0", "00",       "7",        "007", "10", "9",   "12345678901234567890",
                                          "a", "A",        "b",        "Z",   "\\", ".",   " ",
                                          "_", "\xc3\xa9", "\xc3\x89", "/",   ":",  "\xff"};
  // The fixed seed, with plain remainders instead of a distribution, yields the same texts on each
  // run and platform.
  std::mt19937 rng(42);
  std::vector<std::string> texts = {"", "lib2", "lib10", "x007", "x7", "x9y", "x10a"};
  for (int i = 0; i < 400; ++i) {
    std::string t;
    for (int n = static_cast<int>(rng() % 6); n > 0; --n) t += parts[rng() % parts.size()];
    texts.push_back(t);
  }
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  // Compares 407 texts in both directions and with themselves, about 165,000 pairs. Only signs are
  // compared, as the two functions may return different magnitudes.
  for (const std::string& a : texts)
    for (const std::string& b : texts)
      ASSERT_EQ(sign(LogicalSortKey(a).compare(LogicalSortKey(b))), sign(StrCmpLogical(a, b)))
          << "'" << a << "' vs '" << b << "'";
}
