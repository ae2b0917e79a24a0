/*
 * Converts between TDateTime values, calendar fields, the system clock, Unix seconds and text. A
 * TDateTime is a count of days from 1899-12-30 whose fraction is the time of day, and below zero
 * that fraction still runs forward: -1.25 is 06:00 on 1899-12-29. Split therefore takes a value
 * apart before fields are read, and shifts and differences go through ToLinear and FromLinear,
 * where plain integer arithmetic holds. Local time comes from the C library's zone rules, reached
 * through SysTime, with separate handling for dates the system clock cannot hold. Formatting walks
 * a pattern over decoded Fields; parsing runs a Scanner over the text and ends in TryEncodeDate
 * and TryEncodeTime, which do the range checks.
 */
#include "core/datetime.h"

#include <algorithm>

#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>

#include "core/text.h"

namespace mirels {

namespace {

constexpr std::int64_t kMsPerDay = 86400000;

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Counts years from March, so a leap day falls at the end of its year and the month formula
  // needs no leap case. For 1970-01-01 y becomes 1969, yoe 369, doy 306 and doe 135080; with era 4
  // the sum is 584388 + 135080 - 719468 = 0.
  y -= m <= 2;
  // Division in C++ truncates towards zero, so negative years are shifted first to get the floor;
  // yoe then stays within 0 to 399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, by the same 400-year eras of 146097 days. January and February
// come out as months 10 and 11 of the March-based year, so the last line adds one to the year for
// them.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days gathered so far in the era, so that dividing by 365 gives the right
  // year even on the last day of a leap year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// A date-time as a day number and the milliseconds into that day.
void Split(TDateTime dt, std::int64_t& day, std::int64_t& ms) {
  // Outside years 1 to 9999 a value has no calendar date; it is held at the
  // nearest end rather than overflowing.
  if (!std::isfinite(dt)) dt = 0;
  // Day -693593 is 0001-01-01. The upper end is day 2958465, 9999-12-31, and its fraction stops
  // short of midnight so that it rounds to 86399999 ms and not into year 10000.
  if (dt < -693593.0) dt = -693593.0;
  if (dt > 2958465.99999999) dt = 2958465.99999999;
  double whole = std::trunc(dt);
  day = static_cast<std::int64_t>(whole);
  // The absolute value makes the time run forward on negative days too: -1.25 gives day -1 and
  // 21600000 ms, which is 06:00.
  ms = std::llround(std::fabs(dt - whole) * MSecsPerDay);
  if (ms >= kMsPerDay) {  // rounding reached the next day
    ms -= kMsPerDay;
    day += 1;
  }
}

// The inverse of Split: ms must be 0 or more and less than a day. Below day 0 the fraction is
// subtracted, so day -1 with 21600000 ms becomes -1.25.
TDateTime Compose(std::int64_t day, std::int64_t ms) {
  double t = static_cast<double>(ms) / MSecsPerDay;
  return day >= 0 ? static_cast<double>(day) + t : static_cast<double>(day) - t;
}

// Milliseconds on a straight time line (day 0 at 0).
std::int64_t ToLinear(TDateTime dt) {
  std::int64_t day, ms;
  Split(dt, day, ms);
  return day * kMsPerDay + ms;
}

// Uses floor division, so the remainder handed to Compose is not negative. For -64800000 the day
// is -1 and the rest 21600000 ms, giving -1.25; truncating would give day 0 with a negative time.
TDateTime FromLinear(std::int64_t linear) {
  std::int64_t day = linear >= 0 ? linear / kMsPerDay : -((-linear + kMsPerDay - 1) / kMsPerDay);
  return Compose(day, linear - day * kMsPerDay);
}

// Day 0 of TDateTime on the 1970 scale of DaysFromCivil, which is -25569. Subtract it to go from
// civil days to TDateTime days and add it to go back.
const std::int64_t kEpochDay = DaysFromCivil(1899, 12, 30);

// Held by ToSysTime around mktime, which works on time-zone state shared by the whole process. As
// a function-local static it is built on first use, even when several threads arrive together.
std::mutex& ClockMutex() {
  static std::mutex m;
  return m;
}

// Uses the variants that fill the caller's tm instead of a shared buffer. The Windows one takes
// its arguments in the opposite order and reports success as 0. False means that the library could
// not convert the time.
bool LocalTm(std::time_t t, std::tm& out) {
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

}  // namespace

// ---------------------------------------------------------------------------

bool IsLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// A month outside 1 to 12 has 0 days, so a caller checking a day against the result refuses it.
int DaysInAMonth(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 0;
  return month == 2 && IsLeapYear(year) ? 29 : days[month - 1];
}

// Leaves out untouched on failure. Years 1 to 9999 match the range Split clamps to, so an encoded
// date decodes to the same fields.
bool TryEncodeDate(int year, int month, int day, TDateTime& out) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInAMonth(year, month)) return false;
  out = static_cast<double>(DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) - kEpochDay);
  return true;
}

