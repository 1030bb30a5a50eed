// The seam between the archive's readers, its decoders and the files they
// write: a stream of bytes read in chunks, and a sink for bytes as they
// are decoded. Both decoders (LZHUF and Zstandard) read from the one and
// write to the other, so neither knows where the bytes come from or go.
#pragma once

#include <stdint.h>

// Receives decoded bytes in blocks; LZHUF hands at most 4,095 bytes at a
// time, Zstandard what one call of the library gave.
struct ByteSink {
  void (*write)(void* context, const uint8_t* data, uint32_t size);
  void* context;
};

// A stream read in chunks, for streams larger than one wants in memory:
// read fills buffer with exactly size bytes (fewer ends the stream there).
// capacity is at least 16.
struct ByteSource {
  uint32_t (*read)(void* context, uint8_t* buffer, uint32_t size);
  void* context;
  uint8_t* buffer;
  uint32_t capacity;
};
