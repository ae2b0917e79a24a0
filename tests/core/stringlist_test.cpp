/*
 * Exercises a string list as text, as a delimited row, as a sorted list, as name=value pairs, as
 * an owner of objects and as a file. Most tests walk a table of cases, build a fresh list for each
 * row and compare ToVector with the expected lines. Modes such as the delimiter, the sorting and
 * the duplicates rule are set before the content, because they act while strings go in. Where a
 * list is written out, a second list with the same modes reads it back, so writer and reader are
 * checked against each other.
 */
#include <gtest/gtest.h>

#include "core/stringlist.h"

#include <random>

#include <filesystem>

using namespace mirels;

namespace {
// The braces pick vector's range constructor, which turns each literal into a string. The
// parentheses of a call V({...}) also keep the commas of the list together inside a gtest macro,
// where a bare braced list would be split into several arguments.
std::vector<std::string> V(std::initializer_list<const char*> l) { return {l.begin(), l.end()}; }

// Raises the test's counter while it lives, so the counter shows which objects a list has freed.
// The counter must outlive the object, since the destructor writes through the reference.
class Counted : public TObject {
 public:
  explicit Counted(int& alive) : alive_(alive) { ++alive_; }
  ~Counted() override { --alive_; }

 private:
  int& alive_;
};
}  // namespace

TEST(StringList, TextWithLineBreaks) {
  struct Case {
    const char* text;
    std::vector<std::string> lines;
  };
  // A break ends a line rather than separating two: "a\r\n" is one line, and "a\r\n\r\n" is "a"
  // plus an empty line. CR LF together count as one break, and so does a CR or LF alone.
  const Case cases[] = {
      {"", {}},
      {"a", V({"a"})},
      {"a\r\n", V({"a"})},
      {"a\r\n\r\n", V({"a", ""})},
      {"a\nb\rc\r\nd", V({"a", "b", "c", "d"})},
      {"\r\n", V({""})},
  };
  for (const Case& c : cases) {
    TStringList sl;
    sl.SetText(c.text);
    EXPECT_EQ(sl.ToVector(), c.lines) << c.text;
  }
  TStringList sl;
  sl.AddStrings(V({"x", "", "y"}));
  EXPECT_EQ(sl.Text(), "x\r\n\r\ny\r\n");
  sl.SetLineBreak("|");
  EXPECT_EQ(sl.Text(), "x||y|");
  // With "|" as the break, CR LF is ordinary text and stays in the second line; the closing "|"
  // starts no third one.
  sl.SetText("p|q\r\n|");
  EXPECT_EQ(sl.ToVector(), V({"p", "q\r\n"}));
}

TEST(StringList, DelimitedTextReading) {
  struct Case {
    const char* text;
    char delim;
    bool strict;
    std::vector<std::string> lines;
  };
  // A delimiter at either end yields an empty piece, so "a," gives two strings. Empty or blank
  // text gives none when not strict, while a quoted empty string gives one.
  const Case cases[] = {
      {"a,b,c", ',', false, V({"a", "b", "c"})},
      {"a,,b", ',', false, V({"a", "", "b"})},
      {"a,", ',', false, V({"a", ""})},
      {",a", ',', false, V({"", "a"})},
      {"", ',', false, {}},
      {"  ", ',', false, {}},
      {"a b, c", ',', false, V({"a", "b", "c"})},  // blanks split when not strict
      {"\"a b\",\"c,d\",\"e\"\"f\"", ',', false, V({"a b", "c,d", "e\"f"})},
      {"\"\"", ',', false, V({""})},
      {"\"open", ',', false, V({"open"})},                // unclosed quote takes the rest
      {"a b;;c ;", ';', true, V({"a b", "", "c ", ""})},  // strict: only ';' splits
      {" x ", ';', true, V({" x "})},
      {"\"C:\\a;b\";d", ';', true, V({"C:\\a;b", "d"})},
      {"\"a\"\"\",b", ',', false, V({"a\"", "b"})},  // doubled quote just before the closing one
      {"\"x\"\"", ',', false, V({"x\""})},           // unclosed after a doubled quote
      {"\"a\"b,c", ',', false, V({"a", "b", "c"})},  // text right after a closing quote
      {"a;\"b;c\";", ';', true, V({"a", "b;c", ""})},
      {";;", ';', true, V({"", "", ""})},
  };
  for (const Case& c : cases) {
    TStringList sl;
    sl.SetDelimiter(c.delim);
    sl.SetStrictDelimiter(c.strict);
    sl.SetDelimitedText(c.text);
    EXPECT_EQ(sl.ToVector(), c.lines) << c.text;
  }
}

