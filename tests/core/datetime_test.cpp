#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>

#include "core/datetime.h"
#include "tests/portable.h"

using namespace mirels;

namespace {
// Wine's C runtime reads a zone's daylight-saving rules at its first local
// conversion and keeps them through later tzset() calls, so on Windows the
// zone of the tests below is set before any test converts.
const bool kZoneSetFirst = [] {
  if (mirels::testing::kWindows) {
    mirels::testing::SetEnv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    tzset();
  }
  return true;
}();
}  // namespace

TEST(DateTime, EncodeDecodeAndEpoch) {
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1900, 1, 1), 2.0);
  EXPECT_EQ(EncodeDate(2024, 2, 29), 45351.0);
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);
  int y, m, d, h, n, s, z;
  DecodeDateTime(EncodeDateTime(2026, 12, 14, 23, 59, 59, 999), y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h, n, s, z}), (std::vector<int>{2026, 12, 14, 23, 59, 59, 999}));
  // Before the epoch the fraction still counts forward: -1.25 is 29 Dec 1899 06:00.
  DecodeDateTime(-1.25, y, m, d, h, n, s, z);
  EXPECT_EQ((std::vector<int>{y, m, d, h}), (std::vector<int>{1899, 12, 29, 6}));
  EXPECT_EQ(DayOfWeek(EncodeDate(2026, 12, 14)), 2);  // a Monday
  EXPECT_EQ(MilliSecondsBetween(EncodeTime(0, 0, 1, 0), 0), 1000);
  EXPECT_EQ(IncMinute(EncodeDateTime(2024, 12, 31, 23, 59, 0, 0)), EncodeDate(2025, 1, 1));
  EXPECT_TRUE(IsSameDay(EncodeDateTime(2024, 5, 5, 0, 0, 0, 0), EncodeDateTime(2024, 5, 5, 23, 0, 0, 0)));
}

TEST(DateTime, FormatTokens) {
  const TDateTime monday = EncodeDateTime(2026, 12, 14, 9, 5, 3, 7);
  const TDateTime midnight = EncodeDate(2026, 12, 14);
  const TDateTime noon = EncodeDateTime(2026, 12, 14, 12, 0, 0, 0);
  const TDateTime evening = EncodeDateTime(2026, 12, 14, 16, 30, 0, 0);
  struct Case {
    const char* format;
    TDateTime dt;
    const char* text;
  };
  const Case cases[] = {
      {"dddd d mmm h-n", monday, "Monday 14 Dec 9-5"},
      {"dddd d mmm h-n", evening, "Monday 14 Dec 16-30"},
      {"\"today \"h:n", monday, "today 9:5"},
      {"dddd d mmm \"at\" h:n", evening, "Monday 14 Dec at 16:30"},
      {"yyyy-mm-dd hh:nn:ss.zzz", monday, "2026-12-14 09:05:03.007"},
      {"yy/m/d", monday, "26/12/14"},
      {"ddd dd mmmm", monday, "Mon 14 December"},
      {"hh:mm", monday, "09:05"},  // m after h is the minute
      {"h:mm:ss am/pm", midnight, "12:00:00 am"},
      {"h AM/PM", noon, "12 PM"},
      {"h a/p", evening, "4 p"},
      {"hh ampm", monday, "09 AM"},
      {"h", evening, "16"},  // no am/pm: 24-hour clock
      {"z", monday, "7"},
      {"c", midnight, "12/14/2026"},  // midnight: no time part
      {"c", noon, "12/14/2026 12:00:00 PM"},
      {"'q'yyyy", monday, "q2026"},
      {"ddddd", monday, "12/14/2026"},
      {"tt", evening, "4:30:00 PM"},
  };
  for (const Case& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.dt), c.text) << c.format;
  TFormatSettings de;
  de.DateSeparator = ".";
  de.TimeSeparator = ".";
  EXPECT_EQ(FormatDateTime("d/m/yyyy h:n", monday, de), "14.12.2026 9.5");
}