// The result is a fraction from 0 to just below 1; a leap second (60) and hour 24 are refused. Out
// is left untouched on failure.
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out) {
  if (hour < 0 || hour > 23 || min < 0 || min > 59 || sec < 0 || sec > 59 || msec < 0 || msec > 999) return false;
  out = static_cast<double>(((hour * 60 + min) * 60 + sec) * 1000 + msec) / MSecsPerDay;
  return true;
}

TDateTime EncodeDate(int year, int month, int day) {
  TDateTime r = 0;
  if (!TryEncodeDate(year, month, day, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

TDateTime EncodeTime(int hour, int min, int sec, int msec) {
  TDateTime r = 0;
  if (!TryEncodeTime(hour, min, sec, msec, r)) throw EConvertError("Invalid argument to time encode");
  return r;
}

// Before day 0 the time is subtracted: 1899-12-29 06:00 is -1 - 0.25 = -1.25, whereas adding would
// give -0.75, a time on day 0.
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec) {
  TDateTime d = EncodeDate(year, month, day);
  TDateTime t = EncodeTime(hour, min, sec, msec);
  return d >= 0 ? d + t : d - t;
}

void DecodeDate(TDateTime dt, int& year, int& month, int& day) {
  std::int64_t d, ms;
  Split(dt, d, ms);
  CivilFromDays(d + kEpochDay, year, month, day);
}

// Split has already rounded to whole milliseconds, and moved a time that rounds up to midnight
// into the next day, so the hour cannot come out as 24.
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec) {
  std::int64_t d, ms;
  Split(dt, d, ms);
  msec = static_cast<int>(ms % 1000);
  ms /= 1000;
  sec = static_cast<int>(ms % 60);
  ms /= 60;
  min = static_cast<int>(ms % 60);
  hour = static_cast<int>(ms / 60);
}

void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec) {
  DecodeDate(dt, year, month, day);
  DecodeTime(dt, hour, min, sec, msec);
}

// Returns 1 for Sunday to 7 for Saturday. Day 0 gives (0 + 6) % 7 + 1 = 7.
int DayOfWeek(TDateTime dt) {
  std::int64_t d, ms;
  Split(dt, d, ms);
  // 1899-12-30 was a Saturday (7).
  std::int64_t r = (d + 6) % 7;
  // The remainder of a negative number is negative or zero in C++. Day -7 gives -1, then 6, and so
  // 7, a Saturday again.
  if (r < 0) r += 7;
  return static_cast<int>(r) + 1;
}

TDateTime DateOf(TDateTime dt) {
  std::int64_t d, ms;
  Split(dt, d, ms);
  return static_cast<double>(d);
}

// Not negative even for dates before day 0: -1.25 gives 0.25. Subtracting DateOf from the value
// would give -0.25.
TDateTime TimeOf(TDateTime dt) {
  std::int64_t d, ms;
  Split(dt, d, ms);
  return static_cast<double>(ms) / MSecsPerDay;
}

int YearOf(TDateTime dt) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  return y;
}
int MonthOf(TDateTime dt) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  return m;
}
int DayOf(TDateTime dt) {
  int y, m, d;
  DecodeDate(dt, y, m, d);
  return d;
}
int HourOf(TDateTime dt) {
  int h, n, s, z;
  DecodeTime(dt, h, n, s, z);
  return h;
}
int MinuteOf(TDateTime dt) {
  int h, n, s, z;
  DecodeTime(dt, h, n, s, z);
  return n;
}
int SecondOf(TDateTime dt) {
  int h, n, s, z;
  DecodeTime(dt, h, n, s, z);
  return s;
}
int MilliSecondOf(TDateTime dt) {
  int h, n, s, z;
  DecodeTime(dt, h, n, s, z);
  return z;
}

