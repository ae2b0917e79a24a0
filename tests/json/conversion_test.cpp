/*
 * Pins down how numbers turn into JSON text and back, and how Windows-1252 bytes map to UTF-16.
 * Tables of fixed cases fix the exact spelling, the accepted input and the limits. Long loops then
 * feed generated values through the same routines and compare the results with the standard
 * library's conversions. The generators start from constant seeds, so a failing value turns up
 * again on the next run.
 */
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/formatsettings.h"
#include "foundation/json/json_text.h"

using namespace mirels::jsontext;

// The arguments are evaluated before the string constructor runs, so buf is already filled when it
// is copied. The returned length alone decides how much is taken, and no terminating zero is
// needed.
std::string FloatText(double v, char sep = '.') {
  char buf[mirels::kFloatTextSize];
  return std::string(buf, mirels::FloatToText(v, buf, sep));
}

TEST(JsonConversions, FloatToText) {
  struct Case {
    double v;
    char sep;
    const char* text;
  } cases[] = {
      {2.5, '.', "2.5"},
      {3.0, '.', "3"},
      {-2.5, ',', "-2,5"},
      {0.1, '.', "0.1"},
      {100, '.', "100"},
      {123456789012345.0, '.', "123456789012345"},
      {1e15, '.', "1E15"},
      {1.25e-5, '.', "1.25E-5"},
      {1.25e-4, '.', "0.000125"},
      {1e-6, '.', "1E-6"},
      {-1.5e-300, '.', "-1.5E-300"},
      {0.30000000000000004, '.', "0.3"},
      // 1.79769313486232E308 would lie beyond the double range.
      {1.7976931348623157e308, '.', "1.7976931348623157E308"},
      {-1.7976931348623157e308, '.', "-1.7976931348623157E308"},
      {1.7976931348623155e308, '.', "1.7976931348623155E308"},
      {1.797693134862315e308, '.', "1.79769313486231E308"},  // reads back at 15 digits
      // The smallest subnormal: its exact value rounded to 15 digits.
      {4.9e-324, '.', "4.94065645841247E-324"},
      {-0.0, '.', "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FloatText(c.v, c.sep), c.text) << c.v;
}

TEST(JsonConversions, TextToFloatIsStrict) {
  double v = 0;
  struct Good {
    const char* text;
    char sep;
    double value;
  } goods[] = {{"2.5", '.', 2.5},  {"2,5", ',', 2.5}, {"-1e3", '.', -1000}, {"+4", '.', 4},
               {"5.", '.', 5},     {".5", '.', 0.5},  {"1E+2", '.', 100},   {"00012", '.', 12},
               {"1e-400", '.', 0}, {"0e999", '.', 0}, {"0.000e999", '.', 0}};
  for (const auto& g : goods) {
    // ASSERT stops at a refused text, since v would then still hold the value of an earlier case.
    // Underflow counts as success: 1e-400 is accepted and gives 0, and a zero mantissa stays 0
    // under any exponent, as in 0e999.
    ASSERT_TRUE(TryTextToFloat(g.text, g.sep, v)) << g.text;
    EXPECT_DOUBLE_EQ(v, g.value) << g.text;
  }
  // Overflow is refused, unlike underflow. The last text has an exponent that would fit by itself,
  // but its 23 digits make the value about 1.2e322, so the range check has to take digits and
  // exponent together.
  for (const char* bad : {"", "-", "abc", "1e", "1e+", "2.5.1", " 1", "1 ", "1e400", "-1e400", "inf", "nan", "0x10",
                          "1,5", "--1", "12345678901234567890123e300"}) {
    EXPECT_FALSE(TryTextToFloat(bad, '.', v)) << bad;
  }
  EXPECT_FALSE(TryTextToFloat("2.5", ',', v));  // the separator decides
}

TEST(JsonConversions, IntegerText) {
  std::int64_t v = 0;
  EXPECT_TRUE(TryTextToInt64("-9223372036854775808", v));
  EXPECT_EQ(v, std::numeric_limits<std::int64_t>::min());
  EXPECT_TRUE(TryTextToInt64("+9223372036854775807", v));
  EXPECT_EQ(v, std::numeric_limits<std::int64_t>::max());
  // The first text is one above the int64 maximum. A single leading plus is allowed, as the case
  // above shows, but it needs a digit directly after it.
  for (const char* bad : {"9223372036854775808", "", "+", "+-1", "1.0", " 1", "1e3", "0x1"})
    EXPECT_FALSE(TryTextToInt64(bad, v)) << bad;
  std::int32_t w = 0;
  EXPECT_TRUE(TryTextToInt32("-2147483648", w));
  EXPECT_EQ(w, INT32_MIN);
  EXPECT_FALSE(TryTextToInt32("2147483648", w));
  // The longest int64 text, that of the minimum, has 20 characters, so 24 bytes hold any result.
  // The minimum also has no positive counterpart in int64, which makes plain negation unusable for
  // it.
  char buf[24];
  EXPECT_EQ(std::string(buf, mirels::IntToText(std::numeric_limits<std::int64_t>::min(), buf)), "-9223372036854775808");
  EXPECT_EQ(std::string(buf, mirels::IntToText(0, buf)), "0");
}

TEST(JsonConversions, Windows1252Bytes) {
  EXPECT_EQ(kCp1252[static_cast<unsigned char>('A')], u'A');
  // Between 0x80 and 0x9F the code page departs from Latin-1, so the table can't just widen the
  // byte: 0x80 is the euro sign. 0x81 has no character assigned and keeps its own number.
  EXPECT_EQ(kCp1252[0x80], u'\x20AC');
  EXPECT_EQ(kCp1252[0x81], u'\x0081');
  EXPECT_EQ(kCp1252[0x9F], u'\x0178');
  EXPECT_EQ(kCp1252[0xE9], u'\x00E9');
  EXPECT_EQ(kCp1252[0xFF], u'\x00FF');
}

TEST(JsonConversions, FloatTextRoundsTheExactValueToFifteenDigits) {
  // Reference: the exact binary value rounded to 15 significant digits.
  auto reference = [](double v) {
    char b[64];
    // Scientific form puts one digit before the point, so a precision of 14 gives 15 significant
    // digits.
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific, 14);
    double back = 0;
    std::from_chars(b, r.ptr, back);
    return back;
  };
  // Both sides are read back and compared as numbers, so a different notation, such as 1E15
  // against 1.00000000000000e+15, is no mismatch.
  auto ours = [](double v) {
    double back = 0;
    std::string t = FloatText(v);
    std::from_chars(t.data(), t.data() + t.size(), back);
    return back;
  };
  // The three shift-and-xor steps map zero to zero, so the state has to start nonzero.
  std::uint64_t state = 0x1234567;
  auto next = [&] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int k = 0; k < 200000; ++k) {
    double v;
    std::uint64_t bits = next();
    std::memcpy(&v, &bits, sizeof v);
    // Random bit patterns include infinities and NaN, which have no digits to compare. Zero, the
    // subnormals and the smallest normal values are passed over as well.
    if (!std::isfinite(v) || std::fabs(v) < 1e-300) continue;
    ASSERT_EQ(ours(v), reference(v)) << v;
  }
  // Full-precision values across the range that is written without exponent.
  for (int k = 0; k < 300000; ++k) {
    // The shift leaves 53 random bits, and the divisor is 2 to the 53rd, so unit runs from 0 to
    // just below 1.
    double unit = static_cast<double>(next() >> 11) / 9007199254740992.0;
    // The exponent runs from -18 to 49, so values go from about 3.8e-6 to about 1.1e15, a little
    // past both ends of the fixed form.
    double v = std::ldexp(1.0 + unit, static_cast<int>(next() % 68) - 18);
    ASSERT_EQ(ours(v), reference(v)) << v;
    ASSERT_EQ(ours(-v), reference(-v)) << v;
  }
  // Short decimals of every length and scale, and their neighbours.
  const double pow10[] = {1, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
  for (int k = 0; k < 200000; ++k) {
    std::uint64_t digits = 1 + next() % 16;
    // With digits at most 16, m stays below 1e16 and fits the integer. Dividing it by a power of
    // ten then places the point: 12345 over 1e3 gives 12.345.
    std::uint64_t m = next() % static_cast<std::uint64_t>(std::pow(10.0, static_cast<double>(digits)));
    double v = static_cast<double>(m) / pow10[next() % 13];
    // The upper neighbour of zero would be the smallest subnormal, not a value close to a short
    // decimal.
    if (v == 0) continue;
    for (double w : {v, -v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)}) ASSERT_EQ(ours(w), reference(w)) << w;
  }
  // Values next to 15-digit midpoints: 16-digit decimals ending in 5.
  for (int k = 0; k < 100000; ++k) {
    // One nonzero digit, fourteen random ones and a 5 make 16 digits, for instance
    // 1234567890123455e-3. The nearest double mostly lies slightly above or below such a midpoint,
    // and the rounding must follow that exact binary value, not the decimal text.
    std::string lit = std::to_string(1 + next() % 9);
    for (int i = 0; i < 14; ++i) lit += static_cast<char>('0' + next() % 10);
    lit += "5e" + std::to_string(static_cast<int>(next() % 40) - 20);
    double v = 0;
    std::from_chars(lit.data(), lit.data() + lit.size(), v);
    for (double w : {v, std::nextafter(v, 0.0), std::nextafter(v, 1e300)}) ASSERT_EQ(ours(w), reference(w)) << lit;
  }
}