TEST(StringList, DelimitedTextLongListAndSortedList) {
  // A long list (as a path list is) splits into exactly its entries.
  std::vector<std::string> lines;
  // The four divisors share no factor, so the entries mix blanks, delimiters, quotes and empty
  // strings: 1001 = 7 * 11 * 13 carries the first three marks at once, while 0 meets all four
  // conditions and ends up cleared.
  for (int i = 0; i < 20000; ++i) {
    std::string s = "C:\\Lib\\p" + std::to_string(i);
    if (i % 7 == 0) s += " with space";
    if (i % 11 == 0) s += ";semi";
    if (i % 13 == 0) s += "\"q\"";
    if (i % 17 == 0) s.clear();
    lines.push_back(s);
  }
  for (bool strict : {false, true}) {
    TStringList sl;
    sl.SetDelimiter(';');
    sl.SetStrictDelimiter(strict);
    sl.AddStrings(lines);
    TStringList back;
    back.SetDelimiter(';');
    back.SetStrictDelimiter(strict);
    back.SetDelimitedText(sl.DelimitedText());
    EXPECT_EQ(back.ToVector(), lines) << strict;
  }
  // A sorted list places each piece and keeps its duplicates rule.
  struct Case {
    TDuplicates mode;
    std::vector<std::string> lines;
    bool throws;
  };
  // The input "c,b,a,b" brings "b" twice: the second one is dropped, kept or refused.
  const Case cases[] = {
      {dupIgnore, V({"a", "b", "c"}), false},
      {dupAccept, V({"a", "b", "b", "c"}), false},
      {dupError, {}, true},
  };
  for (const Case& c : cases) {
    TStringList sl;
    sl.SetSorted(true);
    sl.SetDuplicates(c.mode);
    if (c.throws) {
      EXPECT_THROW(sl.SetCommaText("c,b,a,b"), EStringListError);
      continue;
    }
    sl.SetCommaText("c,b,a,b");
    EXPECT_EQ(sl.ToVector(), c.lines);
  }
}

TEST(StringList, DelimitedTextWritingRoundTrips) {
  struct Case {
    std::vector<std::string> lines;
    bool strict;
    const char* text;
  };
  // A lone empty string has to be written as two quotes, because empty text reads back as no
  // strings. Among other strings it needs none, as the delimiters around it already mark its
  // place.
  const Case cases[] = {
      {V({"a", "b"}), false, "a,b"},    {V({"a b", "", "c\"d", "e,f"}), false, "\"a b\",,\"c\"\"d\",\"e,f\""},
      {V({""}), false, "\"\""},         {{}, false, ""},
      {V({"a b", "c"}), true, "a b,c"},  // blanks need no quotes when strict
  };
  for (const Case& c : cases) {
    TStringList sl;
    sl.SetStrictDelimiter(c.strict);
    sl.AddStrings(c.lines);
    EXPECT_EQ(sl.DelimitedText(), c.text);
    TStringList back;
    back.SetStrictDelimiter(c.strict);
    back.SetDelimitedText(sl.DelimitedText());
    EXPECT_EQ(back.ToVector(), c.lines) << c.text;
  }
  TStringList sl;
  sl.SetDelimiter(';');
  sl.SetQuoteChar('\'');
  sl.AddStrings(V({"a,b", "c d"}));
  EXPECT_EQ(sl.CommaText(), "\"a,b\",\"c d\"");  // comma text ignores the list's own marks
  // With ';' as the delimiter the comma is plain text and needs no quotes; the blank in "c d"
  // still does, since the list is not strict.
  EXPECT_EQ(sl.DelimitedText(), "a,b;'c d'");
}