TDateTime IncDay(TDateTime dt, double days) {
  // Keeps infinities, NaN and huge counts away from llround, whose result would not fit an
  // integer.
  if (!std::isfinite(days) || std::fabs(days) > 1e7) return dt + days;
  return FromLinear(ToLinear(dt) + std::llround(days * MSecsPerDay));
}
TDateTime IncHour(TDateTime dt, std::int64_t n) { return FromLinear(ToLinear(dt) + n * 3600000); }
TDateTime IncMinute(TDateTime dt, std::int64_t n) { return FromLinear(ToLinear(dt) + n * 60000); }
TDateTime IncSecond(TDateTime dt, std::int64_t n) { return FromLinear(ToLinear(dt) + n * 1000); }
TDateTime IncMilliSecond(TDateTime dt, std::int64_t n) { return FromLinear(ToLinear(dt) + n); }

// The distance without its sign, measured on the linear scale so that it also holds across day 0.
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b) {
  std::int64_t d = ToLinear(a) - ToLinear(b);
  return d < 0 ? -d : d;
}
// Counts complete seconds: 1999 ms give 1.
std::int64_t SecondsBetween(TDateTime a, TDateTime b) { return MilliSecondsBetween(a, b) / 1000; }

// ---------------------------------------------------------------------------

TDateTime ToDateTimeUtc(SysTime t) {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  return FromLinear(ms + UnixDateDelta * kMsPerDay);
}

namespace {
// Milliseconds since 1970 that a SysTime holds without overflowing its tick
// count (with nanosecond ticks: 1677-09-21 to 2262-04-11).
constexpr std::int64_t kSysMinMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(SysTime::duration::min()).count() + 1;
constexpr std::int64_t kSysMaxMs =
    std::chrono::duration_cast<std::chrono::milliseconds>(SysTime::duration::max()).count() - 1;

// Shared by ToSysTimeUtc and ToSysTime, so both report an unrepresentable date as the same
// EConvertError.
[[noreturn]] void OutsideSysTime(TDateTime dt) {
  throw EConvertError("'" + FloatToStr(dt) + "' is outside the range of the system clock");
}
// Puts a UTC value on the Unix scale, in milliseconds. Because it goes through Split, a non-finite
// value counts as day 0, and callers that care must test for it first, as FitsSysTime does.
std::int64_t UnixMs(TDateTime utc) { return ToLinear(utc) - UnixDateDelta * kMsPerDay; }
}  // namespace

bool FitsSysTime(TDateTime utc) {
  if (!std::isfinite(utc)) return false;
  const std::int64_t ms = UnixMs(utc);
  return ms >= kSysMinMs && ms <= kSysMaxMs;
}

// The range check has to come first: turning the milliseconds into SysTime ticks multiplies them
// and could overflow.
SysTime ToSysTimeUtc(TDateTime utc) {
  if (!FitsSysTime(utc)) OutsideSysTime(utc);
  return SysTime(std::chrono::milliseconds(UnixMs(utc)));
}

TDateTime ToDateTime(SysTime t) {
  auto total = std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  // Floors to whole seconds so that ms lies in 0 to 999 before 1970 as well: -1 ms gives second -1
  // and 999 ms.
  std::int64_t secs = total >= 0 ? total / 1000 : -((-total + 999) / 1000);
  int ms = static_cast<int>(total - secs * 1000);
  std::tm tm{};
  // If the library cannot give local time, the UTC value stands in for it.
  if (!LocalTm(static_cast<std::time_t>(secs), tm)) return ToDateTimeUtc(t);
  std::int64_t day = DaysFromCivil(tm.tm_year + 1900, static_cast<unsigned>(tm.tm_mon + 1),
                                   static_cast<unsigned>(tm.tm_mday)) -
                     kEpochDay;
  // A leap second, tm_sec 60, is shown as 59, which keeps the time of day below 24 hours for
  // Compose.
  std::int64_t msOfDay = ((tm.tm_hour * 60 + tm.tm_min) * 60 + std::min(tm.tm_sec, 59)) * 1000LL + ms;
  return Compose(day, msOfDay);
}

