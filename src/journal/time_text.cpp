/*
 * Formats platform::LocalTime as ISO 8601 or short text and moves it by a number of milliseconds.
 * later turns the date into a day count with days_from_civil, adds whole days, wraps the time of
 * day and converts back with civil_from_days. The UTC offset is copied unchanged.
 */
#include "journal/time_text.h"

#include <cstdio>
#include <cstdlib>

namespace quillax::journal {
namespace {

// Days since 1970-01-01 of a civil date, and back (proleptic Gregorian calendar).
long long days_from_civil(long long y, int m, int d) {
  // January and February count as months of the previous year, so a leap day falls at the end of a
  // year; 1970-01-01 gives y 1969, era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080-719468
  // = 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yoe = y - era * 400;
  const long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void civil_from_days(long long z, int& year, int& month, int& day) {
  z += 719468;
  // Subtracting 146096 before dividing rounds the era down rather than toward zero when the day
  // count is negative.
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

}  // namespace

std::string iso_time(const platform::LocalTime& t, bool milliseconds) {
  // The sign comes from the signed offset and the digits from its absolute value: -330 minutes
  // prints as "-05:30".
  const int offset = std::abs(t.utc_offset_minutes);
  char text[48];
  if (milliseconds) {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  t.utc_offset_minutes < 0 ? '-' : '+', offset / 60, offset % 60);
  } else {
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", t.year, t.month,
                  t.day, t.hour, t.minute, t.second, t.utc_offset_minutes < 0 ? '-' : '+',
                  offset / 60, offset % 60);
  }
  return text;
}

std::string short_time(const platform::LocalTime& t) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d", t.year, t.month, t.day, t.hour,
                t.minute);
  return text;
}

platform::LocalTime later(const platform::LocalTime& t, long long milliseconds) {
  constexpr long long kDayMs = 86400000;
  // 23:30 plus one hour gives 88200000 ms, which carries one day and leaves 1800000 ms, so the
  // result is 00:30 on the next day.
  long long ms = ((t.hour * 60LL + t.minute) * 60 + t.second) * 1000 + t.millisecond + milliseconds;
  long long days = days_from_civil(t.year, t.month, t.day) + ms / kDayMs;
  // Division truncates toward zero, so a negative remainder borrows a day: 00:10 moved back 20
  // minutes gives -600000 ms, which becomes 85800000 (23:50) on the day before.
  ms %= kDayMs;
  if (ms < 0) {
    ms += kDayMs;
    --days;
  }
  platform::LocalTime out = t;
  civil_from_days(days, out.year, out.month, out.day);
  out.hour = static_cast<int>(ms / 3600000);
  out.minute = static_cast<int>(ms / 60000 % 60);
  out.second = static_cast<int>(ms / 1000 % 60);
  out.millisecond = static_cast<int>(ms % 1000);
  return out;
}

}  // namespace quillax::journal
