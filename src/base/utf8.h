// UTF-8 and UTF-16, converted both ways with every malformed form refused.
// Platform-free: the stub's wide calls, the maker's tool and the tests
// share it. Lengths and capacities count units: bytes of UTF-8, 16-bit
// units of UTF-16 (a character outside the Basic Multilingual Plane takes
// two, a surrogate pair).
#pragma once

#include <stdint.h>

// Decodes length bytes of UTF-8 into out (capacity units, terminator
// included) and terminates it. Returns the units written, the terminator
// not counted, or -1 when the text is not UTF-8 (a stray or missing
// continuation byte, an overlong form, a surrogate's code point, a code
// point past U+10FFFF) or does not fit.
int32_t Utf8ToUtf16(const uint8_t* text, uint32_t length, uint16_t* out, uint32_t capacity);

// Encodes length units of UTF-16 into out (capacity bytes, terminator
// included) and terminates it. Returns the bytes written, the terminator
// not counted, or -1 for a lone surrogate or a text that does not fit.
int32_t Utf16ToUtf8(const uint16_t* text, uint32_t length, uint8_t* out, uint32_t capacity);

// The UTF-16 units that length bytes of UTF-8 decode to, or -1 when they
// are not UTF-8.
int32_t Utf8Units(const uint8_t* text, uint32_t length);

// Whether length bytes hold a byte above 127.
int HasHighBytes(const uint8_t* text, uint32_t length);
