// The few string and memory helpers the stub needs, in place of a C
// runtime. Every text copy is bounded by the destination's capacity.
#pragma once

#include <stdint.h>

// For large zero-filled statics: with data sections, mingw's compiler gives
// each its own .data section filled with zero bytes that the image carries;
// placed in .bss they cost the image nothing.
#if defined(_WIN32)
#define ZERO_FILLED __attribute__((section(".bss")))
#else
#define ZERO_FILLED
#endif

uint32_t TextLength(const char* text);

// How the stub's texts count against their capacities: set at the start of
// the process where they are UTF-8 (the NT family), and each character then
// counts its UTF-16 units (one, or two for a surrogate pair); else each
// byte counts one, the code page's bytes as ever. Either way a buffer of
// capacity units takes TextRoom(capacity) bytes (src/base/limits.h).
extern int textsInUtf8;

// The units text counts.
uint32_t TextUnits(const char* text);

// Copies text into dest (capacity units, terminator included). Returns 0,
// leaving dest empty, when the text does not fit.
int CopyText(char* dest, uint32_t capacity, const char* text);

// Appends text to the text already in dest. Returns 0, leaving dest
// unchanged, when the result does not fit.
int AppendText(char* dest, uint32_t capacity, const char* text);

// Appends as much of text as fits, whole characters only. Returns 0 when
// the text was cut.
int AppendCut(char* dest, uint32_t capacity, const char* text);

// The bytes of the longest start of length bytes of text that counts at
// most units, in whole characters.
uint32_t CutToUnits(const char* text, uint32_t length, uint32_t units);

void MemCopy(void* dest, const void* source, uint32_t size);
void MemFill(void* dest, uint8_t value, uint32_t size);