// Lets mktime find the zone's offset for a local wall-clock time, then adds the milliseconds,
// which tm cannot carry. Throws EConvertError when the date is within a day of the clock's limits
// or beyond them.
SysTime ToSysTime(TDateTime local) {
  // A day either side covers every time zone's offset.
  if (!FitsSysTime(local - 1) || !FitsSysTime(local + 1)) OutsideSysTime(local);
  int y, mo, d, h, n, s, z;
  DecodeDateTime(local, y, mo, d, h, n, s, z);
  // Tries one reading of the wall-clock time, with isdst 0 for standard time or -1 to let the
  // library decide. In summer the first try fails: 12:00 taken as standard time reads back as
  // 13:00, so the second try is used.
  auto make = [&](int isdst, std::time_t& out) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = n;
    tm.tm_sec = s;
    tm.tm_isdst = isdst;
    {
      std::lock_guard<std::mutex> lock(ClockMutex());
      out = std::mktime(&tm);
    }
    // mktime reports failure as -1, but -1 is also the last second before 1970 in UTC, so it is
    // accepted for the local date 1969-12-31.
    if (out == static_cast<std::time_t>(-1) && !(y == 1969 && mo == 12 && d == 31)) return false;
    // The moment must show the same wall-clock time again.
    std::tm back{};
    return LocalTm(out, back) && back.tm_year == y - 1900 && back.tm_mon == mo - 1 && back.tm_mday == d &&
           back.tm_hour == h && back.tm_min == n;
  };
  std::time_t t;
  // A wall-clock time that occurs twice (when clocks go back) counts as
  // standard time; one that never occurs is left to the C library.
  if (!make(0, t) && !make(-1, t)) {
    // Neither try matched and the library has no answer, so the value is read as UTC. Any other
    // result left in t by the second try is kept.
    if (t == static_cast<std::time_t>(-1)) return ToSysTimeUtc(local);
  }
  // The margin of one second at either end leaves room for the milliseconds added below without
  // overflowing the tick count.
  std::int64_t seconds = std::clamp<std::int64_t>(t, kSysMinMs / 1000 + 1, kSysMaxMs / 1000 - 1);
  return SysTime(std::chrono::seconds(seconds)) + std::chrono::milliseconds(z);
}

// Beyond the system clock's range the zone's offset at the nearest end of the
// range stands, so a far date keeps its value but for the offset. (Offsets
// are added on the linear scale: before 1899 a date-time's fraction counts
// forward from its negative day.)
TDateTime LocalToUtc(TDateTime local) {
  if (FitsSysTime(local - 1) && FitsSysTime(local + 1)) return ToDateTimeUtc(ToSysTime(local));
  // The edge lies a full day inside the clock's range because ToSysTime also needs the day before
  // and the day after to fit.
  TDateTime edge = FromLinear(std::clamp(UnixMs(local), kSysMinMs + kMsPerDay, kSysMaxMs - kMsPerDay) +
                              UnixDateDelta * kMsPerDay);
  // The added difference is UTC minus local at the edge: -3600000 ms in a zone one hour ahead of
  // UTC.
  return FromLinear(ToLinear(local) + (ToLinear(ToDateTimeUtc(ToSysTime(edge))) - ToLinear(edge)));
}
TDateTime UtcToLocal(TDateTime utc) {
  if (FitsSysTime(utc)) return ToDateTime(ToSysTimeUtc(utc));
  // No day of margin is needed here, unlike in LocalToUtc, since ToDateTime takes any SysTime.
  SysTime edge{std::chrono::milliseconds(std::clamp(UnixMs(utc), kSysMinMs, kSysMaxMs))};
  return FromLinear(ToLinear(utc) + (ToLinear(ToDateTime(edge)) - ToLinear(ToDateTimeUtc(edge))));
}

// Positive east of Greenwich: local 14:00 against 12:00 UTC gives 120. Seconds in an offset are
// dropped.
int LocalUtcOffsetMinutes(TDateTime local) {
  std::int64_t diff = ToLinear(local) - ToLinear(LocalToUtc(local));
  return static_cast<int>(diff / 60000);
}

TDateTime Now() { return ToDateTime(std::chrono::system_clock::now()); }
TDateTime Today() { return DateOf(Now()); }
TDateTime Time() { return TimeOf(Now()); }
TDateTime Yesterday() { return Today() - 1; }
bool IsSameDay(TDateTime a, TDateTime b) { return DateOf(a) == DateOf(b); }
bool IsToday(TDateTime dt) { return IsSameDay(dt, Now()); }

// Rounds down, so a moment half a second before 1970 gives -1 and not 0.
std::int64_t DateTimeToUnix(TDateTime dt, bool inputIsUtc) {
  TDateTime utc = inputIsUtc ? dt : LocalToUtc(dt);
  std::int64_t ms = ToLinear(utc) - UnixDateDelta * kMsPerDay;
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

TDateTime UnixToDateTime(std::int64_t seconds, bool returnUtc) {
  TDateTime utc = FromLinear(seconds * 1000 + UnixDateDelta * kMsPerDay);
  return returnUtc ? utc : UtcToLocal(utc);
}

// ---------------------------------------------------------------------------
// Formatting.

namespace {

// A date-time decoded once for AppendFormat and its nested calls. dow runs from 1 for Sunday to 7,
// so name tables are indexed with dow - 1. hasTime is false at exact midnight, which makes the "c"
// format leave the time out.
struct Fields {
  int year, month, day, hour, min, sec, msec, dow;
  bool hasTime;
};

// The digits are a minimum: 7 with 3 digits gives "007", but 123 with 1 digit stays "123".
void AppendNumber(std::string& out, int v, int digits) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < digits) s.insert(0, static_cast<size_t>(digits) - s.size(), '0');
  out += s;
}

