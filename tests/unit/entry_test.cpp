// What an entry's stored attribute byte and stamp become on the installed
// file. Checked here rather than under Wine, which reports the archive bit
// on every file and so cannot show the mapping.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <ostream>
#include <string>

#include "src/format/entry.h"

namespace {

// The mapping written as setup has always described it, one step at a
// time: archive, then the directory and volume bits that carry nothing,
// then system, hidden, and read-only for what is left. It covers the bytes
// below 0x40; the two bits above have no meaning for a file and are dropped.
uint32_t StepwiseAttributes(uint8_t stored) {
  unsigned v = stored & 0x3F;
  uint32_t result = 0;
  if (v >= 0x20) {
    result |= kFileArchive;
    v -= 0x20;
  }
  if (v >= 0x10) v -= 0x10;
  if (v >= 0x08) v -= 0x08;
  if (v >= 0x04) {
    result |= kFileSystem;
    v -= 0x04;
  }
  if (v >= 0x02) {
    result |= kFileHidden;
    v -= 0x02;
  }
  if (v == 1) result |= kFileReadOnly;
  return result ? result : kFileNormal;
}

TEST(EntryAttributes, EveryByteMapsByTheStepwiseRule) {
  for (unsigned byte = 0; byte < 256; ++byte) {
    EXPECT_EQ(MapAttributes(static_cast<uint8_t>(byte)), StepwiseAttributes(static_cast<uint8_t>(byte)))
        << "attribute byte 0x" << std::hex << byte;
  }
}

TEST(EntryAttributes, NamedBytes) {
  EXPECT_EQ(MapAttributes(0x21), kFileReadOnly | kFileArchive);
  EXPECT_EQ(MapAttributes(0x27), kFileReadOnly | kFileHidden | kFileSystem | kFileArchive);
  // Nothing that a file can carry: FILE_ATTRIBUTE_NORMAL, alone.
  for (uint8_t none : {0x00, 0x08, 0x10, 0x18, 0x40, 0x80, 0xC0, 0xD8}) {
    EXPECT_EQ(MapAttributes(none), kFileNormal) << int(none);
  }
  EXPECT_EQ(MapAttributes(0xFF), kFileReadOnly | kFileHidden | kFileSystem | kFileArchive);
}

struct Stamp {
  int year, month, day, hour, minute, second;
};

uint16_t DateOf(const Stamp& s) {
  return static_cast<uint16_t>(((s.year - 1980) << 9) | (s.month << 5) | s.day);
}
uint16_t TimeOf(const Stamp& s) {
  return static_cast<uint16_t>((s.hour << 11) | (s.minute << 5) | (s.second / 2));
}

std::string Text(uint16_t date, uint16_t time) {
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", (date >> 9) + 1980,
                (date >> 5) & 0x0F, date & 0x1F, time >> 11, (time >> 5) & 0x3F, (time & 0x1F) * 2);
  return text;
}

struct ShiftCase {
  Stamp stored, installed;
};

void PrintTo(const ShiftCase& c, std::ostream* out) {
  *out << "stored " << Text(DateOf(c.stored), TimeOf(c.stored));
}

class SixHourShift : public ::testing::TestWithParam<ShiftCase> {};

TEST_P(SixHourShift, GivesTheInstalledStamp) {
  uint16_t date = DateOf(GetParam().stored), time = TimeOf(GetParam().stored);
  const std::string from = Text(date, time);
  ShiftSixHours(&date, &time);
  EXPECT_EQ(Text(date, time), Text(DateOf(GetParam().installed), TimeOf(GetParam().installed)))
      << "stored " << from;
}

INSTANTIATE_TEST_SUITE_P(
    RollOver, SixHourShift,
    ::testing::Values(
        // Within the day: the hour moves on, minutes and seconds stay.
        ShiftCase{{2020, 6, 15, 0, 0, 0}, {2020, 6, 15, 6, 0, 0}},
        ShiftCase{{2020, 6, 15, 17, 59, 58}, {2020, 6, 15, 23, 59, 58}},
        // Into the next day.
        ShiftCase{{2020, 6, 15, 18, 0, 0}, {2020, 6, 16, 0, 0, 0}},
        ShiftCase{{2020, 6, 15, 23, 59, 58}, {2020, 6, 16, 5, 59, 58}},
        // Into the next month, after months of 31, 30, 29 and 28 days.
        ShiftCase{{2021, 1, 31, 23, 59, 58}, {2021, 2, 1, 5, 59, 58}},
        ShiftCase{{2021, 4, 30, 22, 10, 2}, {2021, 5, 1, 4, 10, 2}},
        ShiftCase{{2021, 7, 31, 18, 0, 0}, {2021, 8, 1, 0, 0, 0}},
        ShiftCase{{2021, 11, 30, 19, 0, 0}, {2021, 12, 1, 1, 0, 0}},
        ShiftCase{{2020, 2, 29, 18, 0, 0}, {2020, 3, 1, 0, 0, 0}},
        ShiftCase{{2019, 2, 28, 20, 0, 0}, {2019, 3, 1, 2, 0, 0}},
        // February 28th of a leap year goes on to the 29th; of 2100, which
        // is not one, to March; of 2000, which is, to the 29th.
        ShiftCase{{2020, 2, 28, 20, 0, 0}, {2020, 2, 29, 2, 0, 0}},
        ShiftCase{{2100, 2, 28, 19, 0, 0}, {2100, 3, 1, 1, 0, 0}},
        ShiftCase{{2000, 2, 28, 19, 0, 0}, {2000, 2, 29, 1, 0, 0}},
        // Into the next year.
        ShiftCase{{1999, 12, 31, 23, 30, 0}, {2000, 1, 1, 5, 30, 0}},
        ShiftCase{{1980, 12, 31, 18, 0, 0}, {1981, 1, 1, 0, 0, 0}},
        ShiftCase{{2106, 12, 31, 20, 0, 0}, {2107, 1, 1, 2, 0, 0}}));

}  // namespace
