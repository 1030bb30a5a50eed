// LZHUF encoder for the maker's tool: the counterpart of the stub's decoder
// (src/format/lzhuf.h), producing streams it reads byte for byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <functional>
#include <vector>

enum class LzhufEncodeMode {
  Default,  // hash chains with a lazy parse: fast, never worse than greedy
  Best,     // a parse priced with the adaptive code: smallest output, slower
};

// Input in chunks: fills up to size bytes of buffer and returns how many; 0
// at the end of the input.
using LzhufReader = std::function<size_t(uint8_t* buffer, size_t size)>;
// Output in chunks.
using LzhufWriter = std::function<void(const uint8_t* data, size_t size)>;

// A reader over size bytes in memory.
LzhufReader LzhufMemoryReader(const uint8_t* data, size_t size);

// Encodes everything read until the reader returns 0, handing the stream
// to write in chunks of about a megabyte; memory stays the same whatever
// the size. Returns the number of bytes read. Throws std::length_error past
// 4 GiB - 1 bytes.
uint64_t LzhufEncodeStream(const LzhufReader& read, const LzhufWriter& write,
                           LzhufEncodeMode mode = LzhufEncodeMode::Default);

// Encodes size bytes into a bare stream (no size prefix): all bits written,
// the last byte filled up with zero bits. An empty input gives an empty
// stream. Throws std::length_error when size does not fit in 32 bits.
std::vector<uint8_t> LzhufEncode(const uint8_t* data, size_t size,
                                 LzhufEncodeMode mode = LzhufEncodeMode::Default);

// The standalone file layout: the unpacked size as 4 bytes little-endian,
// then the stream. It equals an archive entry from its unpacked-size field on.
std::vector<uint8_t> LzhufEncodeFile(const uint8_t* data, size_t size,
                                     LzhufEncodeMode mode = LzhufEncodeMode::Default);
