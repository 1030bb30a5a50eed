// The decode step of extraction: one entry's stream, read from a source in
// pieces, decoded into a sink, with the damage found handed back.
// Platform-free. LZHUF is the one method yet; another slots in here, and
// nothing that calls this knows which one ran.
#pragma once

#include <stdint.h>

#include "src/archive/entry.h"
#include "src/archive/lzhuf.h"

// Fills buffer with exactly size bytes of the stream (fewer end it there).
typedef uint32_t (*StreamRead)(void* context, uint8_t* buffer, uint32_t size);

// The stream is read in pieces of this size, taken with the decoder's
// working memory: large enough that reading costs little beside decoding.
const uint32_t kStreamPiece = 1 << 16;

// The working memory one decode takes: the codec's own, then the piece.
inline uint32_t DecodeWorkSize() { return kLzhufWorkSize + kStreamPiece; }

// Decodes the stream of the entry described by view into sink, using work
// (DecodeWorkSize() bytes). Returns 0 for a sound stream. Spare bytes after
// the code are let pass, as when whole entries were decoded in memory: the
// seal covers damage of that kind.
inline uint32_t DecodeStream(const EntryView* view, StreamRead read, void* context, void* work,
                             const LzhufSink* sink) {
  LzhufSource source = {read, context, (uint8_t*)work + kLzhufWorkSize, kStreamPiece};
  return LzhufDecodeFrom(&source, view->streamSize, view->unpackedSize, (LzhufWork*)work, sink) &
         (kLzhufReadPastEnd | kLzhufOverrun);
}
