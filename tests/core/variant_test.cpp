/*
 * Checks how a Variant turns into text and into other types, and when it refuses. The first test
 * covers the text of the type codes, the second the to... calls and asType, which gives a new
 * variant of the wanted type. Values that cannot be read or do not fit raise EVariantTypeCastError
 * instead of being cut off.
 */
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "core/variant.h"

using namespace mirels;

TEST(VariantText, EveryTypeCode) {
  struct Case {
    Variant v;
    const char* text;
  };
  // A single-precision 0.1 prints as "0.1", not with the digits it gains as a double. Error codes
  // print unsigned, and a date at midnight leaves out the time.
  const Case cases[] = {
      {Variant(), ""},
      {Variant::Null(), ""},
      {Variant(true), "True"},
      {Variant(false), "False"},
      {Variant::FromInt(-5, varSmallint), "-5"},
      {Variant::FromInt(200, varByte), "200"},
      {Variant(18446744073709551615ull), "18446744073709551615"},
      {Variant(0.1), "0.1"},
      {Variant(1e20), "1E20"},
      {Variant(0.1f), "0.1"},
      {Variant::FromCurrency(12.5), "12.5"},
      {Variant::FromDate(EncodeDateTime(2026, 12, 14, 16, 30, 5, 0)), "12/14/2026 4:30:05 PM"},
      {Variant::FromDate(EncodeDate(2026, 12, 14)), "12/14/2026"},
      {Variant::FromError(0x80020004u), "2147614724"},
      {Variant("text"), "text"},
      {Variant::FromText("ole", varOleStr), "ole"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.toString(), c.text) << VarTypeAsText(c.v.type());
  // Both bounds are inclusive, so 0 to 1 makes two elements.
  Variant arr = Variant::Array({{0, 1}}, varInteger);
  arr.at({0}) = 1;
  arr.at({1}) = 2;
  EXPECT_EQ(arr.toString(), "[1,2]");
}

TEST(VariantConvert, BetweenTypes) {
  EXPECT_EQ(Variant(2.5).toInt64(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).toInt64(), 4);
  EXPECT_EQ(Variant("42").toInt64(), 42);
  EXPECT_EQ(Variant("$10").toInt64(), 16);
  // True becomes -1 as an integer, yet toBool accepts other nonzero numbers as true, such as "2"
  // below.
  EXPECT_EQ(Variant(true).toInt64(), -1);
  EXPECT_EQ(Variant("true").toInt64(), -1);
  EXPECT_DOUBLE_EQ(Variant("2.5").toDouble(), 2.5);
  EXPECT_TRUE(Variant("TRUE").toBool());
  EXPECT_TRUE(Variant("2").toBool());
  EXPECT_FALSE(Variant(0).toBool());
  EXPECT_EQ(Variant("12/14/2026").toDateTime(), EncodeDate(2026, 12, 14));
  EXPECT_THROW(Variant("abc").toInt64(), EVariantTypeCastError);
  EXPECT_THROW(Variant("abc").toDouble(), EVariantTypeCastError);
  EXPECT_THROW(Variant(1e300).toInt64(), EVariantTypeCastError);

  EXPECT_EQ(Variant("7").asType(varInteger), Variant(7));
  EXPECT_EQ(Variant(7).asType(varUString), Variant("7"));
  EXPECT_EQ(Variant(1).asType(varBoolean), Variant(true));
  EXPECT_EQ(Variant(200).asType(varByte).type(), varByte);
  // A byte ends at 255, so 256 is refused rather than wrapped to 0.
  EXPECT_THROW(Variant(256).asType(varByte), EVariantTypeCastError);
  EXPECT_THROW(Variant(-1).asType(varUInt64), EVariantTypeCastError);
  EXPECT_EQ(Variant(45640.5).asType(varDate).type(), varDate);
  // Currency keeps four decimals, so 1.23456 is rounded to 1.2346.
  EXPECT_DOUBLE_EQ(Variant(1.23456).asType(varCurrency).floatValue(), 1.2346);
  try {
    Variant("x").toInt64();
  } catch (const EVariantTypeCastError& e) {
    EXPECT_STREQ(e.what(), "Could not convert variant of type (UnicodeString) into type (Int64)");
  }
}