// pos must not be past the end of f, or the unsigned subtraction would wrap round.
bool StartsCi(std::string_view f, size_t pos, std::string_view what) {
  return f.size() - pos >= what.size() && SameText(f.substr(pos, what.size()), what);
}

// Does an am/pm token follow (before the next h or unquoted a)?
bool Uses12Hour(std::string_view f, size_t pos) {
  char quote = 0;
  for (size_t i = pos; i < f.size(); ++i) {
    char c = f[i];
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c == 'a' || c == 'A') return StartsCi(f, i, "AM/PM") || StartsCi(f, i, "A/P") || StartsCi(f, i, "AMPM");
    if (c == 'h' || c == 'H') return false;
  }
  return false;
}

// Reads the pattern one token at a time and appends the result to out. The level counts nested
// patterns: formats from the settings are expanded at levels 0 and 1 but not at 2, so a
// ShortDateFormat that itself contains "ddddd" cannot recurse without end.
void AppendFormat(std::string& out, std::string_view f, const Fields& t, const TFormatSettings& fs, int level) {
  char lastToken = ' ';
  size_t i = 0;
  while (i < f.size()) {
    size_t start = i;
    char c = f[i++];
    char token = AsciiUpper(c);
    bool letter = token >= 'A' && token <= 'Z';
    if (letter) {
      // An M whose previous letter token was H means minutes; separators in between do not matter.
      // In "hh:mm dd/mm" the first mm is minutes and the second, coming after D, is the month.
      if (token == 'M' && lastToken == 'H') token = 'N';
      lastToken = token;
    }
    // Consumes the rest of a run of the same character and returns its length. The comparison is
    // exact, so "Yy" is two runs of one.
    auto count = [&]() {
      int n = 1;
      while (i < f.size() && f[i] == c) {
        ++i;
        ++n;
      }
      return n;
    };
    switch (token) {
      case 'Y': {
        int n = count();
        if (n <= 2)
          AppendNumber(out, t.year % 100, 2);
        else
          AppendNumber(out, t.year, 4);
        break;
      }
      case 'M': {
        int n = count();
        if (n <= 2)
          AppendNumber(out, t.month, n);
        else if (n == 3)
          out += fs.ShortMonthNames[static_cast<size_t>(t.month - 1)];
        else
          out += fs.LongMonthNames[static_cast<size_t>(t.month - 1)];
        break;
      }
      case 'D': {
        int n = count();
        if (n <= 2)
          AppendNumber(out, t.day, n);
        else if (n == 3)
          out += fs.ShortDayNames[static_cast<size_t>(t.dow - 1)];
        else if (n == 4)
          out += fs.LongDayNames[static_cast<size_t>(t.dow - 1)];
        else if (level < 2)
          AppendFormat(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, t, fs, level + 1);
        break;
      }
      case 'H': {
        int n = count();
        int h = t.hour;
        // i must already be past the run of h, since Uses12Hour stops with false at the next h it
        // meets.
        if (Uses12Hour(f, i)) {
          if (h == 0)
            h = 12;
          else if (h > 12)
            h -= 12;
        }
        AppendNumber(out, h, n > 2 ? 2 : n);
        break;
      }
      case 'N': {
        int n = count();
        AppendNumber(out, t.min, n > 2 ? 2 : n);
        break;
      }
      case 'S': {
        int n = count();
        AppendNumber(out, t.sec, n > 2 ? 2 : n);
        break;
      }
      case 'Z': {
        int n = count();
        AppendNumber(out, t.msec, n > 3 ? 3 : n);
        break;
      }
      case 'T': {
        int n = count();
        if (level < 2) AppendFormat(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, t, fs, level + 1);
        break;
      }
      case 'C': {
        // The length of the run is of no interest, but the run must be consumed or "cc" would
        // print the date twice.
        count();
        if (level < 2) {
          AppendFormat(out, fs.ShortDateFormat, t, fs, level + 1);
          if (t.hasTime) {
            out += ' ';
            AppendFormat(out, fs.LongTimeFormat, t, fs, level + 1);
          }
        }
        break;
      }
      case 'A': {
        bool pm = t.hour >= 12;
        // The slash forms copy their letters from the pattern and so keep its case: "am/pm" gives
        // "pm" at 15:00. "AMPM" takes the text from the settings instead. AAAA must be tested
        // before AAA, which is a prefix of it.
        if (StartsCi(f, start, "AM/PM")) {
          out.append(f.substr(start + (pm ? 3 : 0), 2));
          i = start + 5;
        } else if (StartsCi(f, start, "A/P")) {
          out += f[start + (pm ? 2 : 0)];
          i = start + 3;
        } else if (StartsCi(f, start, "AMPM")) {
          out += pm ? fs.TimePMString : fs.TimeAMString;
          i = start + 4;
        } else if (StartsCi(f, start, "AAAA")) {
          out += fs.LongDayNames[static_cast<size_t>(t.dow - 1)];
          i = start + 4;
        } else if (StartsCi(f, start, "AAA")) {
          out += fs.ShortDayNames[static_cast<size_t>(t.dow - 1)];
          i = start + 3;
        } else {
          out += c;
        }
        break;
      }
      case '/':
        out += fs.DateSeparator;
        break;
      case ':':
        out += fs.TimeSeparator;
        break;
      case '\'':
      case '"': {
        size_t close = f.find(c, i);
        // A quote that is not closed runs to the end of the pattern.
        if (close == std::string_view::npos) close = f.size();
        out.append(f.substr(i, close - i));
        i = close < f.size() ? close + 1 : close;
        break;
      }
      default:
        out += c;
        break;
    }
  }
}

