// Decoding a Zstandard entry's stream, read in order from a source: its
// layout and each frame's header are checked (src/format/zstd_frame.h)
// before the library sees a byte of the frame or takes memory for it, then
// the library decodes under the same window limit and verifies each
// frame's content checksum. Platform-free: the caller supplies the memory.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "src/format/block_split.h"
#include "src/format/byte_stream.h"
#include "src/format/zstd_block.h"
#include "src/format/zstd_frame.h"

// Why a stream is damaged beyond the layout and header checks
// (ZstdDamage).
enum ZstdReadDamage {
  kZstdCorrupt = kZstdDamageKinds,  // the library refuses a frame's data
  kZstdChecksumWrong,               // the content checksum does not match
  kZstdFrameCut,                    // a frame needs bytes past its piece
  kZstdTrailing,                    // bytes follow a frame inside its piece
  kZstdNoMethod,                    // the entry's magic names no method its seal names
  kZstdNoMemory,                    // the decoder's memory could not be had
  // An LZMA block's stream (src/format/lzma_decode.h):
  kLzmaProperties,                  // literal and position bits setup does not take
  kLzmaDictionaryTooLarge,          // a dictionary over kLzmaMaxDictionary
};

// Where the library's memory comes from.
struct ZstdMemory {
  void* (*take)(void* opaque, size_t size);  // 0 when it cannot be had
  void (*give)(void* opaque, void* block);
  void* opaque;
};

// One decoder, kept from entry to entry: the library's context and the
// buffer it decodes into are taken for the first frame that passes its
// checks, and given back by ZstdRelease. Zero-filled but for memory.
struct ZstdSlot {
  void* context;
  uint8_t* out;
  ZstdMemory memory;
};

// The decoded bytes reach the sink in blocks of at most this size.
const uint32_t kZstdOutBlock = 1 << 17;

// Decodes the streamSize bytes of source (whose buffer holds at least
// 32 KB, more than the largest table, and is used throughout) that must
// unpack to unpackedSize bytes, handing them to sink in order. Returns 0
// for a sound stream, or the first damage found (ZstdDamage,
// ZstdReadDamage); bytes handed out before it are not to be used.
uint32_t ZstdDecodeFrom(const ByteSource* source, uint32_t streamSize, uint32_t unpackedSize,
                        ZstdSlot* slot, const ByteSink* sink);

// Reads the start of a stream of streamSize bytes that must unpack to
// unpackedSize bytes from source into its buffer (at least kZstdMaxTable
// bytes): its first bytes, and a piece table whole, which then lies at
// the buffer's start. Returns 0 with *layout filled, or the damage; *got
// is the number of bytes read.
uint32_t ZstdReadTable(const ByteSource* source, uint32_t streamSize, uint32_t unpackedSize,
                       ZstdLayout* layout, uint32_t* got);

// Decodes one piece's frame, the next frameSize bytes of source, which must
// unpack to expected bytes; as ZstdDecodeFrom otherwise.
uint32_t ZstdDecodeFrameFrom(const ByteSource* source, uint32_t frameSize, uint32_t expected,
                             ZstdSlot* slot, const ByteSink* sink);

// Reads the table of a block's stream of streamSize bytes from source
// into the head of its buffer (at least kZstdMaxBlockTable + 32 bytes),
// where ZstdDecodeBlockFrom finds it: the block's first file unpacks to
// firstUnpacked bytes, and at most entriesAfter entries follow it. Returns
// 0 with *block filled, or the damage (ZstdBlockDamage as its own kinds,
// below); *got is the number of bytes read.
uint32_t ZstdReadBlockTable(const ByteSource* source, uint32_t streamSize, uint32_t firstUnpacked,
                            uint32_t entriesAfter, ZstdBlock* block, uint32_t* got);

// The same for a block of either method (kMethodBlock, kMethodLzmaBlock).
uint32_t ReadBlockTableFrom(const ByteSource* source, uint32_t method, uint32_t streamSize,
                            uint32_t firstUnpacked, uint32_t entriesAfter, ZstdBlock* block,
                            uint32_t* got);

// Decodes the block whose table ZstdReadBlockTable has just read from
// source (got bytes of the stream so far), handing its files' bytes to
// files in order and checking each file's bytes as it ends. Returns 0 for
// a sound block, or the first damage found: the files ended sound before
// it are whole and right; the one at hand and those after it are not.
uint32_t ZstdDecodeBlockFrom(const ByteSource* source, const ZstdBlock* block, uint32_t got,
                             ZstdSlot* slot, const BlockFiles* files);

// Gives back what the slot took; it may be used again afterwards.
void ZstdRelease(ZstdSlot* slot);
