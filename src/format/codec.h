// The decode step of extraction: one entry's stream, read from a source in
// chunks, decoded into a sink by its method (LZHUF or Zstandard), with the
// damage found handed back. Platform-free: nothing that calls this knows
// which method ran.
#pragma once

#include <stdint.h>

#include "src/format/entry.h"
#include "src/format/lzhuf.h"
#include "src/format/lzma_decode.h"
#include "src/format/zstd_decode.h"

// Fills buffer with exactly size bytes of the stream (fewer end it there).
typedef uint32_t (*StreamRead)(void* context, uint8_t* buffer, uint32_t size);

// The stream is read in chunks of this size, taken with the decoder's
// working memory: large enough that reading costs little beside decoding.
const uint32_t kStreamChunk = 1 << 16;

// The working memory of one decoder: the Zstandard slot, the LZMA slot,
// LZHUF's own memory, then the chunk read. The slots keep what the libraries
// took from entry to entry, until ReleaseDecodeWork.
const uint32_t kDecodeSlots = sizeof(ZstdSlot) + sizeof(LzmaSlot);
inline uint32_t DecodeWorkSize() { return kDecodeSlots + kLzhufWorkSize + kStreamChunk; }

inline LzmaSlot* LzmaSlotOf(void* work) { return (LzmaSlot*)((uint8_t*)work + sizeof(ZstdSlot)); }

// The source that reads a stream through work's chunk, after the slots
// and LZHUF's memory.
inline ByteSource StreamSource(void* work, StreamRead read, void* context) {
  ByteSource source = {read, context, (uint8_t*)work + kDecodeSlots + kLzhufWorkSize,
                        kStreamChunk};
  return source;
}

// Readies work (DecodeWorkSize() bytes) before its first decode: the
// Zstandard library will take its memory from memory.
inline void PrepareDecodeWork(void* work, const ZstdMemory* memory) {
  ZstdSlot* slot = (ZstdSlot*)work;
  slot->context = 0;
  slot->out = 0;
  slot->memory = *memory;
  LzmaSlot* lzma = LzmaSlotOf(work);
  lzma->state = 0;
  lzma->dictionary = 0;
  lzma->dictionarySize = 0;
  lzma->memory = *memory;
}

// Gives back what decoding took besides work itself.
inline void ReleaseDecodeWork(void* work) {
  ZstdRelease((ZstdSlot*)work);
  LzmaRelease(LzmaSlotOf(work));
}

// Decodes one piece of a Zstandard entry, its frame of frameSize bytes
// from read, which must unpack to expected bytes, into sink, using work.
inline uint32_t DecodeZstdPiece(uint32_t frameSize, uint32_t expected, StreamRead read,
                                void* context, void* work, const ByteSink* sink) {
  ByteSource source = StreamSource(work, read, context);
  return ZstdDecodeFrameFrom(&source, frameSize, expected, (ZstdSlot*)work, sink);
}

// Decodes the stream of the entry described by view into sink, using work.
// Returns 0 for a sound stream. Spare bytes after an LZHUF code are let
// pass, as when whole entries were decoded in memory: the seal covers
// damage of that kind. A Zstandard stream must be sound to its last byte,
// its checksums included.
inline uint32_t DecodeStream(const EntryView* view, StreamRead read, void* context, void* work,
                             const ByteSink* sink) {
  ByteSource source = StreamSource(work, read, context);
  if (view->method == kMethodZstd) {
    return ZstdDecodeFrom(&source, view->streamSize, view->unpackedSize, (ZstdSlot*)work, sink);
  }
  LzhufWork* lzhuf = (LzhufWork*)((uint8_t*)work + kDecodeSlots);
  return LzhufDecodeFrom(&source, view->streamSize, view->unpackedSize, lzhuf, sink) &
         (kLzhufReadPastEnd | kLzhufOverrun);
}
