// Date-time numbers as the runtime keeps them: a double counting days since
// 30 December 1899 (the fraction is the time of day), in local time.
// Negative values count days before that date with a positive time fraction.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/formatsettings.h"

namespace mirels {

using TDateTime = double;
using TDate = double;
using TTime = double;

inline constexpr double MSecsPerDay = 86400000.0;
inline constexpr std::int64_t UnixDateDelta = 25569;  // days from 1899-12-30 to 1970-01-01

// ---------------------------------------------------------------------------
// Encoding and decoding. Encode raises EConvertError ("Invalid argument to
// date encode" / "Invalid argument to time encode") for values out of range.

bool IsLeapYear(int year);
int DaysInAMonth(int year, int month);
bool TryEncodeDate(int year, int month, int day, TDateTime& out);
bool TryEncodeTime(int hour, int min, int sec, int msec, TDateTime& out);
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int min, int sec, int msec);
TDateTime EncodeDateTime(int year, int month, int day, int hour, int min, int sec, int msec);
void DecodeDate(TDateTime dt, int& year, int& month, int& day);
void DecodeTime(TDateTime dt, int& hour, int& min, int& sec, int& msec);
void DecodeDateTime(TDateTime dt, int& year, int& month, int& day, int& hour, int& min, int& sec, int& msec);
int DayOfWeek(TDateTime dt);  // 1 = Sunday ... 7 = Saturday
TDateTime DateOf(TDateTime dt);
TDateTime TimeOf(TDateTime dt);
int YearOf(TDateTime dt);
int MonthOf(TDateTime dt);
int DayOf(TDateTime dt);
int HourOf(TDateTime dt);
int MinuteOf(TDateTime dt);
int SecondOf(TDateTime dt);
int MilliSecondOf(TDateTime dt);
TDateTime IncDay(TDateTime dt, double days = 1);
TDateTime IncHour(TDateTime dt, std::int64_t hours = 1);
TDateTime IncMinute(TDateTime dt, std::int64_t minutes = 1);
TDateTime IncSecond(TDateTime dt, std::int64_t seconds = 1);
TDateTime IncMilliSecond(TDateTime dt, std::int64_t msecs = 1);
// Whole milliseconds between two moments (sign ignored, as the runtime does).
std::int64_t MilliSecondsBetween(TDateTime a, TDateTime b);
std::int64_t SecondsBetween(TDateTime a, TDateTime b);

// ---------------------------------------------------------------------------
// The clock (local time) and std::chrono.

TDateTime Now();
TDateTime Today();  // Date(): today at midnight
TDateTime Time();   // the time of day now
TDateTime Yesterday();
bool IsSameDay(TDateTime a, TDateTime b);
bool IsToday(TDateTime dt);

using SysTime = std::chrono::system_clock::time_point;
// A moment as local date-time, and back. A local time that occurs twice
// (when clocks go back) counts as standard time; one that does not occur
// (when clocks go forward) is resolved as the C library resolves it.
TDateTime ToDateTime(SysTime t);
SysTime ToSysTime(TDateTime localDateTime);
// The same without a time zone: the value is read as UTC.
TDateTime ToDateTimeUtc(SysTime t);
// A SysTime counts ticks in 64 bits (nanoseconds here: years 1677 to 2262).
// The conversions to it raise EConvertError for a moment outside that range
// rather than wrap round; FitsSysTime tells beforehand.
bool FitsSysTime(TDateTime utcDateTime);
SysTime ToSysTimeUtc(TDateTime utcDateTime);
TDateTime LocalToUtc(TDateTime local);
TDateTime UtcToLocal(TDateTime utc);
// Offset of local time from UTC in minutes at a local moment (east positive).
int LocalUtcOffsetMinutes(TDateTime local);

// Seconds since 1970-01-01 of a date-time taken as UTC (and back).
std::int64_t DateTimeToUnix(TDateTime dt, bool inputIsUtc = true);
TDateTime UnixToDateTime(std::int64_t seconds, bool returnUtc = true);

// ---------------------------------------------------------------------------
// Text.

// The runtime's date-time format: d dd ddd dddd ddddd dddddd, m mm mmm mmmm
// (m right after an h token means minutes), yy yyyy, h hh (12-hour clock
// when an am/pm token follows), n nn, s ss, z zzz, t tt, c, am/pm a/p ampm,
// "/" and ":" as the settings' separators, text in '' or "" taken literally,
// any other character copied.
std::string FormatDateTime(std::string_view format, TDateTime dt, const TFormatSettings& fs = FormatSettings());
// Short date and long time; the time is left out at midnight.
std::string DateTimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string DateToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());
std::string TimeToStr(TDateTime dt, const TFormatSettings& fs = FormatSettings());

// Reading dates and times in the settings' short date order and separators;
// a time may carry seconds, milliseconds after '.', and the AM/PM markers.
// Raise EConvertError "'s' is not a valid date" / "time" / "date and time".
TDateTime StrToDate(std::string_view s, const TFormatSettings& fs = FormatSettings());
TDateTime StrToTime(std::string_view s, const TFormatSettings& fs = FormatSettings());
TDateTime StrToDateTime(std::string_view s, const TFormatSettings& fs = FormatSettings());
bool TryStrToDate(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
bool TryStrToTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());
bool TryStrToDateTime(std::string_view s, TDateTime& out, const TFormatSettings& fs = FormatSettings());

// ISO 8601 with milliseconds: "2024-06-20T13:05:09.123Z" when the value is
// UTC; a local value is written with its offset ("+02:00").
std::string DateToISO8601(TDateTime dt, bool inputIsUtc = true);
// Reads dates, date-times with or without seconds and fractions, and a 'Z'
// or "+hh:mm"/"+hhmm"/"+hh" offset. Without a designator the text is taken as
// UTC. The result is UTC, or local time when `returnUtc` is false (then a
// date the system clock cannot hold is refused as well). Raises
// EConvertError "'s' is not a valid ISO 8601 date" for other text.
TDateTime ISO8601ToDate(std::string_view s, bool returnUtc = true);
bool TryISO8601ToDate(std::string_view s, TDateTime& out, bool returnUtc = true);

}  // namespace mirels