Fields FieldsOf(TDateTime dt) {
  Fields t{};
  DecodeDateTime(dt, t.year, t.month, t.day, t.hour, t.min, t.sec, t.msec);
  t.dow = DayOfWeek(dt);
  t.hasTime = t.hour || t.min || t.sec || t.msec;
  return t;
}

}  // namespace

// An empty format means "c": the short date, followed by the long time unless it is midnight.
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs) {
  std::string out;
  AppendFormat(out, format.empty() ? std::string_view("c") : format, FieldsOf(dt), fs, 0);
  return out;
}

std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("c", dt, fs); }
// "ddddd" expands to ShortDateFormat, and "tt" in the next function to LongTimeFormat.
std::string DateToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("ddddd", dt, fs); }
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs) { return FormatDateTime("tt", dt, fs); }

// ---------------------------------------------------------------------------
// Parsing.

namespace {

// A cursor over the text being parsed. Its methods skip blanks first, and a failed match may leave
// pos after those blanks, so callers that need the old position save it.
struct Scanner {
  std::string_view s;
  size_t pos = 0;
  void blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  // Reads at most 9 digits, which fit an int; a tenth stays for the next token. The digit count
  // lets callers tell "05" from "5" and scale a fraction.
  bool number(int& v, int* digits = nullptr) {
    blanks();
    size_t start = pos;
    v = 0;
    while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 9) v = v * 10 + (s[pos++] - '0');
    if (digits) *digits = static_cast<int>(pos - start);
    return pos > start;
  }
  // An empty t does not match, so an empty separator or am/pm string in the settings cannot pass
  // as found.
  bool text(std::string_view t) {
    blanks();
    if (t.empty() || s.size() - pos < t.size() || !SameText(s.substr(pos, t.size()), t)) return false;
    pos += t.size();
    return true;
  }
  bool atEnd() {
    blanks();
    return pos >= s.size();
  }
};

enum class DateOrder { MDY, DMY, YMD };

// The first y, m or d in the short date format decides the order; without any of them it is month,
// day, year.
DateOrder OrderOf(std::string_view f) {
  for (char c : f) {
    char u = AsciiUpper(c);
    if (u == 'Y') return DateOrder::YMD;
    if (u == 'M') return DateOrder::MDY;
    if (u == 'D') return DateOrder::DMY;
  }
  return DateOrder::MDY;
}