TEST(StringList, SortedDuplicatesModes) {
  struct Case {
    TDuplicates mode;
    std::vector<std::string> lines;
    bool throws;
  };
  const Case cases[] = {
      {dupAccept, V({"a", "B", "b", "c"}), false},  // goes before its equal
      {dupIgnore, V({"a", "b", "c"}), false},
      {dupError, V({"a", "b", "c"}), true},
  };
  for (const Case& c : cases) {
    TStringList sl;
    sl.SetSorted(true);
    sl.SetDuplicates(c.mode);
    sl.Add("c");
    sl.Add("b");
    sl.Add("a");
    if (c.throws) {
      // "B" counts as a duplicate of "b" because the comparison ignores case unless told
      // otherwise. The refused string leaves the list as it was.
      EXPECT_THROW(sl.Add("B"), EStringListError);
    } else {
      sl.Add("B");
    }
    EXPECT_EQ(sl.ToVector(), c.lines);
    // A sorted list chooses the positions itself, so inserting at a given index throws under all
    // three duplicates rules.
    EXPECT_THROW(sl.Insert(0, "x"), EStringListError);
  }
  TStringList cs;
  cs.SetCaseSensitive(true);
  cs.SetSorted(true);
  cs.AddStrings(V({"b", "B", "a", "A"}));
  // This is not byte order, which would put both capitals first: the letter decides, then lower
  // case goes before upper.
  EXPECT_EQ(cs.ToVector(), V({"a", "A", "b", "B"}));
  EXPECT_EQ(cs.IndexOf("B"), 3);
  EXPECT_EQ(cs.IndexOf("c"), -1);
  int at = -1;
  EXPECT_FALSE(cs.Find("ab", at));
  // Find reports the insertion place even when it fails: "ab" belongs after "A" and before "b",
  // hence index 2.
  EXPECT_EQ(at, 2);
}

TEST(StringList, NameValuePairs) {
  TStringList sl;
  sl.SetText("Path=C:\\x=y\r\nnoseparator\r\nEmpty=\r\n=lead");
  EXPECT_EQ(sl.Values("path"), "C:\\x=y");  // names ignore case; '=' stays in the value
  EXPECT_EQ(sl.Names(0), "Path");
  EXPECT_EQ(sl.ValueFromIndex(0), "C:\\x=y");
  EXPECT_EQ(sl.Names(1), "");
  EXPECT_EQ(sl.ValueFromIndex(1), "");
  EXPECT_EQ(sl.Values("missing"), "");
  EXPECT_EQ(sl.IndexOfName("EMPTY"), 2);
  // Names(1) is empty too, but that line has no separator and so does not match the empty name;
  // the hit is "=lead".
  EXPECT_EQ(sl.Values(""), "lead");
  sl.SetValues("PATH", "D:");
  // The whole line is replaced, so the name takes the spelling of the call.
  EXPECT_EQ(sl.Strings(0), "PATH=D:");
  sl.SetValues("New", "1=2");
  // A name not yet present is appended, here after the four lines of the text.
  EXPECT_EQ(sl.Strings(4), "New=1=2");
  sl.SetValues("Empty", "");
  // Setting an empty value removes the line instead of leaving "Empty=".
  EXPECT_EQ(sl.IndexOfName("Empty"), -1);
  sl.SetNameValueSeparator(':');
  sl.Clear();
  sl.AddPair("k", "v:w");
  EXPECT_EQ(sl.Values("K"), "v:w");

  TStringList sorted;
  sorted.SetSorted(true);
  sorted.AddStrings(V({"b=2", "a=1"}));
  sorted.SetValues("a", "9");  // allowed on a sorted list; the order is kept
  sorted.SetValues("c", "3");
  EXPECT_EQ(sorted.ToVector(), V({"a=9", "b=2", "c=3"}));
}

