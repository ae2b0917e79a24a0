// Random input for every text reader of the runtime layer: nothing may
// crash, hang or trip the sanitizers, whatever the text.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "core/datetime.h"
#include "core/formatsettings.h"
#include "core/inifile.h"
#include "core/stringlist.h"
#include "core/text.h"

using namespace mirels;

// The seed is fixed, so a failing round fails again on the next run. Many results are cast to void
// because only the return of the call matters; the checks cover what must hold for any input.
TEST(Robustness, RandomTextThroughEveryReader) {
  std::mt19937 gen(12345);
  const std::string alphabet = "ab09 ,;=\"'[]%.:/-+EeZzTtHhMmNnSsDdYyAaPp#\r\n\t\x80\xC3\xA9\xED\xF0\xFF\x00";
  auto randomText = [&](size_t maxLen) {
    std::string s;
    size_t n = gen() % (maxLen + 1);
    for (size_t i = 0; i < n; ++i) s += alphabet[gen() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 3000; ++round) {
    std::string t = randomText(24);
    std::u16string u;
    // About a third of the units are surrogates (0xD800 to 0xDFFF), mostly unpaired, and the rest
    // ASCII; the conversion must still give valid UTF-8.
    for (size_t i = 0; i < t.size(); ++i)
      u += static_cast<char16_t>((gen() % 3 == 0) ? 0xD800 + gen() % 0x800 : gen() % 0x80);
    EXPECT_TRUE(IsValidUtf8(Utf16ToUtf8(u)));
    EXPECT_TRUE(IsValidUtf8(Encoding::Decode(t)));
    (void)Utf8ToUtf16(t);
    (void)Utf8ToAnsi(t);
    (void)AnsiCompareStr(t, randomText(8));
    (void)StrCmpLogical(t, randomText(8));
    (void)ReplaceText(t, randomText(2), randomText(3));

    TStringList sl;
    sl.SetStrictDelimiter(gen() % 2 == 0);
    sl.SetDelimitedText(t);
    TStringList back;
    // Both lists need the same strict setting, since it changes how the text is split.
    back.SetStrictDelimiter(sl.StrictDelimiter());
    back.SetDelimitedText(sl.DelimitedText());
    EXPECT_EQ(back.ToVector(), sl.ToVector()) << t;  // delimited text round-trips
    sl.SetText(t);
    (void)sl.Values(randomText(3));

    // Runs from -1000 to about 427571 days, so dates before day zero are formatted too.
    TDateTime dt = static_cast<double>(gen() % 3000000) / 7.0 - 1000.0;
    (void)FormatDateTime(t, dt);
    TDateTime parsed;
    (void)TryStrToDateTime(t, parsed);
    (void)TryISO8601ToDate(t, parsed);
    double d = 0;
    (void)TryStrToFloat(t, d);
    (void)FormatFloat(t, std::ldexp(static_cast<double>(gen()), static_cast<int>(gen() % 200) - 100));
    // A random format may be refused with EConvertError; another exception type would fail the
    // test.
    try {
      (void)Format(t, {1, "s", 2.5});
    } catch (const EConvertError&) {
    }
    TMemIniFile ini;
    ini.SetText(t);
    TMemIniFile again;
    // The second text is compared with the first output, not with t, because reading and writing
    // may normalise the input; after one pass the text must be stable.
    again.SetText(ini.Text());
    EXPECT_EQ(again.Text(), ini.Text());
  }
}
