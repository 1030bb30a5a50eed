#include "src/base/crt.h"

uint32_t TextLength(const char* text) {
  uint32_t n = 0;
  while (text[n]) ++n;
  return n;
}

int CopyText(char* dest, uint32_t capacity, const char* text) {
  uint32_t n = TextLength(text);
  if (n >= capacity) {
    if (capacity) dest[0] = 0;
    return 0;
  }
  MemCopy(dest, text, n + 1);
  return 1;
}

int AppendText(char* dest, uint32_t capacity, const char* text) {
  uint32_t used = TextLength(dest);
  uint32_t n = TextLength(text);
  if (used + n >= capacity) return 0;
  MemCopy(dest + used, text, n + 1);
  return 1;
}

int AppendCut(char* dest, uint32_t capacity, const char* text) {
  uint32_t used = TextLength(dest);
  while (*text && used + 1 < capacity) dest[used++] = *text++;
  dest[used] = 0;
  return *text == 0;
}

void MemCopy(void* dest, const void* source, uint32_t size) {
  uint8_t* d = (uint8_t*)dest;
  const uint8_t* s = (const uint8_t*)source;
  while (size--) *d++ = *s++;
}

void MemFill(void* dest, uint8_t value, uint32_t size) {
  uint8_t* d = (uint8_t*)dest;
  while (size--) *d++ = value;
}