TEST(StringList, ObjectsAndOwnership) {
  int alive = 0;
  {
    TStringList sl(true);
    sl.AddObject("a", new Counted(alive));
    sl.AddObject("b", new Counted(alive));
    sl.AddObject("c", new Counted(alive));
    EXPECT_EQ(alive, 3);
    sl.Delete(0);
    EXPECT_EQ(alive, 2);
    // Extract hands the object to the caller without freeing it, so the count stays at 2 until the
    // delete below.
    TObject* kept = sl.Extract(0);
    EXPECT_EQ(alive, 2);
    delete kept;
    sl.SetObjects(0, new Counted(alive));  // replaces and frees the old one
    // Only the object of "c" was left, so the count goes from 1 to 2 with the new object and back
    // to 1 when the old one is freed.
    EXPECT_EQ(alive, 1);
    TStringList copy(sl);
    // The copy shares the pointers but does not own them; otherwise both lists would free the same
    // object at the end of the block.
    EXPECT_FALSE(copy.OwnsObjects());
    EXPECT_EQ(copy.Objects(0), sl.Objects(0));
  }
  EXPECT_EQ(alive, 0);
  TStringList plain;
  plain.Add("x");
  EXPECT_THROW(plain.Strings(1), EStringListError);
  EXPECT_THROW(plain.Delete(-1), EStringListError);
}

TEST(StringList, ReflectionNamesAndItems) {
  TStringList sl;
  EXPECT_EQ(sl.ClassName(), "TStringList");
  EXPECT_TRUE(sl.classInfo()->isOrDescendsFrom("TStrings"));
  ASSERT_TRUE(sl.classInfo()->list);
  sl.classInfo()->list->addValue(&sl, Variant("one"));
  EXPECT_EQ(sl.classInfo()->list->count(&sl), 1);
  EXPECT_EQ(sl.classInfo()->findProperty("text")->get(&sl).toString(), "one\r\n");
}

TEST(StringList, FilesKeepEveryCharacter) {
  namespace fs = std::filesystem;
  // A random part in the name keeps test runs going on at the same time out of each other's
  // folder.
  fs::path dir = fs::temp_directory_path() / ("mirels-sl-" + std::to_string(std::random_device{}()));
  fs::create_directories(dir);
  const std::string f = (dir / "a.txt").string();
  TStringList sl;
  sl.AddStrings(V({"caf\xC3\xA9", "plain"}));
  sl.SaveToFile(f);  // fits ANSI: written as ANSI
  // One byte for the accented letter gives 4 + 2 bytes for the first line and 5 + 2 for the
  // second, line breaks included. UTF-8 would need 14 even without a mark.
  EXPECT_EQ(fs::file_size(f), 13u);
  TStringList back;
  back.LoadFromFile(f);
  EXPECT_EQ(back.ToVector(), sl.ToVector());
  sl.Add("\xE4\xB8\xAD");  // not in ANSI: UTF-8 with its mark
  sl.SaveToFile(f);
  back.LoadFromFile(f);
  EXPECT_EQ(back.ToVector(), sl.ToVector());
  EXPECT_EQ(back.LoadedEncoding(), &Encoding::UTF8());
  sl.SaveToFile(f, &Encoding::Unicode());
  back.LoadFromFile(f);
  EXPECT_EQ(back.ToVector(), sl.ToVector());
  EXPECT_THROW(back.LoadFromFile((dir / "none.txt").string()), std::runtime_error);
  fs::remove_all(dir);
}