TEST(JsonConversions, IntegerTextAtEveryLength) {
  char buf[24];
  std::uint64_t p = 1;
  for (int digits = 1; digits <= 19; ++digits, p *= 10) {
    // Here p is the smallest number with this many digits. For three digits the values are 100,
    // 99, -100 and 999, which covers both sides of each change in length.
    for (std::int64_t v : {static_cast<std::int64_t>(p), static_cast<std::int64_t>(p - 1),
                           -static_cast<std::int64_t>(p), static_cast<std::int64_t>(p * 9 + p - 1)}) {
      if (digits == 19 && v == static_cast<std::int64_t>(p * 9 + p - 1)) continue;  // beyond int64
      EXPECT_EQ(std::string(buf, mirels::IntToText(v, buf)), std::to_string(v));
    }
  }
  EXPECT_EQ(std::string(buf, mirels::IntToText(INT64_MAX, buf)), "9223372036854775807");
  // Digits are made eight at a time: every digit in every place, of every
  // length, and nothing written past the twenty bytes of the buffer.
  std::uint64_t state = 0x9E3779B97F4A7C15ull;
  for (int k = 0; k < 200000; ++k) {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    // Shifting by 0 to 63 places spreads the values over short and long numbers; unshifted ones
    // would nearly all have 18 or 19 digits.
    const std::uint64_t bits = state >> (state % 64);
    // Dropping one more bit leaves at most 63, so the cast can't turn negative and the negation
    // can't overflow.
    const std::int64_t v = (state & 1) ? -static_cast<std::int64_t>(bits >> 1) : static_cast<std::int64_t>(bits >> 1);
    // The text may use the first 20 bytes. The eight after them are refilled with '#' each round
    // and must come out untouched.
    char guarded[28];
    std::memset(guarded, '#', sizeof guarded);
    const std::size_t n = mirels::IntToText(v, guarded);
    ASSERT_EQ(std::string(guarded, n), std::to_string(v));
    ASSERT_EQ(std::string(guarded + 20, 8), "########") << v;
  }
}

TEST(JsonConversions, FloatTextAtTheEdgesOfTheFixedForm) {
  // Where the written form changes between fixed and exponent notation: the
  // first digit's decimal exponent from -4 to 14 is written fixed.
  struct Case {
    double v;
    const char* text;
  } cases[] = {{1e-5, "1E-5"},
               {9.99999999999999e-6, "9.99999999999999E-6"},
               {1.0000000000000001e-5, "1E-5"},
               {0.0001, "0.0001"},
               {9.999999999999999e-5, "0.0001"},
               {9.99999999999999e-5, "9.99999999999999E-5"},
               {99999999999999.9, "99999999999999.9"},
               {999999999999999.0, "999999999999999"},
               {999999999999999.9, "1E15"},
               {1e15, "1E15"},
               {0.1 + 0.2, "0.3"}};
  // The form is chosen after rounding to 15 digits. 9.999999999999999e-5 has 16 digits, rounds up
  // to 1e-4 and is written fixed, while 9.99999999999999e-5 has 15, stays below and keeps its
  // exponent.
  for (const auto& c : cases) EXPECT_EQ(FloatText(c.v), c.text) << c.v;
}
