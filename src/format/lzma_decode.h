// LZMA blocks: a block's files packed together as one LZMA stream, laid
// out as a Zstandard block (src/format/zstd_block.h) with the first
// file's magic "VLL\0" and the table magic kLzmaBlockTableMagic. After the
// table, the stream that fills the rest of the block's stream exactly:
//      0  1  properties: (pb x 5 + lp) x 9 + lc, with lc + lp at most 4
//            and pb at most 4 (the probabilities then take at most 28 KB)
//      1  4  dictionary size, at most kLzmaMaxDictionary
//      5     the range coder's bytes, decoding to the block's bytes with no
//            end mark, and ending with them
// Decoded with the LZMA SDK's decoder, after these fields are checked and
// before anything is taken for it. Platform-free: the caller supplies the
// memory.
#pragma once

#include <stdint.h>

#include "src/format/byte_stream.h"
#include "src/format/zstd_block.h"
#include "src/format/zstd_decode.h"

// The largest dictionary setup takes: per decoding thread, as the largest
// Zstandard window. A block smaller than it takes a buffer of its own size.
const uint32_t kLzmaMaxDictionary = 8u << 20;
const uint32_t kLzmaPropertiesSize = 5;

// One decoder, kept from block to block: the SDK's state, its
// probabilities and the dictionary buffer are taken for the first stream
// whose fields pass, the buffer again for a block that needs a larger
// one; given back by LzmaRelease. Zero-filled but for memory.
struct LzmaSlot {
  void* state;
  uint8_t* dictionary;
  uint32_t dictionarySize;
  ZstdMemory memory;
};

// Checks an LZMA stream's properties (kLzmaPropertiesSize bytes). Returns
// 0, or kLzmaProperties or kLzmaDictionaryTooLarge.
uint32_t CheckLzmaProperties(const uint8_t* properties);

// Reads the table of an LZMA block's stream as ZstdReadBlockTable does.
uint32_t LzmaReadBlockTable(const ByteSource* source, uint32_t streamSize, uint32_t firstUnpacked,
                            uint32_t entriesAfter, ZstdBlock* block, uint32_t* got);

// Decodes the block whose table LzmaReadBlockTable has just read, as
// ZstdDecodeBlockFrom does.
uint32_t LzmaDecodeBlockFrom(const ByteSource* source, const ZstdBlock* block, uint32_t got,
                             LzmaSlot* slot, const BlockFiles* files);

// Gives back what the slot took; it may be used again afterwards.
void LzmaRelease(LzmaSlot* slot);
