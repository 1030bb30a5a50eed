// Numbered script keys: a stem ("file", "link", "linkfile") and a key
// letter that runs from 'a' through the character codes up to 255; past
// those 159 keys, the stem and the key's number in decimal ("file160",
// "file161", ...). A letter is never a digit, and a number past 159 has
// three digits or more, so no numbered key can be read as a lettered one.
// Platform-free.
#pragma once

#include <stdint.h>

const uint8_t kFirstKeyLetter = 'a';
const uint8_t kLastKeyLetter = 255;
// Letters 'a' (97) to 255: the lettered keys of a family, after which the
// numbered ones follow.
const unsigned kKeysPerFamily = kLastKeyLetter - kFirstKeyLetter + 1;

// Longest stem plus the letter or number and the terminator: "linkfile"
// and seven digits.
const unsigned kKeyCapacity = 16;

// Letter of the index-th key of a family (0 -> 'a'); index must be below
// kKeysPerFamily.
inline uint8_t KeyLetter(unsigned index) {
  return (uint8_t)(kFirstKeyLetter + index);
}

// Writes the index-th key of the stem's family (0 -> stem + 'a', 159 ->
// stem + "160") into key (kKeyCapacity bytes). Returns 0, writing nothing,
// when the key would not fit.
int FormKey(char* key, const char* stem, unsigned index);

// Moves the key on to the next of its family: the next letter, from the
// last letter to the first number, or the next number. Returns 0, leaving
// the key unchanged, when the next key would not fit or the key is empty.
int NextKey(char* key);

// What KeyIndex gives for a name that is no key of the family.
const uint32_t kNoKeyIndex = 0xFFFFFFFF;

// The index of the key named by the length bytes at name in the stem's
// family, as the profile functions match names (ASCII letters in either
// case): the inverse of FormKey. kNoKeyIndex for any other name, and for
// numbers of more than nine digits, which no log reaches.
uint32_t KeyIndex(const char* name, uint32_t length, const char* stem);
