// LZHUF encoder for the maker's tool: the counterpart of the stub's decoder
// (src/archive/lzhuf.h), producing streams it reads byte for byte.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum class LzhufEncodeMode {
  Default,  // hash chains with a lazy parse: fast, never worse than greedy
  Best,     // a parse priced with the adaptive code: smallest output, slower
};

// Encodes size bytes into a bare stream (no size prefix): all bits written,
// the last byte filled up with zero bits. An empty input gives an empty
// stream. Throws std::length_error when size does not fit in 32 bits.
std::vector<uint8_t> LzhufEncode(const uint8_t* data, size_t size,
                                 LzhufEncodeMode mode = LzhufEncodeMode::Default);

// The standalone file layout: the unpacked size as 4 bytes little-endian,
// then the stream. It equals an archive entry from its unpacked-size field on.
std::vector<uint8_t> LzhufEncodeFile(const uint8_t* data, size_t size,
                                     LzhufEncodeMode mode = LzhufEncodeMode::Default);
