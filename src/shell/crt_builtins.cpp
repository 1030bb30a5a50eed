// The compiler may emit calls to these for struct copies and zeroing even
// in freestanding code; the stub links no C runtime, so it supplies them.
#include <stddef.h>

extern "C" {

// The string instructions: as short as a loop, and on processors of the
// last decade as fast as any copy for the blocks the decoders move.
void* memset(void* dest, int value, size_t size) {
  void* d = dest;
  __asm__ volatile("rep stosb" : "+D"(d), "+c"(size) : "a"(value) : "memory");
  return dest;
}

void* memcpy(void* dest, const void* source, size_t size) {
  void* d = dest;
  __asm__ volatile("rep movsb" : "+D"(d), "+S"(source), "+c"(size) : : "memory");
  return dest;
}

// Zstandard moves a match that reaches back past its window's wrap with
// this, megabytes of a large block: a forward copy, which is right
// whenever the target does not start inside the source, takes the string
// instruction; only a target inside its source goes back byte by byte.
void* memmove(void* dest, const void* source, size_t size) {
  unsigned char* d = (unsigned char*)dest;
  const unsigned char* s = (const unsigned char*)source;
  if ((size_t)d - (size_t)s >= size) return memcpy(dest, source, size);
  while (size--) d[size] = s[size];
  return dest;
}

int memcmp(const void* a, const void* b, size_t size) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  for (; size; --size, ++x, ++y) {
    if (*x != *y) return *x - *y;
  }
  return 0;
}

}
