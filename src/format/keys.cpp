#include "src/format/keys.h"

static unsigned Length(const char* text) {
  unsigned n = 0;
  while (text[n]) ++n;
  return n;
}

static int IsDigit(char c) { return c >= '0' && c <= '9'; }

int FormKey(char* key, const char* stem, unsigned index) {
  unsigned n = Length(stem);
  char suffix[12];
  unsigned digits = 0;
  if (index < kKeysPerFamily) {
    suffix[digits++] = (char)KeyLetter(index);
  } else {
    // The key's number counts from 1: the 160th key is stem + "160". The
    // index's digits, plus one carried in decimal: the successor of the
    // largest index needs more than 32 bits, and 64-bit division would
    // pull the compiler's runtime into the stub.
    char reversed[12];
    for (unsigned value = index; value; value /= 10) reversed[digits++] = (char)('0' + value % 10);
    unsigned i = 0;
    while (i < digits && reversed[i] == '9') reversed[i++] = '0';
    if (i == digits) {
      reversed[digits++] = '1';
    } else {
      ++reversed[i];
    }
    for (unsigned i = 0; i < digits; ++i) suffix[i] = reversed[digits - 1 - i];
  }
  if (n + digits + 1 > kKeyCapacity) return 0;
  for (unsigned i = 0; i < n; ++i) key[i] = stem[i];
  for (unsigned i = 0; i < digits; ++i) key[n + i] = suffix[i];
  key[n + digits] = 0;
  return 1;
}

int NextKey(char* key) {
  unsigned n = Length(key);
  if (n == 0) return 0;
  uint8_t last = (uint8_t)key[n - 1];
  if (!IsDigit((char)last)) {
    if (last < kLastKeyLetter) {
      key[n - 1] = (char)(last + 1);
      return 1;
    }
    // After the last letter comes the first number; letters never wrap to
    // the terminator or to the family's first keys.
    if (n + 3 > kKeyCapacity) return 0;
    key[n - 1] = '1';
    key[n] = '6';
    key[n + 1] = '0';
    key[n + 2] = 0;
    return 1;
  }
  // Decimal increment; a carry out of the first digit lengthens the key.
  unsigned start = n;
  while (start > 0 && IsDigit(key[start - 1])) --start;
  unsigned i = n;
  while (i > start && key[i - 1] == '9') --i;
  if (i == start) {
    if (n + 2 > kKeyCapacity) return 0;
    key[start] = '1';
    for (unsigned j = start + 1; j <= n; ++j) key[j] = '0';
    key[n + 1] = 0;
    return 1;
  }
  ++key[i - 1];
  for (unsigned j = i; j < n; ++j) key[j] = '0';
  return 1;
}

static uint8_t FoldAscii(char c) { return (uint8_t)(c >= 'A' && c <= 'Z' ? c + 32 : c); }

uint32_t KeyIndex(const char* name, uint32_t length, const char* stem) {
  unsigned n = Length(stem);
  if (length <= n) return kNoKeyIndex;
  for (unsigned i = 0; i < n; ++i) {
    if (FoldAscii(name[i]) != FoldAscii(stem[i])) return kNoKeyIndex;
  }
  uint8_t letter = FoldAscii(name[n]);
  if (length == n + 1 && letter >= kFirstKeyLetter) return letter - kFirstKeyLetter;
  // A number: as FormKey writes it, without leading zeros, from 160 on.
  if (name[n] == '0' || length - n > 9) return kNoKeyIndex;
  uint32_t number = 0;
  for (unsigned i = n; i < length; ++i) {
    if (!IsDigit(name[i])) return kNoKeyIndex;
    number = number * 10 + (uint32_t)(name[i] - '0');
  }
  return number > kKeysPerFamily ? number - 1 : kNoKeyIndex;
}
