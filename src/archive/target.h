// One target file of extraction: created with the folders it needs, filled
// by the decoder from the setup file, stamped with its stored time and
// attributes, or removed again when it cannot be had whole.
#pragma once

#include <stdint.h>
#include <windows.h>

#include "src/archive/folders.h"
#include "src/archive/hooks.h"
#include "src/format/codec.h"
#include "src/format/entry.h"
#include "src/format/zstd_decode.h"

struct PackedBlock;

// One file on its way: its target, once created, and what decoding needs
// to fill it. A payload file may be handed on to a decoding thread.
struct Job {
  EntryView view;  // its fields; the pointers are not used
  uint64_t at;     // the stream's offset in the setup file
  HANDLE file;
  uint32_t madeFrom;  // length of the first directory made for it, 0 for none
  int isNew;          // no file stood there before
  int failed;         // a write failed: the rest of the file is not tried
  uint32_t written;   // bytes on the bar
  int outcome;
  int done;  // set by the decoding thread once outcome holds
  // A piece of a large Zstandard file, decoded on any thread and written
  // at its offset: its index among pieces (0: a whole file), its frame,
  // and what it unpacks to where.
  uint32_t piece, pieces;
  uint64_t frameAt;
  uint32_t frameSize, pieceSize, writeAt;
  // A packed block: the job that decodes it whole (inBlock
  // kWholeBlock), or one of its files (its index), written again alone
  // on a retry. 0 for a file of its own.
  PackedBlock* block;
  uint32_t inBlock;
  int keep;  // a file of a block that its copy mode keeps: decoded, dropped
  int held;  // a file of a block kept open from its preparing (kHeldOpen)
  const ArchiveHooks* hooks;
  char path[TextRoom(kPathBufferSize)];
};

const uint32_t kWholeBlock = 0xFFFFFFFFu;

// The files of blocks on their way that stay open from their preparing
// to their writing, at most: each open costs a round trip under Wine, yet
// a block of thousands of files should not hold a handle for each. Those
// past it are closed once made and opened again for their bytes.
const int32_t kHeldOpen = 1024;
// How many are held now; the writing thread gives its files back.
extern int32_t heldOpen;

// A packed block on its way (Zstandard or LZMA): its files, prepared in
// order on the window's thread and decoded together by one job; files[0]
// is the block's first.
// Where there are decoding threads the block is handed on once its first
// file is prepared (streamed), so that making the files and writing them
// overlap: its thread waits for each further file to be prepared.
struct PackedBlock {
  uint32_t count;
  uint32_t prepared;  // published by the window's thread as each is
  int streamed;       // handed on before its last file was prepared
  int abandoned;      // given up while streamed: no file past prepared comes
  int waiting;        // its decoding thread waits for the next file
  uint64_t at;   // the block's stream in the setup file
  Job files[1];  // count of them; files[0].view: the entry that carries the stream
};

enum WriteOutcome { kWritten, kCannotWrite, kDamaged };

// Set when a streamed block's next file is prepared, or the block is given
// up, while its decoding thread waits (PackedBlock::waiting); made by the
// extraction before any block is streamed.
extern HANDLE blockPrepared;

// The window's thread: the block's files up to prepared are ready for its
// decoding thread.
void PublishPrepared(PackedBlock* block, uint32_t prepared);

// A decoding thread: waits until the block has wanted files prepared or is
// given up; returns how many are prepared.
uint32_t AwaitPrepared(PackedBlock* block, uint32_t wanted);

// Creates the job's target unless it is open already, making the
// directories on its path first when they are missing (which the first try
// finds for the first file of a directory alone); the first directory made
// is noted for a cancel. Returns 0 when it cannot be created.
int CreateTarget(Job* job);

// Where a decoder's Zstandard memory comes from: the process heap.
extern const ZstdMemory kDecoderMemory;

// Decoded bytes reach the target file in writes of up to this size: under
// Wine each write is a call through ntdll and the kernel whatever its
// size, and LZHUF hands its bytes on in runs of 4,095. Zstandard's
// larger runs go straight through.
const uint32_t kWriteGather = 1 << 16;

// The memory DecodeTarget works in: the decoder's, then the gathered
// writes.
inline uint32_t TargetWorkSize() { return DecodeWorkSize() + kWriteGather; }

// The thread a job is decoded on: the window's keeps the windows answering
// meanwhile.
enum DecodeThread { kDecodingThread = 0, kWindowThread = 1 };

// Decodes the entry into the job's open file, with its stored time and
// attributes, reading the stream from own chunk by chunk through work
// (TargetWorkSize() bytes), so no entry is ever held whole. A file that cannot be written
// whole, or whose stream the decoder found damaged, is removed again and
// never gets the stored attributes. Returns a WriteOutcome.
// A piece job only decodes its piece into the open file: FinishTarget
// ends the file once every piece is back. A block's job decodes the block,
// creating, writing and ending each of its files (a file's outcome in its
// record) as its bytes come, and returns the worst outcome; a job of one of
// its files decodes the block again and writes that file alone.
int DecodeTarget(Job* job, HANDLE own, void* work, DecodeThread thread);

// Ends the job's file as outcome (a WriteOutcome) says: stamped and closed,
// with its stored attributes once written whole, else closed, removed and
// taken off the bar again (job->written bytes). Returns outcome.
int FinishTarget(Job* job, int outcome);
