// Numbered script keys: a stem ("file", "link", "linkfile") and one key
// letter that runs from 'a' through the character codes up to 255.
// Platform-free.
#pragma once

#include <stdint.h>

const uint8_t kFirstKeyLetter = 'a';
const uint8_t kLastKeyLetter = 255;
// Letters 'a' (97) to 255: the room one family of keys has.
const unsigned kKeysPerFamily = kLastKeyLetter - kFirstKeyLetter + 1;

// Longest stem plus the letter and the terminator.
const unsigned kKeyCapacity = 16;

// Letter of the index-th key of a family (0 -> 'a'); index must be below
// kKeysPerFamily.
inline uint8_t KeyLetter(unsigned index) {
  return (uint8_t)(kFirstKeyLetter + index);
}

// Writes the index-th key of the stem's family (0 -> stem + 'a') into key
// (kKeyCapacity bytes). Returns 0, writing nothing, when the family has no
// such key or the stem does not fit.
int FormKey(char* key, const char* stem, unsigned index);

// Advances the key letter (the last character) by one. Returns 0, leaving
// the key unchanged, when the family has no further key.
int NextKey(char* key);
