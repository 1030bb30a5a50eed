// What the block decoders share (Zstandard blocks, LZMA blocks): the
// stream's bytes fed to a decoder through the source's buffer, behind the
// block table kept at its head, and the decoded bytes cut into the block's
// files, each checked against the table as its last byte comes.
// Platform-free.
#pragma once

#include <stdint.h>

#include "src/format/byte_stream.h"
#include "src/format/zstd_block.h"

// The files of a block, as its decoder hands them out one after another.
struct BlockFiles {
  // File index is next: returns its unpacked size, asked before its first
  // byte is handed out (an empty file is begun and ended at once).
  uint32_t (*begin)(void* context, uint32_t index);
  // Its bytes, in order, as they are decoded.
  void (*write)(void* context, const uint8_t* data, uint32_t size);
  // Its last byte is handed out; sound says whether its bytes match its
  // check. After a file that is not, nothing more comes.
  void (*end)(void* context, uint32_t index, int sound);
  void* context;
};

// The block damage kinds, numbered after the stream's (ZstdReadDamage).
const uint32_t kZstdBlockDamageBase = 64;
inline uint32_t ZstdBlockDamageOf(uint32_t kind) { return kind ? kZstdBlockDamageBase + kind : 0; }

// The stream's bytes read so far and not yet used.
struct Feed {
  const ByteSource* source;
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t pos, end;  // unused bytes: buffer[pos, end)
  uint32_t left;      // bytes of the stream not read yet
  const uint32_t* stop;  // when set and nonzero, the damage to stop with
};

// At least want (at most the capacity) unused bytes in the buffer: 0 when
// the stream, or the source, ends first.
int Have(Feed* feed, uint32_t want);

// Decodes the frameSize bytes after the table from feed, which must unpack
// to expected bytes, into sink; returns 0 or the damage, and stops with
// *feed->stop once that is set.
typedef uint32_t (*BlockFrameDecoder)(Feed* feed, uint32_t frameSize, uint32_t expected,
                                      void* slot, const ByteSink* sink);

// Decodes a block whose table has just been read from source (got bytes
// of its stream so far) with decode, handing its files to files as
// ZstdDecodeBlockFrom tells.
uint32_t DecodeBlockWith(const ByteSource* source, const ZstdBlock* block, uint32_t got,
                         BlockFrameDecoder decode, void* slot, const BlockFiles* files);
