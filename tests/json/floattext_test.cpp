// Every writer of the program writes a float with one routine: the stream
// writer (persistence, records), the serializer's text and the runtime's
// FloatToStr give the same text for the same value, and every finite value
// comes back from that text through the reader and StrToFloat.
#include <gtest/gtest.h>

#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/formatsettings.h"
#include "foundation/json/json_reader.h"
#include "foundation/json/json_writer.h"
#include "foundation/json/serializer.h"

using namespace mirels;

namespace {

// The inner scope ends the writer before doc is read, so the result doesn't depend on when the
// writer hands over its output. Cutting one character from each end removes the array brackets:
// [2.5] becomes 2.5.
std::string WriterText(double v) {
  std::string doc;
  {
    XJSONWriter w(doc);
    w.WriteBeginArray().WriteDouble(v).WriteEndArray();
  }
  return doc.substr(1, doc.size() - 2);
}

// Goes through a one-element array like WriterText, and relies on the serializer adding nothing
// but the two brackets; a space or line break would show up as a mismatch.
std::string SerializerText(double v) {
  std::string doc = JsonToText(JsonValue::array({v}), true);
  return doc.substr(1, doc.size() - 2);
}

double ReaderValue(const std::string& text) {
  XJSONReader r("[" + text + "]");
  r.ReadBeginArray();
  return r.ReadDouble();
}

// What the text must read back as: the exact value rounded to 15 digits, or
// the value itself where that rounding lies beyond the double range.
double Expected(double v) {
  char b[64];
  auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::scientific, 14);
  double back = 0;
  // On overflow from_chars leaves back unchanged, so the error code has to be checked. DBL_MAX
  // rounds to 1.79769313486232e308, which is too large, and v itself is returned.
  auto p = std::from_chars(b, r.ptr, back);
  if (p.ec == std::errc::result_out_of_range) return v;
  return back;
}

// Repeatable source of 64-bit patterns. The state must not be zero, because the shifts and xors
// would then yield zero forever.
struct Bits {
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  std::uint64_t Next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
};

std::vector<double> Edges() {
  std::vector<double> v = {DBL_MAX,
                           std::nextafter(DBL_MAX, 0.0),
                           std::nextafter(std::nextafter(DBL_MAX, 0.0), 0.0),
                           1.797693134862315e308,
                           std::nextafter(1.797693134862315e308, 0.0),
                           1.7976931348623e308,
                           DBL_MIN,
                           std::nextafter(DBL_MIN, 0.0),
                           std::numeric_limits<double>::denorm_min(),
                           2 * std::numeric_limits<double>::denorm_min(),
                           -0.0,
                           0.0,
                           1e-5,
                           9.99999999999999e-6,
                           1e-4,
                           1e15,
                           999999999999999.9,
                           0.1 + 0.2};
  // The count is taken before the loop because push_back makes the vector grow; testing v.size()
  // instead would never end. The 18 values become 36 with their negatives.
  const std::size_t n = v.size();
  for (std::size_t i = 0; i < n; ++i) v.push_back(-v[i]);
  return v;
}

}  // namespace

TEST(FloatTextEverywhere, WritersAgreeAndEveryFiniteDoubleReadsBack) {
  TFormatSettings dot;
  // An explicit point keeps FloatToStr and TryStrToFloat independent of any default separator.
  dot.DecimalSeparator = ".";
  std::vector<double> values = Edges();
  Bits bits;
  // The edge values count towards the 200000, while infinities and NaN are dropped and drawn
  // again.
  while (values.size() < 200000) {
    std::uint64_t b = bits.Next();
    double v;
    std::memcpy(&v, &b, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
  }
  // Magnitudes of everyday numbers as well, where fixed and exponent forms meet.
  for (int k = 0; k < 50000; ++k) {
    double unit = static_cast<double>(bits.Next() >> 11) / 9007199254740992.0;
    // Exponents from -30 to 49 give magnitudes from about 9.3e-10 to about 1.1e15.
    values.push_back(std::ldexp(1.0 + unit, static_cast<int>(bits.Next() % 80) - 30));
  }
  int mismatches = 0;
  for (double v : values) {
    const std::string text = WriterText(v);
    if (text != FloatToStr(v, dot) || text != SerializerText(v)) {
      // Only the first ten differences are printed, but counting goes on so that the final check
      // shows the total.
      if (++mismatches <= 10)
        ADD_FAILURE() << v << ": writer " << text << ", FloatToStr " << FloatToStr(v, dot) << ", serializer "
                      << SerializerText(v);
      continue;
    }
    const double want = Expected(v);
    double read = 0;
    try {
      read = ReaderValue(text);
    } catch (const std::exception& e) {
      ADD_FAILURE() << text << " does not read: " << e.what();
      // A reader exception is reported each time, so the loop stops here once more than ten
      // mismatches have built up.
      if (++mismatches > 10) break;
      continue;
    }
    double parsed = 0;
    const bool ok = TryStrToFloat(text, parsed, dot);
    // The comparison is exact, without tolerance. Minus zero is written as 0 and still passes,
    // because 0 and -0.0 compare equal.
    if (read != want || !ok || parsed != want) {
      if (++mismatches <= 10)
        ADD_FAILURE() << text << " reads as " << read << " / " << parsed << " (ok " << ok << "), want " << want;
    }
  }
  EXPECT_EQ(mismatches, 0);
}

TEST(FloatTextEverywhere, TheLargestDoublesReadBackExactly) {
  // These would not survive 15 digits: rounding up leaves the double range, so the text carries 17
  // digits instead.
  for (double v : {DBL_MAX, std::nextafter(DBL_MAX, 0.0), -DBL_MAX}) {
    const std::string text = WriterText(v);
    EXPECT_EQ(ReaderValue(text), v) << text;
  }
  EXPECT_EQ(WriterText(DBL_MAX), "1.7976931348623157E308");
  EXPECT_EQ(WriterText(std::numeric_limits<double>::denorm_min()), "4.94065645841247E-324");
  // Fifteen digits are enough here, since the smallest subnormal is the closest double to that
  // text.
  EXPECT_EQ(ReaderValue("4.94065645841247E-324"), std::numeric_limits<double>::denorm_min());
  EXPECT_EQ(WriterText(-0.0), "0");
  EXPECT_EQ(WriterText(1e-5), "1E-5");
}