// Reads two or three numbers split by the date separator and leaves sc after them, so that a time
// may follow. Without a third number the current year is used.
bool ScanDate(Scanner& sc, TDateTime& out, const TFormatSettings& fs) {
  int n1, n2, n3 = 0, d1, d2, d3 = 0;
  if (!sc.number(n1, &d1) || !sc.text(fs.DateSeparator) || !sc.number(n2, &d2)) return false;
  bool three = false;
  size_t save = sc.pos;
  if (sc.text(fs.DateSeparator)) {
    if (!sc.number(n3, &d3)) return false;
    three = true;
  } else {
    sc.pos = save;
  }
  int y, m, d, yDigits;
  DateOrder order = OrderOf(fs.ShortDateFormat);
  if (!three) {
    y = YearOf(Now());
    // Marks the filled-in year as complete, so the two-digit rule below leaves it alone.
    yDigits = 4;
    if (order == DateOrder::DMY) {
      d = n1;
      m = n2;
    } else {
      m = n1;
      d = n2;
    }
  } else if (order == DateOrder::YMD) {
    y = n1;
    yDigits = d1;
    m = n2;
    d = n3;
  } else if (order == DateOrder::DMY) {
    d = n1;
    m = n2;
    y = n3;
    yDigits = d3;
  } else {
    m = n1;
    d = n2;
    y = n3;
    yDigits = d3;
  }
  (void)d2;
  // Places a short year in the 100 years starting at base. With a window of 50 in 2024 base is
  // 1974: 80 becomes 1980, while 30 becomes 1930, lies before base and moves to 2030. A window of
  // 0 uses the current century. Typing three or more digits avoids the rule.
  if (yDigits <= 2 && y <= 99) {
    int base = YearOf(Now()) - fs.TwoDigitYearCenturyWindow;
    y += base / 100 * 100;
    if (fs.TwoDigitYearCenturyWindow > 0 && y < base) y += 100;
  }
  return TryEncodeDate(y, m, d, out);
}

// Accepts hours and minutes, then optional seconds and a fraction, with an am/pm marker before or
// after. The settings' marker texts are tried before the plain "AM" and "PM".
bool ScanTime(Scanner& sc, TDateTime& out, const TFormatSettings& fs) {
  int ampm = 0;  // 1 am, 2 pm
  auto marker = [&]() {
    if (sc.text(fs.TimeAMString) || sc.text("AM"))
      ampm = 1;
    else if (sc.text(fs.TimePMString) || sc.text("PM"))
      ampm = 2;
  };
  marker();
  int h, n, s = 0, z = 0;
  if (!sc.number(h) || !sc.text(fs.TimeSeparator) || !sc.number(n)) return false;
  size_t save = sc.pos;
  if (sc.text(fs.TimeSeparator)) {
    if (!sc.number(s)) return false;
    save = sc.pos;
    if (sc.pos < sc.s.size() && (sc.text(fs.DecimalSeparator) || sc.text("."))) {
      int digits = 0, frac = 0;
      if (!sc.number(frac, &digits)) return false;
      // The digit count gives the scale: "5" is 500 ms and "05" is 50 ms. A fraction such as .9996
      // rounds to 1000 and is held at 999 rather than carried into the seconds.
      double f = frac / std::pow(10.0, digits);
      z = static_cast<int>(std::lround(f * 1000));
      if (z > 999) z = 999;
    } else {
      sc.pos = save;
    }
  } else {
    sc.pos = save;
  }
  if (ampm == 0) marker();
  if (ampm) {
    // With a marker the hour must be 1 to 12; 12 am becomes 0 and 12 pm stays 12.
    if (h > 12 || h == 0) return false;
    if (ampm == 1 && h == 12)
      h = 0;
    else if (ampm == 2 && h < 12)
      h += 12;
  }
  return TryEncodeTime(h, n, s, z, out);
}

}  // namespace

// The whole text must be used up, and out is written only on success.
bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime d;
  if (!ScanDate(sc, d, fs) || !sc.atEnd()) return false;
  out = d;
  return true;
}

bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime t;
  if (!ScanTime(sc, t, fs) || !sc.atEnd()) return false;
  out = t;
  return true;
}

// Accepts a date, a date followed by a time, or a time alone. The last is tried from the start of
// the text when no date is found there, and its result falls on day 0. Once a date has been read,
// a remainder that is not a time is refused.
bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs) {
  Scanner sc{s};
  TDateTime d;
  if (ScanDate(sc, d, fs)) {
    if (sc.atEnd()) {
      out = d;
      return true;
    }
    TDateTime t;
    if (!ScanTime(sc, t, fs) || !sc.atEnd()) return false;
    out = d >= 0 ? d + t : d - t;
    return true;
  }
  return TryStrToTime(s, out, fs);
}

TDateTime StrToDate(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDate(s, r, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date");
  return r;
}

TDateTime StrToTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToTime(s, r, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid time");
  return r;
}

TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs) {
  TDateTime r;
  if (!TryStrToDateTime(s, r, fs)) throw EConvertError("'" + std::string(s) + "' is not a valid date and time");
  return r;
}

