#include "src/script/keys.h"

int FormKey(char* key, const char* stem, uint8_t letter) {
  unsigned n = 0;
  while (stem[n]) {
    if (n + 2 >= kKeyCapacity) return 0;
    key[n] = stem[n];
    ++n;
  }
  key[n] = (char)letter;
  key[n + 1] = 0;
  return 1;
}

int NextKey(char* key) {
  unsigned n = 0;
  while (key[n]) ++n;
  if (n == 0) return 0;
  uint8_t letter = (uint8_t)key[n - 1];
  // Past 255 the letter would wrap to a control code and alias 'a'-keys.
  if (letter >= kLastKeyLetter) return 0;
  key[n - 1] = (char)(letter + 1);
  return 1;
}
