#include "src/script/keys.h"

int FormKey(char* key, const char* stem, unsigned index) {
  // Past the last letter the code would wrap to 0, an empty letter, and then
  // to the family's first keys again.
  if (index >= kKeysPerFamily) return 0;
  unsigned n = 0;
  while (stem[n]) ++n;
  if (n + 2 > kKeyCapacity) return 0;
  for (unsigned i = 0; i < n; ++i) key[i] = stem[i];
  key[n] = (char)KeyLetter(index);
  key[n + 1] = 0;
  return 1;
}

int NextKey(char* key) {
  unsigned n = 0;
  while (key[n]) ++n;
  if (n == 0) return 0;
  uint8_t letter = (uint8_t)key[n - 1];
  // Past 255 the letter would wrap to the terminator and shorten the key.
  if (letter >= kLastKeyLetter) return 0;
  key[n - 1] = (char)(letter + 1);
  return 1;
}
