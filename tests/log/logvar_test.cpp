/*
 * Checks how variants are turned into log text: VariantToStr handles single values and arrays,
 * VarTypeToString names a type code, and VarTypeToPsVarDataType reduces one to a plain number. The
 * expected strings are compared exactly, separators included.
 */
#include <gtest/gtest.h>

#include "foundation/log/logvar.h"

using namespace mirels;

namespace {
// The upper bound is inclusive: three items give bounds 0 to 2, and an empty vector gives 0 to -1,
// which must print as [].
Variant Array1(std::vector<int> v) {
  Variant a = Variant::Array({VarBound{0, static_cast<std::int64_t>(v.size()) - 1}});
  for (std::size_t i = 0; i < v.size(); ++i) a.at({static_cast<std::int64_t>(i)}) = Variant(v[i]);
  return a;
}
}  // namespace

TEST(LogVar, VariantToStrCases) {
  Variant two = Variant::Array({VarBound{0, 1}, VarBound{0, 1}});
  two.at({0, 0}) = Variant(1);
  two.at({0, 1}) = Variant(2);
  two.at({1, 0}) = Variant(3);
  two.at({1, 1}) = Variant(4);
  struct Case {
    Variant v;
    std::string text;
  };
  // Two dimensions put each row after a carriage return; three print only their count. Error codes
  // are unpadded hex, so 10 gives $A. Milliseconds follow the AM/PM mark, even when zero.
  std::vector<Case> cases = {
      {Variant(), "#EMPTY"},
      {Variant::Null(), "#NULL"},
      {Array1({1, 2, 3}), "[1,2,3]"},
      {Array1({}), "[]"},
      {two, "[\r[1,2]\r[3,4]]"},
      {Variant::Array({VarBound{0, 0}, VarBound{0, 0}, VarBound{0, 0}}), "[Array Dim=3]"},
      {Variant::Array({VarBound{0, -1}, VarBound{0, 1}}), "[]"},
      {Variant::FromError(0x80004005u), "Error($80004005)"},
      {Variant::FromError(10), "Error($A)"},
      {Variant("text"), "text"},
      {Variant(42), "42"},
      {Variant(true), "True"},
      // 17 December 2026 13:05:09.042
      {Variant::FromDate(46373 + (13 * 3600 + 5 * 60 + 9.042) / 86400.0), "12/17/2026 1:05:09 PM.042"},
      {Variant::FromDate(46373), "12/17/2026 12:00:00 AM.000"},
  };
  for (const Case& c : cases) EXPECT_EQ(VariantToStr(c.v), c.text) << c.text;
  EXPECT_EQ(VariantToStr(Variant(7), true), "7{Integer}");
}

TEST(LogVar, VarTypeToStringCases) {
  struct Case {
    std::int32_t code;
    std::string text;
  };
  // 0x2000 marks an array and 0x4000 a reference, so 0x6005 is both. Codes without a name print in
  // decimal: 0x102 gives 258.
  for (const Case& c :
       {Case{0x2100, "Array of OleStr"}, Case{0x4003, "Integer (Reference)"}, Case{0x102, "258"}, Case{0x100, "string"},
        Case{0x0B, "Boolean"}, Case{0x6005, "Array of Double (Reference)"}, Case{0x15, "21"}})
    EXPECT_EQ(VarTypeToString(c.code), c.text) << c.code;
  EXPECT_EQ(VarTypeToPsVarDataType(0x2008), 8);
  EXPECT_EQ(VarTypeToPsVarDataType(0x100), 8);
  EXPECT_EQ(VarTypeToPsVarDataType(0x101), 21);
}

TEST(LogVar, ArraySeparators) {
  EXPECT_EQ(VarArrayToStr(Array1({1, 2}), ';', '\n'), "[1;2]");
  EXPECT_EQ(VarArrayToStr(Variant(5)), "5");
}
