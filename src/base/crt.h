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

// Copies text into dest (capacity bytes, terminator included). Returns 0,
// leaving dest empty, when the text does not fit.
int CopyText(char* dest, uint32_t capacity, const char* text);

// Appends text to the text already in dest. Returns 0, leaving dest
// unchanged, when the result does not fit.
int AppendText(char* dest, uint32_t capacity, const char* text);

// Appends as much of text as fits. Returns 0 when the text was cut.
int AppendCut(char* dest, uint32_t capacity, const char* text);

void MemCopy(void* dest, const void* source, uint32_t size);
void MemFill(void* dest, uint8_t value, uint32_t size);
