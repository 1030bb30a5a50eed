// LZHUF decoder: LZSS over a 4,096-byte ring with an adaptive Huffman code
// for literals and lengths. Platform-free; the caller supplies the working
// memory and a sink for the decoded bytes.
#pragma once

#include <stdint.h>

#include "src/format/byte_stream.h"

// Everything the decoder needs besides the input; large, so callers take it
// from the heap for one entry and release it afterwards.
struct LzhufWork;
extern const uint32_t kLzhufWorkSize;  // sizeof(LzhufWork)

// What a decode noticed about a malformed stream; a valid stream gives 0.
// The stub ignores it (it decodes what it can); the maker's check reports it.
const uint32_t kLzhufReadPastEnd = 1;  // the code needed bits past the stream
const uint32_t kLzhufOverrun = 2;      // a match ran past the unpacked size
// Only from LzhufDecodeFrom, and only alone: the code ended a whole byte or
// more before the stream did. Encoders write only the bits they need, so
// such a stream was damaged (most flipped bits change a code's length).
const uint32_t kLzhufSpareBytes = 4;

// Decodes one archive entry body (the entry from its size field on; the
// body is entry size minus 4 bytes long) and hands the unpacked bytes to
// the sink. Never reads outside the body; never produces more than the
// entry's unpacked size.
uint32_t DecodeEntry(const uint8_t* body, LzhufWork* work, const ByteSink* sink);

// Decodes a bare stream of streamSize bytes into unpackedSize bytes.
uint32_t LzhufDecode(const uint8_t* stream, uint32_t streamSize, uint32_t unpackedSize,
                 LzhufWork* work, const ByteSink* sink);

// As LzhufDecode, taking the streamSize bytes of the stream from source.
uint32_t LzhufDecodeFrom(const ByteSource* source, uint32_t streamSize, uint32_t unpackedSize,
                         LzhufWork* work, const ByteSink* sink);