TEST(DateTime, TextRoundTrip) {
  const TDateTime cases[] = {
      EncodeDate(2026, 1, 2),
      EncodeDateTime(2026, 12, 14, 0, 0, 1, 0),
      EncodeDateTime(2026, 12, 14, 12, 30, 0, 0),
      EncodeDateTime(1999, 7, 4, 23, 59, 59, 0),
  };
  for (TDateTime dt : cases) EXPECT_EQ(StrToDateTime(DateTimeToStr(dt)), dt) << DateTimeToStr(dt);
  EXPECT_EQ(StrToTime("12:15 AM"), EncodeTime(0, 15, 0, 0));
  EXPECT_EQ(StrToDate("2/3/2024"), EncodeDate(2024, 2, 3));
  EXPECT_THROW(StrToDate("13/1/2024"), EConvertError);
  EXPECT_THROW(StrToDateTime(""), EConvertError);
  TFormatSettings de;
  de.ShortDateFormat = "dd.MM.yyyy";
  de.DateSeparator = ".";
  EXPECT_EQ(StrToDate("3.2.2024", de), EncodeDate(2024, 2, 3));
}

TEST(DateTime, Iso8601WithMilliseconds) {
  const TDateTime dt = EncodeDateTime(2024, 6, 20, 13, 5, 9, 123);
  EXPECT_EQ(DateToISO8601(dt), "2024-06-20T13:05:09.123Z");
  EXPECT_EQ(ISO8601ToDate("2024-06-20T13:05:09.123Z"), dt);
  struct Case {
    const char* text;
    TDateTime utc;
  };
  const Case cases[] = {
      {"2024-06-20T15:05:09.123+02:00", dt},   {"2024-06-20T08:05:09.123-0500", dt},
      {"2024-06-20T13:05:09.1234Z", dt},       {"2024-06-20T13:05Z", EncodeDateTime(2024, 6, 20, 13, 5, 0, 0)},
      {"2024-06-20", EncodeDate(2024, 6, 20)}, {"2024-06-20T00:30:00+01:00", EncodeDateTime(2024, 6, 19, 23, 30, 0, 0)},
  };
  for (const Case& c : cases) EXPECT_EQ(ISO8601ToDate(c.text), c.utc) << c.text;
  for (const char* bad : {"2024-13-01", "2024-06-20T25:00", "20240620", "2024-06-20Tx", ""})
    EXPECT_THROW(ISO8601ToDate(bad), EConvertError) << bad;
}

// The system clock counts nanoseconds in 64 bits; moments outside the years
// it holds are refused instead of wrapping round (which was undefined).
TEST(DateTime, DatesTheSystemClockCannotHoldAreRefused) {
  struct Case {
    const char* text;
    bool fits;
  };
  const Case cases[] = {
      {"2262-04-10T00:00:00Z", true},  {"1677-09-23T00:00:00Z", true},  {"2024-06-20T13:05:09Z", true},
      {"2262-04-12T00:00:00Z", false}, {"2300-01-01T00:00:00Z", false}, {"9999-12-31T23:59:59Z", false},
      {"1677-09-20T00:00:00Z", false}, {"1600-01-01T00:00:00Z", false}, {"0001-01-01T00:00:00Z", false},
  };
  for (const Case& c : cases) {
    const TDateTime utc = ISO8601ToDate(c.text, true);  // a UTC value needs no clock
    EXPECT_EQ(FitsSysTime(utc), c.fits) << c.text;
    TDateTime local = 0;
    EXPECT_EQ(TryISO8601ToDate(c.text, local, false), c.fits) << c.text;
    if (c.fits) {
      EXPECT_EQ(ToDateTimeUtc(ToSysTimeUtc(utc)), utc) << c.text;
    } else {
      EXPECT_THROW(ISO8601ToDate(c.text, false), EConvertError) << c.text;
      try {
        ISO8601ToDate(c.text, false);
      } catch (const EConvertError& e) {
        EXPECT_EQ(std::string(e.what()), std::string("'") + c.text + "' is not a valid ISO 8601 date");
      }
      EXPECT_THROW(ToSysTimeUtc(utc), EConvertError) << c.text;
      EXPECT_THROW(ToSysTime(utc), EConvertError) << c.text;
    }
  }
}

