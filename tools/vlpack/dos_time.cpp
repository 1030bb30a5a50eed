/*
 * Converts between UTC seconds since 1970 and packed DOS stamps. StampForSetup takes six hours off
 * before packing, and InstalledTime runs ShiftSixHours on the stored fields before converting
 * back. Both go through day counts in which 1970-01-01 is day 0.
 */
#include "tools/vlpack/dos_time.h"

#include <cstdio>

#include "src/format/entry.h"

namespace {

const int64_t kSixHours = 6 * 3600;
const int64_t kSecondsPerDay = 86400;

bool IsLeap(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// month must be 1 to 12, since it indexes the table.
unsigned DaysInMonth(int64_t year, unsigned month) {
  static const unsigned days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

}  // namespace

// Civil-date arithmetic by eras of 400 years, valid far beyond the DOS range
// and free of the C library's time zone.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day) {
  // Years start in March here, which puts the leap day last. 1970-01-01 becomes year 1969, era 4,
  // day 135080 of the era, and 584388 + 135080 - 719468 = 0.
  year -= month <= 2;
  // Division truncates toward zero, so negative years need the 399 to round down: -1 gives era -1.
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day) {
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  // Leap days are taken out before dividing by 365. Day 1460 ends the fourth year: 1459 / 365 = 3,
  // where 1460 / 365 would give 4.
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t mp = (5 * dayOfYear + 2) / 153;
  *day = static_cast<unsigned>(dayOfYear - (153 * mp + 2) / 5 + 1);
  *month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  *year = yearOfEra + era * 400 + (*month <= 2);
}

DosStamp StampForSetup(int64_t utcSeconds, bool* clamped) {
  static const int64_t first = DaysFromCivil(1980, 1, 1) * kSecondsPerDay;
  // Ends at 23:59:58 because stamps count in two-second steps; 23:59:59 is already clamped.
  static const int64_t last = DaysFromCivil(2107, 12, 31) * kSecondsPerDay + 86398;
  int64_t t = utcSeconds - kSixHours;
  *clamped = false;
  if (t < first) {
    t = first;
    *clamped = true;
  } else if (t > last) {
    t = last;
    *clamped = true;
  }
  // After clamping t is positive, so division and remainder need no rounding care.
  int64_t days = t / kSecondsPerDay;
  int64_t secondOfDay = t % kSecondsPerDay;
  int64_t year;
  unsigned month, day;
  CivilFromDays(days, &year, &month, &day);
  DosStamp stamp;
  // Seven bits of year, four of month, five of day: 2000-02-29 packs to 10240 + 64 + 29 = 10333.
  stamp.date = static_cast<uint16_t>(((year - 1980) << 9) | (month << 5) | day);
  stamp.time = static_cast<uint16_t>(((secondOfDay / 3600) << 11) |
                                     (((secondOfDay / 60) % 60) << 5) | ((secondOfDay % 60) / 2));
  return stamp;
}

bool InstalledTime(DosStamp stored, int64_t* utcSeconds) {
  unsigned month = (stored.date >> 5) & 0x0F;
  unsigned day = stored.date & 0x1F;
  int64_t year = 1980 + (stored.date >> 9);
  unsigned hour = stored.time >> 11;
  unsigned minute = (stored.time >> 5) & 0x3F;
  unsigned second = (stored.time & 0x1F) * 2;
  // The month test must come before DaysInMonth. The bit fields can hold impossible values, such
  // as 30 in the seconds field, meaning 60. On false, *utcSeconds is left alone.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return false;
  }
  // The same shift the setup program applies, so the two agree to the second.
  uint16_t date = stored.date, time = stored.time;
  ShiftSixHours(&date, &time);
  // The shift can carry into the date, so these are read again; whole hours leave minute and
  // second unchanged.
  year = 1980 + (date >> 9);
  month = (date >> 5) & 0x0F;
  day = date & 0x1F;
  hour = time >> 11;
  *utcSeconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 +
                second;
  return true;
}

// Shows the fields as stored, unshifted and unchecked: an all-zero stamp prints 1980-00-00
// 00:00:00.
std::string FormatStamp(DosStamp stamp) {
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", 1980u + (stamp.date >> 9),
                (stamp.date >> 5) & 0x0Fu, stamp.date & 0x1Fu, stamp.time >> 11u,
                (stamp.time >> 5) & 0x3Fu, (stamp.time & 0x1Fu) * 2);
  return text;
}
