// MS-DOS time stamps as the archive stores them. Setup gives an installed
// file its stored stamp plus six hours and treats the result as UTC, so the
// packer stores UTC minus six hours and the installed file keeps the
// original time (to the two seconds a DOS stamp can hold).
#pragma once

#include <cstdint>
#include <string>

struct DosStamp {
  uint16_t date = 0;
  uint16_t time = 0;
};

// The stamp to store for a file modified at utcSeconds (seconds since
// 1970-01-01 UTC): six hours earlier, an odd second rounded down. Times that
// a DOS stamp cannot hold are clamped to 1980-01-01 00:00:00 or
// 2107-12-31 23:59:58 and *clamped is set.
DosStamp StampForSetup(int64_t utcSeconds, bool* clamped);

// The UTC time that setup gives a file stored with this stamp. Returns false
// when the stamp is not a real date and time (month 0, hour 25 and so on).
bool InstalledTime(DosStamp stored, int64_t* utcSeconds);

// "YYYY-MM-DD HH:MM:SS" of the stamp as stored, whatever its fields hold.
std::string FormatStamp(DosStamp stamp);

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
int64_t DaysFromCivil(int64_t year, unsigned month, unsigned day);
void CivilFromDays(int64_t days, int64_t* year, unsigned* month, unsigned* day);
