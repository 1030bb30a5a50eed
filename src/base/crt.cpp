/*
 * Measures, copies and cuts terminated texts without a C runtime. Capacities are compared in
 * units, which CharAt counts as textsInUtf8 tells it, while the copying itself goes by bytes. A
 * buffer of only capacity bytes can therefore overflow in UTF-8.
 */
#include "src/base/crt.h"

uint32_t TextLength(const char* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

int textsInUtf8 ZERO_FILLED;

// The bytes of the character at text, and the units it counts in *units.
static uint32_t CharAt(const char* text, uint32_t* units) {
  uint8_t lead = (uint8_t)*text;
  *units = 1;
  if (!textsInUtf8 || lead < 0xC0) return 1;
  if (lead >= 0xF0) *units = 2;
  // Stops at the terminator too, so a character cut short never carries the count past the text's
  // end.
  uint32_t n = 1;
  while (n < 4 && ((uint8_t)text[n] & 0xC0) == 0x80) ++n;
  return n;
}

uint32_t TextUnits(const char* text) {
  uint32_t n = 0, units;
  while (*text) {
    text += CharAt(text, &units);
    n += units;
  }
  return n;
}

int CopyText(char* dest, uint32_t capacity, const char* text) {
  if (TextUnits(text) >= capacity) {
    if (capacity) dest[0] = 0;
    return 0;
  }
  MemCopy(dest, text, TextLength(text) + 1);
  return 1;
}

int AppendText(char* dest, uint32_t capacity, const char* text) {
  if (TextUnits(dest) + TextUnits(text) >= capacity) return 0;
  MemCopy(dest + TextLength(dest), text, TextLength(text) + 1);
  return 1;
}

uint32_t CutToUnits(const char* text, uint32_t length, uint32_t units) {
  uint32_t at = 0;
  while (at < length) {
    uint32_t counts, n = CharAt(text + at, &counts);
    // With one unit left, a four-byte character counting two is left out whole.
    if (counts > units || n > length - at) break;
    at += n;
    units -= counts;
  }
  return at;
}

int AppendCut(char* dest, uint32_t capacity, const char* text) {
  uint32_t used = TextUnits(dest), at = TextLength(dest), length = TextLength(text);
  // One unit is kept for the terminator; without the test, a full dest would wrap the subtraction
  // to a huge room.
  uint32_t n = used < capacity ? CutToUnits(text, length, capacity - 1 - used) : 0;
  MemCopy(dest + at, text, n);
  dest[at + n] = 0;
  return n == length;
}

// Copies upwards, so overlapping ranges come out right only when dest lies below source.
void MemCopy(void* dest, const void* source, uint32_t size) {
  uint8_t* d = (uint8_t*)dest;
  const uint8_t* s = (const uint8_t*)source;
  while (size--) *d++ = *s++;
}

void MemFill(void* dest, uint8_t value, uint32_t size) {
  uint8_t* d = (uint8_t*)dest;
  while (size--) *d++ = value;
}
