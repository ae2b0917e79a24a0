/*
 * Checks the conversions between numbers and text: floats in general, pattern and fixed form,
 * integers, booleans and the Format directives. Most tests walk a table of cases, so a new case is
 * one more row. The parsing tables carry an ok flag, and the parsed value is compared only where
 * the parse should succeed. Settings with another decimal separator are local objects passed as an
 * argument, so they affect that call alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/formatsettings.h"
#include "core/variant.h"

using namespace mirels;

TEST(FloatText, GeneralFormLikeTheRuntime) {
  struct Case {
    double v;
    const char* text;
  };
  // Fixed notation holds up to 15 integer digits, so 1E15, with sixteen, turns to an exponent; on
  // the small side 0.0001 stays fixed and 1E-5 does not. The largest double needs 17 digits
  // because 15 would round it up to 1.79769313486232E308, which is past the range of a double.
  const Case cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},  // 15 significant digits hide the binary error
      {1e20, "1E20"},
      {-0.0, "0"},
      {0.0, "0"},
      {1e-5, "1E-5"},
      {0.0001, "0.0001"},
      {123456789012345.0, "123456789012345"},  // 15 digits stay fixed
      {1234567890123456.0, "1.23456789012346E15"},
      {1e15, "1E15"},
      {-2.5, "-2.5"},
      {1.5e-300, "1.5E-300"},
      {1.7976931348623157e308, "1.7976931348623157E308"},  // 15 digits would not read back
      {4.9e-324, "4.94065645841247E-324"},
      {3.0, "3"},
      {2.0 / 3.0, "0.666666666666667"},
      {std::numeric_limits<double>::quiet_NaN(), "NAN"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.v), c.text) << c.text;
  TFormatSettings de;
  de.DecimalSeparator = ",";
  EXPECT_EQ(FloatToStr(1.25, de), "1,25");
}

TEST(FloatText, FormatPatterns) {
  struct Case {
    const char* pattern;
    double v;
    const char* text;
  };
  // Rounding works on decimal digits, halves away from zero: 1.005 is stored slightly below that
  // value yet gives 1.01, and 1234.5 gives 1235 where half-to-even would give 1234. Semicolons
  // part the sections for positive, negative and zero; the negative section supplies its own sign,
  // so -2 becomes (2.00) without a minus.
  const Case cases[] = {
      {"#.##", 0, ""},  // nothing at all for zero
      {"#.##", 0.5, ".5"},
      {"#.##", 1.5, "1.5"},
      {"#.##", 2.0, "2"},
      {"#.##", 1.005, "1.01"},
      {"#.## GB", 1.23456, "1.23 GB"},
      {"#.## bytes", 512, "512 bytes"},
      {"0.00", 0, "0.00"},
      {"0.00", 3.14159, "3.14"},
      {"0.00", -0.001, "0.00"},  // rounds to zero: no sign
      {"0.00", -1.5, "-1.50"},
      {"0.0#", 2.5, "2.5"},
      {"0.0#", 2.567, "2.57"},
      {"#,##0.00", 1234567.891, "1,234,567.89"},
      {"000", 7, "007"},
      {"0", 1234.5, "1235"},
      {"0.00;(0.00)", -2, "(2.00)"},
      {"0;-0;'zero'", 0, "zero"},
      {"0.00E+00", 12345, "1.23E+04"},
      {"\"n=\"0", 5, "n=5"},
      {"0.00", 1e20, "1E20"},  // too many integer digits for a pattern
  };
  for (const Case& c : cases) EXPECT_EQ(FormatFloat(c.pattern, c.v), c.text) << c.pattern << " " << c.v;
}

TEST(FloatText, FixedExponentAndParsing) {
  EXPECT_EQ(FloatToStrF(1234.5678, ffFixed, 15, 2), "1234.57");
  EXPECT_EQ(FloatToStrF(1234.5678, ffNumber, 15, 1), "1,234.6");
  // In exponent form the last argument is the number of exponent digits, not of decimals: 15
  // significant digits leave 14 after the point, and 3 gives E+003.
  EXPECT_EQ(FloatToStrF(1000, ffExponent, 15, 3), "1.00000000000000E+003");
  struct Case {
    const char* s;
    bool ok;
    double v;
  };
  // Outer blanks are ignored, but the comma is refused under the default settings. A number too
  // large for a double, 1e999, is an error and does not become infinity, though infinity can be
  // written by name.
  const Case cases[] = {
      {"2.5", true, 2.5}, {" -1e3 ", true, -1000}, {"1,5", false, 0}, {"", false, 0},      {".5", true, 0.5},
      {"5.", true, 5},    {"1e", false, 0},        {"abc", false, 0}, {"1e999", false, 0}, {"-INF", true, -HUGE_VAL},
  };
  for (const Case& c : cases) {
    double v = 0;
    EXPECT_EQ(TryStrToFloat(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_DOUBLE_EQ(v, c.v);
    }
  }
  TFormatSettings de;
  de.DecimalSeparator = ",";
  EXPECT_DOUBLE_EQ(StrToFloat("1,5", de), 1.5);
  EXPECT_THROW(StrToFloat("x"), EConvertError);
}

TEST(IntText, ParseAndPrint) {
  struct Case {
    const char* s;
    bool ok;
    std::int64_t v;
  };
  // The two ends of the 64-bit range differ by one in size: 9223372036854775808 fails as a
  // positive number but is valid after a minus sign, so a parser cannot simply read the positive
  // value and negate it.
  const Case cases[] = {
      {"42", true, 42},
      {" -7 ", true, -7},
      {"$FF", true, 255},
      {"0x10", true, 16},
      {"9223372036854775807", true, INT64_MAX},
      {"9223372036854775808", false, 0},
      {"-9223372036854775808", true, INT64_MIN},
      {"12a", false, 0},
      {"", false, 0},
      {"-", false, 0},
  };
  for (const Case& c : cases) {
    std::int64_t v = 0;
    EXPECT_EQ(TryStrToInt64(c.s, v), c.ok) << c.s;
    if (c.ok) {
      EXPECT_EQ(v, c.v);
    }
  }
  EXPECT_THROW(StrToInt("3000000000"), EConvertError);
  // Hexadecimal text is taken as a 32-bit pattern, so eight F digits give -1, while the decimal
  // 3000000000 above exceeds 2147483647 and throws.
  EXPECT_EQ(StrToInt("$FFFFFFFF"), -1);
  EXPECT_EQ(StrToIntDef("x", 5), 5);
  EXPECT_EQ(IntToHex(255, 4), "00FF");
  EXPECT_EQ(BoolToStr(true), "-1");
  EXPECT_EQ(BoolToStr(false, true), "False");
  EXPECT_TRUE(StrToBool("true"));
  EXPECT_THROW(StrToBool("yes"), EConvertError);
}

TEST(FormatHelper, Directives) {
  int x = 0;
  struct Case {
    std::string out;
    const char* expected;
  };
  // The texts are made while the table is filled, so an exception from one Format call ends the
  // test before any row is compared. For %d the precision counts digits without the sign: -7 with
  // .3 is -007.
  const Case cases[] = {
      {Format("%s=%d", {"a", 5}), "a=5"},
      {Format("%x", {255}), "FF"},
      {Format("%x", {-1}), "FFFFFFFF"},
      {Format("%.4x", {10}), "000A"},
      {Format("%.2f", {3.14159}), "3.14"},
      {Format("%f", {2.0}), "2.00"},
      {Format("%.0f", {2.5}), "3"},
      {Format("%5s|%-5s|", {"ab", "cd"}), "   ab|cd   |"},
      {Format("%1:s %0:s", {"a", "b"}), "b a"},
      {Format("100%%", {}), "100%"},
      {Format("%.3d", {-7}), "-007"},
      {Format("%n", {1234567.5}), "1,234,567.50"},
      {Format("%s", {Variant(12)}), "12"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, c.expected);
  EXPECT_EQ(Format("%p", {static_cast<const void*>(&x)}).size(), sizeof(void*) * 2);
  // The three failures are an argument of the wrong type, too few arguments and an unknown
  // directive.
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
}
