// Every property kind written and read back through the persistence engine
// (object-to-JSON) and through the serializer (escaped text, and the front
// end's files in the plain form); and the reading rules both share: null
// members, repeated names, and documents with one value that cannot be read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "core/datetime.h"
#include "core/formatsettings.h"
#include "foundation/json/jserial.h"
#include "foundation/json/xjops.h"
#include "persist_family.h"

namespace mirels {
namespace {

using namespace ptest;
namespace fs = std::filesystem;

// Floats in the program's float text (15 digits where that is exact, up to
// 17 where it is not; negative zero is "0", NaN "NAN").
std::string F15(double d) {
  // Rows compare text instead of doubles, so NaN, which does not even equal itself, can still be
  // checked for equality.
  if (std::isnan(d)) return "NAN";
  char buf[kFloatTextSize];
  return std::string(buf, FloatToText(d, buf, '.'));
}

// Puts names, counts and order into one string, so a single comparison catches a lost, added or
// swapped item. Items a/1 and b/2 give "[a/1][b/2]", an empty list gives "", and a null slot shows
// as "[none]" instead of being dereferenced.
std::string Items(const std::vector<std::unique_ptr<TPItem>>& v) {
  std::string out;
  for (const auto& i : v) out += i ? "[" + i->Name + "/" + std::to_string(i->Count) + "]" : "[none]";
  return out;
}

// The raw pointer carries ownership. The vectors in this file take it straight into a unique_ptr
// through emplace_back; a caller that does not hand it on has to delete it.
TPItem* Item(std::string name, int count) {
  auto* i = new TPItem();
  i->Name = std::move(name);
  i->Count = count;
  return i;
}

// Values that every row's value differs from, so that a value the reader
// drops shows up as the decoy.
void Decoy(TPAll& a) {
  // Containers are cleared before their one decoy goes in, so the result is the same whatever the
  // object held. Font, Dict, Coll and Picture are dereferenced unchecked and must already exist
  // once a TPAll is constructed.
  a.Text = "decoy";
  a.Int32 = a.Int64 = 7;
  a.UInt32 = 7;
  a.Real = 7.5;
  a.Flag = true;
  a.Mode = TTheme::thDark;
  a.Bits = 7;
  a.Stamp = a.Day = 7;
  a.Clock = 0.75;
  a.Font->Name = "decoy";
  a.Font->Size = 7;
  a.Items.clear();
  a.Items.emplace_back(Item("decoy", 7));
  a.Codes = {7};
  a.Dict->entries.clear();
  a.Dict->Add("decoy", Item("decoy", 7));
  a.Coll->items.clear();
  a.Coll->items.emplace_back(Item("decoy", 7));
  a.Picture->Data = "decoy";
}

// set puts the value under test into a fresh object, and show turns that same property into text.
// Because show is applied to both source and target, one string comparison serves properties of
// quite different types.
struct Row {
  const char* name;
  std::function<void(TPAll&)> set;
  std::function<std::string(const TPAll&)> show;
  const char* nullMember = nullptr;  // written as null: the reader leaves the decoy
};

// The helpers below build rows for one property each. Their set lambdas capture the value by copy,
// because the rows are returned and run long after the arguments are gone.
std::vector<Row> Rows() {
  // The value is a std::string, not a char pointer, so a text with a zero byte inside keeps its
  // full length.
  auto text = [](const char* n, std::string v) {
    return Row{n, [v](TPAll& a) { a.Text = v; }, [](const TPAll& a) { return a.Text; }};
  };
  // Compared through F15, so the check is on the decimal text. Negative zero and zero both show as
  // "0" and count as equal.
  auto real = [](const char* n, double v) {
    return Row{n, [v](TPAll& a) { a.Real = v; }, [](const TPAll& a) { return F15(a.Real); }};
  };
  auto i32 = [](const char* n, std::int32_t v) {
    return Row{n, [v](TPAll& a) { a.Int32 = v; }, [](const TPAll& a) { return std::to_string(a.Int32); }};
  };
  // The values used with this start at 2^31: 2147483648 passed through a signed 32-bit number
  // would come back as -2147483648.
  auto u32 = [](const char* n, std::uint32_t v) {
    return Row{n, [v](TPAll& a) { a.UInt32 = v; }, [](const TPAll& a) { return std::to_string(a.UInt32); }};
  };
  auto i64 = [](const char* n, std::int64_t v) {
    return Row{n, [v](TPAll& a) { a.Int64 = v; }, [](const TPAll& a) { return std::to_string(a.Int64); }};
  };
  // The set is held as a 32-bit mask. Bit 31 gets its own rows because it is the sign bit if the
  // mask is handled as a signed number.
  auto bits = [](const char* n, std::uint32_t v) {
    return Row{n, [v](TPAll& a) { a.Bits = v; }, [](const TPAll& a) { return std::to_string(a.Bits); }};
  };
  auto stamp = [](const char* n, double v) {
    return Row{n, [v](TPAll& a) { a.Stamp = v; }, [](const TPAll& a) { return F15(a.Stamp); }};
  };
  // Characters 32 to 126, 95 in all, among them the quote and the backslash, which JSON text
  // cannot hold unescaped.
  std::string ascii;
  for (int c = 32; c < 127; ++c) ascii += static_cast<char>(c);
  // Texts with zero bytes are built with explicit lengths, since a plain literal would end at the
  // first zero: the controls row has 9 + 1 + 3 = 13 bytes, the picture row 7. JSON has no NaN, so
  // that row names Real as the member expected to be null.
  return {
      text("empty text", ""),
      text("printable ASCII", ascii),
      text("non-ASCII",
           "Gr\xC3\xBC\xC3\x9F"
           "e \xE2\x82\xAC \xE6\xBC\xA2 \xF0\x9F\x98\x80"),
      text("controls", std::string("\x01\x02\x1F\x7F\b\f\n\r\t", 9) + std::string(1, '\0') + "end"),
      i32("Int32 lowest", std::numeric_limits<std::int32_t>::min()),
      i32("Int32 highest", std::numeric_limits<std::int32_t>::max()),
      u32("UInt32 2^31", 2147483648u),
      u32("UInt32 highest", 4294967295u),
      i64("Int64 lowest", std::numeric_limits<std::int64_t>::min()),
      i64("Int64 highest", std::numeric_limits<std::int64_t>::max()),
      real("DBL_MAX", DBL_MAX),
      real("-DBL_MAX", -DBL_MAX),
      real("5E-324", 5E-324),
      real("DBL_MIN", DBL_MIN),
      real("-0", -0.0),
      real("zero", 0.0),
      real("0.1", 0.1),
      real("one third", 1.0 / 3),
      real("2^63", 9223372036854775808.0),
      Row{"NaN", [](TPAll& a) { a.Real = std::nan(""); }, [](const TPAll& a) { return F15(a.Real); }, "Real"},
      Row{"Boolean true", [](TPAll& a) { a.Flag = true; }, [](const TPAll& a) { return std::to_string(a.Flag); }},
      Row{"Boolean false", [](TPAll& a) { a.Flag = false; }, [](const TPAll& a) { return std::to_string(a.Flag); }},
      Row{"enumeration", [](TPAll& a) { a.Mode = TTheme::thBlue; },
          [](const TPAll& a) { return std::to_string(static_cast<int>(a.Mode)); }},
      Row{"enumeration first", [](TPAll& a) { a.Mode = TTheme::thLight; },
          [](const TPAll& a) { return std::to_string(static_cast<int>(a.Mode)); }},
      bits("set bit 31", 0x80000000u),
      bits("set bits 0 and 31", 0x80000001u),
      bits("set all 32", 0xFFFFFFFFu),
      bits("set empty", 0),
      stamp("date and time", EncodeDateTime(2024, 6, 20, 13, 5, 9, 123)),
      stamp("date and time 1900", EncodeDateTime(1900, 3, 1, 0, 0, 0, 1)),
      Row{"date", [](TPAll& a) { a.Day = EncodeDate(2031, 12, 31); }, [](const TPAll& a) { return F15(a.Day); }},
      Row{"time", [](TPAll& a) { a.Clock = EncodeTime(23, 59, 58, 0); }, [](const TPAll& a) { return F15(a.Clock); }},
      Row{"nested object",
          [](TPAll& a) {
            // Text beyond ASCII and a negative number, to show that members inside a nested object
            // get the same treatment as top-level ones.
            a.Font->Name = "Mono \xC3\xA9";
            a.Font->Size = -12;
          },
          [](const TPAll& a) { return a.Font->Name + "/" + std::to_string(a.Font->Size); }},
      Row{"object list",
          [](TPAll& a) {
            // The target already holds one decoy item, so a reader that appends instead of
            // replacing would show "[decoy/7][a/1]..." and fail. The line feed in the second name
            // needs escaping inside a list item too.
            a.Items.emplace_back(Item("a", 1));
            a.Items.emplace_back(Item("b\n", 2));
          },
          [](const TPAll& a) { return Items(a.Items); }},
      Row{"list of unsigned numbers",
          [](TPAll& a) {
            // Two of the four numbers lie above the signed 32-bit maximum of 2147483647, so
            // elements have to be handled as unsigned just like the single UInt32 property.
            a.Codes = {0, 2147483648u, 4294967295u, 1};
          },
          [](const TPAll& a) {
            // The comma after each number keeps lists with the same digits apart: {1, 23} gives
            // "1,23," and {12, 3} gives "12,3,".
            std::string out;
            for (std::uint32_t c : a.Codes) out += std::to_string(c) + ",";
            return out;
          }},
      Row{"dictionary",
          [](TPAll& a) {
            // The keys are deliberately out of alphabetical order. show walks the entries as
            // stored, so a path that sorted them would put "a" before "zeta" and fail.
            a.Dict->Add("zeta", Item("z", 26));
            a.Dict->Add("\xC3\xA9t\xC3\xA9", Item("e", 5));
            a.Dict->Add("a", Item("", -1));
          },
          [](const TPAll& a) {
            std::string out;
            for (const auto& [k, v] : a.Dict->entries)
              out += k + "=" + (v ? v->Name + "/" + std::to_string(v->Count) : "none") + ";";
            return out;
          }},
      Row{"collection",
          [](TPAll& a) {
            a.Coll->items.emplace_back(Item("first", 1));
            a.Coll->items.emplace_back(Item("second", 2));
          },
          [](const TPAll& a) { return Items(a.Coll->items); }},
      Row{"picture", [](TPAll& a) { a.Picture->Data = std::string("\x89PNG\0\xFF\x10", 7); },
          [](const TPAll& a) { return a.Picture->Data; }},
      Row{"empty picture", [](TPAll& a) { a.Picture->Data.clear(); }, [](const TPAll& a) { return a.Picture->Data; }},
  };
}

// One way to store an object and read it back.
struct Path {
  const char* name;
  // Returns the stored text even when the store is a file, so that the test can search it for a
  // null member and print it on failure.
  std::function<std::string(TPAll&)> write;
  // Applies the document to an object that already holds values. Call it after write of the same
  // Path: the file variant ignores the text it is given and reads the file that write left behind.
  std::function<void(const std::string&, TPAll&)> read;
};

// Gives each test a directory of its own and the list of storage paths. Reading derives from it
// and so gets the same set-up.
class RoundTrip : public ::testing::Test {
 protected:
  void SetUp() override {
    XJsonStart();
    RegisterClass<TPItem>();
    // Process id and test name together keep tests running in parallel out of each other's files.
    dir = fs::temp_directory_path() / ("roundtrip_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::create_directories(dir);
  }
  // Also removes what the tests created below the directory, such as "sub".
  void TearDown() override { fs::remove_all(dir); }

  std::vector<Path> Paths() {
    // SetUp does not create "sub", so the save succeeds only if SaveObject makes the missing
    // directory itself. The lambdas below copy the path, as this local is gone when they run.
    std::string file = (dir / "sub" / "object.json").string();
    // An ASSERT inside one of these lambdas leaves just the lambda. The test body carries on, so
    // its later comparisons still run and may fail as well.
    return {
        {"engine", [](TPAll& a) { return xj(&a, true); },
         [](const std::string& doc, TPAll& a) { ASSERT_TRUE(xjtoObject(doc, &a, true)); }},
        {"serializer, escaped", [](TPAll& a) { return TJsonSerializer().ObjectToJson(&a); },
         [](const std::string& doc, TPAll& a) { TJsonSerializer().JsonToObject(&a, doc); }},
        {"serializer files, plain",
         [file](TPAll& a) {
           // EXPECT, not ASSERT, because an ASSERT returns without a value and this lambda has to
           // return a string.
           EXPECT_TRUE(GSZ().SaveObject(&a, file));
           // Binary mode, so no platform changes line ends and the bytes checked are the bytes
           // written.
           std::ifstream f(file, std::ios::binary);
           return std::string(std::istreambuf_iterator<char>(f), {});
         },
         [file](const std::string&, TPAll& a) { GSZ().Loadobject(&a, file); }},
    };
  }
  // Set in SetUp and removed in TearDown, so usable only between the two.
  fs::path dir;
};

// Runs each row through each path: set, write, read into an object full of decoys, compare. Source
// and target are new for each pair, so nothing carries over from one row to the next.
TEST_F(RoundTrip, EveryKindReadsBackAsWritten) {
  for (const Path& path : Paths()) {
    for (const Row& row : Rows()) {
      SCOPED_TRACE(std::string(path.name) + ": " + row.name);
      TPAll source;
      row.set(source);
      const std::string doc = path.write(source);
      TPAll target;
      Decoy(target);
      // Taken before reading, because afterwards nothing else tells what the target held. For the
      // NaN row this is "7.5".
      const std::string decoy = row.show(target);
      path.read(doc, target);
      // For NaN the document must contain "Real":null and the target must keep 7.5; comparing with
      // the source would be wrong, as NaN cannot be stored.
      if (row.nullMember) {
        EXPECT_NE(doc.find("\"" + std::string(row.nullMember) + "\":null"), std::string::npos) << doc;
        EXPECT_EQ(row.show(target), decoy) << doc;
      } else {
        EXPECT_EQ(row.show(target), row.show(source)) << doc;
      }
    }
  }
}

// A round trip passes whenever writer and reader agree with each other, even on a wrong form. This
// test pins the text itself, so that documents stored earlier stay readable.
TEST_F(RoundTrip, ContainersHaveTheirStoredForms) {
  TPAll a;
  a.Dict->Add("k1", Item("x", 1));
  a.Coll->items.emplace_back(Item("y", 2));
  // The length is given because the first byte is zero. Pictures are stored as upper-case hex, two
  // digits a byte, so 00 AB becomes "00AB".
  a.Picture->Data = std::string("\x00\xAB", 2);
  const std::string engine = xj(&a, true);
  // Member order is part of the expectation: the engine writes Count before Name, the serializer
  // Name before Count.
  EXPECT_NE(engine.find(R"("Coll":[{"Count":2,"Name":"y"}])"), std::string::npos) << engine;
  // A dictionary is an array around an object whose member names are the keys, not a bare object.
  EXPECT_NE(engine.find(R"("Dict":[{"k1":{"Count":1,"Name":"x"}}])"), std::string::npos) << engine;
  EXPECT_NE(engine.find(R"("Picture":"00AB")"), std::string::npos) << engine;
  const std::string serial = TJsonSerializer().ObjectToJson(&a);
  EXPECT_NE(serial.find(R"("Dict":[{"k1":{"Name":"x","Count":1}}])"), std::string::npos) << serial;
  EXPECT_NE(serial.find(R"("Coll":[{"Name":"y","Count":2}])"), std::string::npos) << serial;
  EXPECT_NE(serial.find(R"("Picture":"00AB")"), std::string::npos) << serial;
}

// ---------------------------------------------------------------------------
// Reading rules shared by the engine and the serializer.

struct Reader {
  const char* name;
  // Just the reading half of a Path, since the documents in these tests are written by hand.
  std::function<void(const std::string&, TPAll&)> read;
};

// The names are more than labels: two tests compare them with "engine" to choose what to expect,
// so renaming that entry changes what is checked.
std::vector<Reader> Readers() {
  return {
      {"engine", [](const std::string& doc, TPAll& a) { ASSERT_TRUE(xjtoObject(doc, &a, true)); }},
      {"serializer", [](const std::string& doc, TPAll& a) { TJsonSerializer().JsonToObject(&a, doc); }},
      {"front end", [](const std::string& doc, TPAll& a) { GSZ().LoadobjectJS(&a, doc); }},
  };
}

class Reading : public RoundTrip {};

// The decoys make "left alone" visible: a null that reset a property would show 0, false or an
// empty list instead.
TEST_F(Reading, NullLeavesValuesAndTheFollowingMembersStillApply) {
  for (const Reader& r : Readers()) {
    SCOPED_TRACE(r.name);
    TPAll a;
    Decoy(a);
    r.read(R"({"Int32":1,"Flag":null,"Text":null,"Real":null,"Mode":null,"Bits":null,"Stamp":null,)"
           R"("Picture":null,"Items":null,"Dict":null,"Coll":null,"Font":null,"Int64":2})",
           a);
    // Int32 stands before the nulls and Int64 after them, so both being applied shows that reading
    // does not stop at a null.
    EXPECT_EQ(a.Int32, 1);
    EXPECT_EQ(a.Int64, 2);
    EXPECT_TRUE(a.Flag);
    // The engine leaves a text as it is; the serializer empties it.
    EXPECT_EQ(a.Text, std::string(r.name) == "engine" ? "decoy" : "");
    EXPECT_EQ(a.Real, 7.5);
    EXPECT_EQ(a.Mode, TTheme::thDark);
    EXPECT_EQ(a.Bits, 7u);
    EXPECT_EQ(a.Stamp, 7);
    EXPECT_EQ(a.Picture->Data, "decoy");
    EXPECT_EQ(Items(a.Items), "[decoy/7]");
    EXPECT_EQ(a.Dict->entries.size(), 1u);
    EXPECT_EQ(Items(a.Coll->items), "[decoy/7]");
    EXPECT_EQ(a.Font->Name, "decoy");
  }
}

// Names match without regard to case, so "TEXT" and "int32" count as repeats too. The rule holds
// for top-level members, inside a nested object and for dictionary keys.
TEST_F(Reading, TheFirstOfRepeatedNamesCounts) {
  for (const Reader& r : Readers()) {
    SCOPED_TRACE(r.name);
    TPAll a;
    r.read(R"({"Text":"first","Text":"second","TEXT":"third","Int32":1,"int32":2,"Int32":3,)"
           R"("Font":{"Name":"f1","name":"f2","Name":"f3"},"Font":{"Name":"f4"},)"
           R"("Dict":[{"k":{"Name":"d1"},"k":{"Name":"d2"}},{"k":{"Name":"d3"}}]})",
           a);
    // Later repeats are neither applied nor merged: the second Font object, with "f4", is passed
    // over as a whole.
    EXPECT_EQ(a.Text, "first");
    EXPECT_EQ(a.Int32, 1);
    EXPECT_EQ(a.Font->Name, "f1");
    // The key "k" comes three times, twice in one object and once in the next array element, yet
    // gives one entry with the value read first.
    ASSERT_EQ(a.Dict->entries.size(), 1u);
    EXPECT_EQ(a.Dict->entries[0].second->Name, "d1");
  }
}

TEST_F(Reading, OneUnreadableValueLeavesTheRest) {
  // A number beyond the double range, a byte that is no UTF-8 (read as its
  // Windows-1252 character), a lone surrogate, a bad picture and a raw
  // control character among good members.
  const std::string doc =
      "{\"Int32\":5,\"Real\":1e400,\"Text\":\"a\xFF"
      "b\",\"Int64\":-1E999,"
      "\"Font\":{\"Name\":\"\\uD800x\",\"Size\":3},\"Picture\":\"0G\","
      "\"Items\":[{\"Name\":\"tab\there\"}],\"UInt32\":9}";
  for (const Reader& r : Readers()) {
    SCOPED_TRACE(r.name);
    TPAll a;
    Decoy(a);
    r.read(doc, a);
    EXPECT_EQ(a.Int32, 5);
    // 1e400 is beyond the largest double, about 1.8e308, so the member is skipped instead of
    // becoming infinity.
    EXPECT_EQ(a.Real, 7.5);
    EXPECT_EQ(a.Int64, 7);
    // Byte FF is U+00FF in Windows-1252, which is C3 BF in UTF-8. The literal is split because a
    // hex escape runs on over following hex digits and would swallow the "b".
    EXPECT_EQ(a.Text,
              "a\xC3\xBF"
              "b");
    // The high surrogate without its partner becomes U+FFFD, EF BF BD in UTF-8, and the "x" after
    // it survives.
    EXPECT_EQ(a.Font->Name, "\xEF\xBF\xBDx");
    EXPECT_EQ(a.Font->Size, 3);
    // "G" is no hex digit, so the picture is refused as a whole and the old data stays.
    EXPECT_EQ(a.Picture->Data, "decoy");
    // The decoy item is replaced by a new one, so Count, which the document does not give, is 0
    // and not 7.
    EXPECT_EQ(Items(a.Items), "[tab\there/0]");
    EXPECT_EQ(a.UInt32, 9u);
  }
}

// Accepted numbers run from -2^31 to 2^32 - 1. Negative ones are taken as bit patterns: -1 becomes
// 4294967295 and -2147483648 becomes 0x80000000. One step outside at either end leaves the
// property as it was.
TEST_F(Reading, ThirtyTwoBitPatternsInFullAndFromSignedWriters) {
  struct Case {
    const char* doc;
    std::uint32_t uint32, bits;
  } cases[] = {
      {R"({"UInt32":4294967295,"Bits":2147483648})", 4294967295u, 0x80000000u},
      {R"({"UInt32":-1,"Bits":-2147483648})", 4294967295u, 0x80000000u},  // two's complement
      {R"({"UInt32":4294967296,"Bits":-2147483649})", 7, 7},              // out of range: unchanged
  };
  for (const Reader& r : Readers()) {
    if (std::string(r.name) != "engine") continue;  // the serializer writes sets as names
    for (const Case& c : cases) {
      // A new object with decoys for each case, so that 7 in the last case can only mean "not
      // touched".
      TPAll a;
      Decoy(a);
      r.read(c.doc, a);
      EXPECT_EQ(a.UInt32, c.uint32) << c.doc;
      EXPECT_EQ(a.Bits, c.bits) << c.doc;
    }
  }
  TPAll a;
  Decoy(a);
  TJsonSerializer().JsonToObject(&a, R"({"UInt32":-1,"Int32":1})");
  EXPECT_EQ(a.UInt32, 4294967295u);
  // Reads into the same object again, so "unchanged" here means the 4294967295 from the read
  // before, not the decoy. Int32 going to 2 shows that the rest of this document was applied.
  TJsonSerializer().JsonToObject(&a, R"({"UInt32":4294967296,"Int32":2})");
  EXPECT_EQ(a.UInt32, 4294967295u);
  EXPECT_EQ(a.Int32, 2);
}

TEST_F(Reading, AnElementThatCannotBeReadIsLeftOutOfItsList) {
  for (const Reader& r : Readers()) {
    SCOPED_TRACE(r.name);
    TPAll a;
    Decoy(a);
    r.read(R"({"Codes":[1,"x",4294967296,null,-1,3],"Int32":2})", a);
    // The text, 2^32 and the null are dropped without leaving a zero in their place, while -1
    // wraps to 4294967295. The decoy 7 is gone, so the list was replaced.
    EXPECT_EQ(a.Codes, (std::vector<std::uint32_t>{1, 4294967295u, 3}));
    EXPECT_EQ(a.Int32, 2);
  }
}

TEST_F(Reading, FrontEndReadsFilesWithRawControlCharacters) {
  // The plain form writes controls without a short escape as they are.
  TPAll saved;
  // Split so that the "b" is not read as a further digit of the hex escape.
  saved.Text =
      "a\x01"
      "b";
  const std::string written = (dir / "saved.json").string();
  ASSERT_TRUE(GSZ().SaveObject(&saved, written));
  std::ifstream in(written, std::ios::binary);
  EXPECT_NE(std::string(std::istreambuf_iterator<char>(in), {})
                .find("\"a\x01"
                      "b\""),
            std::string::npos);
  TPAll back;
  EXPECT_EQ(GSZ().Loadobject(&back, written).empty(), false);
  EXPECT_EQ(back.Text,
            "a\x01"
            "b");
  // A file written by hand, spread over lines, with raw controls in a text.
  const std::string file = (dir / "old.json").string();
  {
    // The enclosing block closes the stream, and so flushes it, before the file is opened for
    // reading below.
    std::ofstream f(file, std::ios::binary);
    f << "{\n\t\"Text\": \"a\x01"
         "b\tc\x1F\",\n\t\"Int32\": 4\n}";
  }
  TPAll a;
  GSZ().Loadobject(&a, file);
  EXPECT_EQ(a.Text,
            "a\x01"
            "b\tc\x1F");
  EXPECT_EQ(a.Int32, 4);
}

TEST_F(Reading, SerializerSkipsAndLogsAMemberItCannotApply) {
  // Handed over by pointer, so it has to outlive its use. Declared before the serializer, it is
  // destroyed after it.
  tSerializeroptions so;
  so.LogErrors = true;
  TJsonSerializer sz;
  sz.SetO(&so);
  TPAll a;
  // Three members in the middle do not fit their property: a text that is no number, one that is
  // no Boolean, and an object where a list is expected. The good ones before and after them must
  // still arrive.
  sz.JsonToObject(&a, R"({"Text":"t","Int32":"1x","Flag":"maybe","Items":{"no":"array"},"Int64":6})");
  EXPECT_EQ(a.Text, "t");
  EXPECT_EQ(a.Int32, 0);
  EXPECT_EQ(a.Int64, 6);
  bool logged = false;
  // Searches for part of a line, because the other bad members may log lines of their own and the
  // position is not fixed.
  for (int i = 0; i < so.Log()->Count(); ++i)
    logged |= (*so.Log())[i].find("'1x' is not a valid integer value") != std::string::npos;
  EXPECT_TRUE(logged) << so.Log()->Text();
}

}  // namespace
}  // namespace mirels
