// The format, read and written: an entry body's fields checked against its
// size or laid out for the maker's tool, and its stored DOS time and
// attributes mapped for the file extraction writes.
#include "src/format/entry.h"

int ParseEntryBody(const uint8_t* body, uint32_t bodySize, EntryView* view) {
  // Body offsets are entry offsets less the magic that is not loaded.
  const uint32_t base = kEntryBodyStart;
  if (bodySize < kEntryFixedSize - base) return 0;
  uint32_t entrySize = ReadLe32(body);
  if (entrySize != bodySize + base) return 0;
  uint8_t n = body[kNameLengthOffset - base];
  if (entrySize < kEntryFixedSize + n) return 0;
  view->entrySize = entrySize;
  view->dosDate = ReadLe16(body + kDosDateOffset - base);
  view->dosTime = ReadLe16(body + kDosTimeOffset - base);
  view->attributes = body[kAttributeOffset - base];
  view->nameLength = n;
  view->name = body + kNameOffset - base;
  view->unpackedSize = ReadLe32(body + kNameOffset + n - base);
  view->stream = body + kEntryFixedSize + n - base;
  view->streamSize = entrySize - kEntryFixedSize - n;
  view->method = kMethodLzhuf;
  return 1;
}

void WriteEntryHead(uint8_t* out, const uint8_t* magic, const EntryView* view) {
  const uint8_t n = view->nameLength;
  for (int i = 0; i < 4; ++i) out[i] = magic[i];
  WriteLe32(out + kEntrySizeOffset, view->entrySize);
  WriteLe16(out + kDosDateOffset, view->dosDate);
  WriteLe16(out + kDosTimeOffset, view->dosTime);
  out[kAttributeOffset] = view->attributes;
  out[kNameLengthOffset] = n;
  for (uint32_t i = 0; i < n; ++i) out[kNameOffset + i] = view->name[i];
  WriteLe32(out + kNameOffset + n, view->unpackedSize);
}

static int IsLeapYear(unsigned year) {
  return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

static unsigned DaysInMonth(unsigned year, unsigned month) {
  static const uint8_t days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12) return 31;
  if (month == 2 && IsLeapYear(year)) return 29;
  return days[month - 1];
}

void ShiftSixHours(uint16_t* dosDate, uint16_t* dosTime) {
  unsigned hour = *dosTime >> 11;
  if (hour < 18) {
    *dosTime = (uint16_t)(*dosTime + (6u << 11));
    return;
  }
  *dosTime = (uint16_t)(((hour - 18) << 11) | (*dosTime & 0x07FF));
  unsigned year = (*dosDate >> 9) + 1980;
  unsigned month = (*dosDate >> 5) & 0x0F;
  unsigned day = *dosDate & 0x1F;
  if (++day > DaysInMonth(year, month)) {
    day = 1;
    if (++month > 12) {
      month = 1;
      // The year field ends at 2107; a stamp cannot move past it.
      if (year < 1980 + 127) ++year;
    }
  }
  *dosDate = (uint16_t)(((year - 1980) << 9) | (month << 5) | day);
}

uint32_t MapAttributes(uint8_t stored) {
  uint32_t result = 0;
  if (stored & kDosReadOnly) result |= kFileReadOnly;
  if (stored & kDosHidden) result |= kFileHidden;
  if (stored & kDosSystem) result |= kFileSystem;
  if (stored & kDosArchive) result |= kFileArchive;
  return result ? result : kFileNormal;
}
