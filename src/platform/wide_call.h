// What the wide calls' files share: the sizes of their conversion
// buffers and the one way a text that does not convert fails.
#pragma once

#include <windows.h>

#include <stdint.h>

// Room for the longest text setup shows: a message, or the switch list.
const uint32_t kWideText = 1100;
// A path, and a text the profile or the registry holds.
const uint32_t kWidePath = MAX_PATH;
const uint32_t kWideValue = 1025;

static inline uint32_t WideLength(const WCHAR* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

// Each call: the ANSI form where there is no wide one; else the wide form
// with every text converted, and a text that does not convert (too long
// for its buffer) failing as too long a name.
int WidenOrFail(const char* text, WCHAR* out, uint32_t capacity);
#define WIDE_OR_FAIL(text, buffer, capacity, fails) \
  WCHAR buffer[capacity];                            \
  if (!WidenOrFail(text, buffer, capacity)) return fails;