TEST(DateTime, LocalTimeAndChrono) {
  // The Windows C runtime reads only "CET-1CEST" of this and applies its own
  // daylight-saving dates: the dates below are on the same side of the change
  // under either rule, except the hour that happens twice.
  mirels::testing::SetEnv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  tzset();
  const TDateTime summer = EncodeDateTime(2024, 6, 20, 15, 5, 9, 123);  // local, UTC+2
  EXPECT_EQ(LocalUtcOffsetMinutes(summer), 120);
  EXPECT_EQ(DateToISO8601(summer, false), "2024-06-20T15:05:09.123+02:00");
  EXPECT_EQ(ISO8601ToDate(DateToISO8601(summer, false), false), summer);
  EXPECT_EQ(LocalToUtc(summer), EncodeDateTime(2024, 6, 20, 13, 5, 9, 123));
  EXPECT_EQ(ToDateTime(ToSysTime(summer)), summer);
  // 02:30 on 27 October 2024 happens twice; it counts as standard time (UTC+1).
  if (!mirels::testing::kWindows) {
    EXPECT_EQ(LocalToUtc(EncodeDateTime(2024, 10, 27, 2, 30, 0, 0)), EncodeDateTime(2024, 10, 27, 1, 30, 0, 0));
  }
  EXPECT_EQ(LocalToUtc(EncodeDateTime(2024, 1, 10, 12, 0, 0, 0)), EncodeDateTime(2024, 1, 10, 11, 0, 0, 0));
  EXPECT_EQ(DateTimeToUnix(EncodeDate(1970, 1, 2)), 86400);
  EXPECT_EQ(ToDateTimeUtc(SysTime{}), EncodeDate(1970, 1, 1));
  const TDateTime now = Now();
  EXPECT_TRUE(IsToday(now));
  EXPECT_LT(std::abs(now - ToDateTime(std::chrono::system_clock::now())), 1.0 / 86400);
}

// The system clock reaches only from 1677 to 2262; a date-time reaches to
// 9999 (a file server may well send one). Far dates keep their day and take
// the zone's offset at the nearest end of the clock's range.
TEST(DateTime, FarDatesConvertWithoutLeavingTheClocksRange) {
  const char* old = std::getenv("TZ");
  std::string before = old ? old : "";
  mirels::testing::SetEnv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
  tzset();
  struct Case {
    TDateTime utc;
  } cases[] = {
      {EncodeDateTime(9314, 6, 20, 13, 5, 9, 0)},
      {EncodeDateTime(9999, 12, 31, 12, 0, 0, 0)},
      {EncodeDateTime(1000, 6, 15, 12, 0, 0, 0)},
      {EncodeDateTime(1600, 1, 1, 0, 0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(DateToISO8601(c.utc));
    TDateTime local = UtcToLocal(c.utc);
    EXPECT_LE(std::fabs(local - c.utc), 2.0 / 24 + 1e-6);
    EXPECT_NEAR(LocalToUtc(local), c.utc, 1e-9);
  }
  EXPECT_EQ(ISO8601ToDate("9314-06-20T13:05:09.000Z"), EncodeDateTime(9314, 6, 20, 13, 5, 9, 0));
  // As local time such a date is refused, never wrapped (the clock cannot hold it).
  EXPECT_THROW(ISO8601ToDate("9314-06-20T13:05:09.000Z", false), EConvertError);
  if (old)
    mirels::testing::SetEnv("TZ", before.c_str());
  else
    mirels::testing::UnsetEnv("TZ");
  tzset();
}