// ---------------------------------------------------------------------------
// ISO 8601.

std::string DateToISO8601(TDateTime dt, bool inputIsUtc) {
  int y, mo, d, h, n, s, z;
  DecodeDateTime(dt, y, mo, d, h, n, s, z);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03d", y, mo, d, h, n, s, z);
  std::string r = buf;
  int offset = inputIsUtc ? 0 : LocalUtcOffsetMinutes(dt);
  // A local time in a zone with offset 0 is also written with "Z".
  if (offset == 0) return r + "Z";
  // The sign is printed separately, so hours and minutes come from the absolute value: -90 gives
  // "-01:30".
  int a = offset < 0 ? -offset : offset;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offset < 0 ? '-' : '+', a / 60, a % 60);
  return r + buf;
}

// Parses a date with an optional time and zone, and leaves out untouched on failure. Without a
// zone the value is taken as UTC, since offset stays 0.
bool TryISO8601ToDate(std::string_view s, TDateTime& out, bool returnUtc) {
  size_t p = 0;
  // Needs exactly count digits and moves p only when they are there. p never passes the end, so
  // the subtraction cannot wrap.
  auto digits = [&](int count, int& v) {
    if (s.size() - p < static_cast<size_t>(count)) return false;
    v = 0;
    for (int k = 0; k < count; ++k) {
      char c = s[p + static_cast<size_t>(k)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    p += static_cast<size_t>(count);
    return true;
  };
  auto ch = [&](char c) {
    if (p < s.size() && s[p] == c) {
      ++p;
      return true;
    }
    return false;
  };
  int y, mo, d, h = 0, n = 0, sec = 0, ms = 0;
  if (!digits(4, y) || !ch('-') || !digits(2, mo) || !ch('-') || !digits(2, d)) return false;
  int offset = 0;
  if (p < s.size() && (s[p] == 'T' || s[p] == 't' || s[p] == ' ')) {
    ++p;
    if (!digits(2, h) || !ch(':') || !digits(2, n)) return false;
    if (ch(':')) {
      if (!digits(2, sec)) return false;
      if (p < s.size() && (s[p] == '.' || s[p] == ',')) {
        ++p;
        double frac = 0, scale = 0.1;
        size_t start = p;
        while (p < s.size() && s[p] >= '0' && s[p] <= '9') {
          frac += (s[p] - '0') * scale;
          scale /= 10;
          ++p;
        }
        if (p == start) return false;
        ms = static_cast<int>(std::lround(frac * 1000));
        if (ms > 999) ms = 999;
      }
    }
    // "Z" is offset 0, which is already set, so the branch has nothing to do.
    if (ch('Z') || ch('z')) {
    } else if (p < s.size() && (s[p] == '+' || s[p] == '-')) {
      int sign = s[p] == '-' ? -1 : 1;
      ++p;
      int oh = 0, om = 0;
      if (!digits(2, oh)) return false;
      // The offset may be written +02, +02:00 or +0200.
      if (ch(':')) {
        if (!digits(2, om)) return false;
      } else if (p < s.size()) {
        if (!digits(2, om)) return false;
      }
      if (oh > 23 || om > 59) return false;
      offset = sign * (oh * 60 + om);
    }
  }
  if (p != s.size()) return false;
  TDateTime date, time;
  if (!TryEncodeDate(y, mo, d, date)) return false;
  // TryEncodeTime refuses hour 24, so 24:00 becomes 00:00 of the following day before it is
  // encoded.
  if (h == 24 && n == 0 && sec == 0 && ms == 0) {  // the end of the day
    date += 1;
    h = 0;
  }
  if (!TryEncodeTime(h, n, sec, ms, time)) return false;
  // The offset says how far the written time is ahead of UTC, so it is subtracted: 14:00+02:00 is
  // 12:00 UTC. This is done on the linear scale, so it may cross midnight or day 0.
  TDateTime utc = FromLinear(ToLinear(date >= 0 ? date + time : date - time) - offset * 60000LL);
  // Local time comes through the system clock: a date it cannot hold is no
  // date here (refused, never wrapped round).
  if (!returnUtc && (!FitsSysTime(utc - 1) || !FitsSysTime(utc + 1))) return false;
  out = returnUtc ? utc : UtcToLocal(utc);
  return true;
}

TDateTime ISO8601ToDate(std::string_view s, bool returnUtc) {
  TDateTime r;
  if (!TryISO8601ToDate(s, r, returnUtc)) throw EConvertError("'" + std::string(s) + "' is not a valid ISO 8601 date");
  return r;
}

}  // namespace mirels
