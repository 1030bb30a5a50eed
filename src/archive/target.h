// One target file of extraction: created with the folders it needs, filled
// by the decoder from the setup file, stamped with its stored time and
// attributes, or removed again when it cannot be had whole.
#pragma once

#include <stdint.h>
#include <windows.h>

#include "src/archive/entry.h"
#include "src/archive/folders.h"
#include "src/archive/hooks.h"
#include "src/archive/zstd_decode.h"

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
  const ArchiveHooks* hooks;
  char path[kPathBufferSize];
};

enum WriteOutcome { kWritten, kCannotWrite, kDamaged };

// Creates the job's target unless it is open already, making the
// directories on its path first when they are missing (which the first try
// finds for the first file of a directory alone); the first directory made
// is noted for a cancel. Returns 0 when it cannot be created.
int CreateTarget(Job* job);

// Where a decoder's Zstandard memory comes from: the process heap.
extern const ZstdMemory kDecoderMemory;

// Decodes the entry into the job's open file, with its stored time and
// attributes, reading the stream from own piece by piece through work
// (DecodeWorkSize() bytes), so no entry is ever held whole; onWindowThread
// keeps the windows answering meanwhile. A file that cannot be written
// whole, or whose stream the decoder found damaged, is removed again and
// never gets the stored attributes. Returns a WriteOutcome.
int DecodeTarget(Job* job, HANDLE own, void* work, int onWindowThread);
